// The entry points of libmemseal.so, the auxiliary secure-INI reader that Linkset2 carries as
// data and loads at run time (see linkset/iniseg.h). The library links nothing of the system;
// it unscrambles a whole secure INI file in memory and answers look-ups from it.
//
// Texts are NUL-terminated Windows-1252 bytes. Opening and closing are serialised inside the
// library, so callers on several threads may open and close files at the same time.
#pragma once

#include <cstdint>

#define MEMSEAL_EXPORTA extern "C" __attribute__((visibility("default")))

// Number of files the library holds open at once.
inline constexpr int kMemsealMaxArquivos = 256;
// Longest line looked at (longer lines are cut); longest value placed in a result buffer, which
// must hold kMemsealMaxValor + 1 bytes.
inline constexpr int kMemsealMaxLinha = 3072;
inline constexpr int kMemsealMaxValor = 2024;

// Reads the whole file arquivo and unscrambles it in memory with the first 8 characters of
// senha. The handle 0..255 of the file now held; -1 when every handle is taken or memory is
// short; -2 when the file cannot be read, or senha is missing or shorter than 8 characters.
MEMSEAL_EXPORTA int16_t AbrirArquivo(const char* arquivo, const char* senha);

// Releases (and wipes) the file held under handle. 0, also for a handle not in use; -1 for a
// negative handle.
MEMSEAL_EXPORTA int16_t FecharArquivo(int16_t handle);

// Looks up chave in secao of the file under handle: the line "[secao]" and then, up to the
// next line that begins with "[", the first line that begins with chave (both compared in
// upper case, lines trimmed of blanks at both ends, lines beginning with ";" skipped, lines
// without "=" ignored). The value is the text after the line's first "=", without leading
// blanks; padrao (NULL: empty) when the section or the key is absent or the handle is not in
// use. At most kMemsealMaxValor bytes are placed in resultado, NUL-terminated. Returns their
// count; -1 for a negative handle or a missing secao, chave or resultado.
MEMSEAL_EXPORTA int16_t LerArquivoVar(int16_t handle, const char* secao, const char* chave,
                                      char* resultado, const char* padrao);

// Entry points kept for the library's interface and never called by Linkset2. Memseal and
// OpMem open nothing and return -1; LerArquivoSecs leaves an empty list in resultado (when
// given) and returns 0 for a handle in use, else -1; EscreverArquivoVar writes nothing (the
// secure files are read-only to the system) and returns -1.
MEMSEAL_EXPORTA int16_t Memseal(const char* arquivo, const char* senha);
MEMSEAL_EXPORTA int16_t OpMem(const char* arquivo, const char* senha);
MEMSEAL_EXPORTA int16_t LerArquivoSecs(int16_t handle, char* resultado, int32_t tamanho);
MEMSEAL_EXPORTA int16_t EscreverArquivoVar(int16_t handle, const char* secao, const char* chave,
                                           const char* valor, const char* arquivo);

#undef MEMSEAL_EXPORTA

// The same entry points as pointer types, as Linkset2 binds them by name.
using MemsealAbreFn = int16_t (*)(const char*, const char*);
using MemsealFechaFn = int16_t (*)(int16_t);
using MemsealLeVarFn = int16_t (*)(int16_t, const char*, const char*, char*, const char*);
using MemsealLeSecsFn = int16_t (*)(int16_t, char*, int32_t);
using MemsealEscreveVarFn = int16_t (*)(int16_t, const char*, const char*, const char*,
                                        const char*);
