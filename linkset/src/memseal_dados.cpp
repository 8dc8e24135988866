// The bytes of libmemseal.so, assembled into Linkset2's read-only data at build time.
#include "linkset/iniseg.h"

// The build passes the library's path as KORVO_MEMSEAL_ARQUIVO.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl korvo_memseal_inicio\n"
    ".hidden korvo_memseal_inicio\n"
    ".globl korvo_memseal_fim\n"
    ".hidden korvo_memseal_fim\n"
    "korvo_memseal_inicio:\n"
    ".incbin \"" KORVO_MEMSEAL_ARQUIVO "\"\n"
    "korvo_memseal_fim:\n"
    ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const unsigned char korvo_memseal_inicio[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char korvo_memseal_fim[];

std::span<const unsigned char> BibliotecaMemseal() {
    return {korvo_memseal_inicio, static_cast<size_t>(korvo_memseal_fim - korvo_memseal_inicio)};
}
