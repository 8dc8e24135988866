// The web-service library's growable byte buffer, in which documents, requests and responses are
// built and received.
//
// A WS_BUFFER starts zeroed (empty, no limit, exact growth); its data comes from the runtime's
// allocator (ZV_MemRealloc), so it is zero-filled as it grows and wiped when it moves or is
// freed. The buffer owns its data until WS_BufFree. A buffer is used by one thread at a time.
#pragma once

#include <cstdint>

struct WS_BUFFER {
    uint8_t* Dados;          // allocation, NULL while nothing was reserved
    uint32_t Tamanho;        // bytes in use, from Dados[0]
    uint32_t TamAlocado;     // bytes allocated
    uint32_t TamMaximo;      // 0: no limit; else Tamanho may never exceed it
    uint32_t TamIncremento;  // 0: grow by exactly what is asked; else grow by at least this much
};

// Makes room for n more bytes. Fails (0) when a limit is set and Tamanho + n exceeds it. When
// the allocation is too small it grows by n, or by TamIncremento when that is larger; the new
// bytes are zero. Returns 1 when n more bytes fit; 0 otherwise, the buffer then unchanged.
int32_t WS_BufReserve(WS_BUFFER* buffer, uint32_t n);

// Appends n bytes (or one byte) after reserving room for them. Returns 1, or 0 with the buffer
// unchanged.
int32_t WS_BufAppend(WS_BUFFER* buffer, const void* data, uint32_t n);
int32_t WS_BufAppendByte(WS_BUFFER* buffer, uint8_t byte);

// Removes min(n, Tamanho) bytes from the front, copying them to destination when it is not
// NULL; the rest moves to the front. Returns the count removed.
uint32_t WS_BufTake(WS_BUFFER* buffer, void* destination, uint32_t n);

// WS_BufReset empties the buffer and keeps its data; WS_BufWipe also zeroes the whole
// allocation; WS_BufFree releases the data and zeroes the whole record (limit and step too).
void WS_BufReset(WS_BUFFER* buffer);
void WS_BufWipe(WS_BUFFER* buffer);
void WS_BufFree(WS_BUFFER* buffer);
