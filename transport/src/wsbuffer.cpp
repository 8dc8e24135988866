// The web-service library's growable byte buffer.
#include "transport/wsbuffer.h"

#include <cstring>

#include "runtime/memory.h"

// Ensures room for n more bytes past Tamanho, and returns 1 or 0 with the buffer unchanged on
// failure. The sum is taken in 64 bits so that Tamanho plus n cannot wrap, and a TamMaximo of 0
// means no cap. Growth adds the larger of n and TamIncremento to the allocation and zeroes the new
// tail. Example: allocated 100, size 90, increment 64, n 20 gives needed 110 > 100, grow 64, new
// size 164.
int32_t WS_BufReserve(WS_BUFFER* buffer, uint32_t n) {
    const uint64_t needed = uint64_t{buffer->Tamanho} + n;
    if (buffer->TamMaximo != 0 && needed > buffer->TamMaximo) return 0;
    if (needed <= buffer->TamAlocado) return 1;

    const uint32_t grow = n > buffer->TamIncremento ? n : buffer->TamIncremento;
    const uint64_t size = uint64_t{buffer->TamAlocado} + grow;
    if (size > ZV_MEM_MAX_SIZE) return 0;
    void* data = ZV_MemRealloc(buffer->Dados, static_cast<uint32_t>(size));
    if (data == nullptr) return 0;
    buffer->Dados = static_cast<uint8_t*>(data);
    std::memset(buffer->Dados + buffer->TamAlocado, 0, grow);
    buffer->TamAlocado = static_cast<uint32_t>(size);
    return 1;
}

// A zero count succeeds at once without reading data, so data may then be null.
int32_t WS_BufAppend(WS_BUFFER* buffer, const void* data, uint32_t n) {
    if (n == 0) return 1;
    if (!WS_BufReserve(buffer, n)) return 0;
    std::memcpy(buffer->Dados + buffer->Tamanho, data, n);
    buffer->Tamanho += n;
    return 1;
}

int32_t WS_BufAppendByte(WS_BUFFER* buffer, uint8_t byte) {
    return WS_BufAppend(buffer, &byte, 1);
}

// Removes up to n bytes from the front and slides the rest down; a null destination just discards
// them. Example: Tamanho 10, n 4 copies 4 bytes, moves 6 to the front and zeroes bytes 6 to 9.
uint32_t WS_BufTake(WS_BUFFER* buffer, void* destination, uint32_t n) {
    const uint32_t count = n < buffer->Tamanho ? n : buffer->Tamanho;
    if (count == 0) return 0;
    if (destination != nullptr) std::memcpy(destination, buffer->Dados, count);
    const uint32_t rest = buffer->Tamanho - count;
    std::memmove(buffer->Dados, buffer->Dados + count, rest);
    // The bytes behind the data stay zero, so taken secrets do not linger in the buffer.
    ZV_MemZero(buffer->Dados + rest, count);
    buffer->Tamanho = rest;
    return count;
}

// Keeps the allocation and leaves the old bytes in place; WS_BufWipe zeroes them as well.
void WS_BufReset(WS_BUFFER* buffer) {
    buffer->Tamanho = 0;
}

void WS_BufWipe(WS_BUFFER* buffer) {
    if (buffer->Dados != nullptr) ZV_MemZero(buffer->Dados, buffer->TamAlocado);
    buffer->Tamanho = 0;
}

// Leaves the buffer as a default record, ready to be used again.
void WS_BufFree(WS_BUFFER* buffer) {
    ZV_MemFree(buffer->Dados);
    *buffer = WS_BUFFER{};
}
