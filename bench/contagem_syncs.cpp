// The counting of flushes: fsync and fdatasync interposed (defined here, the C library's own
// called through RTLD_NEXT), each call counted by the name of the file its descriptor holds.
// Built into korvessa_bench, where it counts the floor's flushes and SQLite's, and as a library
// preloaded into korvessa, where a constructor maps the file the environment names.
#include "contagem_syncs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<ContagemSyncs*> g_contagem{nullptr};

using Sync = int (*)(int);

Sync proxima(const char* nome) { return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, nome)); }

bool contem(const char* texto, const char* parte) { return std::strstr(texto, parte) != nullptr; }

void conta(int fd) {
    ContagemSyncs* c = g_contagem.load(std::memory_order_acquire);
    if (c == nullptr) return;
    char ligacao[48];
    std::snprintf(ligacao, sizeof ligacao, "/proc/self/fd/%d", fd);
    char alvo[4096];
    const ssize_t n = readlink(ligacao, alvo, sizeof alvo - 1);
    alvo[n > 0 ? n : 0] = '\0';
    const char* nome = std::strrchr(alvo, '/');
    nome = nome != nullptr ? nome + 1 : alvo;
    std::atomic<uint64_t>& contador =
        contem(nome, "-wal")                                       ? c->wal
        : std::strncmp(nome, "LOG_", 4) == 0 || contem(nome, "piso.log") ? c->principal
        : std::strncmp(nome, "EXT_", 4) == 0 || contem(nome, "piso.ext") ? c->complementar
                                                                   : c->outros;
    contador.fetch_add(1, std::memory_order_relaxed);
}

// The preloaded library's start: counts when the environment names a file.
__attribute__((constructor)) void inicia() {
    if (const char* arquivo = std::getenv(KORVO_BENCH_SYNCS_ENV)) ContagemSyncsAbre(arquivo);
}

}  // namespace

ContagemSyncs* ContagemSyncsAbre(const char* arquivo) {
    const int fd = open(arquivo, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    void* m = MAP_FAILED;
    if (ftruncate(fd, sizeof(ContagemSyncs)) == 0)
        m = mmap(nullptr, sizeof(ContagemSyncs), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return nullptr;
    auto* c = static_cast<ContagemSyncs*>(m);  // a new file reads as zeros: every count 0
    g_contagem.store(c, std::memory_order_release);
    return c;
}

extern "C" int fdatasync(int fd) {
    static const Sync libc = proxima("fdatasync");
    conta(fd);
    return libc(fd);
}

extern "C" int fsync(int fd) {
    static const Sync libc = proxima("fsync");
    conta(fd);
    return libc(fd);
}
