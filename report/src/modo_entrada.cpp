/*
 * Fills a record's entry-mode column with a readable label and answers yes/no questions about how
 * a card was entered. Every path first splits on RedeRegistro: network 125 reads its mode from the
 * extension data, and the others read the three-character mode field, falling back on the
 * transaction code when that field is empty. The label builder keeps the last rule that matches.
 * The boolean tests first require an approved record and then compare the same codes in their own
 * grouping.
 */
#include "report/modo_entrada.h"

#include <initializer_list>
#include <string>

#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/registro.h"

namespace {

// Exact string match against each listed item; an empty list gives false.
bool Em(const std::string& modo, std::initializer_list<const char*> lista) {
    for (const char* item : lista) {
        if (modo == item) return true;
    }
    return false;
}

std::string Modo(const EstadoRelatorio& r) { return CampoTexto(r, REG_MODO_ENTRADA, 3); }

// The network-125 mode from its extension record; empty when the record gives none.
std::string Modo125(EstadoRelatorio& r) {
    std::string nome;
    LeArqExtRede125(nome, r);
    // value_or turns an absent entrada125 into an empty string, which matches none of the mode
    // codes compared against it.
    return Extensao().entrada125.value_or(std::string());
}

// Transaction codes counted as magnetic when the mode field is empty.
bool CodigoMagnetico(uint8_t c) {
    return c == 32 || c == 35 || c == 48 || c == 54 || c == 55 || c == 56;
}
bool CodigoDigitado(uint8_t c) { return c == 50 || c == 57; }

// True only for the listed states with response "000", or with "011" on network 4. For example,
// state 4 with "011" is approved on network 4 but not on network 5.
bool AprovadaNoEstado(const EstadoRelatorio& r) {
    const uint8_t estado = EstadoRegistro(r);
    if (estado != 4 && estado != 132 && estado != 133 && estado != 135 && estado != 148) {
        return false;
    }
    std::string resposta;
    CodigoResposta(resposta, r);
    return resposta == "000" || (RedeRegistro(r) == 4 && resposta == "011");
}

}  // namespace

void DescreveModoEntrada(EstadoRelatorio& r) {
    std::string& texto = r.campos[COL_MODO_ENTRADA];
    // Cleared first, so a mode no rule matches leaves the column empty.
    texto.clear();
    const int32_t rede = RedeRegistro(r);
    // Network 125 uses only the extension's mode, and returns before the generic rules below can
    // run.
    if (rede == 125) {
        const std::string m = Modo125(r);
        if (m == "011") texto = "Digitado";
        else if (m == "021") texto = "Magn\xE9tico";
        else if (m == "051") texto = "Chip";
        else if (m == "071") texto = "Contactless EMV";
        else if (m == "911") texto = "Contactless TARJA";
        return;
    }
    const std::string m = Modo(r);
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    // With no mode, the transaction code decides. For example, code 57 gives "Digitado", and code
    // 40 leaves the column empty.
    if (m.empty()) {
        if (CodigoMagnetico(transacao)) texto = "Magn\xE9tico";
        else if (CodigoDigitado(transacao)) texto = "Digitado";
        return;
    }
    const std::string inicio = m.substr(0, 2);
    // The two-character prefix gives a base label. Each se call below overwrites texto whenever
    // its list matches, so the last match wins.
    if (inicio == "01") texto = "Digitado";
    else if (inicio == "02") texto = "Magn\xE9tico";
    else if (inicio == "05") texto = "Chip";

    const char* magnetico = "Magn\xE9tico";
    const char* fb_magnetico = "Fallback Magn\xE9tico";
    const char* fb_magnetico2 = "FallBack Magn\xE9tico";
    const char* fb_digitado = "Fallback Digitado";
    auto se = [&](std::initializer_list<const char*> lista, const char* t) {
        if (Em(m, lista)) texto = t;
    };
    // Network-specific meanings of a code. For example, "810" is "Web" only on networks 5, 160 and
    // 181.
    switch (rede) {
        case 4:
        case 21:
            if (Em(m, {"901", "908", "911", "918"})) {
                texto = "contactless TARJA";
            } else {
                se({"071", "078"}, "contactless EMV");
                se({"801"}, fb_magnetico);
            }
            break;
        case 5:
            se({"911"}, "contactless TARJA");
            se({"071"}, "contactless EMV");
            se({"801"}, fb_magnetico);
            se({"791"}, fb_digitado);
            se({"810"}, "Web");
            break;
        case 41:
            se({"811", "812"}, "Mobile");
            se({"821", "822"}, "Web");
            break;
        case 43: se({"801"}, "Web"); break;
        case 45:
        case 47: se({"012"}, "Web"); break;
        case 52:
            se({"021", "022", "421", "422"}, magnetico);
            se({"011", "012", "411", "412"}, "Digitado");
            se({"821", "822"}, fb_magnetico);
            se({"811", "812"}, fb_digitado);
            break;
        case 68: se({"091", "191"}, fb_magnetico); break;
        case 69:
            se({"080"}, "Digitado");
            se({"040"}, "Chip");
            break;
        case 70:
            se({"801"}, fb_magnetico2);
            se({"701"}, "Web");
            break;
        case 77:
        case 95:
            se({"801"}, fb_magnetico);
            se({"791"}, fb_digitado);
            break;
        case 107:
            se({"001"}, magnetico);
            se({"000"}, "Digitado");
            break;
        case 115:
            se({"801", "802"}, fb_magnetico);
            se({"791", "792"}, fb_digitado);
            break;
        case 160:
            se({"801", "901"}, fb_magnetico);
            se({"810"}, "Web");
            break;
        case 181:
            se({"091"}, "contactless TARJA");
            se({"071"}, "contactless EMV");
            se({"801"}, fb_magnetico);
            se({"810"}, "Web");
            break;
        case 201:
            se({"811"}, fb_magnetico2);
            se({"012"}, "Web");
            break;
        case 203: se({"051"}, "Web"); break;
        default: break;
    }
    // A second switch keyed on CodigoRedeRegistro, which is a separate value from RedeRegistro, so
    // both switches can apply to one record.
    switch (CodigoRedeRegistro(r)) {
        case 240: se({"811"}, fb_magnetico); break;
        case 279: se({"012"}, "Web"); break;
        case 289:
            se({"031"}, "Chip");
            se({"801"}, fb_magnetico);
            break;
        case 298: se({"801"}, "Web"); break;
        default: break;
    }
    // Applied to every network last, these override any earlier label for the same four codes. For
    // example, "911" on network 5 first gets "contactless TARJA" and ends as "Contactless TARJA".
    se({"911"}, "Contactless TARJA");
    se({"071"}, "Contactless EMV");
    se({"801"}, fb_magnetico);
    se({"791"}, fb_digitado);
}

// Kept separate from the label rules: "011" and "791" count as typed on any network, and the other
// codes only on the networks named beside them.
bool EhModoDigitado(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    const int32_t rede = RedeRegistro(r);
    if (rede == 125) return Modo125(r) == "011";
    const std::string m = Modo(r);
    if (m.empty()) return CodigoDigitado(CodigoTransacaoRegistro(r));
    return Em(m, {"011", "791"}) || (rede == 52 && Em(m, {"012", "411", "412", "811", "812"})) ||
           (rede == 69 && m == "080") || (rede == 107 && m == "000") ||
           (rede == 115 && m == "792");
}

bool EhModoMagnetico(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    if (RedeRegistro(r) == 125) return Modo125(r) == "021";
    const std::string m = Modo(r);
    if (m.empty()) return CodigoMagnetico(CodigoTransacaoRegistro(r));
    // rfind with position 0 is a prefix test, so any mode starting with "02" counts as magnetic.
    return Em(m, {"821", "822", "021", "022", "421", "422", "811", "801", "091", "191"}) ||
           m.rfind("02", 0) == 0;
}

bool EhModoChip(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    if (RedeRegistro(r) == 125) return Modo125(r) == "051";
    const std::string m = Modo(r);
    // An empty mode is never chip, because no transaction code is treated as chip.
    if (m.empty()) return false;
    return Em(m, {"031", "040"}) || m.rfind("05", 0) == 0;
}

bool EhModoContactless(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    const int32_t rede = RedeRegistro(r);
    const std::string m = Modo(r);
    // There is no transaction-code fallback here. An empty mode matches none of these lists, so
    // only network 125's extension can still say yes.
    if (Em(m, {"911", "071"})) return true;
    if ((rede == 4 || rede == 21) && Em(m, {"901", "908", "918", "078"})) return true;
    if (rede == 181 && m == "091") return true;
    return rede == 125 && Em(Modo125(r), {"071", "911"});
}

bool EhModoContactlessEmv(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    if (Em(Modo(r), {"071", "078"})) return true;
    // The extension is consulted only on network 125, after the mode field fails to match.
    return RedeRegistro(r) == 125 && Modo125(r) == "071";
}

bool EhModoContactlessTarja(EstadoRelatorio& r) {
    if (!AprovadaNoEstado(r)) return false;
    const int32_t rede = RedeRegistro(r);
    const std::string m = Modo(r);
    if (m == "911") return true;
    if ((rede == 4 || rede == 21) && Em(m, {"901", "908", "918"})) return true;
    if (rede == 181 && m == "091") return true;
    return rede == 125 && Modo125(r) == "911";
}

bool EhOfflineSemChip(EstadoRelatorio& r) {
    // This test skips the approval check. It is true only for network 161 with one of the listed
    // processing codes.
    if (RedeRegistro(r) != 161) return false;
    return Em(CampoTexto(r, REG_CODIGO_PROCESSAMENTO, 7),
              {"193900", "223000", "223810", "223820", "223900", "193000", "193810", "193820"});
}
