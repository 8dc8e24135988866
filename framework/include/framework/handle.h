// Tagged handles: heap blocks with two check words in front of the caller's part, so that an
// opaque handle given back by a caller can be checked before it is used or freed.
//
// The block is 8 + size bytes from ZV_MemMalloc (zero-filled): the words 0xC0CAC01A and
// 0x0000BEBA, then the caller's part, whose address is the handle. The library also keeps the
// set of live handles, so a check never reads a block that was freed or never allocated here.
#pragma once

#include <cstdint>

// Allocates and tags a block with a caller's part of size bytes (zero-filled). Returns the
// handle, or NULL when memory runs out. Release it with HANDLEUTIL_Desaloca.
void* HANDLEUTIL_Aloca(uint32_t size);

// 1 when handle is a live handle of HANDLEUTIL_Aloca whose check words hold their values, else
// 0. A handle value below 8 (NULL and the like) is also logged (level 30, context
// "vozudurov/handle", "Erro na checagem de handle"); other failures are silent.
int HANDLEUTIL_Checa(const void* handle);

// When the check passes, clears both check words and frees the block; returns 0. Otherwise logs
// "Erro no free de handle" (level 30, context "vozudurov/handle") and returns 0 without freeing.
int32_t HANDLEUTIL_Desaloca(void* handle);
