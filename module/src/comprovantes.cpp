/*
 * Builds the customer and merchant receipt texts of a host transaction and packs them into a
 * length-prefixed block of two-letter items. MontaComprovantes clears the buffers. It then calls
 * MontaTextoComprovante once for the customer copy (cliente 1) and once for the merchant copy
 * (cliente 0). Every line goes through AdicionaLinhaComprovante, which lays it out to the print
 * width and appends it with a line feed to the chosen fixed-size text, logging an audit record
 * when it no longer fits. MontaBlocoComprovantes later serializes those texts, footers and copy
 * counts, and TagNaLista and RemoveTagsTexto drop words that match hex tag lists.
 */
#include "module/comprovantes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "module/contexto_trn.h"
#include "module/documentos_host.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "networks/tlv_emv.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "stores/company_record.h"

#include "junta_textos.h"

namespace {

// A null pointer reads as an empty view, so fields that may be missing can be passed without
// checks.
std::string_view vista(const char* texto) {
    return texto == nullptr ? std::string_view() : std::string_view(texto);
}

// The text (customer or merchant) a line goes to.
char* texto_de(ComprovantesPdv* comprovantes, int32_t cliente) {
    // Any nonzero cliente selects the customer text and zero selects the merchant text.
    return cliente ? comprovantes->TextoCliente : comprovantes->TextoLoja;
}

// Appends the line and its line feed to the text of capacidade bytes when both and the NUL fit.
bool acrescenta(char* texto, size_t capacidade, std::string_view linha) {
    // The text must already be NUL-terminated within capacidade, since strlen finds where to
    // append.
    const size_t usado = std::strlen(texto);
    // The 2 extra bytes are the line feed and the NUL. Example: capacidade 10, usado 5 and a line
    // of 3 bytes gives 5 + 3 + 2 = 10, which fits and fills the buffer exactly. On failure the
    // text is left unchanged.
    if (usado + linha.size() + 2 > capacidade) return false;
    std::memcpy(texto + usado, linha.data(), linha.size());
    texto[usado + linha.size()] = '\n';
    texto[usado + linha.size() + 1] = '\0';
    return true;
}

// One line of largura with esquerda at its start and direita at its end (direita wins where
// they meet).
void linha_dupla(ComprovantesPdv* comprovantes, int32_t cliente, int32_t largura,
                 std::string_view esquerda, std::string_view direita) {
    // A negative width is treated as zero, giving an empty line.
    const size_t tamanho = size_t(std::max(largura, 0));
    std::string linha(tamanho, ' ');
    linha.replace(0, std::min(esquerda.size(), tamanho), esquerda.substr(0, tamanho));
    const size_t corte = std::min(direita.size(), tamanho);
    // Example: width 16 with "AUT:12" and "ONL-MAG" gives "AUT:12   ONL-MAG". At width 12 the
    // right text starts at 5, so it overwrites the last '2' of the left one.
    linha.replace(tamanho - corte, corte, direita.substr(0, corte));
    // The line is already laid out to the width, so it is appended as it is.
    AdicionaLinhaComprovante(linha.c_str(), largura, comprovantes, cliente, LINHA_INALTERADA);
}

// Copies the view into a std::string so AdicionaLinhaComprovante gets a NUL-terminated text; a
// view into a larger buffer has no terminator of its own.
void linha(ComprovantesPdv* comprovantes, int32_t cliente, int32_t largura, std::string_view texto,
           int32_t modo = LINHA_INALTERADA) {
    const std::string copia(texto);
    AdicionaLinhaComprovante(copia.c_str(), largura, comprovantes, cliente, modo);
}

// A receipt line's text: the pieces joined, cut to 511 bytes.
std::string formata(std::initializer_list<std::string_view> pecas) { return junta(pecas, 511); }

// The card number with every character but the last four replaced by '*'.
std::string cartao_mascarado(const char* cartao) {
    std::string texto(vista(cartao));
    // Example: "1234567890" becomes "******7890". A number of four characters or fewer stays as it
    // is, and a null one gives an empty string.
    for (size_t i = 0; i + 4 < texto.size(); ++i) texto[i] = '*';
    return texto;
}

// "DD/MM/YY   HH:MM" of the host date-time "YYYY-MM-DDTHH:MM:SS"; empty when it is shorter.
std::string data_hora_host(const char* data_hora) {
    const std::string_view texto = vista(data_hora);
    // Day is taken from offsets 8-9, month from 5-6, the last two year digits from 2-3, then hours
    // from 11-12 and minutes from 14-15. Only 16 bytes are needed, so the seconds are never read.
    if (texto.size() < 16) return std::string();
    return formata({texto.substr(8, 2), "/", texto.substr(5, 2), "/", texto.substr(2, 2), "   ",
                    texto.substr(11, 2), ":", texto.substr(14, 2)});
}

// Maps the entry mode to the reading label printed on the receipt; any other mode, a missing one
// included, prints as "ONL-DIG".
const char* texto_leitura(const char* modo_entrada) {
    const std::string_view modo = vista(modo_entrada);
    if (modo == "CICC") return "ONL-CHIP";
    if (modo == "MGST") return "ONL-MAG";
    return "ONL-DIG";
}

// The value of the tag in the hex TLV text, empty when absent.
std::string_view tag_emv(const char* icc, uint32_t tag) {
    uint32_t tamanho = 0;
    const char* valor = BuscaTagEmvHex(icc, tag, &tamanho);
    // BuscaTagEmvHex reports the value's length through tamanho. The view points into icc, so it
    // lives only as long as that text.
    return valor == nullptr ? std::string_view() : std::string_view(valor, tamanho);
}

// The hex text as characters; stops at the first pair that is not hex.
std::string de_hexa(const char* hexa) {
    std::string texto;
    const std::string_view digitos = vista(hexa);
    // Walks the digits two at a time, so a trailing odd digit is ignored. The first pair that
    // ZV_HexToBytes rejects ends the text, keeping what was decoded before it.
    for (size_t i = 0; i + 1 < digitos.size(); i += 2) {
        uint8_t byte = 0;
        if (ZV_HexToBytes(&byte, digitos.data() + i, 2) != 0) break;
        texto.push_back(char(byte));
    }
    return texto;
}

// The Vessa code without its leading '0' and blank characters.
std::string_view sem_zeros_brancos(const char* codigo) {
    std::string_view texto = vista(codigo);
    while (!texto.empty() && (texto.front() == '0' || texto.front() == ' ')) texto.remove_prefix(1);
    return texto;
}

// Compares hex digits ignoring case by lowering only 'A'-'F'; any other character must match
// exactly.
bool hexa_igual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto minuscula = [](char c) { return c >= 'A' && c <= 'F' ? char(c + 32) : c; };
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    }
    return true;
}

// Length of the tag starting at the list position: 4 when its first hex digit is odd and its
// second 'F' or 'f', else 2.
size_t tamanho_tag(std::string_view lista, size_t posicao) {
    // Example: in "9F2682", position 0 holds '9' (odd) followed by 'F', so "9F26" is one tag of 4
    // digits; position 4 holds '8' (even), so "82" takes 2. A first character that is not hex
    // counts as a 2-digit tag.
    const char primeiro = lista[posicao];
    int32_t valor = -1;
    if (primeiro >= '0' && primeiro <= '9') valor = primeiro - '0';
    else if (primeiro >= 'a' && primeiro <= 'f') valor = primeiro - 'a' + 10;
    else if (primeiro >= 'A' && primeiro <= 'F') valor = primeiro - 'A' + 10;
    const bool longo = valor >= 0 && (valor & 1) != 0 && posicao + 1 < lista.size() &&
                       (lista[posicao + 1] == 'F' || lista[posicao + 1] == 'f');
    return longo ? 4 : 2;
}

// Each item is a 2-byte little-endian length counting the name plus the value, then the
// 2-character name, then the value. Example: name "nc" with value "01" gives bytes 4, 0, 'n', 'c',
// '0', '1'. An empty value adds no item.
void item_bloco(std::string& bloco, const char* nome, std::string_view valor) {
    if (valor.empty()) return;
    const size_t tamanho = 2 + valor.size();
    bloco.push_back(char(tamanho & 0xFF));
    bloco.push_back(char((tamanho >> 8) & 0xFF));
    bloco.append(nome, 2);
    bloco.append(valor);
}

std::string vias(uint8_t valor) {
    std::string texto = std::to_string(valor);
    // Copy counts get at least two digits: 1 becomes "01" and 12 stays "12".
    if (texto.size() < 2) texto.insert(0, 1, '0');
    return texto;
}

}  // namespace

// Lays the text out to largura by modo and appends it to the customer text (cliente nonzero) or
// the merchant text. Returns 1, or 0 with an audit entry when the text buffer has no room.
int32_t AdicionaLinhaComprovante(const char* texto, int32_t largura,
                                 ComprovantesPdv* comprovantes, int32_t cliente, int32_t modo) {
    const size_t tamanho = size_t(std::max(largura, 0));
    std::string_view entrada = vista(texto);
    std::string saida;
    switch (modo) {
        case LINHA_CENTRALIZADA: {
            saida.assign(tamanho, ' ');
            // Example: width 40 and a text of 11 bytes start at 20 - 5 = 15. A text longer than
            // the width starts at 0 and is cut.
            const size_t inicio = entrada.size() > tamanho ? 0 : tamanho / 2 - entrada.size() / 2;
            const size_t corte = std::min(entrada.size(), tamanho - inicio);
            saida.replace(inicio, corte, entrada.substr(0, corte));
            break;
        }
        // Blanks are stripped from both ends before the cut, and the result is not padded.
        case LINHA_SEM_BRANCOS:
            while (!entrada.empty() && entrada.front() == ' ') entrada.remove_prefix(1);
            while (!entrada.empty() && entrada.back() == ' ') entrada.remove_suffix(1);
            saida.assign(entrada.substr(0, tamanho));
            break;
        // Right-aligned by padding on the left. Example: width 8 and "ABC" give five blanks, then
        // "ABC". An overlong text keeps its first largura bytes.
        case LINHA_DIREITA: {
            const size_t corte = std::min(entrada.size(), tamanho);
            saida.assign(tamanho - corte, ' ');
            saida.append(entrada.substr(0, corte));
            break;
        }
        // Any other mode, LINHA_INALTERADA included, only cuts the text to the width, without
        // padding.
        default:
            saida.assign(entrada.substr(0, tamanho));
            break;
    }
    if (acrescenta(texto_de(comprovantes, cliente), TAM_TEXTO_COMPROVANTE, saida)) return 1;
    RegistraAudit(cliente ? "Overflow Buffer de Impressao Cliente"
                          : "Overflow Buffer de Impressao Estab");
    return 0;
}

void AdicionaCabecalhoComprovante(ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                                  int32_t cliente, int32_t largura) {
    // Nothing is written when any link of the company settings chain is null.
    if (empresa == nullptr || empresa->Configuracao == nullptr ||
        empresa->Configuracao->registro == nullptr)
        return;
    const BK_RegLoj& loja = empresa->Configuracao->registro->reg_loj;
    // The header line count is capped at the number of msg_header entries, so a larger lin_header
    // cannot read past the array.
    const size_t linhas = std::min<size_t>(loja.lin_header, std::size(loja.msg_header));
    for (size_t i = 0; i < linhas; ++i) {
        const char* cabecalho = loja.msg_header[i];
        // An entry may fill its array with no NUL, so strnlen bounds the length to the entry's
        // size.
        linha(comprovantes, cliente, largura,
              std::string_view(cabecalho, strnlen(cabecalho, sizeof loja.msg_header[i])));
    }
    // A blank line separates a non-empty header from the body.
    if (linhas > 0) linha(comprovantes, cliente, largura, "");
}

// Formats a string of cents as currency, with '.' between thousands and ',' before the last two
// digits. Examples: "123456" gives "1.234,56", "7" gives "0,07", "05" gives "0,05", and empty or
// null gives "0,00". The result is cut to tamanho - 1 bytes and always NUL-terminated. A null out
// or a zero tamanho writes nothing.
void FormataValor(const char* centavos, char* out, size_t tamanho) {
    if (out == nullptr || tamanho == 0) return;
    const std::string_view digitos = vista(centavos);
    std::string texto;
    if (digitos.empty()) {
        texto = "0,00";
    } else if (digitos.size() == 1) {
        texto = std::string("0,0") + digitos[0];
    } else {
        // Leading zeros of the integer part are dropped but one digit is kept, so "0012345" gives
        // "123,45".
        std::string_view inteiro = digitos.substr(0, digitos.size() - 2);
        while (inteiro.size() > 1 && inteiro.front() == '0') inteiro.remove_prefix(1);
        if (inteiro.empty()) inteiro = "0";
        for (size_t i = 0; i < inteiro.size(); ++i) {
            // A dot goes before each digit that starts a group of three counted from the right:
            // with 4 integer digits it goes before index 1.
            if (i > 0 && (inteiro.size() - i) % 3 == 0) texto.push_back('.');
            texto.push_back(inteiro[i]);
        }
        texto.push_back(',');
        texto.append(digitos.substr(digitos.size() - 2));
    }
    const size_t copia = std::min(texto.size(), tamanho - 1);
    std::memcpy(out, texto.data(), copia);
    out[copia] = '\0';
}

// Serializes the receipts into out and returns the number of bytes written, or -1 when they exceed
// capacidade or 65535 bytes. The items follow a fixed 4-character prefix. A single-copy receipt
// uses the 'u' item names and leaves out the separate customer and merchant items.
int32_t MontaBlocoComprovantes(uint8_t* out, size_t capacidade,
                               const ComprovantesPdv* comprovantes) {
    std::string itens = "Q018";
    const ComprovantesPdv& c = *comprovantes;
    if (c.ViaUnica) {
        item_bloco(itens, "nu", vias(c.ViaUnica));
        item_bloco(itens, "uu", vista(c.TextoCliente));
        item_bloco(itens, "ru", vista(c.RodapeCliente));
        item_bloco(itens, "iu", vias(c.ExtraCliente));
    } else {
        // In the two-copy form, each side is written only when its copy count is nonzero.
        if (c.ViasCliente) {
            item_bloco(itens, "nc", vias(c.ViasCliente));
            item_bloco(itens, "cc", vista(c.TextoCliente));
            item_bloco(itens, "rc", vista(c.RodapeCliente));
            item_bloco(itens, "ic", vias(c.ExtraCliente));
        }
        if (c.ViasLoja) {
            item_bloco(itens, "nl", vias(c.ViasLoja));
            item_bloco(itens, "ll", vista(c.TextoLoja));
            item_bloco(itens, "rl", vista(c.RodapeLoja));
            item_bloco(itens, "il", vias(c.ExtraLoja));
        }
    }
    // The bytes after the length byte; a block of 242 bytes or more takes the long head.
    const size_t seguintes = itens.size();
    // Example: 100 bytes of items get the one-byte head 100, for 101 bytes in all. 241 bytes reach
    // 242 and get the 4-byte head: 1, 'X', then the length, low byte first, for 245 bytes in all.
    const bool longo = seguintes + 1 >= 242;
    const size_t cabeca = longo ? 4 : 1;
    if (seguintes > 0xFFFF || cabeca + seguintes > capacidade) return -1;
    if (longo) {
        out[0] = 1;
        out[1] = 'X';
        out[2] = uint8_t(seguintes & 0xFF);
        out[3] = uint8_t(seguintes >> 8);
    } else {
        out[0] = uint8_t(seguintes);
    }
    std::memcpy(out + cabeca, itens.data(), seguintes);
    return int32_t(cabeca + seguintes);
}

// Returns 1 when tag, of 2 or 4 hex digits, is one of the tags written back to back in lista,
// compared ignoring case. The list is walked tag by tag, so a match cannot start inside a tag.
// Example: "9F2682" holds "82" but not "26".
int32_t TagNaLista(const char* lista, const char* tag) {
    const std::string_view tags = vista(lista), procurada = vista(tag);
    if (procurada.size() != 2 && procurada.size() != 4) return 0;
    // The walk stops when fewer than two characters remain, so a trailing single digit is never
    // compared.
    for (size_t posicao = 0; posicao + 1 < tags.size();) {
        const size_t tamanho = std::min(tamanho_tag(tags, posicao), tags.size() - posicao);
        if (hexa_igual(tags.substr(posicao, tamanho), procurada)) return 1;
        posicao += tamanho;
    }
    return 0;
}

// Splits the first 49 bytes of texto at blanks, '.', ',' and '-'. Words that are tags of either
// list are dropped, and the rest are written into out joined with no separator. out needs room for
// up to 50 bytes. Example: "9F26 ABC" with lista1 "9F26" gives "ABC".
void RemoveTagsTexto(char* out, const char* texto, const char* lista1, const char* lista2) {
    constexpr size_t kMaximo = 49;
    const std::string_view entrada = vista(texto).substr(0, kMaximo);
    std::string saida;
    size_t inicio = 0;
    // The loop runs once with inicio equal to the size so the final word is taken. Consecutive
    // separators give empty words, which are skipped.
    while (inicio <= entrada.size()) {
        size_t fim = entrada.find_first_of(" .,-", inicio);
        if (fim == std::string_view::npos) fim = entrada.size();
        const std::string palavra(entrada.substr(inicio, fim - inicio));
        if (!palavra.empty() && !TagNaLista(lista1, palavra.c_str()) &&
            !TagNaLista(lista2, palavra.c_str()))
            saida += palavra;
        inicio = fim + 1;
    }
    std::memcpy(out, saida.data(), saida.size());
    out[saida.size()] = '\0';
}

// Appends one copy of the receipt, the customer copy when cliente is nonzero. It writes the
// header, title, product, card and host time, then the reference, authorization and entry-mode
// lines, laid out differently for each copy. Then come the instalment and total lines, and for the
// merchant copy of a sale the signature and PIN notes. A line that no longer fits is dropped and
// logged, while later shorter ones may still be appended.
void MontaTextoComprovante(const DadosMsgHost* dados, const RespostaHost* resposta,
                           ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                           const RegistroTrn* registro, const DadosPedido* pedido,
                           int32_t cliente, int32_t largura) {
    ComprovantesPdv* c = comprovantes;
    // Only the "CICC" entry mode counts as chip, matching texto_leitura.
    const bool chip = vista(dados->ModoEntrada) == "CICC";
    const bool cancelamento = TrnEhCancelamento(registro->TipoTransacao);
    const std::string_view codigo_vessa = vista(empresa->CodigoVessa);

    AdicionaCabecalhoComprovante(c, empresa, cliente, largura);
    linha(c, cliente, largura, cliente ? "VESSA - VIA CLIENTE" : "VESSA - Via Estabelecimento",
          LINHA_CENTRALIZADA);
    linha(c, cliente, largura, vista(registro->NomeProduto), LINHA_CENTRALIZADA);
    linha(c, cliente, largura, "");
    linha_dupla(c, cliente, largura, cartao_mascarado(registro->Cartao),
                data_hora_host(resposta->DataHora));

    const std::string autorizacao = formata({"AUT:", vista(registro->Autorizacao)});
    if (cliente) {
        linha(c, cliente, largura, formata({"DOC:", vista(dados->ReferenciaTrn)}));
        linha_dupla(c, cliente, largura, autorizacao, texto_leitura(dados->ModoEntrada));
        if (!codigo_vessa.empty())
            linha(c, cliente, largura, formata({"EC:", codigo_vessa}));
    } else {
        // On the merchant copy the company code loses its leading zeros and blanks and shares a
        // line with the authorization; without a code, the authorization is printed right-aligned
        // on its own.
        if (!codigo_vessa.empty()) {
            const std::string codigo(sem_zeros_brancos(empresa->CodigoVessa));
            linha_dupla(c, cliente, largura, formata({"EC:", codigo}), autorizacao);
        } else {
            linha(c, cliente, largura, autorizacao, LINHA_DIREITA);
        }
        linha(c, cliente, largura, formata({"DOC:", vista(dados->ReferenciaTrn)}));
        linha(c, cliente, largura, formata({"Vessa Id:", vista(resposta->IdRecebedor)}));
        if (chip) {
            // Tag 9F26 of the chip data goes on the AC line beside the entry label; without it,
            // only the label is printed, right-aligned.
            const std::string_view criptograma = tag_emv(dados->DadosIcc, 0x9F26);
            if (!criptograma.empty())
                linha_dupla(c, cliente, largura,
                            formata({"AC:", criptograma}),
                            "ONL-CHIP");
            else
                linha(c, cliente, largura, "ONL-CHIP", LINHA_DIREITA);
        } else {
            linha(c, cliente, largura, texto_leitura(dados->ModoEntrada), LINHA_DIREITA);
        }
        const std::string_view aid = tag_emv(dados->DadosIcc, 0x4F);
        if (!aid.empty())
            linha(c, cliente, largura, formata({"AID: ", aid}));
        // The application label arrives hex-encoded and is decoded before printing; an empty label
        // leaves just "   APROVADO".
        linha(c, cliente, largura,
              formata({vista(de_hexa(pedido->RotuloAplicacao).c_str()), "   APROVADO"}));
        const std::string_view nome_estendido = tag_emv(dados->DadosIcc, 0x9F0B);
        // The extended-name line appears only for product '3' when tag 9F0B is present.
        if (pedido->Produto == '3' && !nome_estendido.empty())
            linha(c, cliente, largura,
                  formata({"CNE: ", nome_estendido}));
        linha(c, cliente, largura, "");
    }

    const std::string_view parcelamento = vista(dados->TipoParcelamento);
    // A missing or "NONE" instalment type prints no instalment line. "MCHT" prints the no-interest
    // label and any other value prints the with-interest one.
    if (!parcelamento.empty() && parcelamento != "NONE")
        linha_dupla(c, cliente, largura,
                    parcelamento == "MCHT" ? "PARCELADO SEM JUROS:" : "PARCELADO COM JUROS:",
                    formata({ate(registro->Parcelas, 2), " PARCELAS"}));
    if (!cliente) linha(c, cliente, largura, "");

    // valor holds the formatted total and is reused below for the balance.
    char valor[64];
    FormataValor(registro->Valor, valor, sizeof valor);
    linha_dupla(c, cliente, largura, cancelamento ? "TOTAL ESTORNO:" : "TOTAL",
                formata({"R$ ", vista(valor)}));

    // Signature and PIN notes go only on the merchant copy of a non-reversal. The PIN note appears
    // when a PIN block is present or offline PIN was flagged.
    if (!cliente && !cancelamento) {
        if (dados->FlagAssinatura) {
            linha(c, cliente, largura, std::string(size_t(std::max(largura, 0)), '-'));
            linha(c, cliente, largura, vista(dados->NomePortador), LINHA_CENTRALIZADA);
            linha(c, cliente, largura, "RECONHECO E PAGAREI A DIVIDA", LINHA_CENTRALIZADA);
            linha(c, cliente, largura, "AQUI REPRESENTADA", LINHA_CENTRALIZADA);
        }
        if (dados->BlocoPin[0] != '\0' || dados->FlagPinOffline)
            linha(c, cliente, largura, "TRANSACAO APROVADA COM SENHA", LINHA_CENTRALIZADA);
    }
    // The balance line is on the customer copy only, and only when the host returned a balance.
    if (cliente && resposta->Saldo[0] != '\0') {
        FormataValor(resposta->Saldo, valor, sizeof valor);
        linha(c, cliente, largura, formata({"SALDO DISPONIVEL: R$ ", vista(valor)}));
    }
}

// Zeroes each text and footer up to its current length, which also puts a NUL at its start, and
// resets every copy count; bytes past the first NUL are left as they are.
void LimpaComprovantes(ComprovantesPdv* comprovantes) {
    ComprovantesPdv& c = *comprovantes;
    for (char* texto : {c.TextoCliente, c.TextoLoja})
        ZV_MemZero(texto, strnlen(texto, TAM_TEXTO_COMPROVANTE));
    for (char* rodape : {c.RodapeCliente, c.RodapeLoja})
        ZV_MemZero(rodape, strnlen(rodape, TAM_RODAPE_COMPROVANTE));
    c.ViaUnica = c.ViasCliente = c.ExtraCliente = c.ViasLoja = c.ExtraLoja = 0;
}

void MontaComprovantes(const DadosMsgHost* dados, const RespostaHost* resposta,
                       ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                       const RegistroTrn* registro, const DadosPedido* pedido) {
    // Clearing must come first because AdicionaLinhaComprovante and acrescenta append after the
    // existing NUL.
    LimpaComprovantes(comprovantes);
    const int32_t largura = LarguraImpressaoEmpresa(empresa);
    MontaTextoComprovante(dados, resposta, comprovantes, empresa, registro, pedido, 1, largura);
    // Each copy gets a count of 1 and its footer, while ViaUnica stays 0 after the clear, so
    // MontaBlocoComprovantes writes the two-copy form.
    comprovantes->ViasCliente = 1;
    acrescenta(comprovantes->RodapeCliente, TAM_RODAPE_COMPROVANTE, RODAPE_KORVO);
    MontaTextoComprovante(dados, resposta, comprovantes, empresa, registro, pedido, 0, largura);
    comprovantes->ViasLoja = 1;
    acrescenta(comprovantes->RodapeLoja, TAM_RODAPE_COMPROVANTE, RODAPE_KORVO);
}
