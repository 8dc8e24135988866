// Builders of the typed fields of a PDV reply.
#include "framework/pdv_reply.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "framework/utilities.h"
#include "runtime/byteorder.h"

namespace {

// Largest length a 16-bit length field holds.
constexpr size_t kMaximo16 = 0xFFFF;
constexpr size_t kLinhaMaxima = 99;  // characters of one receipt line

// One sub-field of the receipt block: a count (contagem not 0) or a text (given with a length
// above 0).
struct SubCampo {
    const char* tag;
    bool contador;
    int32_t contagem;
    const char* texto;
    int32_t tamanho;

    // A count sub-field is written only when it is nonzero, and a text one only with a non-null
    // text of positive length.
    bool presente() const { return contador ? contagem != 0 : texto != nullptr && tamanho > 0; }
    // Bytes the sub-field takes: 2 of length, 2 of tag and the count character or the text.
    size_t bytes() const { return 4 + (contador ? 1 : static_cast<size_t>(tamanho)); }
};

using Bloco = std::array<SubCampo, 9>;

// The nine sub-fields in the order they are written.
Bloco bloco_de(int32_t n_cliente, const char* cupom_cliente, int32_t tam_cupom_cliente,
               const char* rodape_cliente, int32_t tam_rodape_cliente, int32_t n_estab,
               const char* cupom_estab, int32_t tam_cupom_estab, const char* rodape_estab,
               int32_t tam_rodape_estab, int32_t n_terceiro, const char* texto_terceiro,
               int32_t tam_texto_terceiro, const char* rodape_terceiro,
               int32_t tam_rodape_terceiro) {
    return Bloco{{
        {"nc", true, n_cliente, nullptr, 0},
        {"cc", false, 0, cupom_cliente, tam_cupom_cliente},
        {"rc", false, 0, rodape_cliente, tam_rodape_cliente},
        {"nl", true, n_estab, nullptr, 0},
        {"ll", false, 0, cupom_estab, tam_cupom_estab},
        {"rl", false, 0, rodape_estab, tam_rodape_estab},
        {"nu", true, n_terceiro, nullptr, 0},
        {"uu", false, 0, texto_terceiro, tam_texto_terceiro},
        {"ru", false, 0, rodape_terceiro, tam_rodape_terceiro},
    }};
}

// Writes the block at out when its total size fits capacidade bytes and its length L fits 16
// bits; returns the total size, else 0 with nothing written.
int32_t escreve_bloco(uint8_t* out, size_t capacidade, const Bloco& bloco) {
    // L counts "Q018" plus each present sub-field; the 4 header bytes come on top. Example: count
    // nc 2 and a 10-character cc give L = 4 + 5 + 14 = 23 and 27 bytes in all: 01 'X', 23 as LE16,
    // "Q018", 03 00 "nc" '2', then 0C 00 "cc" and the text.
    size_t comprimento = 4;  // "Q018"
    for (const SubCampo& s : bloco) {
        if (s.presente()) comprimento += s.bytes();
        // Returns as soon as L passes 16 bits.
        if (comprimento > kMaximo16) return 0;
    }
    // Nothing is written unless the whole block fits.
    if (comprimento + 4 > capacidade) return 0;

    out[0] = 0x01;
    out[1] = 'X';
    ZV_PutLe16(out + 2, static_cast<uint16_t>(comprimento));
    std::memcpy(out + 4, "Q018", 4);
    uint8_t* p = out + 8;
    for (const SubCampo& s : bloco) {
        if (!s.presente()) continue;
        // Each sub-field length counts its tag and content but not its own two bytes.
        const size_t conteudo = s.bytes() - 2;  // the tag and what follows it
        ZV_PutLe16(p, static_cast<uint16_t>(conteudo));
        p[2] = static_cast<uint8_t>(s.tag[0]);
        p[3] = static_cast<uint8_t>(s.tag[1]);
        p += 4;
        if (s.contador) {
            *p++ = static_cast<uint8_t>('0' + s.contagem);
            continue;
        }
        for (int32_t i = 0; i < s.tamanho; ++i) {
            const char c = s.texto[i];
            *p++ = static_cast<uint8_t>(c == '@' ? '\n' : c);
        }
    }
    return static_cast<int32_t>(comprimento + 4);
}

// Writes the lines of the first tamanho characters of texto (up to a NUL) as 'I' fields at out;
// returns the bytes written.
size_t escreve_linhas(uint8_t* out, const char* texto, int32_t tamanho) {
    // Splits the text at '@' with ExtraiItem into lines of at most 99 characters and writes each
    // one as an 'I' field through MontaCampoResposta. The strnlen copy stops at tamanho or at an
    // earlier NUL and gives ExtraiItem a terminated string.
    if (texto == nullptr || tamanho <= 0) return 0;
    const std::string copia(texto, ::strnlen(texto, static_cast<size_t>(tamanho)));
    size_t escritos = 0;
    for (size_t lido = 0; lido < copia.size();) {
        char linha[kLinhaMaxima + 1];
        const int32_t avanco = ExtraiItem(copia.c_str() + lido, linha, sizeof linha, "@");
        escritos += static_cast<size_t>(
            MontaCampoResposta(out + escritos, 'I', linha, static_cast<int32_t>(std::strlen(linha))));
        lido += static_cast<size_t>(avanco);
    }
    return escritos;
}

}  // namespace

// Writes a field in short form when tipo is not 'X' and tamanho is at most PDV_CAMPO_CURTO_MAXIMO:
// one byte of n + 1 (the type letter included), the type, then the value. Otherwise it uses long
// form: 01 'X', the LE16 content length, the type letter unless tipo is 'X', then the value.
// Returns the bytes written, or 0 for a negative tamanho or content over 16 bits. out must have
// room for the field.
int32_t MontaCampoResposta(uint8_t* out, char tipo, const void* valor, int32_t tamanho) {
    if (tamanho < 0) return 0;
    const auto n = static_cast<size_t>(tamanho);
    if (tipo != 'X' && tamanho <= PDV_CAMPO_CURTO_MAXIMO) {
        out[0] = static_cast<uint8_t>(n + 1);
        out[1] = static_cast<uint8_t>(tipo);
        if (n > 0) std::memcpy(out + 2, valor, n);
        return tamanho + 2;
    }
    // Example: tipo 'X' with 5 bytes writes 01 'X' 05 00 and the 5 bytes, returning 9.
    const size_t letra = tipo == 'X' ? 0 : 1;
    if (n + letra > kMaximo16) return 0;
    out[0] = 0x01;
    out[1] = 'X';
    ZV_PutLe16(out + 2, static_cast<uint16_t>(n + letra));
    if (letra != 0) out[4] = static_cast<uint8_t>(tipo);
    if (n > 0) std::memcpy(out + 4 + letra, valor, n);
    return static_cast<int32_t>(n + 4 + letra);
}

// Passes the largest size_t as the capacity, so only the 16-bit limit is checked and buffer must
// have room for the block.
int32_t MontaBlocoCupom(uint8_t* buffer, int32_t offset, int32_t n_cliente,
                        const char* cupom_cliente, int32_t tam_cupom_cliente,
                        const char* rodape_cliente, int32_t tam_rodape_cliente, int32_t n_estab,
                        const char* cupom_estab, int32_t tam_cupom_estab,
                        const char* rodape_estab, int32_t tam_rodape_estab, int32_t n_terceiro,
                        const char* texto_terceiro, int32_t tam_texto_terceiro,
                        const char* rodape_terceiro, int32_t tam_rodape_terceiro) {
    return MontaBlocoCupomLimite(buffer, std::numeric_limits<size_t>::max(), offset, n_cliente,
                                 cupom_cliente, tam_cupom_cliente, rodape_cliente,
                                 tam_rodape_cliente, n_estab, cupom_estab, tam_cupom_estab,
                                 rodape_estab, tam_rodape_estab, n_terceiro, texto_terceiro,
                                 tam_texto_terceiro, rodape_terceiro, tam_rodape_terceiro);
}

int32_t MontaBlocoCupomLimite(uint8_t* buffer, size_t tamanho_buffer, int32_t offset,
                              int32_t n_cliente, const char* cupom_cliente,
                              int32_t tam_cupom_cliente, const char* rodape_cliente,
                              int32_t tam_rodape_cliente, int32_t n_estab,
                              const char* cupom_estab, int32_t tam_cupom_estab,
                              const char* rodape_estab, int32_t tam_rodape_estab,
                              int32_t n_terceiro, const char* texto_terceiro,
                              int32_t tam_texto_terceiro, const char* rodape_terceiro,
                              int32_t tam_rodape_terceiro) {
    // An offset outside the buffer returns 0; the room left after offset is the capacity
    // escreve_bloco checks.
    if (offset < 0 || static_cast<size_t>(offset) > tamanho_buffer) return 0;
    return escreve_bloco(buffer + offset, tamanho_buffer - static_cast<size_t>(offset),
                         bloco_de(n_cliente, cupom_cliente, tam_cupom_cliente, rodape_cliente,
                                  tam_rodape_cliente, n_estab, cupom_estab, tam_cupom_estab,
                                  rodape_estab, tam_rodape_estab, n_terceiro, texto_terceiro,
                                  tam_texto_terceiro, rodape_terceiro, tam_rodape_terceiro));
}

// Writes only the two counts and receipts, with no footers and no third-party sub-fields.
int32_t MontaBlocoCupomSimples(uint8_t* buffer, int32_t offset, int32_t n_cliente,
                               const char* cupom_cliente, int32_t tam_cupom_cliente,
                               int32_t n_estab, const char* cupom_estab, int32_t tam_cupom_estab) {
    return MontaBlocoCupom(buffer, offset, n_cliente, cupom_cliente, tam_cupom_cliente, nullptr, 0,
                           n_estab, cupom_estab, tam_cupom_estab, nullptr, 0, 0, nullptr, 0,
                           nullptr, 0);
}

// Writes the customer lines and, when estab is given, the establishment lines at buffer + offset,
// returning the bytes written. The 01 '/' pair goes between the two groups only when the customer
// lines produced bytes. buffer must have room for every line.
int32_t MontaLinhasCupom(uint8_t* buffer, int32_t offset, const char* cliente,
                         int32_t tam_cliente, const char* estab, int32_t tam_estab) {
    uint8_t* out = buffer + offset;
    size_t escritos = escreve_linhas(out, cliente, tam_cliente);
    if (estab == nullptr || tam_estab <= 0) return static_cast<int32_t>(escritos);
    if (escritos > 0) {
        out[escritos++] = 0x01;
        out[escritos++] = '/';
    }
    escritos += escreve_linhas(out + escritos, estab, tam_estab);
    return static_cast<int32_t>(escritos);
}
