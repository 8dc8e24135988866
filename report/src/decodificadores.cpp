/*
 * Turns fields of a journal record into the report's column texts, mostly choosing the offset and
 * width by the record's network byte or, when that byte is 0, by its 16-bit network code. Most
 * decoders write r.campos at their column, sometimes along with a padded copy in r.copias, and
 * return whether the field passed its character check; invalid fields are shown as question marks.
 * Two rules are reached through replaceable function pointers. RegistraCompraCancelada also
 * searches the journal for the purchase a cancellation points to and remembers up to
 * MAX_COMPRAS_CANCELADAS matches.
 */
#include "report/decodificadores.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

#include "report/arquivo_log.h"
#include "report/bin.h"
#include "report/extensao.h"
#include "report/host.h"
#include "report/registro.h"
#include "report/utilitarios.h"

// Replaceable rules; each use checks for null, and a null pointer gives an empty name or no
// extension document.
std::string (*LeNomeCartaoCsuRegra)(EstadoRelatorio& r) = NomeCartaoCsu;
bool (*DocumentoCanceladoExtensaoRegra)(std::string& documento,
                                        EstadoRelatorio& r) = DocumentoCanceladoExtensao;

namespace {

// Shown in place of an invalid field; some columns append two blanks to it.
const std::string kInvalido8 = "????????";

// "network n": byte 140; "code n" (256 and above): the 16-bit code, which applies when byte
// 140 is 0.
bool EhRede(const EstadoRelatorio& r, int32_t rede) { return RedeRegistro(r) == rede; }
bool EhCodigo(const EstadoRelatorio& r, int32_t codigo) {
    return RedeRegistro(r) == 0 && CodigoRedeRegistro(r) == codigo;
}

bool EhDigito(char c) { return c >= '0' && c <= '9'; }
bool EhLetra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// all_of is true for an empty text, so every Valida* check accepts an empty field.
template <typename Classe>
bool SoClasse(std::string_view texto, Classe classe) {
    return std::all_of(texto.begin(), texto.end(), classe);
}

std::string CompletaDireita(std::string texto, size_t largura) {
    if (texto.size() < largura) texto.append(largura - texto.size(), ' ');
    return texto;
}

// A text already as wide as largura, or wider, is returned whole.
std::string AlinhaDireita(const std::string& texto, size_t largura) {
    return texto.size() < largura ? std::string(largura - texto.size(), ' ') + texto : texto;
}

// A time hhmmss of the record: six digits as hh:mm:ss, empty as "  :  :  ", other digit strings
// as stored; anything else is invalid.
bool DecodificaHorario(const EstadoRelatorio& r, size_t offset, size_t maximo, std::string& texto) {
    // E.g. "093015" gives "09:30:15", while "0930" stays "0930".
    const std::string hora = CampoTexto(r, offset, maximo);
    if (!ValidaNumerico(hora)) {
        texto = kInvalido8;
        return false;
    }
    if (hora.empty()) {
        texto = "  :  :  ";
    } else if (hora.size() == 6) {
        texto = hora.substr(0, 2) + ":" + hora.substr(2, 2) + ":" + hora.substr(4, 2);
    } else {
        texto = hora;
    }
    return true;
}

// Networks whose fees DecodificaTaxas formats; network 122 is left out only for transaction code
// 64.
bool EhRedeComTaxas(const EstadoRelatorio& r) {
    const uint8_t rede = RedeRegistro(r);
    switch (rede) {
        case 5: case 6: case 51: case 125: case 181:
            return true;
        case 122:
            return CodigoTransacaoRegistro(r) != 64;
        default:
            return false;
    }
}

}  // namespace

bool ValidaAlfanumerico(std::string_view texto) {
    return SoClasse(texto, [](char c) { return EhDigito(c) || EhLetra(c) || c == ' '; });
}

bool ValidaIdentificador(std::string_view texto) {
    return SoClasse(texto, [](char c) { return EhDigito(c) || EhLetra(c) || c == '_'; });
}

bool ValidaNumerico(std::string_view texto) { return SoClasse(texto, EhDigito); }

bool ValidaNumeroCartao(std::string_view texto) {
    return SoClasse(texto, [](char c) { return EhDigito(c) || c == '*'; });
}

bool DecodificaEmpresa(EstadoRelatorio& r) {
    // Read three times a listed record (reading, decoding, company table): no temporary text.
    const std::string_view empresa = CampoVista(r, REG_EMPRESA, 9);
    std::string& texto = r.campos[COL_EMPRESA];
    // Exactly eight letters, digits or blanks; the text is then upper-cased, e.g. "ab12 cd3"
    // becomes "AB12 CD3".
    if (empresa.size() != 8 || !ValidaAlfanumerico(empresa)) {
        texto = kInvalido8;
        return false;
    }
    char maiusculas[8];
    std::transform(empresa.begin(), empresa.end(), maiusculas, MaiusculaAscii);
    texto.assign(maiusculas, sizeof maiusculas);
    return true;
}

bool DecodificaNsuHost(EstadoRelatorio& r) {
    // Each listed network or code keeps its host NSU at its own offset; the default offset is read
    // 10 wide and the others 12.
    size_t offset = REG_NSU_HOST;
    if (EhRede(r, 41)) {
        offset = REG_NSU_HOST_90;
    } else if (EhRede(r, 206) || EhRede(r, 207) || EhCodigo(r, 296)) {
        offset = REG_NSU_HOST_77;
    } else if (EhRede(r, 249) || EhCodigo(r, 271)) {
        offset = REG_NSU_HOST_80;
    } else if (EhCodigo(r, 284)) {
        offset = REG_NSU_HOST_78;
    } else if (EhCodigo(r, 297) || EhCodigo(r, 302) || EhCodigo(r, 309)) {
        offset = REG_NSU_HOST_83;
    }
    const std::string nsu = CampoTexto(r, offset, offset == REG_NSU_HOST ? 10 : 12);
    std::string& texto = r.campos[COL_NSUHOST];
    if (!ValidaNumerico(nsu)) {
        texto = kInvalido8 + "  ";
        return false;
    }
    // A nonempty NSU of up to eight digits is zero-padded to nine, e.g. "1234" becomes
    // "000001234"; longer or empty ones stay as read.
    texto = !nsu.empty() && nsu.size() <= 8 ? std::string(9 - nsu.size(), '0') + nsu : nsu;
    return true;
}

void CodigoResposta(std::string& resposta, const EstadoRelatorio& r) {
    // Network 125 reads three characters, code 296 reads three and pads a two-character code, and
    // other networks read two and prefix '0', so "05" becomes "005"; an empty field stays empty.
    if (EhRede(r, 125)) {
        resposta = CampoTexto(r, REG_CODIGO_RESPOSTA, 3);
    } else if (EhCodigo(r, 296)) {
        resposta = CampoTexto(r, REG_CODIGO_RESPOSTA, 3);
        if (resposta.size() == 2) resposta = "0" + resposta;
    } else {
        resposta = CampoTexto(r, REG_CODIGO_RESPOSTA, 2);
        if (!resposta.empty()) resposta = "0" + resposta;
    }
}

bool DecodificaCodigoResposta(EstadoRelatorio& r) {
    std::string resposta;
    CodigoResposta(resposta, r);
    const bool tres_caracteres = EhRede(r, 125) || EhCodigo(r, 296);
    std::string& texto = r.campos[COL_CODRESP];
    if (!ValidaAlfanumerico(resposta)) {
        // The error mark is two question marks for three-character codes and one otherwise.
        texto = tres_caracteres ? "??" : "?";
        return false;
    }
    if (CodigoTransacaoRegistro(r) == 22 && EstadoRegistro(r) == 4 && resposta == "000") {
        // AVS consultation: the AVS result takes the place of the code.
        texto = CampoTexto(r, REG_CODIGO_REDE, 2);
    } else if (tres_caracteres) {
        // For three-character codes "000" is shown blank and others as read; otherwise the added
        // '0' is dropped again, e.g. "005" shows "05".
        texto = resposta == "000" ? std::string() : resposta;
    } else {
        texto = resposta.empty() ? resposta : resposta.substr(1);
    }
    return true;
}

bool DecodificaNsuKorvo(EstadoRelatorio& r) {
    const std::string_view nsu = CampoVista(r, REG_NSU_KORVO, 7);
    std::string& texto = r.campos[COL_NSUKORVO];
    if (!ValidaNumerico(nsu)) {
        texto = kInvalido8;
        return false;
    }
    texto = nsu;
    return true;
}

bool DecodificaHora(EstadoRelatorio& r) { return DecodificaHorario(r, REG_HORA, 7, r.campos[COL_HORA]); }

bool DecodificaSegundaHora(EstadoRelatorio& r) {
    return DecodificaHorario(r, REG_SEGUNDA_HORA, 6, r.segunda_hora);
}

bool DecodificaTerminal(EstadoRelatorio& r) {
    // Upper-cased before the check, so lower-case terminals pass and are shown in capitals; the
    // padded copy is set on both paths.
    const std::string terminal = MaiusculasAscii(CampoTexto(r, REG_TERMINAL, 8));
    std::string& texto = r.campos[COL_TERMINAL];
    if (!ValidaIdentificador(terminal)) {
        texto = kInvalido8;
        r.copias.terminal = CompletaDireita(texto, 8);
        return false;
    }
    texto = terminal;
    r.copias.terminal = CompletaDireita(terminal, 8);
    return true;
}

bool DecodificaCodigoAutorizacao(EstadoRelatorio& r) {
    std::string autorizacao;
    // Transaction 116 of network 1 reads up to 46 characters, and networks 230 and 254 read 10
    // from the REG_NSU_HOST_77 offset.
    if (EhRede(r, 1) && CodigoTransacaoRegistro(r) == 116) {
        autorizacao = CampoTexto(r, REG_AUTORIZACAO_116, 46);
    } else if (EhRede(r, 230) || EhRede(r, 254)) {
        autorizacao = CampoTexto(r, REG_NSU_HOST_77, 10);
    } else {
        autorizacao = CampoTexto(r, REG_CODIGO_AUTORIZACAO, 6);
    }
    std::string& texto = r.campos[COL_CODAUTORIZ];
    const bool valida = ValidaAlfanumerico(autorizacao);
    texto = valida ? autorizacao : "??????";
    // The copy is cut or padded to exactly 6 characters, whatever the length of the column text.
    r.copias.autorizacao = CompletaDireita(texto.substr(0, 6), 6);
    return valida;
}

bool DecodificaCodigoProcessamento(EstadoRelatorio& r) {
    const std::string_view codigo = CampoVista(r, REG_CODIGO_PROCESSAMENTO, 7);
    const bool valido = ValidaNumerico(codigo);
    r.campos[COL_CODPROCES].assign(valido ? codigo : std::string_view("???????"));
    return valido;
}

bool DecodificaParcelas(EstadoRelatorio& r) {
    const std::string parcelas = CampoTexto(r, REG_PARCELAS, 3);
    std::string& texto = r.campos[COL_NUMPARCELAS];
    const bool valido = ValidaNumerico(parcelas);
    if (!valido) {
        texto = "??";
    } else if (!parcelas.empty() && parcelas.find_first_not_of('0') == std::string::npos) {
        texto.clear();  // no instalments
    } else {
        texto = parcelas;
    }
    r.copias.parcelas = AlinhaDireita(texto, 2);
    return valido;
}

bool ValidaDataLancamento(const EstadoRelatorio& r) {
    return ValidaAlfanumerico(CampoTexto(r, REG_DATA_LANCAMENTO, 5));
}

void CopiaIndicador144(EstadoRelatorio& r) {
    r.indicador144 = CampoTexto(r, REG_INDICADOR_144, 1);
}

bool DecodificaDataLancamento(EstadoRelatorio& r) {
    const std::string data = CampoTexto(r, REG_DATA_LANCAMENTO, 5);
    std::string& texto = r.campos[COL_DATALANCA];
    if (!ValidaDataLancamento(r)) {
        texto.clear();
        return false;
    }
    const uint8_t tipo = r.registro[REG_TIPO_DATA_LANCAMENTO];
    // Types 1, 2 and 4 keep the date as stored. Otherwise a four-character date has its halves
    // swapped around a slash, e.g. "1231" gives "31/12", and "0000" gives "00/00", which is then
    // blanked.
    if (tipo == 1 || tipo == 2 || tipo == 4) {
        texto = data;
    } else if (data.size() == 4) {
        texto = data.substr(2, 2) + "/" + data.substr(0, 2);
    } else {
        texto = data;
    }
    if (texto == "00/00") texto.clear();
    return true;
}

bool DecodificaEstabelecimento(EstadoRelatorio& r) {
    r.campos[COL_ESTAB] = CampoTexto(r, REG_ESTABELECIMENTO, 16);
    return true;
}

bool DecodificaDocumentoCancelado(EstadoRelatorio& r) {
    std::string documento;
    // Networks 41 and 160 try the extension rule first; only 160 falls back to the record, so a
    // network-41 record with no extension document shows an empty column.
    if (EhRede(r, 41) || EhRede(r, 160)) {
        const bool da_extensao = DocumentoCanceladoExtensaoRegra != nullptr &&
                                 DocumentoCanceladoExtensaoRegra(documento, r);
        if (!da_extensao && EhRede(r, 160)) documento = CampoTexto(r, REG_DOCUMENTO_CANCELADO, 10);
    } else if (EhRede(r, 206) || EhRede(r, 207)) {
        documento = CampoTexto(r, REG_NSU_HOST_90, 12);
    } else if (EhCodigo(r, 296) || EhCodigo(r, 309)) {
        documento = CampoTexto(r, REG_DOCUMENTO_CANCELADO, 12);
    } else {
        documento = CampoTexto(r, REG_DOCUMENTO_CANCELADO, 10);
    }
    const bool valido = ValidaAlfanumerico(documento);
    r.campos[COL_DOCCANCEL] = valido ? documento : kInvalido8;
    return valido;
}

bool DecodificaCartao(EstadoRelatorio& r) {
    const auto& registro = r.registro;
    std::string& texto = r.campos[COL_CARTAO];
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    bool valido = true;

    if (EhRede(r, 107) && registro[126] == 'F') {
        // The extension rules of network 107 already wrote the text.
    } else if ((EhRede(r, 82) && transacao == 202) || transacao == 203) {
        // A telephone number: "(" area ")" prefix "****" last digit.
        const std::string fone = CampoTexto(r, REG_CARTAO, 46);
        auto parte = [&](size_t inicio, size_t n) {
            return inicio < fone.size() ? fone.substr(inicio, n) : std::string();
        };
        // E.g. "1134567890" gives "(11)345****0"; parts beyond the text's end come out empty.
        texto = "(" + parte(0, 2) + ")" + parte(2, 3) + "****" + parte(9, 1);
    } else if (EhCodigo(r, 275)) {
        std::string cartao = CampoTexto(r, REG_CARTAO, 46);
        const size_t n = cartao.size();
        // Keeps the first three characters and the last two (up to 8 characters) or five; e.g. 16
        // characters get eight stars, and fewer than 6 stay whole.
        if (n >= 6) {
            const size_t finais = n <= 8 ? 2 : 5;
            if (n > 3 + finais) std::fill(cartao.begin() + 3, cartao.end() - finais, '*');
        }
        texto = cartao;
    } else {
        // A leading 'B' at the card offset is skipped and not shown.
        const bool banco = registro[REG_CARTAO] == 'B';
        std::string cartao = CampoTexto(r, banco ? REG_CARTAO + 1 : REG_CARTAO, 46);
        // Networks 219 and 221 accept any characters here.
        if (!EhRede(r, 219) && !EhRede(r, 221) && !ValidaNumeroCartao(cartao)) {
            texto = kInvalido8 + "  ";
            valido = false;
        } else {
            // Credit codes 0x30 to 0x3F on networks 5 and 8 keep the first six and last four
            // characters; a text starting with '-' is left as is.
            const bool credito = transacao >= 0x30 && transacao <= 0x3F;
            if ((EhRede(r, 5) || EhRede(r, 8)) && credito && cartao.size() > 10 && cartao[0] != '-') {
                std::fill(cartao.begin() + 6, cartao.end() - 4, '*');
            }
            texto = cartao;
        }
    }
    // Every path sets the copy right-aligned to 23, including the network-107 one, whose text was
    // written elsewhere.
    r.copias.cartao = AlinhaDireita(texto, 23);
    return valido;
}

void DecodificaTaxas(EstadoRelatorio& r) {
    r.campos[COL_TAXASERVICO].clear();
    r.campos[COL_TAXAEMBARQUE].clear();
    if (!EhRedeComTaxas(r)) return;
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    // Transactions 49, 51 and 59 to 62, and 54 on network 181, go to COL_TAXAEMBARQUE, read 46
    // wide; all others go to COL_TAXASERVICO, read 10 wide.
    const bool embarque = transacao == 49 || transacao == 51 ||
                          (transacao >= 59 && transacao <= 62) ||
                          (transacao == 54 && EhRede(r, 181));
    if (embarque) {
        FormataValor(CampoTexto(r, REG_TAXAS, 46), r.campos[COL_TAXAEMBARQUE]);
    } else {
        FormataValor(CampoTexto(r, REG_TAXAS, 10), r.campos[COL_TAXASERVICO]);
    }
}

void DecodificaTaxaCobrada(EstadoRelatorio& r) {
    r.campos[COL_TAXA_COBRADA].clear();
    if (EhRede(r, 82)) FormataValor(CampoTexto(r, REG_TAXA_COBRADA, 13), r.campos[COL_TAXA_COBRADA]);
}

void DecodificaNumeroPedido(EstadoRelatorio& r) {
    r.campos[COL_NUMERO_PEDIDO] = EhRede(r, 246) ? CampoTexto(r, REG_NSU_HOST_78, 12) : std::string();
}

void DecodificaCodigoServico(EstadoRelatorio& r) {
    r.campos[COL_CODIGO_SERVICO] = EhRede(r, 246) ? CampoTexto(r, REG_CODIGO_SERVICO, 6) : std::string();
}

void DecodificaCodigoFrentista(EstadoRelatorio& r) {
    r.campos[COL_COD_FRENTISTA] = EhCodigo(r, 270) ? CampoTexto(r, REG_COD_FRENTISTA, 2) : std::string();
}

namespace {

// A CPF/CNPJ of the record as "000000000-00"; an empty one stays empty unless vazio_invalido.
bool DecodificaCpfCnpj(EstadoRelatorio& r, size_t offset, bool vazio_invalido) {
    const std::string documento = CampoTexto(r, offset, 11);
    std::string& texto = r.campos[COL_CPF_CNPJ];
    texto.clear();
    if (documento.empty() && !vazio_invalido) return true;
    // If FormataNumeroPadrao throws invalid_argument, the column stays cleared and the field
    // counts as invalid.
    try {
        texto = FormataNumeroPadrao(documento, "000000000-00");
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace

bool DecodificaCamposRede266e270(EstadoRelatorio& r) {
    r.campos[COL_PONTOS_MARV].clear();
    r.campos[COL_NUM_TAG].clear();
    r.campos[COL_NUM_TIV].clear();
    // Only codes 266 and 270 fill these columns; code 270 passes even an empty document to the
    // formatter, while 266 leaves it blank and valid.
    if (EhCodigo(r, 266)) {
        r.campos[COL_PONTOS_MARV] = CampoTexto(r, REG_PONTOS_MARV, 11);
        return DecodificaCpfCnpj(r, REG_CPF_266, false);
    }
    if (EhCodigo(r, 270)) {
        r.campos[COL_NUM_TAG] = CampoTexto(r, REG_NSU_HOST_78, 11);
        r.campos[COL_NUM_TIV] = CampoTexto(r, REG_NUM_TIV, 11);
        return DecodificaCpfCnpj(r, REG_CPF_270, true);
    }
    return true;
}

bool CompraCanceladaRegistrada(const EstadoRelatorio& r) {
    const EstadoRelatorio& estado = r;
    const std::string& documento = estado.campos[COL_DOCCANCEL];
    for (const CompraCancelada& entrada : estado.compras_canceladas) {
        // strnlen bounds stored documents that fill the whole array without a NUL; empty slots are
        // skipped, and a match is a substring test against the column text.
        const size_t n = strnlen(entrada.documento, sizeof entrada.documento);
        if (n == 0) continue;
        if (documento.find(std::string(entrada.documento, n)) != std::string::npos) return true;
    }
    return false;
}

void LimpaComprasCanceladas(EstadoRelatorio& r) {
    EstadoRelatorio& estado = r;
    estado.compras_canceladas.fill(CompraCancelada{});
    estado.qtd_compras_canceladas = 0;
}

// Returns true when there is nothing to search or the search read its records, and false only if
// the journal could not be opened or a read failed; every early return leaves the list unchanged.
bool RegistraCompraCancelada(EstadoRelatorio& r) {
    // The cancellation rules and the window's search read the program's record themselves.
    assert(&r == &Relatorio());
    EstadoRelatorio& estado = r;
    const std::string documento = estado.campos[COL_DOCCANCEL];
    // A document shown with question marks is not searched.
    if (documento.find("???????") != std::string::npos) return true;
    const RegrasCancelamento& regras = estado.regras_cancelamento;
    if (regras.eh_cancelamento == nullptr || !regras.eh_cancelamento()) return true;
    if (regras.eh_cancelamento_virtual != nullptr && regras.eh_cancelamento_virtual()) return true;
    if (CompraCanceladaRegistrada(r)) return true;
    // A full list stops recording further cancellations.
    if (estado.qtd_compras_canceladas >= MAX_COMPRAS_CANCELADAS) return true;
    if (estado.host == nullptr) return true;

    const bool treze = EhRede(r, 41) || EhRede(r, 206) || EhRede(r, 207) || EhCodigo(r, 296) ||
                       EhCodigo(r, 309);
    // A document that is no number cannot match any host NSU.
    const std::string procurado = FormataNumeroDigitos(documento, treze ? 13 : 10);
    if (procurado.empty()) return true;

    // The search only reads: a user who may only read the journal searches it as well.
    estado.arquivo_busca =
        ArquivoLog::Abre(estado.escolhas.caminho_arquivo_log, false, estado.host);
    if (estado.arquivo_busca == nullptr) return false;
    estado.tamanho_registro = static_cast<int32_t>(TAM_REGISTRO_LOG);
    estado.host->Calcula_Posicao_Registro();
    const int64_t posicao = estado.posicao_registro;
    // The search starts one record past posicao_registro, which the host computes with the record
    // size set just above.
    if (posicao >= 0 && estado.arquivo_busca->Posiciona(posicao + int64_t(TAM_REGISTRO_LOG))) {
        while (estado.host->Procura_Compra_Cancelada()) {
            // Host records with a different NSU are skipped; the first match fills the next slot
            // and ends the search.
            if (estado.nsu_compra_procurada != procurado) continue;
            CompraCancelada& entrada = estado.compras_canceladas[estado.qtd_compras_canceladas++];
            entrada = CompraCancelada{};
            // At most 12 characters of the document are kept.
            std::memcpy(entrada.documento, documento.data(), std::min<size_t>(documento.size(), 12));
            // The record number: e.g. a position of 3 * TAM_REGISTRO_LOG gives 3.
            entrada.indice = static_cast<int32_t>(posicao / int64_t(TAM_REGISTRO_LOG));
            const std::string valor = CampoTexto(r, REG_VALOR, 13);
            std::memcpy(entrada.valor, valor.data(), valor.size());
            break;
        }
    }
    // A record the search could not read may have been the purchase.
    const bool leu = !estado.arquivo_busca->FalhouLeitura();
    estado.arquivo_busca.reset();
    return leu;
}

std::string NomeAutorizadorRede003(const EstadoRelatorio& r) {
    std::string nome = "Bradesco";
    const std::string cartao = CampoTexto(r, REG_CARTAO, 46);
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    // Transactions 0x20 to 0x2F on cards starting with 4237 or 5237 whose ninth character is not
    // '0' get the second name; either name is padded to 11.
    if (!cartao.empty() && transacao >= 0x20 && transacao <= 0x2F &&
        (cartao.rfind("4237", 0) == 0 || cartao.rfind("5237", 0) == 0) && cartao.size() >= 9 &&
        cartao[8] != '0') {
        nome = "PoupCard";
    }
    return CompletaDireita(nome, 11);
}

std::string NomeAutorizadorRede058(EstadoRelatorio& r) {
    return LeNomeCartaoCsuRegra != nullptr ? LeNomeCartaoCsuRegra(r) : std::string();
}
