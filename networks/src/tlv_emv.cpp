// EMV BER-TLV routines over byte and hex-text buffers.
#include "networks/tlv_emv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hexconv.h"

namespace {

// ---- Tag tables -----------------------------------------------------------------------------

struct TagValor {
    uint32_t tag;
    int32_t valor;
};

// Maps each tag to the format code that FormatoTagEmv returns. Both tables must stay sorted by tag
// for the lower_bound in consulta; the static_asserts below stop the build if they are not.
constexpr TagValor kFormatos[] = {
    {0x42, 3}, {0x4F, 2}, {0x50, 1}, {0x52, 2}, {0x57, 2}, {0x5A, 4}, {0x61, 5}, {0x6F, 5},
    {0x70, 5}, {0x71, 5}, {0x72, 5}, {0x73, 6}, {0x77, 5}, {0x80, 5}, {0x81, 2}, {0x82, 2},
    {0x83, 2}, {0x84, 2}, {0x86, 2}, {0x87, 2}, {0x88, 2}, {0x89, 1}, {0x8A, 1}, {0x8C, 2},
    {0x8D, 2}, {0x8E, 2}, {0x8F, 3}, {0x90, 2}, {0x91, 2}, {0x92, 2}, {0x93, 2}, {0x94, 6},
    {0x95, 2}, {0x97, 2}, {0x98, 2}, {0x99, 2}, {0x9A, 3}, {0x9B, 2}, {0x9C, 3}, {0x9D, 2},
    {0xA5, 5}, {0x5F20, 1}, {0x5F24, 3}, {0x5F25, 3}, {0x5F28, 3}, {0x5F2A, 3}, {0x5F2D, 1},
    {0x5F30, 3}, {0x5F34, 3}, {0x5F36, 3}, {0x5F55, 1}, {0x5F56, 1}, {0x9F01, 3}, {0x9F02, 3},
    {0x9F03, 3}, {0x9F04, 2}, {0x9F05, 2}, {0x9F06, 2}, {0x9F07, 2}, {0x9F08, 2}, {0x9F09, 2},
    {0x9F0B, 1}, {0x9F0D, 2}, {0x9F0E, 2}, {0x9F0F, 2}, {0x9F10, 2}, {0x9F11, 3}, {0x9F12, 1},
    {0x9F13, 2}, {0x9F14, 2}, {0x9F15, 3}, {0x9F16, 1}, {0x9F17, 2}, {0x9F18, 2}, {0x9F1A, 3},
    {0x9F1B, 2}, {0x9F1C, 1}, {0x9F1D, 2}, {0x9F1E, 1}, {0x9F1F, 1}, {0x9F20, 4}, {0x9F21, 3},
    {0x9F22, 2}, {0x9F23, 2}, {0x9F26, 2}, {0x9F27, 2}, {0x9F2D, 2}, {0x9F2E, 2}, {0x9F2F, 2},
    {0x9F32, 2}, {0x9F33, 2}, {0x9F34, 2}, {0x9F35, 3}, {0x9F36, 2}, {0x9F37, 2}, {0x9F38, 2},
    {0x9F39, 3}, {0x9F3A, 2}, {0x9F3B, 3}, {0x9F3C, 3}, {0x9F3D, 3}, {0x9F40, 2}, {0x9F41, 3},
    {0x9F42, 3}, {0x9F43, 3}, {0x9F44, 3}, {0x9F45, 2}, {0x9F46, 2}, {0x9F47, 2}, {0x9F48, 2},
    {0x9F49, 2}, {0x9F4A, 2}, {0x9F4B, 2}, {0x9F4C, 2}, {0x9F4F, 2}, {0x9F53, 1}, {0xBF0C, 5},
};

// Fixed value lengths in bytes. IncluiTagEmvHex uses them to pad or cut values; a tag absent here
// has no fixed length.
constexpr TagValor kTamanhosFixos[] = {
    {0x81, 4}, {0x82, 2}, {0x87, 1}, {0x88, 1}, {0x89, 6}, {0x8A, 2}, {0x8F, 1}, {0x95, 5},
    {0x98, 20}, {0x9A, 3}, {0x9B, 2}, {0x9C, 1}, {0x5F24, 3}, {0x5F25, 3}, {0x5F28, 2},
    {0x5F2A, 2}, {0x5F30, 2}, {0x5F34, 1}, {0x5F36, 1}, {0x5F42, 3}, {0x5F55, 2}, {0x5F56, 3},
    {0x9F01, 6}, {0x9F02, 6}, {0x9F03, 6}, {0x9F04, 4}, {0x9F07, 2}, {0x9F08, 2}, {0x9F09, 2},
    {0x9F0D, 5}, {0x9F0E, 5}, {0x9F0F, 5}, {0x9F11, 1}, {0x9F13, 2}, {0x9F14, 1}, {0x9F15, 2},
    {0x9F16, 15}, {0x9F17, 1}, {0x9F18, 4}, {0x9F1A, 2}, {0x9F1B, 4}, {0x9F1C, 8}, {0x9F1E, 8},
    {0x9F21, 3}, {0x9F22, 1}, {0x9F23, 1}, {0x9F26, 8}, {0x9F27, 1}, {0x9F33, 3}, {0x9F34, 3},
    {0x9F35, 1}, {0x9F36, 2}, {0x9F37, 4}, {0x9F39, 1}, {0x9F3A, 4}, {0x9F3C, 2}, {0x9F3D, 1},
    {0x9F40, 5}, {0x9F42, 2}, {0x9F44, 1}, {0x9F45, 2}, {0x9F53, 1},
};

constexpr bool em_ordem(const TagValor* inicio, const TagValor* fim) {
    return std::is_sorted(inicio, fim,
                          [](const TagValor& a, const TagValor& b) { return a.tag < b.tag; });
}
static_assert(em_ordem(std::begin(kFormatos), std::end(kFormatos)));
static_assert(em_ordem(std::begin(kTamanhosFixos), std::end(kTamanhosFixos)));

// Tags are one or two bytes, so any tag above 0xFFFF is refused before building or replacing.
constexpr uint32_t kTagMaxima = 0xFFFF;
constexpr uint32_t kTamanhoMaximo = 0xFFFF;  // largest value length that can be written

// The first byte of a tag of one or two bytes.
uint32_t primeiro_byte(uint32_t tag) {
    // For example, 0x9F02 gives 0x9F and 0x82 gives 0x82.
    return tag > 0xFF ? (tag >> 8) & 0xFF : tag;
}

int32_t consulta(const TagValor* inicio, const TagValor* fim, uint32_t tag, int32_t ausente) {
    // A tag whose first byte is 0xC0 or more is answered with ausente without searching. For
    // example, 0xDF01 is not looked up.
    if (primeiro_byte(tag) >= 0xC0) return ausente;
    const TagValor* achado = std::lower_bound(
        inicio, fim, tag, [](const TagValor& item, uint32_t t) { return item.tag < t; });
    return achado != fim && achado->tag == tag ? achado->valor : ausente;
}

// ---- Reading the two forms ------------------------------------------------------------------

uint8_t nibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    // Any character that is not a hex digit reads as 0, so "G1" reads as 0x01.
    return 0;
}

// Byte form: n bytes.
struct VistaBytes {
    const uint8_t* p;
    uint32_t n;
    // kUnidade is characters per byte. It scales the lengths reported to callers.
    static constexpr uint32_t kUnidade = 1;
    uint8_t at(uint32_t i) const { return p[i]; }
    const uint8_t* ponteiro(uint32_t i) const { return p + i; }
};

// Hex text: n whole bytes of two digits each (a lone last digit is no byte).
struct VistaHex {
    const char* p;
    uint32_t n;
    static constexpr uint32_t kUnidade = 2;
    uint8_t at(uint32_t i) const {
        // Byte i is made of digits 2i and 2i+1; for example, "9F" gives 0x9F.
        return static_cast<uint8_t>(nibble(p[2 * size_t{i}]) << 4 | nibble(p[2 * size_t{i} + 1]));
    }
    const char* ponteiro(uint32_t i) const { return p + 2 * size_t{i}; }
};

// The length of a hex text in characters; false for NULL or a text too long for the lengths.
bool caracteres(const char* texto, size_t& n) {
    if (texto == nullptr) return false;
    n = std::strlen(texto);
    return n <= UINT32_MAX - 1;
}

// Mutable byte form within a capacity.
class DadosBytes {
public:
    DadosBytes(uint8_t* p, uint32_t n, uint32_t capacidade) : p_(p), n_(n), cap_(capacidade) {}
    VistaBytes vista() const { return {p_, n_}; }
    uint32_t tamanho() const { return n_; }
    // cap_ is compared with n_ first, so a size already above capacity reports no room instead of
    // wrapping around in cap_ - n_.
    bool cabe(uint32_t mais) const { return cap_ >= n_ && mais <= cap_ - n_; }
    void apaga(uint32_t pos, uint32_t qt) {
        // Requires pos + qt <= n_. Callers take pos and qt from a scanned TLV or tag.
        std::memmove(p_ + pos, p_ + pos + qt, n_ - pos - qt);
        n_ -= qt;
    }
    void abre(uint32_t pos, uint32_t qt) {
        // Callers check cabe first, except where they only shrink.
        std::memmove(p_ + pos + qt, p_ + pos, n_ - pos);
        n_ += qt;
    }
    void poe(uint32_t pos, uint8_t byte) { p_[pos] = byte; }

private:
    uint8_t* p_;
    uint32_t n_;
    uint32_t cap_;
};

// Mutable hex text within a capacity (bytes of the buffer, NUL included). Moves carry a lone
// last digit and the NUL along.
class DadosHex {
public:
    DadosHex(char* p, size_t caracteres, size_t capacidade)
        : p_(p), n_(caracteres), cap_(capacidade) {}
    VistaHex vista() const { return {p_, static_cast<uint32_t>(n_ / 2)}; }
    // Room is counted in characters, keeping one for the NUL. For example, cap 10 and n 6 leave 3
    // characters, so one byte (2 digits) fits and two do not.
    bool cabe(uint32_t mais) const { return cap_ > n_ && 2 * size_t{mais} <= cap_ - n_ - 1; }
    void apaga(uint32_t pos, uint32_t qt) {
        const size_t de = 2 * (size_t{pos} + qt);
        // The +1 carries the NUL. For example, apaga(0, 1) on "AABB" moves "BB" and the NUL to the
        // front.
        std::memmove(p_ + 2 * size_t{pos}, p_ + de, n_ - de + 1);
        n_ -= 2 * size_t{qt};
    }
    void abre(uint32_t pos, uint32_t qt) {
        const size_t de = 2 * size_t{pos};
        std::memmove(p_ + de + 2 * size_t{qt}, p_ + de, n_ - de + 1);
        n_ += 2 * size_t{qt};
    }
    // Writes the byte as two upper-case digits over the pair at byte pos; the rest of the text is
    // not touched.
    void poe(uint32_t pos, uint8_t byte) { ZV_BinToHexUpper(p_ + 2 * size_t{pos}, &byte, 2); }

private:
    char* p_;
    size_t n_;
    size_t cap_;
};

// ---- Scanning -------------------------------------------------------------------------------

struct Tlv {
    uint32_t tag;
    uint32_t inicio;      // the tag's first byte
    uint32_t tamanho_tag; // 1 or 2
    uint32_t valor;       // the value's first byte
    uint32_t tamanho;     // the value's length
    uint32_t fim;         // behind the value
};

// One tag at c before limite; false when it is cut by the end.
template <class Vista>
bool le_tag(const Vista& v, uint32_t c, uint32_t limite, uint32_t& tag, uint32_t& tamanho) {
    if (c >= limite) return false;
    const uint8_t primeiro = v.at(c);
    // A first byte whose low five bits are all set starts a two-byte tag, for example 0x9F 0x02
    // giving 0x9F02. Longer tags are read as two bytes only.
    if ((primeiro & 0x1F) != 0x1F) {
        tag = primeiro;
        tamanho = 1;
        return true;
    }
    if (limite - c < 2) return false;
    tag = uint32_t{primeiro} << 8 | v.at(c + 1);
    tamanho = 2;
    return true;
}

enum class Passo {
    Fim,    // a tag or length field is cut by the end: the run ends
    Longo,  // the value would run past the end: go on at t.valor
    Ok,     // a whole TLV in t
};

template <class Vista>
Passo le_tlv(const Vista& v, uint32_t c, uint32_t limite, Tlv& t) {
    if (!le_tag(v, c, limite, t.tag, t.tamanho_tag)) return Passo::Fim;
    t.inicio = c;
    uint32_t p = c + t.tamanho_tag;
    if (p >= limite) return Passo::Fim;
    const uint8_t primeiro = v.at(p);
    // Three length forms are read: one byte below 0x80, 0x81 plus one byte, and 0x82 plus two
    // bytes. For example, 82 01 00 gives 256.
    if (primeiro < 0x80) {
        t.tamanho = primeiro;
        p += 1;
    } else if (primeiro == 0x81) {
        if (limite - p < 2) return Passo::Fim;
        t.tamanho = v.at(p + 1);
        p += 2;
    } else if (primeiro == 0x82) {
        if (limite - p < 3) return Passo::Fim;
        t.tamanho = uint32_t{v.at(p + 1)} << 8 | v.at(p + 2);
        p += 3;
    } else {
        t.tamanho = 0;  // an invalid length field is read as 0 and not consumed
    }
    t.valor = p;
    // Compared as limite - p so the addition cannot overflow. With Longo, the scan resumes at
    // t.valor and reads the value's bytes as further TLVs.
    if (t.tamanho > limite - p) return Passo::Longo;
    t.fim = p + t.tamanho;
    return Passo::Ok;
}

// Visits every TLV depth first (into the values of templates when desce) until visita answers
// true; true then.
template <class Vista, class Visita>
bool percorre(const Vista& v, bool desce, Visita&& visita) {
    // An explicit stack replaces recursion. Each entry is the limit of the run to resume once the
    // current template's value is exhausted.
    std::vector<uint32_t> externos;  // the limits of the enclosing runs
    uint32_t c = 0;
    uint32_t limite = v.n;
    for (;;) {
        if (c >= limite) {
            if (externos.empty()) return false;
            // The inner limit was the template's fim, so scanning resumes right after the
            // template.
            c = limite;
            limite = externos.back();
            externos.pop_back();
            continue;
        }
        Tlv t{};
        const Passo passo = le_tlv(v, c, limite, t);
        if (passo == Passo::Fim) {
            // A cut tag or length field ends only the current run; the outer run goes on.
            c = limite;
            continue;
        }
        if (passo == Passo::Longo) {
            c = t.valor;
            continue;
        }
        if (visita(t)) return true;
        // Only tags known to be constructed and with a nonzero length are entered. Unknown tags
        // are never entered.
        if (desce && t.tamanho > 0 && FormatoTagEmv(t.tag) == TAG_EMV_CONSTRUIDO) {
            externos.push_back(limite);
            limite = t.fim;
            c = t.valor;
            continue;
        }
        c = t.fim;
    }
}

template <class Vista>
bool busca(const Vista& v, uint32_t tag, Tlv& achado) {
    // Returns the first match in depth-first order, so an enclosing template with the tag is found
    // before its children.
    return percorre(v, true, [&](const Tlv& t) {
        if (t.tag != tag) return false;
        achado = t;
        return true;
    });
}

// ---- Changes --------------------------------------------------------------------------------

template <class Dados>
int32_t remove_tag(Dados& d, uint32_t tag) {
    Tlv t{};
    if (!busca(d.vista(), tag, t)) return TLV_EMV_AUSENTE;
    // Deletes the tag, length field and value, from inicio up to fim.
    d.apaga(t.inicio, t.fim - t.inicio);
    return TLV_EMV_OK;
}

template <class Dados>
int32_t troca_tag(Dados& d, uint32_t antiga, uint32_t nova) {
    if (antiga > kTagMaxima || nova > kTagMaxima) return TLV_EMV_INVALIDO;
    // Both tags must have the same format code. Two unknown tags both map to TAG_EMV_DESCONHECIDO,
    // so they pass.
    if (FormatoTagEmv(antiga) != FormatoTagEmv(nova)) return TLV_EMV_FORMATO;
    Tlv t{};
    if (!busca(d.vista(), antiga, t)) return TLV_EMV_AUSENTE;
    const uint32_t tamanho_novo = nova > 0xFF ? 2 : 1;
    // For example, replacing 0x82 with 0x9F04 opens one byte after the old tag and then writes 9F
    // 04. Shrinking deletes the second byte and needs no room check.
    if (tamanho_novo > t.tamanho_tag) {
        if (!d.cabe(1)) return TLV_EMV_SEM_ESPACO;
        d.abre(t.inicio + t.tamanho_tag, 1);
    } else if (tamanho_novo < t.tamanho_tag) {
        d.apaga(t.inicio + tamanho_novo, 1);
    }
    if (tamanho_novo == 2) {
        d.poe(t.inicio, static_cast<uint8_t>(nova >> 8));
        d.poe(t.inicio + 1, static_cast<uint8_t>(nova));
    } else {
        d.poe(t.inicio, static_cast<uint8_t>(nova));
    }
    return TLV_EMV_OK;
}

// Top level only; a cut or too-long tail stays as it is.
template <class Dados>
void remove_vazios(Dados& d) {
    uint32_t c = 0;
    for (;;) {
        const auto v = d.vista();
        if (c >= v.n) return;
        Tlv t{};
        const Passo passo = le_tlv(v, c, v.n, t);
        if (passo == Passo::Fim) return;
        if (passo == Passo::Longo) {
            c = t.valor;
        } else if (t.tamanho == 0) {
            // c stays put, so the TLV that moved into this place is read next.
            d.apaga(t.inicio, t.fim - t.inicio);
        } else {
            c = t.fim;
        }
    }
}

// ---- Tag lists ------------------------------------------------------------------------------

// True when the list holds tag among its tags that start before antes.
template <class Vista>
bool lista_tem(const Vista& v, uint32_t tag, uint32_t antes) {
    // A tag list is a run of bare tags with no lengths. antes limits the check to tags starting
    // before that byte. For example, in 9F02 9A 9F02 with antes 2, only the first 9F02 is
    // compared.
    uint32_t c = 0;
    uint32_t lido = 0;
    uint32_t tamanho = 0;
    while (c < antes && le_tag(v, c, v.n, lido, tamanho)) {
        if (lido == tag) return true;
        c += tamanho;
    }
    return false;
}

template <class Dados>
int32_t lista_inclui(Dados& d, uint32_t tag, int32_t forca) {
    if (tag > kTagMaxima) return TLV_EMV_INVALIDO;
    const auto v = d.vista();
    // With forca 0, a tag already present is refused with TLV_EMV_INVALIDO; with any other forca,
    // duplicates are appended.
    if (forca == 0 && lista_tem(v, tag, v.n)) return TLV_EMV_INVALIDO;
    const uint32_t tamanho = tag > 0xFF ? 2 : 1;
    if (!d.cabe(tamanho)) return TLV_EMV_SEM_ESPACO;
    // The tag is appended at byte v.n. In hex text, a lone last digit is pushed behind it: "9F0"
    // plus 0x9A becomes "9F9A0".
    d.abre(v.n, tamanho);
    if (tamanho == 2) {
        d.poe(v.n, static_cast<uint8_t>(tag >> 8));
        d.poe(v.n + 1, static_cast<uint8_t>(tag));
    } else {
        d.poe(v.n, static_cast<uint8_t>(tag));
    }
    return TLV_EMV_OK;
}

template <class Dados>
int32_t lista_remove_repetidas(Dados& d) {
    // Keeps the first copy of each tag and returns how many were removed. For example, 9A 9F02 9A
    // loses its last 9A and returns 1.
    int32_t removidas = 0;
    uint32_t c = 0;
    uint32_t tag = 0;
    uint32_t tamanho = 0;
    for (;;) {
        const auto v = d.vista();
        if (!le_tag(v, c, v.n, tag, tamanho)) return removidas;
        // Only earlier tags are compared; after a deletion c stays, because the next tag has moved
        // to c.
        if (lista_tem(v, tag, c)) {
            d.apaga(c, tamanho);
            ++removidas;
        } else {
            c += tamanho;
        }
    }
}

template <class Dados>
int32_t lista_remove_tag(Dados& d, uint32_t tag) {
    // Removes every copy of the tag and reports TLV_EMV_AUSENTE when there was none.
    bool removida = false;
    uint32_t c = 0;
    uint32_t lido = 0;
    uint32_t tamanho = 0;
    for (;;) {
        const auto v = d.vista();
        if (!le_tag(v, c, v.n, lido, tamanho)) break;
        if (lido == tag) {
            d.apaga(c, tamanho);
            removida = true;
        } else {
            c += tamanho;
        }
    }
    return removida ? TLV_EMV_OK : TLV_EMV_AUSENTE;
}

// ---- Walk -----------------------------------------------------------------------------------

template <class Vista>
int32_t percorre_rotina(const Vista& v, BK_RotinaTlvEmv rotina, void* usuario) {
    const bool parou = percorre(v, true, [&](const Tlv& t) {
        // Constructed tags are not passed to rotina, but their children still are, through the
        // descent. Lengths and pointers are in the form's units: characters and a pointer into the
        // text for hex.
        if (FormatoTagEmv(t.tag) == TAG_EMV_CONSTRUIDO) return false;
        return rotina(usuario, t.tag, t.tamanho * Vista::kUnidade, v.ponteiro(t.valor)) != 0;
    });
    // A nonzero answer from rotina stops the walk and is reported as TLV_EMV_FORMATO.
    return parou ? TLV_EMV_FORMATO : TLV_EMV_OK;
}

// ---- Building -------------------------------------------------------------------------------

void escreve_hex(std::string& saida, uint32_t valor, int digitos) {
    char texto[9];
    // Width and precision both equal digitos, giving zero-padded upper-case hex. For example, 5
    // with 2 digits gives "05", and 0x9F02 with 4 gives "9F02".
    std::snprintf(texto, sizeof texto, "%*.*X", digitos, digitos, valor);
    saida += texto;
}

// False for a length that cannot be written.
bool escreve_tamanho(std::string& saida, size_t tamanho) {
    // For example, 100 gives "64", 200 gives "81C8", 300 gives "82012C", and 65536 fails.
    if (tamanho < 0x80) {
        escreve_hex(saida, static_cast<uint32_t>(tamanho), 2);
    } else if (tamanho < 0x100) {
        saida += "81";
        escreve_hex(saida, static_cast<uint32_t>(tamanho), 2);
    } else if (tamanho <= kTamanhoMaximo) {
        saida += "82";
        escreve_hex(saida, static_cast<uint32_t>(tamanho), 4);
    } else {
        return false;
    }
    return true;
}

void escreve_texto(std::string& saida, std::string_view texto) {
    for (const char c : texto) {
        const auto byte = static_cast<uint8_t>(c);
        char digitos[2];
        // Each character becomes two hex digits of its byte; for example, "A" gives "41".
        ZV_BinToHexUpper(digitos, &byte, sizeof digitos);
        saida.append(digitos, sizeof digitos);
    }
}

// One TLV of hex text; false when its length cannot be written.
bool monta(std::string& tlv, uint32_t tag, int32_t formato, int32_t fixo, std::string_view valor) {
    escreve_hex(tlv, tag, tag > 0xFF ? 4 : 2);
    const bool tem_fixo = fixo > 0;
    // Rejecting large fixed lengths here means the escreve_tamanho calls in the fixed branches
    // cannot fail.
    if (tem_fixo && static_cast<uint32_t>(fixo) > kTamanhoMaximo) return false;
    const size_t largura = tem_fixo ? static_cast<size_t>(fixo) : 0;
    switch (formato) {
    case TAG_EMV_NUMERICO:
        if (tem_fixo) {
            escreve_tamanho(tlv, largura);
            if (valor.size() >= 2 * largura) {
                // A fixed numeric value keeps its last 2*largura digits or is padded with leading
                // zeros. For example, fixo 6 with "1234" gives "06" followed by eight zeros and
                // "1234".
                tlv += valor.substr(valor.size() - 2 * largura);
            } else {
                tlv.append(2 * largura - valor.size(), '0');
                tlv += valor;
            }
            return true;
        }
        // An odd digit count gets a leading '0'. For example, "123" gives length 02 and value
        // "0123".
        if (!escreve_tamanho(tlv, (valor.size() + 1) / 2)) return false;
        if (valor.size() % 2 != 0) tlv += '0';
        tlv += valor;
        return true;
    case TAG_EMV_ALFANUMERICO:
        if (tem_fixo) {
            escreve_tamanho(tlv, largura);
            // A fixed alphanumeric value is cut to largura characters or padded with spaces. For
            // example, fixo 4 with "AB" gives "04" "41422020".
            const std::string_view parte = valor.substr(0, largura);
            escreve_texto(tlv, parte);
            escreve_texto(tlv, std::string(largura - parte.size(), ' '));
            return true;
        }
        if (!escreve_tamanho(tlv, valor.size())) return false;
        escreve_texto(tlv, valor);
        return true;
    default: {
        // Any other format takes the value as hex digits. For tag 0x57 the first '=' becomes 'D',
        // and an odd count gets a trailing 'F'. For example, "12=34" gives "12D34F" with length
        // 03.
        std::string hex(valor);
        if (tag == 0x57) {
            if (const size_t igual = hex.find('='); igual != std::string::npos) hex[igual] = 'D';
        }
        if (hex.size() % 2 != 0) hex += 'F';
        if (!escreve_tamanho(tlv, hex.size() / 2)) return false;
        tlv += hex;
        return true;
    }
    }
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

int32_t FormatoTagEmv(uint32_t tag) {
    // Returns TAG_EMV_DESCONHECIDO for a tag missing from kFormatos.
    return consulta(std::begin(kFormatos), std::end(kFormatos), tag, TAG_EMV_DESCONHECIDO);
}

int32_t TamanhoFixoTagEmv(uint32_t tag) {
    // Returns -1 for a tag with no fixed length.
    return consulta(std::begin(kTamanhosFixos), std::end(kTamanhosFixos), tag, -1);
}

// ---- Search ---------------------------------------------------------------------------------

const uint8_t* BuscaTagEmv(const uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag,
                           uint32_t* tamanho) {
    // The length is zeroed first, so a miss leaves 0. The result points into the caller's buffer,
    // and nested tags are found too.
    if (tamanho != nullptr) *tamanho = 0;
    if (tlv == nullptr || tamanho_tlv == 0) return nullptr;
    const VistaBytes v{tlv, tamanho_tlv};
    Tlv t{};
    if (!busca(v, tag, t)) return nullptr;
    if (tamanho != nullptr) *tamanho = t.tamanho;
    return v.ponteiro(t.valor);
}

const char* BuscaTagEmvHex(const char* tlv, uint32_t tag, uint32_t* tamanho) {
    if (tamanho != nullptr) *tamanho = 0;
    size_t n = 0;
    if (!caracteres(tlv, n) || n == 0) return nullptr;
    const VistaHex v{tlv, static_cast<uint32_t>(n / 2)};
    Tlv t{};
    if (!busca(v, tag, t)) return nullptr;
    // Length in characters. A lone last digit of the text is never part of a TLV.
    if (tamanho != nullptr) *tamanho = t.tamanho * VistaHex::kUnidade;
    return v.ponteiro(t.valor);
}

const uint8_t* BuscaTlvEmv(const uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag,
                           uint32_t* total) {
    if (total != nullptr) *total = 0;
    if (tlv == nullptr || tamanho_tlv == 0) return nullptr;
    const VistaBytes v{tlv, tamanho_tlv};
    Tlv t{};
    if (!busca(v, tag, t)) return nullptr;
    // Covers tag, length field and value; for example, 9F02 06 followed by six bytes gives 9.
    if (total != nullptr) *total = t.fim - t.inicio;
    return v.ponteiro(t.inicio);
}

// ---- Changes --------------------------------------------------------------------------------

int32_t TrocaTagEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t capacidade, uint32_t antiga,
                    uint32_t nova, uint32_t* novo_tamanho) {
    if (tlv == nullptr || tamanho_tlv == 0) return TLV_EMV_INVALIDO;
    // capacidade bounds the one byte a longer tag can need; novo_tamanho is written only on
    // success.
    DadosBytes d(tlv, tamanho_tlv, capacidade);
    const int32_t rc = troca_tag(d, antiga, nova);
    if (rc == TLV_EMV_OK && novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    return rc;
}

int32_t TrocaTagEmvHex(char* tlv, size_t capacidade, uint32_t antiga, uint32_t nova) {
    size_t n = 0;
    if (!caracteres(tlv, n) || n == 0) return TLV_EMV_INVALIDO;
    // capacidade is in bytes of the text buffer, NUL included.
    DadosHex d(tlv, n, capacidade);
    return troca_tag(d, antiga, nova);
}

int32_t RemoveTagEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag, uint32_t* novo_tamanho) {
    if (tlv == nullptr || tamanho_tlv == 0) return TLV_EMV_INVALIDO;
    // Capacity equals the size because removal only shrinks.
    DadosBytes d(tlv, tamanho_tlv, tamanho_tlv);
    const int32_t rc = remove_tag(d, tag);
    if (rc == TLV_EMV_OK && novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    return rc;
}

int32_t RemoveTagEmvHex(char* tlv, uint32_t tag) {
    size_t n = 0;
    if (!caracteres(tlv, n) || n == 0) return TLV_EMV_INVALIDO;
    // n + 1 is exactly the text and its NUL, enough for operations that only shrink.
    DadosHex d(tlv, n, n + 1);
    return remove_tag(d, tag);
}

int32_t RemoveTlvVaziosEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t* novo_tamanho) {
    if (tlv == nullptr || tamanho_tlv == 0) return TLV_EMV_INVALIDO;
    DadosBytes d(tlv, tamanho_tlv, tamanho_tlv);
    remove_vazios(d);
    if (novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    // Always TLV_EMV_OK on non-empty input; a cut tail is left in place.
    return TLV_EMV_OK;
}

int32_t RemoveTlvVaziosEmvHex(char* tlv) {
    size_t n = 0;
    if (!caracteres(tlv, n) || n == 0) return TLV_EMV_INVALIDO;
    DadosHex d(tlv, n, n + 1);
    remove_vazios(d);
    return TLV_EMV_OK;
}

// ---- Tag lists ------------------------------------------------------------------------------

int32_t ListaTemTagEmv(const uint8_t* lista, uint32_t tamanho_lista, uint32_t tag) {
    if (lista == nullptr) return 0;
    // A null list answers 0, and an empty list finds nothing.
    return lista_tem(VistaBytes{lista, tamanho_lista}, tag, tamanho_lista) ? 1 : 0;
}

int32_t ListaTemTagEmvHex(const char* lista, uint32_t tag) {
    size_t n = 0;
    if (!caracteres(lista, n)) return 0;
    const VistaHex v{lista, static_cast<uint32_t>(n / 2)};
    return lista_tem(v, tag, v.n) ? 1 : 0;
}

int32_t ListaIncluiTagEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t capacidade,
                          uint32_t tag, int32_t forca, uint32_t* novo_tamanho) {
    if (lista == nullptr) return TLV_EMV_INVALIDO;
    // An empty list is allowed, so a list can be built from nothing.
    DadosBytes d(lista, tamanho_lista, capacidade);
    const int32_t rc = lista_inclui(d, tag, forca);
    if (rc == TLV_EMV_OK && novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    return rc;
}

int32_t ListaIncluiTagEmvHex(char* lista, size_t capacidade, uint32_t tag, int32_t forca) {
    if (lista == nullptr) return TLV_EMV_INVALIDO;
    const size_t n = strnlen(lista, capacidade);
    // The text must end in a NUL within capacidade. An empty text is accepted.
    if (n == capacidade || n > UINT32_MAX - 1) return TLV_EMV_INVALIDO;
    DadosHex d(lista, n, capacidade);
    return lista_inclui(d, tag, forca);
}

int32_t ListaRemoveRepetidasEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t* novo_tamanho) {
    // Preset to the input size, so a null or empty list leaves it unchanged.
    if (novo_tamanho != nullptr) *novo_tamanho = tamanho_lista;
    if (lista == nullptr || tamanho_lista == 0) return 0;
    DadosBytes d(lista, tamanho_lista, tamanho_lista);
    const int32_t removidas = lista_remove_repetidas(d);
    if (novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    return removidas;
}

int32_t ListaRemoveRepetidasEmvHex(char* lista) {
    size_t n = 0;
    if (!caracteres(lista, n) || n == 0) return 0;
    DadosHex d(lista, n, n + 1);
    return lista_remove_repetidas(d);
}

int32_t ListaRemoveTagEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t tag,
                          uint32_t* novo_tamanho) {
    if (lista == nullptr || tamanho_lista == 0) return TLV_EMV_INVALIDO;
    DadosBytes d(lista, tamanho_lista, tamanho_lista);
    const int32_t rc = lista_remove_tag(d, tag);
    // Written even when the tag was absent, in which case it equals the input size.
    if (novo_tamanho != nullptr) *novo_tamanho = d.tamanho();
    return rc;
}

int32_t ListaRemoveTagEmvHex(char* lista, uint32_t tag) {
    size_t n = 0;
    if (!caracteres(lista, n) || n == 0) return TLV_EMV_INVALIDO;
    DadosHex d(lista, n, n + 1);
    return lista_remove_tag(d, tag);
}

// ---- Walk -----------------------------------------------------------------------------------

int32_t PercorreTlvEmv(const uint8_t* tlv, uint32_t tamanho_tlv, BK_RotinaTlvEmv rotina,
                       void* usuario) {
    if (tlv == nullptr || tamanho_tlv == 0 || rotina == nullptr) return TLV_EMV_INVALIDO;
    return percorre_rotina(VistaBytes{tlv, tamanho_tlv}, rotina, usuario);
}

int32_t PercorreTlvEmvHex(const char* tlv, BK_RotinaTlvEmv rotina, void* usuario) {
    size_t n = 0;
    if (!caracteres(tlv, n) || n == 0 || rotina == nullptr) return TLV_EMV_INVALIDO;
    // Only whole bytes are walked; a lone last digit is ignored.
    return percorre_rotina(VistaHex{tlv, static_cast<uint32_t>(n / 2)}, rotina, usuario);
}

// ---- Building -------------------------------------------------------------------------------

char* MontaTlvEmvHex(char* buffer, size_t capacidade, uint32_t tag, int32_t formato,
                     int32_t tamanho_fixo, const char* valor) {
    // Appends one TLV to the NUL-terminated text already in buffer. On every failure the buffer is
    // left unchanged and null is returned.
    if (buffer == nullptr || tag > kTagMaxima) return nullptr;
    const size_t usado = strnlen(buffer, capacidade);
    if (usado == capacidade) return nullptr;
    std::string tlv;
    if (!monta(tlv, tag, formato, tamanho_fixo, valor != nullptr ? valor : "")) return nullptr;
    // The TLV and a NUL must fit in what is left. For example, capacidade 16 with 6 used allows up
    // to 9 characters.
    if (tlv.size() > capacidade - usado - 1) return nullptr;
    std::memcpy(buffer + usado, tlv.c_str(), tlv.size() + 1);
    return buffer;
}

char* IncluiTagEmvHex(char* buffer, size_t capacidade, uint32_t tag, const char* valor) {
    // The format and fixed length come from the tables. An unknown tag takes the hex path, and -1
    // means no fixed width.
    return MontaTlvEmvHex(buffer, capacidade, tag, FormatoTagEmv(tag), TamanhoFixoTagEmv(tag),
                          valor);
}

// ---- Bits -----------------------------------------------------------------------------------

int32_t LeBitMsb(const uint8_t* bytes, uint32_t tamanho, uint32_t bit, int32_t padrao) {
    // Bit 0 is the top bit of byte 0. For example, bit 9 tests mask 0x40 of byte 1. A null buffer
    // or a bit beyond tamanho gives padrao.
    if (bytes == nullptr || bit / 8 >= tamanho) return padrao;
    return (bytes[bit / 8] & (0x80u >> (bit % 8))) != 0 ? 1 : 0;
}

int32_t LeBitLsb(const uint8_t* bytes, uint32_t tamanho, uint32_t bit) {
    // Bit 0 is the low bit of byte 0. For example, bit 9 tests mask 0x02 of byte 1. Out of range
    // gives -1.
    if (bytes == nullptr || bit / 8 >= tamanho) return -1;
    return (bytes[bit / 8] & (1u << (bit % 8))) != 0 ? 1 : 0;
}
