/*
 * Names a transaction from a rule table. ClassificaTransacao walks the rows whose code equals the
 * record's transaction code; those rows must sit next to each other. Each row's condition is
 * tested through one Contexto per call. Contexto caches the network codes, processing code and
 * entry mode, reads each extension record at most once, and notes whether any test went beyond the
 * record's bytes, which the caller can learn through so_registro. Rule texts are converted from
 * UTF-8 to single bytes before being set or appended.
 */
#include "report/regras_transacao.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/host.h"
#include "report/registro.h"

namespace {

// Splits the list on '|' and compares each piece exactly. Example: "003000|005000" matches
// "005000" but not "0050"; an empty piece matches only an empty value.
bool NaLista(const char* lista, const std::string& valor) {
    const char* inicio = lista;
    while (true) {
        const char* fim = std::strchr(inicio, '|');
        const size_t tamanho = fim ? static_cast<size_t>(fim - inicio) : std::strlen(inicio);
        if (valor.size() == tamanho && valor.compare(0, tamanho, inicio, tamanho) == 0) return true;
        if (!fim) return false;
        inicio = fim + 1;
    }
}

// Compares decimal text, so a list entry "021" never matches the value 21.
bool NaLista(const char* lista, int32_t valor) { return NaLista(lista, std::to_string(valor)); }

// What one classification reads of the current record, the extension values read on demand.
class Contexto {
  public:
    explicit Contexto(EstadoRelatorio& r)
        : r_(r),
          rede_(RedeRegistro(r)),
          rede16_(CodigoRedeRegistro(r)),
          proc_(CampoTexto(r, REG_CODIGO_PROCESSAMENTO, 7)),
          entrada_(CampoTexto(r, REG_MODO_ENTRADA, 3)) {}

    // Record-byte tests run first, so a condition that fails on them returns before any extension
    // is read. A null list, a negative number or NENHUM leaves that test unused.
    bool Vale(const CondicaoTransacao& c) {
        const auto& registro = r_.registro;
        if (c.rede && !NaLista(c.rede, rede_)) return false;
        if (c.rede16 && !NaLista(c.rede16, rede16_)) return false;
        if (c.rede_exceto && NaLista(c.rede_exceto, rede_)) return false;
        if (c.rede16_exceto && NaLista(c.rede16_exceto, rede16_)) return false;
        if (c.proc && !NaLista(c.proc, proc_)) return false;
        if (c.proc_exceto && NaLista(c.proc_exceto, proc_)) return false;
        if (c.entrada && !NaLista(c.entrada, entrada_)) return false;
        // Compares only the first two characters of the entry mode; a shorter text is compared
        // whole.
        if (c.entrada_inicio && !NaLista(c.entrada_inicio, entrada_.substr(0, 2))) return false;
        if (c.tipo >= 0 && registro[REG_SUBTIPO] != c.tipo) return false;
        for (const ByteIgual& b : {c.byte1, c.byte2}) {
            if (b.posicao >= 0 && registro[static_cast<size_t>(b.posicao)] != b.valor) return false;
        }
        // The tests below read more than the record's bytes.
        if (c.arquivo_pol >= 0 || c.parcelas || c.menu_carga || c.entrada125 || c.juros125 >= 0 ||
            c.extensao != ValorExtensao::NENHUM)
            so_registro_ = false;
        if (c.arquivo_pol >= 0 && ArquivoPol() != (c.arquivo_pol == 1)) return false;
        if (c.parcelas && !ParcelasAcimaDeUm()) return false;
        if (c.menu_carga && !MenuCarga()) return false;
        if (c.entrada125 || c.juros125 >= 0) {
            Le125();
            const ValoresExtensao& ext = Extensao();
            if (c.entrada125 && !(ext.entrada125 && NaLista(c.entrada125, *ext.entrada125)))
                return false;
            if (c.juros125 >= 0 && !(ext.juros125 && *ext.juros125 == c.juros125)) return false;
        }
        return c.extensao == ValorExtensao::NENHUM || ValeExtensao(c.extensao, c.valor_extensao);
    }

    // False once a test read something besides the record's bytes.
    bool SoRegistro() const { return so_registro_; }

  private:
    bool ArquivoPol() const {
        // ASCII-only upper-casing, so "pol" and "Pol" both match.
        std::string tipo = r_.escolhas.tipo_arquivo_log;
        for (char& ch : tipo) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        return tipo == "POL";
    }
    bool ParcelasAcimaDeUm() {
        if (!DecodificaParcelas(r_)) return false;
        const std::string& parcelas = r_.campos[COL_NUMPARCELAS];
        return !parcelas.empty() && std::stoi(parcelas) > 1;
    }
    bool MenuCarga() const { return r_.escolhas.menu_carga_de_tabelas; }
    // The lido flags keep each extension to a single read per Contexto, that is, per
    // classification.
    void Le125() {
        if (lido125_) return;
        lido125_ = true;
        std::string nome;
        LeArqExtRede125(nome, r_);
    }
    bool ValeExtensao(ValorExtensao qual, int16_t valor) {
        const ValoresExtensao& ext = Extensao();
        std::string nome;
        switch (qual) {
            case ValorExtensao::TIPO_021:
                if (!lido021_) LeArqExtRede021(nome, r_);
                lido021_ = true;
                return ext.tipo021 == valor;
            case ValorExtensao::FIDELIDADE_124:
            case ValorExtensao::CHEQUE_124:
                if (!lido124_) {
                    try {
                        LeArqExtRede124(r_);
                    } catch (const std::invalid_argument&) {
                        // A bad CPF/CNPJ leaves the kinds as the reader read them.
                    }
                }
                lido124_ = true;
                if (qual == ValorExtensao::FIDELIDADE_124)
                    return ext.fidelidade124 && *ext.fidelidade124 == valor;
                return ext.cheque124 && *ext.cheque124 == valor;
            case ValorExtensao::AJUSTE_181:
                if (!lido181_) LeArqExtRede181(nome, r_);
                lido181_ = true;
                return ext.ajuste181 && *ext.ajuste181 == valor;
            case ValorExtensao::CARNE_207:
                if (!lido207_) LeArqExtRede207(nome, r_);
                lido207_ = true;
                // valor is taken as one character. Example: 49 matches the text "1".
                return ext.carne207 && *ext.carne207 == std::string(1, static_cast<char>(valor));
            case ValorExtensao::CARNE_005:
                return EhPagamentoCarne(r_);
            case ValorExtensao::NENHUM:
                break;
        }
        return true;
    }

    EstadoRelatorio& r_;
    int32_t rede_;
    int32_t rede16_;
    std::string proc_;
    std::string entrada_;
    bool lido125_ = false;
    bool lido021_ = false;
    bool lido124_ = false;
    bool lido181_ = false;
    bool lido207_ = false;
    bool so_registro_ = true;
};

}  // namespace

std::string TextoLatin1(const char* utf8) {
    std::string texto;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
        // Folds only two-byte sequences whose lead byte is 0xC0 to 0xC3, which cover code points
        // up to 0xFF. Example: C3 A7 gives (3 << 6) | 0x27 = 0xE7. Other bytes are copied
        // unchanged. When *p is nonzero, p[1] is at worst the terminator, which fails the
        // continuation test.
        if (*p >= 0xC0 && *p <= 0xC3 && (p[1] & 0xC0) == 0x80) {
            texto += static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3F));
            ++p;
        } else {
            texto += static_cast<char>(*p);
        }
    }
    return texto;
}

// Scanning stops at the first row of another code once a row matched, so only the first block of
// rows for a code counts. Matching rows replace or append text, and a row with para stops the
// scan. If rows for the code exist but none matches, the result is empty text; if no row has the
// code, the result is sem_linha, converted.
std::string ClassificaTransacao(EstadoRelatorio& r, std::span<const RegraTransacao> tabela,
                                const char* sem_linha, bool* so_registro) {
    const uint8_t codigo = CodigoTransacaoRegistro(r);
    bool tem_linha = false;
    std::string texto;
    Contexto contexto(r);
    for (const RegraTransacao& regra : tabela) {
        if (regra.codigo != codigo) {
            if (tem_linha) break;
            continue;
        }
        tem_linha = true;
        if (!contexto.Vale(regra.se)) continue;
        if (regra.texto) {
            if (regra.anexa) {
                texto += TextoLatin1(regra.texto);
            } else {
                texto = TextoLatin1(regra.texto);
            }
        }
        if (regra.para) break;
    }
    if (so_registro != nullptr) *so_registro = contexto.SoRegistro();
    return tem_linha ? texto : TextoLatin1(sem_linha);
}
