// The PDV key file of a test's product root with one key block for the whole test program.
//
// libpaylnk (the shared library relkorvo calls) arms its PDV masking key once per process,
// from the key file of the first root it meets, in its own copy of the framework, which
// BK_CemTestReset does not reach; relkorvo meets one root in its life. A test program that
// runs several cases, each on a root of its own, gives every root this same key file before
// anything reads it, so that a later case's switch side unmasks what the window sends.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "framework/pdvmask.h"
#include "support/temp_dir.h"

namespace zvtest {

// Writes "<raiz>config/pdvmask.ini" (raiz ends in '/'), mode 0600, holding the program's fixed
// key block. false when it could not be written so.
inline bool EscreveChavePdvFixa(const std::string& raiz) {
    uint8_t material[32];
    for (size_t i = 0; i < sizeof material; ++i) material[i] = static_cast<uint8_t>(7 * i + 1);
    uint8_t bloco[54];
    BK_CemMontaBloco(material, bloco);
    std::string texto = "[pdv-mask]\nkey-block=";
    for (const uint8_t b : bloco) {
        texto += "0123456789ABCDEF"[b >> 4];
        texto += "0123456789ABCDEF"[b & 15];
    }
    const std::string caminho = raiz + "config/pdvmask.ini";
    put_file(caminho, texto + "\n");
    return chmod(caminho.c_str(), 0600) == 0;
}

}  // namespace zvtest
