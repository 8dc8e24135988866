/*
 * Builds and queries lookup tables for a report record's product name from INI files in the
 * window's settings folder. LeCodRedeIni fills the process-wide TabBin from the numbered sections
 * of RELKORVO.INI: each section is a network code that owns a contiguous run of product rows, and
 * each row holds a type letter, a name and card-number patterns. BuscaNomeProdutoPorBin then
 * matches the record's card, network and transaction code against those rows. CarregaBandeirasIni
 * and NomeBandeiraPorCodigo do the same by a numeric code taken from Bandeiras.ini, and
 * LeNomeCartaoCsu reads a card name from CSU.INI. Each table must be loaded before it is looked
 * up.
 */
#include "report/bin.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "report/arvore_log.h"
#include "report/decodificadores.h"
#include "report/host.h"
#include "report/utilitarios.h"
#include "runtime/inifile.h"
#include "runtime/path.h"

namespace {

// File names are appended to this folder with no separator, so it is expected to end in one.
std::string PastaConfigJanela(const EstadoRelatorio& r) { return r.escolhas.pasta_config; }

// Whether the settings file at arquivo is there to be read: a regular file, looked at beneath
// its folder (report/arvore_log.h), never through a link nor across a mount point another
// account made, which are no file here as they are none to the settings reader.
bool Presente(const std::string& arquivo) { return ArquivoNaArvoreLog(arquivo); }

std::string LeValor(const char* secao, const std::string& chave, const char* padrao,
                    const std::string& arquivo) {
    // The value is read into a fixed buffer of TAM_STRING_CURTA + 1 bytes and returned up to its
    // first NUL.
    char valor[TAM_STRING_CURTA + 1];
    ZV_InifileGetString(secao, chave.c_str(), padrao, valor, sizeof valor, arquivo.c_str());
    return valor;
}

// The items of a double-NUL list.
std::vector<std::string> Itens(const std::vector<char>& lista) {
    std::vector<std::string> itens;
    // Each item ends in a NUL and the list ends at an empty item or at the buffer's end:
    // "A\0BC\0\0" gives {"A", "BC"}.
    for (size_t i = 0; i < lista.size() && lista[i] != 0;) {
        itens.emplace_back(&lista[i]);
        i += itens.back().size() + 1;
    }
    return itens;
}

bool EhNumero(const std::string& texto) {
    if (texto.empty()) return false;
    // An optional sign, then at least one digit and nothing else: "" and "-" fail, "+12" passes,
    // and " 12" fails, so callers trim first.
    size_t i = texto[0] == '-' || texto[0] == '+' ? 1 : 0;
    if (i == texto.size()) return false;
    for (; i < texto.size(); ++i) {
        if (texto[i] < '0' || texto[i] > '9') return false;
    }
    return true;
}

}  // namespace

TabelaBin& TabBin() {
    static TabelaBin tabela;
    return tabela;
}

void LimpaTabBin(TabelaBin& tabela) {
    // A code of three spaces trims to empty, which BuscaNomeProdutoPorBin takes as the end of the
    // networks in use.
    for (RedeBin& rede : tabela.redes) rede = RedeBin{"   ", 0, 0};
    for (ProdutoBin& produto : tabela.produtos) {
        produto = ProdutoBin{};
        produto.nome.assign(TAM_NOME_BIN, ' ');
    }
}

int32_t VerificaQtdeBins(const std::string& bins,
                         std::array<std::string, MAX_PADROES_BIN>& prefixos) {
    int32_t quantidade = 0;
    // The text is split on ';' into at most MAX_PADROES_BIN pieces, each cut to TAM_PADRAO_BIN
    // characters. "4011;5000-5099" gives 2, "" gives 0, a trailing ";" adds nothing, and "a;;b"
    // gives 3 with an empty middle.
    for (size_t inicio = 0; inicio < bins.size() && quantidade < MAX_PADROES_BIN;) {
        size_t fim = bins.find(';', inicio);
        if (fim == std::string::npos) fim = bins.size();
        prefixos[static_cast<size_t>(quantidade++)] =
            bins.substr(inicio, std::min(fim - inicio, TAM_PADRAO_BIN));
        inicio = fim + 1;
    }
    for (size_t i = static_cast<size_t>(quantidade); i < prefixos.size(); ++i) prefixos[i].clear();
    return quantidade;
}

bool IncluiDadosTabBins(TabelaBin& tabela, int32_t& linha, const std::string& tipo,
                        const std::string& nome,
                        const std::array<std::string, MAX_PADROES_BIN>& prefixos,
                        int32_t quantidade) {
    // linha is 1-based. An out-of-range row is left untouched and returns false, while success
    // advances linha so the next call writes the following row.
    if (linha < 1 || linha > MAX_PRODUTOS_BIN) return false;
    ProdutoBin& produto = tabela.produtos[static_cast<size_t>(linha - 1)];
    produto.tipo = tipo.empty() ? ' ' : tipo[0];
    produto.nome = nome.substr(0, TAM_NOME_BIN);
    produto.nome.resize(TAM_NOME_BIN, ' ');
    produto.qtd_padroes = std::clamp(quantidade, 0, MAX_PADROES_BIN);
    produto.padroes = prefixos;
    ++linha;
    return true;
}

void LeCodRedeIni(TabelaBin& tabela, const std::string& pasta_config, const EstadoRelatorio& r) {
    LimpaTabBin(tabela);
    const std::string arquivo = (pasta_config.empty() ? PastaConfigJanela(r) : pasta_config) +
                                "RELKORVO.INI";
    if (!Presente(arquivo)) return;
    // 64 KiB for the double-NUL list of section names.
    std::vector<char> lista(1 << 16, 0);
    ZV_InifileGetSections(lista.data(), static_cast<uint32_t>(lista.size()), arquivo.c_str());

    int32_t proxima_rede = 1;
    int32_t proxima_linha = 1;
    std::array<std::string, MAX_PADROES_BIN> prefixos;
    for (const std::string& secao : Itens(lista)) {
        const std::string numero = AparaBrancos(secao);
        // A name that is not a number (or none that fits a network code) is no network.
        if (secao == "Geral" || secao == "ConsultaCartao" || !EhNumero(numero) ||
            numero.size() > 9) {
            continue;
        }
        // Sections beyond the index's room are left out.
        if (proxima_rede > MAX_REDES_BIN) break;
        RedeBin& rede = tabela.redes[static_cast<size_t>(proxima_rede - 1)];
        char codigo[16];
        // The number is written with at least three digits, as BuscaNomeProdutoPorBin formats the
        // record's network: "7" becomes "007" and "1234" stays "1234". The check of nine
        // characters or fewer keeps std::stol in range.
        std::snprintf(codigo, sizeof codigo, "%03ld", std::stol(numero));
        rede.codigo = codigo;
        // Rows are shared by all networks, so each network's products are the run that starts
        // where the previous one ended.
        rede.primeiro_produto = proxima_linha;
        // Keys Tipo_001, Tipo_002 and so on are read until the first empty Tipo, so a gap in the
        // numbering ends the section's list.
        for (int k = 1;; ++k) {
            char numero_linha[16];
            std::snprintf(numero_linha, sizeof numero_linha, "%03d", k);
            const std::string tipo =
                LeValor(secao.c_str(), std::string("Tipo_") + numero_linha, "", arquivo);
            if (tipo.empty()) break;
            const std::string nome =
                LeValor(secao.c_str(), std::string("Nome_") + numero_linha, "", arquivo);
            const int32_t quantidade = VerificaQtdeBins(
                LeValor(secao.c_str(), std::string("Bins_") + numero_linha, "", arquivo),
                prefixos);
            // Rows beyond the table's room are left out.
            if (!IncluiDadosTabBins(tabela, proxima_linha, tipo, nome, prefixos, quantidade))
                break;
            // Only rows actually written are counted.
            ++rede.qtd_produtos;
        }
        ++proxima_rede;
    }
}

bool BinConfere(const std::string& cartao, const std::string& padrao) {
    // A pattern with a '-' is a range split at the last dash. The card's first characters, as many
    // as the low end has, are compared as strings: "401100-401199" accepts "4011501234" because
    // "401150" lies between the two ends.
    const size_t traco = padrao.rfind('-');
    if (traco != std::string::npos) {
        const std::string baixo = padrao.substr(0, traco);
        const std::string alto = padrao.substr(traco + 1);
        const std::string inicio = cartao.substr(0, baixo.size());
        return inicio >= baixo && inicio <= alto;
    }
    const size_t estrela = padrao.find('*');
    // With a '*', the text before it must open the card and the last two characters of card and
    // pattern must agree: "4011*34" accepts "4011999934".
    if (estrela != std::string::npos) {
        if (cartao.compare(0, estrela, padrao, 0, estrela) != 0 || cartao.size() < estrela) {
            return false;
        }
        if (cartao.size() < 2 || padrao.size() < 2) return false;
        return cartao.compare(cartao.size() - 2, 2, padrao, padrao.size() - 2, 2) == 0;
    }
    // Otherwise the pattern is a prefix, and a card shorter than the pattern fails.
    return cartao.compare(0, padrao.size(), padrao) == 0;
}

bool TipoBinConfere(int32_t produto, const EstadoRelatorio& r) {
    if (produto < 1 || produto > MAX_PRODUTOS_BIN) return false;
    const uint8_t c = CodigoTransacaoRegistro(r);
    // The type letter picks the transaction codes it accepts: 'C' takes 0x30–0x3F plus 29, 64 and
    // 65, 'D' takes 0x20–0x2F and 'P' takes 0xA0–0xAF. Any other letter, including the blank of a
    // cleared row, accepts none.
    switch (TabBin().produtos[produto - 1].tipo) {
        case 'C': return (c >= 0x30 && c <= 0x3F) || c == 29 || c == 64 || c == 65;
        case 'D': return c >= 0x20 && c <= 0x2F;
        case 'P': return c >= 0xA0 && c <= 0xAF;
        default: return false;
    }
}

bool BuscaNomeProdutoPorBin(EstadoRelatorio& r) {
    DecodificaCartao(r);
    const std::string cartao = AparaBrancos(r.campos[COL_CARTAO]);
    if (cartao.empty()) return false;
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "%03d", static_cast<int>(RedeRegistro(r)));
    const TabelaBin& tabela = TabBin();
    bool achou = false;
    for (const RedeBin& rede : tabela.redes) {
        // Networks are filled from the front, so the first blank code ends the search.
        if (AparaBrancos(rede.codigo).empty()) break;
        if (rede.codigo != codigo) continue;
        for (int32_t p = rede.primeiro_produto;
             p < rede.primeiro_produto + rede.qtd_produtos && p >= 1 && p <= MAX_PRODUTOS_BIN; ++p) {
            const ProdutoBin& produto = tabela.produtos[p - 1];
            for (int32_t i = 0; i < produto.qtd_padroes; ++i) {
                // No break follows, so every match writes the name and the last matching pattern
                // in table order wins.
                if (BinConfere(cartao, produto.padroes[i]) && TipoBinConfere(p, r)) {
                    r.campos[COL_NOMEPROD] = produto.nome;
                    achou = true;
                }
            }
        }
    }
    return achou;
}

void CarregaBandeirasIni(TabBandeiras& tabela, const EstadoRelatorio& r) {
    const std::string arquivo = PastaConfigJanela(r) + "Bandeiras.ini";
    if (!Presente(arquivo)) return;
    // The table is loaded only when HabilitaBandeira is exactly "1".
    if (LeValor("Geral", "HabilitaBandeira", "", arquivo) != "1") return;
    std::vector<char> lista(1 << 20, 0);
    ZV_InifileGetKeys("NomeBandeira", lista.data(), static_cast<uint32_t>(lista.size()),
                      arquivo.c_str());
    for (const std::string& chave : Itens(lista)) {
        const std::string numero = AparaBrancos(chave);
        // A key that is not an integer throws and ends the load, keeping the names already stored.
        if (!EhNumero(numero)) {
            throw std::invalid_argument("'" + chave + "' is not a valid integer value");
        }
        // Codes longer than six digits or outside [0, MAX_BANDEIRAS) are not stored but are still
        // counted in quantidade. Neither the names nor the count is reset here.
        const long codigo = numero.size() > 6 ? -1 : std::stol(numero);
        if (codigo >= 0 && codigo < MAX_BANDEIRAS) {
            tabela.nomes[codigo] = LeValor("NomeBandeira", chave, "", arquivo);
        }
        ++tabela.quantidade;
    }
}

void NomeBandeiraPorCodigo(TabBandeiras& tabela, EstadoRelatorio& r) {
    const auto& registro = r.registro;
    if (tabela.quantidade <= 0 || registro[REG_MARCA_BANDEIRA] != '#') return;
    // The code is two record bytes, low byte first: 0x2C then 0x01 gives 300.
    const uint16_t codigo =
        static_cast<uint16_t>(registro[REG_BANDEIRA] | registro[REG_BANDEIRA + 1] << 8);
    const std::string& nome = tabela.nomes[codigo];
    // An empty name leaves the column as it was.
    if (!nome.empty()) r.campos[COL_NOMEPROD] = nome;
}

void LeNomeCartaoCsu(EstadoRelatorio& r) {
    const std::string arquivo = PastaConfigJanela(r) + "CSU.INI";
    if (PastaConfigJanela(r).empty() || !Presente(arquivo)) return;
    // The name is "CSU" when the key is absent, is upper-cased (ASCII only) and is stored in the
    // authorizer column.
    r.campos[COL_AUTORIZ] = MaiusculasAscii(LeValor("NomeCartao", "Nome", "CSU", arquivo));
}

std::string NomeCartaoCsu(EstadoRelatorio& r) {
    // When the folder or file is missing, the column's earlier value is returned.
    LeNomeCartaoCsu(r);
    return r.campos[COL_AUTORIZ];
}
