// Reads of one file that fail from a byte on, injected through the file system's call table, so
// every reader of that file meets them (the journal's checked reads included).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/filesys.h"

namespace reporttest {

// From now on every positioned read of a file whose path ends with fim (a file name with its
// '/' before it) fails with EIO at byte limite and after; a read that begins before it gives
// the bytes up to it, so the next one fails. TerminaFalhaLeitura puts the real call back.
inline void FalhaLeituraEm(const std::string& fim, int64_t limite) {
    struct Falha {
        std::string fim;
        int64_t limite = 0;
    };
    static Falha falha;
    falha = {fim, limite};
    ZV_FileSyscalls()->pread = [](int fd, void* buffer, size_t tamanho, off_t posicao) -> ssize_t {
        char caminho[512];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), caminho, sizeof caminho);
        const std::string_view nome(caminho, n > 0 ? static_cast<size_t>(n) : 0);
        if (nome.ends_with(falha.fim)) {
            if (posicao >= falha.limite) {
                errno = EIO;
                return -1;
            }
            tamanho = std::min<size_t>(tamanho, static_cast<size_t>(falha.limite - posicao));
        }
        return ZV_FileSyscallsDefault()->pread(fd, buffer, tamanho, posicao);
    };
}

inline void TerminaFalhaLeitura() { ZV_FileSyscalls()->pread = ZV_FileSyscallsDefault()->pread; }

}  // namespace reporttest
