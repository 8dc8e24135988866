// fuseholder MOUNT_POINT: mounts the tests' FUSE file system (support/fuse_holder.h) at
// MOUNT_POINT with allow_other, its server answering nothing (kEverything), as another account's
// mount would be; prints "ready" once it is mounted, and holds it until its standard input ends
// (or SIGTERM), then kills the server and unmounts. For the shell tests (root only). Exit 0; 1
// when it could not mount; 2 on a usage error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/fuse_holder.h"

namespace {

volatile sig_atomic_t g_fim = 0;
void termina(int) { g_fim = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuseholder MOUNT_POINT\n");
        return 2;
    }
    struct sigaction acao {};
    acao.sa_handler = termina;
    sigaction(SIGTERM, &acao, nullptr);
    sigaction(SIGINT, &acao, nullptr);
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(argv[1], zvtest::FuseHolder::Holds::kEverything);
    if (!fuse.Ready()) {
        std::fprintf(stderr, "fuseholder: could not mount %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (g_fim == 0 && read(STDIN_FILENO, &byte, 1) > 0) {
    }
    fuse.Release();
    return 0;
}
