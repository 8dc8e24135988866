// The 30-byte header at the start of every PDV request and reply (a wire format: read and written
// byte by byte at these offsets, never as a struct). A message's data runs from offset 30 to
// 30 + the data length. Requests carry NUL-terminated "key:value" strings as data.
#pragma once

#include <cstdint>

#include "runtime/byteorder.h"

enum : uint32_t {
    CABECALHO_PDV_TAMANHO = 30,
    CABECALHO_PDV_PALAVRA = 0,         // word chosen by the PDV, 16-bit little-endian, echoed
    CABECALHO_PDV_FUNCAO = 2,          // function code of a request, reply code of a reply
    CABECALHO_PDV_SUBCODIGO = 3,       // sub-code
    CABECALHO_PDV_TERMINAL = 4,        // terminal code, 8 characters
    CABECALHO_PDV_TAM_TERMINAL = 8,
    CABECALHO_PDV_ROTEAMENTO = 12,     // routing digits, 3 ASCII decimal digits
    CABECALHO_PDV_TAM_ROTEAMENTO = 3,
    CABECALHO_PDV_SEQUENCIA = 15,      // sequence byte of the PDV
    CABECALHO_PDV_RESERVADO = 16,      // 4 bytes the module only keeps and echoes
    CABECALHO_PDV_TAM_RESERVADO = 4,
    CABECALHO_PDV_EMPRESA = 20,        // company code, 8 characters
    CABECALHO_PDV_TAM_EMPRESA = 8,
    CABECALHO_PDV_TAMANHO_DADOS = 28,  // data length, 16-bit little-endian
};

// The length of the PDV message among the received bytes: 30 + the header's data length, but
// never more than received (the header is not trusted past the bytes that came); 0 when fewer
// than 30 bytes came.
inline uint32_t CabecalhoPdvTamanhoMensagem(const uint8_t* message, uint32_t received) {
    if (message == nullptr || received < CABECALHO_PDV_TAMANHO) return 0;
    uint16_t data = 0;
    ZV_GetLe16(&data, message + CABECALHO_PDV_TAMANHO_DADOS);
    const uint32_t whole = CABECALHO_PDV_TAMANHO + uint32_t{data};
    return whole < received ? whole : received;
}
