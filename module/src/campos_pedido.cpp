// The fields of a PDV transaction request.
#include "module/campos_pedido.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/utilities.h"
#include "module/contexto_trn.h"
#include "module/nivel_audit.h"
#include "module/registro_trn.h"
#include "networks/tlv_emv.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

// Separates track 2, which comes first in the card field, from the track 1 that follows it; a
// second one ends track 1.
constexpr char kSeparadorTrilha1 = 0x04;

// Copies the text into the field when it fits (with its NUL); false otherwise.
template <size_t N>
bool copia_se_cabe(char (&campo)[N], std::string_view texto) {
    // Needs one byte more than the text for the NUL. For example, with N = 3, "ab" is copied and
    // "abc" returns false, leaving the field unchanged.
    if (texto.size() >= N) return false;
    // An empty view may carry a null data pointer, and memcpy must not get one even for zero
    // bytes.
    if (!texto.empty()) std::memcpy(campo, texto.data(), texto.size());
    campo[texto.size()] = '\0';
    return true;
}

// Copies at most the field's width of the text.
template <size_t N>
void copia_cortando(char (&campo)[N], std::string_view texto) {
    // Keeps the first N - 1 bytes: with N = 5, "123456" becomes "1234".
    const size_t n = std::min(texto.size(), N - 1);
    if (n > 0) std::memcpy(campo, texto.data(), n);
    campo[n] = '\0';
}

// Empty text counts as all digits because all_of holds on an empty range, so each caller checks
// the size itself.
bool so_digitos(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of n decimal digits at the start of texto; -1 when they are not all digits.
int32_t numero(std::string_view texto, size_t n) {
    // Also -1 when fewer than n bytes remain. With n = 2, "07..." gives 7. The callers pass at
    // most 3 digits, so the value stays at most 999.
    if (texto.size() < n || !so_digitos(texto.substr(0, n))) return -1;
    int32_t valor = 0;
    for (size_t i = 0; i < n; ++i) valor = valor * 10 + (texto[i] - '0');
    return valor;
}

// Turns a null pointer into an empty view, so every reader below treats null input as empty.
std::string_view vista(const char* texto) {
    return texto != nullptr ? std::string_view(texto) : std::string_view();
}

// Splits the request's EMV data for the host documents: tag 5F34 gives the card sequence number
// and is removed, 9F34 the CVM result (it stays), 5F20 the cardholder name (removed when read),
// 9F12 or else 50 the application label (both removed); the rest is the ICC data. The CVM result
// and the label keep what they held when their tags are absent.
void separa_tags_host(DadosPedido* dados) {
    // Works on a copy in DadosIcc so that DadosEmv keeps the tags. LeTagEmvNumero removes 5F34
    // itself after reading it, and the number is cleared first so that an absent tag leaves it
    // empty.
    char* icc = dados->DadosIcc;
    ZV_StrCopy(icc, sizeof dados->DadosIcc, dados->DadosEmv);
    char sequencia[12] = {};
    dados->SequenciaCartao[0] = '\0';
    if (LeTagEmvNumero(icc, 0x5F34, sequencia) != 0)
        ZV_StrCopy(dados->SequenciaCartao, sizeof dados->SequenciaCartao, sequencia);
    LeTagEmv(icc, 0x9F34, dados->ResultadoCvm, sizeof dados->ResultadoCvm);
    dados->NomePortador[0] = '\0';
    if (LeTagEmv(icc, 0x5F20, dados->NomePortador, sizeof dados->NomePortador) != 0)
        RemoveTagEmvHex(icc, 0x5F20);
    // 50 is read only when 9F12 is absent or does not fit the field. Both tags are removed
    // whichever one supplied the label.
    if (LeTagEmv(icc, 0x9F12, dados->RotuloAplicacao, sizeof dados->RotuloAplicacao) == 0)
        LeTagEmv(icc, 0x50, dados->RotuloAplicacao, sizeof dados->RotuloAplicacao);
    RemoveTagEmvHex(icc, 0x9F12);
    RemoveTagEmvHex(icc, 0x50);
}

}  // namespace

// ---- Keyed fields -------------------------------------------------------------------------------

int32_t ParamsEMV(const char* valor, DadosPedido* dados) {
    // Set on the request itself before it is copied, so Chip stays 1 even when parsing fails and 0
    // is returned.
    dados->Chip = 1;
    std::string_view resto = vista(valor);
    std::string_view registros[6];
    bool presente[6] = {};
    // Every field is written to the copy and reaches dados only at the end, so a broken register
    // returns 0 with the request unchanged apart from Chip.
    DadosPedido lido = *dados;
    // The copy holds the request's card data: wiped on every way out.
    const struct Apaga {
        DadosPedido* copia;
        // The wipe runs when the function returns, after *dados = lido has already taken the
        // result.
        ~Apaga() { ZV_MemZero(copia, sizeof *copia); }
    } apaga{&lido};
    // Each register is a two-digit number, a three-digit length and that many bytes, with ';'
    // between registers skipped. For example, "01004ABCD;04003200" gives register 1 = "ABCD" and
    // register 4 = "200".
    while (!resto.empty()) {
        if (resto.front() == ';') {
            resto.remove_prefix(1);
            continue;
        }
        const int32_t numero_registro = numero(resto, 2);
        const int32_t tamanho = resto.size() >= 5 ? numero(resto.substr(2), 3) : -1;
        // tamanho is -1 whenever fewer than 5 bytes remain, so resto.size() - 5 is only reached
        // when it cannot wrap.
        if (numero_registro < 0 || tamanho < 0 || resto.size() - 5 < size_t(tamanho)) return 0;
        const std::string_view conteudo = resto.substr(5, size_t(tamanho));
        resto.remove_prefix(5 + size_t(tamanho));
        switch (numero_registro) {
            // Registers 1 and 2 both write DadosEmv, so the later one wins. Content too long for a
            // field leaves that field as it was.
            case 1:
                copia_se_cabe(lido.DadosEmv, conteudo);
                copia_se_cabe(lido.Aprovador, "0");
                break;
            case 2:
                copia_se_cabe(lido.DadosEmv, conteudo);
                copia_se_cabe(lido.Aprovador, "1");
                copia_se_cabe(lido.MotivoChip, conteudo);
                break;
            case 3:
            case 4:
            case 5:
                // Indexed by the register number itself. A repeated register keeps its last
                // content.
                registros[numero_registro] = conteudo;
                presente[numero_registro] = true;
                break;
            default:
                break;
        }
    }
    // Registers 3, 4 and 5 are read at fixed positions: a shorter one is broken.
    if ((presente[3] && registros[3].size() < 11) || (presente[4] && registros[4].size() < 3) ||
        (presente[5] && registros[5].size() < 4))
        return 0;
    if (presente[4]) {
        const std::string_view r = registros[4];
        lido.CodigoCvm[0] = r[0];
        lido.CodigoCvm[1] = '\0';
        if (r[0] == '2') {
            lido.FlagChipA = r[1] == '1';
            lido.FlagChipB = r[2] == '1';
        }
    }
    // Bytes 9 and 10 are the PAN sequence and the first two bytes choose the reading. A third byte
    // of '1' or '2' sets Fallback for "00" and "99", and nothing here resets Fallback. For
    // example, "00100000012" gives MGST, Fallback 1, sequence "12" and head "001".
    if (presente[3]) {
        const std::string_view r = registros[3];
        copia_se_cabe(lido.SequenciaPan, r.substr(9, 2));
        const std::string_view cabeca = r.substr(0, 2);
        const bool fallback = r[2] == '1' || r[2] == '2';
        if (cabeca == "03") {
            copia_se_cabe(lido.LeituraCartao, "CICC");
        } else if (cabeca == "00") {
            copia_se_cabe(lido.LeituraCartao, "MGST");
            if (fallback) lido.Fallback = 1;
        } else if (cabeca == "99" && fallback) {
            lido.Fallback = 1;
        }
        copia_se_cabe(lido.CabecaRegistro3, r.substr(0, 3));
    }
    // Read after register 4, so when both registers are present, register 5's CVM code and flags
    // are the ones kept.
    if (presente[5]) {
        const std::string_view r = registros[5];
        lido.CodigoCvm[0] = r[1];
        lido.CodigoCvm[1] = '\0';
        if (r[1] == '1') {
            lido.FlagChipA = r[2] == '1';
            lido.FlagChipB = r[3] == '1';
        }
    }
    for (int i = 3; i <= 5; ++i)
        if (presente[i])
            PrintDebug("DEDEDO registro %d: [%.*s]", i, static_cast<int>(registros[i].size()),
                       registros[i].data());
    // Runs whenever the copy holds EMV data, which may also be data the request already held
    // before the call.
    if (lido.DadosEmv[0] != '\0') separa_tags_host(&lido);
    *dados = lido;
    return 1;
}

// Reads comma-separated key=value items and stops at the first item whose key is not "1" or that
// has no '='. For example, "1=ABC,1=DEF" leaves "DEF", and "2=X,1=Y" stores nothing.
void LeNumeroSerieChave(const char* valor, DadosPedido* dados) {
    std::string_view resto = vista(valor);
    while (!resto.empty()) {
        const size_t fim = resto.find(',');
        const std::string_view item = resto.substr(0, fim);
        const size_t igual = item.find('=');
        if (igual == std::string_view::npos || item.substr(0, igual) != "1") return;
        copia_cortando(dados->NumeroSerieChave, item.substr(igual + 1));
        if (fim == std::string_view::npos) return;
        resto.remove_prefix(fim + 1);
    }
}

// Each item is a two-digit id, a two-digit length and its content, and a broken item ends the
// scan. Item 4 always stores "BR", whatever its content says. For example, "0003ABC0402XX" gives
// SubAdquirente0 = "ABC" and SubAdquirente4 = "BR".
void LeSubAdquirente(const char* valor, DadosPedido* dados) {
    std::string_view resto = vista(valor);
    while (resto.size() >= 4) {
        const int32_t item = numero(resto, 2);
        const int32_t tamanho = numero(resto.substr(2), 2);
        if (item < 0 || tamanho < 0 || resto.size() - 4 < size_t(tamanho)) return;
        const std::string_view conteudo = resto.substr(4, size_t(tamanho));
        resto.remove_prefix(4 + size_t(tamanho));
        switch (item) {
            case 0: copia_cortando(dados->SubAdquirente0, conteudo); break;
            case 2: copia_cortando(dados->SubAdquirente2, conteudo); break;
            case 3: copia_cortando(dados->SubAdquirente3, conteudo); break;
            case 4: copia_cortando(dados->SubAdquirente4, "BR"); break;
            case 5: copia_cortando(dados->SubAdquirente5, conteudo); break;
            default: break;
        }
    }
}

// Each of six items ends with ';'. Items 1, 3 and 4 are stored, and the result is 0 when one does
// not fit its field. Items 2, 6 and 5 are then joined: "a;b;c;d;e;f;" gives "b/f/e".
int32_t LeDadosPin(const char* valor, DadosPedido* dados) {
    std::string_view resto = vista(valor);
    std::string_view itens[7];
    for (int i = 1; i <= 6; ++i) {
        const size_t fim = resto.find(';');
        // Fewer than six items still returns 1. Items already stored stay, and PinItensJuntos is
        // left untouched.
        if (fim == std::string_view::npos) return 1;
        itens[i] = resto.substr(0, fim);
        resto.remove_prefix(fim + 1);
        bool cabe = true;
        if (i == 1) cabe = copia_se_cabe(dados->PinItem1, itens[i]);
        if (i == 3) cabe = copia_se_cabe(dados->PinItem3, itens[i]);
        if (i == 4) cabe = copia_se_cabe(dados->PinItem4, itens[i]);
        if (!cabe) return 0;
    }
    const std::string juntos = std::string(itens[2]) + "/" + std::string(itens[6]) + "/" +
                               std::string(itens[5]);
    copia_cortando(dados->PinItensJuntos, juntos);
    return 1;
}

void BuscaCodigoCVV(const char* valor, DadosPedido* dados) {
    const std::string_view texto = vista(valor);
    if (texto.size() == 1 && std::strchr("N0I1", texto[0]) != nullptr) {
        RegistraAudit(
            "Aviso: CVV inlegivel ou inexistente. Este campo nao sera enviado para o "
            "autorizador.");
        return;
    }
    copia_cortando(dados->CodigoSeguranca, texto);
}

// ---- Card field and amount ------------------------------------------------------------------

int32_t LeCampoCartao(const char* campo, RegistroTrn* registro, DadosPedido* dados, char* modo,
                      char* motivo) {
    // An optional "CMT:" prefix is dropped. Track 2 runs up to the first 0x04, and track 1 runs
    // from there to the next 0x04 or the end.
    std::string_view texto = vista(campo);
    if (texto.substr(0, 4) == "CMT:") texto.remove_prefix(4);
    const size_t separador = texto.find(kSeparadorTrilha1);
    std::string_view trilha2 = texto.substr(0, separador);
    std::string_view trilha1;
    if (separador != std::string_view::npos) {
        trilha1 = texto.substr(separador + 1);
        trilha1 = trilha1.substr(0, trilha1.find(kSeparadorTrilha1));
    }
    // Checked before the leading ';' of track 2 is removed.
    if (trilha2.size() > size_t(TAM_PARTE_CARTAO)) {
        ZV_StrCopy(motivo, 101, "Cartao invalido");
        return 0;
    }
    if (trilha1.size() > size_t(TAM_PARTE_CARTAO)) {
        ZV_StrCopy(motivo, 101, "Trilha1 invalida");
        return 0;
    }
    if (!trilha2.empty() && trilha2.front() == ';') trilha2.remove_prefix(1);
    const size_t igual = trilha2.find('=');
    const std::string_view cartao = trilha2.substr(0, igual);
    // The PAN is track 2 up to '=', or all of track 2 without one. For example,
    // "4111111111111111=..." gives 16 digits and mode '1'. Without '=', the mode is '2' and no
    // track is stored.
    if (cartao.size() < 9 || cartao.size() > 19) {
        ZV_StrCopy(motivo, 101, "Cartao invalido");
        return 0;
    }
    *modo = igual != std::string_view::npos ? '1' : '2';
    if (*modo == '1') {
        if (!trilha1.empty() && (trilha1.size() < 9 || trilha1.size() > 76)) {
            ZV_StrCopy(motivo, 101, "Trilha1 invalida");
            return 0;
        }
        if (trilha2.size() < 9 || trilha2.size() > 37) {
            ZV_StrCopy(motivo, 101, "Trilha2 invalida");
            return 0;
        }
        // The copy results are ignored: a track longer than its field leaves the field's previous
        // value.
        copia_se_cabe(dados->Trilha1, trilha1);
        copia_se_cabe(dados->Trilha2, trilha2);
    }
    copia_se_cabe(registro->Cartao, cartao);
    copia_se_cabe(dados->Cartao, cartao);
    return 1;
}

// Leading zeros are dropped before the 12-digit limit applies, so "000012345" gives "12345" and
// "000" gives 0. out needs 13 bytes.
int32_t LeValor(const char* campo, char* out) {
    std::string_view texto = vista(campo);
    while (!texto.empty() && texto.front() == '0') texto.remove_prefix(1);
    if (texto.empty() || texto.size() > 12 || !so_digitos(texto)) return 0;
    std::memcpy(out, texto.data(), texto.size());
    out[texto.size()] = '\0';
    return 1;
}

// Eighteen digits at most keep the value below 10^18, within int64. Leading zeros count toward the
// limit. -1 signals empty or non-digit text.
int64_t ValorCentavos(const char* valor) {
    const std::string_view texto = vista(valor);
    if (texto.empty() || texto.size() > 18 || !so_digitos(texto)) return -1;
    int64_t centavos = 0;
    for (char c : texto) centavos = centavos * 10 + (c - '0');
    return centavos;
}

// '*' on either side matches any byte, but the lengths must be equal: "411111******1111" matches
// "4111111111111111". Null and "" compare as equal.
int32_t ComparaCartao(const char* cartao1, const char* cartao2) {
    const std::string_view a = vista(cartao1), b = vista(cartao2);
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && a[i] != '*' && b[i] != '*') return 0;
    return 1;
}

// 0 only when there is no PIN block, the card was read as MGST, a service code is found and its
// third digit is one of 0, 3, 5, 6 or 7.
int32_t SenhaPresente(const DadosPedido* dados) {
    if (dados->BlocoPin[0] != '\0') return 1;
    if (std::strcmp(dados->LeituraCartao, "MGST") != 0) return 1;
    char servico[4];
    if (ExtraiCodigoServico(dados->Trilha2, servico) == 0) return 1;
    return std::strchr("03567", servico[2]) != nullptr ? 0 : 1;
}

// The PAN ends at the first '=' or 'D'. Without either, the min gives size - 1, so the whole track
// is taken up to that bound. size must be at least 1.
int32_t CartaoTrilha2(const char* trilha2, char* out, size_t size) {
    const std::string_view trilha = vista(trilha2);
    const std::string_view cartao =
        trilha.substr(0, std::min(trilha.find_first_of("=D"), size - 1));
    std::memcpy(out, cartao.data(), cartao.size());
    out[cartao.size()] = '\0';
    return cartao.empty() ? 0 : 1;
}

// The four bytes after '=' (the ones ValidadeTrilha2 reads as year and month) come before the
// three service digits, so '=' must have 7 bytes after it. For example, "=2512201" gives "201".
int32_t ExtraiCodigoServico(const char* trilha2, char* out) {
    out[0] = '\0';
    const std::string_view trilha = vista(trilha2);
    const size_t igual = trilha.find('=');
    if (igual == std::string_view::npos || trilha.size() < igual + 8) return 0;
    std::memcpy(out, trilha.data() + igual + 5, 3);
    out[3] = '\0';
    return 1;
}

// True only when a service code is found and its first digit is 2 or 6.
bool CartaoChipPelaTrilha(const char* trilha2) {
    if (trilha2 == nullptr) return false;
    if (trilha2[0] == ';') ++trilha2;
    char servico[4];
    return ExtraiCodigoServico(trilha2, servico) != 0 && (servico[0] == '2' || servico[0] == '6');
}

// ---- Card texts for the host documents ------------------------------------------------------

int32_t NomePortadorTrilha1(const char* trilha1, char* out) {
    // The name lies between the first two '^' and is cut to 29 bytes, so out needs 30. For
    // example, "B4111^NAME/TEST^..." gives 9. An empty name returns 0 as well.
    out[0] = '\0';
    const std::string_view texto = vista(trilha1);
    const size_t primeiro = texto.find('^');
    if (primeiro == std::string_view::npos) return 0;
    const size_t segundo = texto.find('^', primeiro + 1);
    if (segundo == std::string_view::npos) return 0;
    const std::string_view nome = texto.substr(primeiro + 1, std::min<size_t>(segundo - primeiro - 1, 29));
    std::memcpy(out, nome.data(), nome.size());
    out[nome.size()] = '\0';
    return static_cast<int32_t>(nome.size());
}

// Four bytes after '=' become "20YY-MM", which takes 8 bytes with the NUL.
int32_t ValidadeTrilha2(const char* trilha2, char* out) {
    out[0] = '\0';
    const std::string_view texto = vista(trilha2);
    const size_t igual = texto.find('=');
    if (igual == std::string_view::npos || texto.size() < igual + 5) return 0;
    std::snprintf(out, 8, "20%.2s-%.2s", texto.data() + igual + 1, texto.data() + igual + 3);
    return 1;
}

// Only a value of 1 to size - 1 bytes is copied. Any other case returns 0 with out untouched.
int32_t LeTagEmv(const char* emv, uint32_t tag, char* out, int32_t size) {
    uint32_t tamanho = 0;
    const char* valor = BuscaTagEmvHex(emv, tag, &tamanho);
    if (valor == nullptr || tamanho < 1 || tamanho >= uint32_t(size)) return 0;
    std::memcpy(out, valor, tamanho);
    out[tamanho] = '\0';
    return static_cast<int32_t>(tamanho);
}

// At most 10 bytes of the value are read, and the number is printed with at least two digits, so 1
// becomes "01". Finding the tag always returns 1 and removes it.
int32_t LeTagEmvNumero(char* emv, uint32_t tag, char* out) {
    uint32_t tamanho = 0;
    const char* valor = BuscaTagEmvHex(emv, tag, &tamanho);
    if (valor == nullptr) return 0;
    const int64_t numero_tag = ZV_StrToInt64N(valor, std::min<uint32_t>(tamanho, 10));
    std::snprintf(out, 12, "%02lld", static_cast<long long>(numero_tag));
    RemoveTagEmvHex(emv, tag);
    return 1;
}

// Searches only the first tamanho bytes, which may hold NULs. An empty texto is found at position
// 0, giving 1.
int32_t ContemTexto(const char* buffer, const char* texto, int32_t tamanho) {
    if (buffer == nullptr || texto == nullptr || tamanho <= 0) return 0;
    const std::string_view area(buffer, size_t(tamanho));
    return area.find(texto) != std::string_view::npos ? 1 : 0;
}

// Digits give their value, bytes of 0x80 and above give -1, and any other byte gives 255: '7'
// gives 7 and 'A' gives 255.
int32_t ValorDigito(char caractere) {
    const auto byte = static_cast<unsigned char>(caractere);
    if (byte >= '0' && byte <= '9') return byte - '0';
    return byte >= 0x80 ? -1 : 255;
}
