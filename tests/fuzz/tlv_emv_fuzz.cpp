// Fuzz harness of the EMV TLV routines, in byte form and in hex text.
//
// Input: two bytes of tag a, two of tag b, one byte of spare capacity, then the TLV run. The
// run is searched, walked, changed and cleaned in byte form in a buffer of exactly its size plus
// the spare capacity, and again as the hex text of the same bytes and as the raw bytes read as a
// text. Every value handed back must lie inside the buffer it came from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "networks/tlv_emv.h"

namespace {

constexpr size_t kCabeca = 5;
constexpr size_t kMaximo = 4096;

bool dentro(const void* p, uint32_t n, const void* inicio, size_t tamanho) {
    const auto* b = static_cast<const uint8_t*>(p);
    const auto* i = static_cast<const uint8_t*>(inicio);
    return b >= i && b + n <= i + tamanho;
}

// Reads every byte of each value, so that a value reaching past its buffer is an over-read.
int32_t toca_valor(void* usuario, uint32_t, uint32_t tamanho, const void* valor) {
    auto* soma = static_cast<uint32_t*>(usuario);
    const auto* b = static_cast<const uint8_t*>(valor);
    for (uint32_t i = 0; i < tamanho; ++i) *soma += b[i];
    return 0;
}

int32_t toca_texto(void* usuario, uint32_t, uint32_t tamanho, const void* valor) {
    auto* soma = static_cast<uint32_t*>(usuario);
    const auto* t = static_cast<const char*>(valor);
    for (uint32_t i = 0; i < tamanho; ++i) {
        FUZZ_CHECK(t[i] != '\0');
        *soma += static_cast<uint8_t>(t[i]);
    }
    return 0;
}

void forma_bytes(const uint8_t* run, uint32_t n, uint32_t folga, uint32_t a, uint32_t b) {
    const uint32_t capacidade = n + folga;
    std::vector<uint8_t> dados(run, run + n);
    dados.resize(capacidade);
    dados.shrink_to_fit();

    for (uint32_t tag : {a, b}) {
        uint32_t tamanho = 0;
        const uint8_t* valor = BuscaTagEmv(dados.data(), n, tag, &tamanho);
        if (valor != nullptr) FUZZ_CHECK(dentro(valor, tamanho, dados.data(), n));
        uint32_t total = 0;
        const uint8_t* tlv = BuscaTlvEmv(dados.data(), n, tag, &total);
        if (tlv != nullptr) FUZZ_CHECK(dentro(tlv, total, dados.data(), n));
        (void)FormatoTagEmv(tag);
        (void)TamanhoFixoTagEmv(tag);
        (void)ListaTemTagEmv(dados.data(), n, tag);
    }
    uint32_t soma = 0;
    (void)PercorreTlvEmv(dados.data(), n, toca_valor, &soma);

    uint32_t novo = n;
    if (TrocaTagEmv(dados.data(), novo, capacidade, a, b, &novo) == TLV_EMV_OK)
        FUZZ_CHECK(novo <= capacidade);
    uint32_t depois = 0;
    if (RemoveTagEmv(dados.data(), novo, b, &depois) == TLV_EMV_OK) {
        FUZZ_CHECK(depois <= novo);
        novo = depois;
    }
    if (RemoveTlvVaziosEmv(dados.data(), novo, &depois) == TLV_EMV_OK) {
        FUZZ_CHECK(depois <= novo);
        novo = depois;
    }

    // The same bytes as a tag list.
    std::vector<uint8_t> lista(run, run + n);
    lista.resize(capacidade);
    lista.shrink_to_fit();
    uint32_t tam_lista = n;
    if (ListaIncluiTagEmv(lista.data(), tam_lista, capacidade, a, 1, &depois) == TLV_EMV_OK) {
        FUZZ_CHECK(depois <= capacidade);
        tam_lista = depois;
    }
    depois = tam_lista;
    (void)ListaRemoveRepetidasEmv(lista.data(), tam_lista, &depois);
    FUZZ_CHECK(depois <= tam_lista);
    tam_lista = depois;
    if (ListaRemoveTagEmv(lista.data(), tam_lista, b, &depois) == TLV_EMV_OK)
        FUZZ_CHECK(depois <= tam_lista);

    for (uint32_t bit : {a & 0xFFu, b & 0xFFFu}) {
        (void)LeBitMsb(run, n, bit, 0);
        (void)LeBitLsb(run, n, bit);
    }
}

// A text in a heap buffer of exactly its size with the NUL plus folga bytes.
std::vector<char> texto_de(const std::string& texto, uint32_t folga) {
    std::vector<char> buffer(texto.begin(), texto.end());
    buffer.push_back('\0');
    buffer.resize(buffer.size() + folga);
    buffer.shrink_to_fit();
    return buffer;
}

void forma_hex(const std::string& texto, uint32_t folga, uint32_t a, uint32_t b) {
    std::vector<char> buffer = texto_de(texto, folga);
    const size_t comprimento = std::strlen(buffer.data());
    for (uint32_t tag : {a, b}) {
        uint32_t tamanho = 0;
        const char* valor = BuscaTagEmvHex(buffer.data(), tag, &tamanho);
        if (valor != nullptr) FUZZ_CHECK(dentro(valor, tamanho, buffer.data(), comprimento));
        (void)ListaTemTagEmvHex(buffer.data(), tag);
    }
    uint32_t soma = 0;
    (void)PercorreTlvEmvHex(buffer.data(), toca_texto, &soma);
    (void)TrocaTagEmvHex(buffer.data(), buffer.size(), a, b);
    FUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) != nullptr);
    (void)RemoveTagEmvHex(buffer.data(), b);
    (void)RemoveTlvVaziosEmvHex(buffer.data());

    std::vector<char> lista = texto_de(texto, folga);
    (void)ListaIncluiTagEmvHex(lista.data(), lista.size(), a, 0);
    FUZZ_CHECK(std::memchr(lista.data(), '\0', lista.size()) != nullptr);
    (void)ListaRemoveRepetidasEmvHex(lista.data());
    (void)ListaRemoveTagEmvHex(lista.data(), b);

    // The text as a value, appended to a short run in a buffer of the spare capacity.
    std::vector<char> montado(folga + 8, '\0');
    if (MontaTlvEmvHex(montado.data(), montado.size(), a, static_cast<int32_t>(b % 7),
                       static_cast<int32_t>(b >> 12), texto.c_str()) != nullptr)
        FUZZ_CHECK(std::strlen(montado.data()) < montado.size());
    std::vector<char> incluido(folga * 2 + 8, '\0');
    if (IncluiTagEmvHex(incluido.data(), incluido.size(), b, texto.c_str()) != nullptr)
        FUZZ_CHECK(std::strlen(incluido.data()) < incluido.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kCabeca || size > kMaximo) return 0;
    const uint32_t a = uint32_t{data[0]} << 8 | data[1];
    const uint32_t b = uint32_t{data[2]} << 8 | data[3];
    const uint32_t folga = data[4];
    const uint8_t* run = data + kCabeca;
    const auto n = static_cast<uint32_t>(size - kCabeca);
    // A one-byte tag comes as 00xx.
    forma_bytes(run, n, folga, a, b);

    static const char kDigitos[] = "0123456789ABCDEF";
    std::string hex;
    for (uint32_t i = 0; i < n; ++i) {
        hex += kDigitos[run[i] >> 4];
        hex += kDigitos[run[i] & 15];
    }
    forma_hex(hex, folga, a, b);
    // The raw bytes up to their first NUL, read as a text (bad digits, a lone last digit).
    const auto* texto = reinterpret_cast<const char*>(run);
    forma_hex(std::string(texto, strnlen(texto, n)), folga, a, b);
    return 0;
}
