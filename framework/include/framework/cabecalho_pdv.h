// The 30-byte header at the start of every PDV request and reply. CabecalhoPdv is its one
// definition: single bytes and byte arrays only, so the struct has no padding, its layout is
// the wire's (checked below), and it is copied to and from the message bytes whole
// (LeCabecalhoPdv, GravaCabecalhoPdv). Its two 16-bit words are little-endian on the wire and
// are read and set through the accessors below. A message's data runs from offset 30 to
// 30 + the data length. Requests carry NUL-terminated "key:value" strings as data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "runtime/byteorder.h"

struct CabecalhoPdv {
    uint8_t Palavra[2];       // word chosen by the PDV, 16-bit little-endian, echoed
    uint8_t Funcao;           // function code of a request, reply code of a reply
    uint8_t Subcodigo;        // sub-code
    char Terminal[8];         // terminal code, not NUL-terminated
    char Roteamento[3];       // routing digits, 3 ASCII decimal digits
    uint8_t Sequencia;        // sequence byte of the PDV
    uint8_t Reservado[4];     // bytes the module only keeps and echoes
    char Empresa[8];          // company code, not NUL-terminated
    uint8_t TamanhoDados[2];  // number of bytes after the header, 16-bit little-endian
};

static_assert(std::is_trivially_copyable_v<CabecalhoPdv> &&
              std::is_standard_layout_v<CabecalhoPdv>);
static_assert(sizeof(CabecalhoPdv) == 30 && alignof(CabecalhoPdv) == 1);
static_assert(offsetof(CabecalhoPdv, Palavra) == 0 && offsetof(CabecalhoPdv, Funcao) == 2 &&
              offsetof(CabecalhoPdv, Subcodigo) == 3 && offsetof(CabecalhoPdv, Terminal) == 4 &&
              offsetof(CabecalhoPdv, Roteamento) == 12 && offsetof(CabecalhoPdv, Sequencia) == 15 &&
              offsetof(CabecalhoPdv, Reservado) == 16 && offsetof(CabecalhoPdv, Empresa) == 20 &&
              offsetof(CabecalhoPdv, TamanhoDados) == 28);

// Offsets and sizes of the fields, for code that addresses single bytes of a message.
enum : uint32_t {
    CABECALHO_PDV_TAMANHO = sizeof(CabecalhoPdv),
    CABECALHO_PDV_PALAVRA = offsetof(CabecalhoPdv, Palavra),
    CABECALHO_PDV_FUNCAO = offsetof(CabecalhoPdv, Funcao),
    CABECALHO_PDV_SUBCODIGO = offsetof(CabecalhoPdv, Subcodigo),
    CABECALHO_PDV_TERMINAL = offsetof(CabecalhoPdv, Terminal),
    CABECALHO_PDV_TAM_TERMINAL = sizeof(CabecalhoPdv::Terminal),
    CABECALHO_PDV_ROTEAMENTO = offsetof(CabecalhoPdv, Roteamento),
    CABECALHO_PDV_TAM_ROTEAMENTO = sizeof(CabecalhoPdv::Roteamento),
    CABECALHO_PDV_SEQUENCIA = offsetof(CabecalhoPdv, Sequencia),
    CABECALHO_PDV_RESERVADO = offsetof(CabecalhoPdv, Reservado),
    CABECALHO_PDV_TAM_RESERVADO = sizeof(CabecalhoPdv::Reservado),
    CABECALHO_PDV_EMPRESA = offsetof(CabecalhoPdv, Empresa),
    CABECALHO_PDV_TAM_EMPRESA = sizeof(CabecalhoPdv::Empresa),
    CABECALHO_PDV_TAMANHO_DADOS = offsetof(CabecalhoPdv, TamanhoDados),
};

// The header at the start of mensagem (at least 30 bytes).
inline CabecalhoPdv LeCabecalhoPdv(const uint8_t* mensagem) {
    CabecalhoPdv cabecalho;
    std::memcpy(&cabecalho, mensagem, sizeof cabecalho);
    return cabecalho;
}
// Writes the header over the first 30 bytes of mensagem.
inline void GravaCabecalhoPdv(uint8_t* mensagem, const CabecalhoPdv& cabecalho) {
    std::memcpy(mensagem, &cabecalho, sizeof cabecalho);
}

// Copies texto into a fixed field of the header: its first characters, as many as the field
// holds; the rest of the field stays as it was.
template <size_t N>
inline void CopiaCampoPdv(char (&campo)[N], std::string_view texto) {
    std::memcpy(campo, texto.data(), texto.size() < N ? texto.size() : N);
}

inline uint16_t PalavraPdv(const CabecalhoPdv& cabecalho) {
    uint16_t valor = 0;
    ZV_GetLe16(&valor, cabecalho.Palavra);
    return valor;
}
inline void DefinePalavraPdv(CabecalhoPdv& cabecalho, uint16_t valor) {
    ZV_PutLe16(cabecalho.Palavra, valor);
}
inline uint16_t TamanhoDadosPdv(const CabecalhoPdv& cabecalho) {
    uint16_t valor = 0;
    ZV_GetLe16(&valor, cabecalho.TamanhoDados);
    return valor;
}
inline void DefineTamanhoDadosPdv(CabecalhoPdv& cabecalho, uint16_t valor) {
    ZV_PutLe16(cabecalho.TamanhoDados, valor);
}

// The length of the PDV message among the received bytes: 30 + the header's data length, but
// never more than received (the header is not trusted past the bytes that came); 0 when fewer
// than 30 bytes came.
inline uint32_t CabecalhoPdvTamanhoMensagem(const uint8_t* message, uint32_t received) {
    if (message == nullptr || received < CABECALHO_PDV_TAMANHO) return 0;
    const uint32_t data = TamanhoDadosPdv(LeCabecalhoPdv(message));
    const uint32_t whole = CABECALHO_PDV_TAMANHO + data;
    return whole < received ? whole : received;
}
