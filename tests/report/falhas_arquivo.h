// Reads and writes of chosen files that fail, injected through the file system's call table, so
// every reader and writer of those files meets them (the journal's checked reads included).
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

// Whether the file of descriptor fd has a path that holds parte.
inline bool CaminhoContem(int fd, const std::string& parte) {
    char caminho[512];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), caminho, sizeof caminho);
    return std::string_view(caminho, n > 0 ? static_cast<size_t>(n) : 0).find(parte) !=
           std::string_view::npos;
}

// From now on every positioned read of a file whose path holds parte fails with EIO at byte
// limite and after; a read that begins before it gives the bytes up to it, so the next one
// fails. TerminaFalhas puts the real calls back.
inline void FalhaLeituraEm(const std::string& parte, int64_t limite) {
    struct Falha {
        std::string parte;
        int64_t limite = 0;
    };
    static Falha falha;
    falha = {parte, limite};
    ZV_FileSyscalls()->pread = [](int fd, void* buffer, size_t tamanho, off_t posicao) -> ssize_t {
        if (CaminhoContem(fd, falha.parte)) {
            if (posicao >= falha.limite) {
                errno = EIO;
                return -1;
            }
            tamanho = std::min<size_t>(tamanho, static_cast<size_t>(falha.limite - posicao));
        }
        return ZV_FileSyscallsDefault()->pread(fd, buffer, tamanho, posicao);
    };
}

// From now on the writes into files whose paths hold parte take bytes more bytes in all, then
// fail with erro (ENOSPC: a full disk). TerminaFalhas puts the real calls back.
inline void FalhaEscritaApos(const std::string& parte, int64_t bytes, int erro) {
    struct Falha {
        std::string parte;
        int64_t restam = 0;
        int erro = 0;
    };
    static Falha falha;
    falha = {parte, bytes, erro};
    ZV_FileSyscalls()->write = [](int fd, const void* dados, size_t tamanho) -> ssize_t {
        if (CaminhoContem(fd, falha.parte)) {
            if (falha.restam == 0) {
                errno = falha.erro;
                return -1;
            }
            tamanho = std::min<size_t>(tamanho, static_cast<size_t>(falha.restam));
            falha.restam -= static_cast<int64_t>(tamanho);
        }
        return ZV_FileSyscallsDefault()->write(fd, dados, tamanho);
    };
}

inline void TerminaFalhas() {
    ZV_FileSyscalls()->pread = ZV_FileSyscallsDefault()->pread;
    ZV_FileSyscalls()->write = ZV_FileSyscallsDefault()->write;
}

}  // namespace reporttest
