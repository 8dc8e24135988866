/* Test support: a library preloaded (LD_PRELOAD) into a program that a test starts as a process
 * of its own, which makes that program's flushes of some files fail as a failing disk does: while
 * the file named by the environment variable KORVO_TEST_FALHA_FLUSH exists, fsync and fdatasync
 * of a descriptor whose path holds the text of KORVO_TEST_FALHA_FLUSH_ALVO fail with EIO (the
 * writes themselves stay in the page cache). The test makes and removes the flag file to start
 * and end the outage. Without either variable every flush goes to the system. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Whether the flush of the descriptor fails now. */
static int falha(int fd) {
    const char* bandeira = getenv("KORVO_TEST_FALHA_FLUSH");
    const char* alvo = getenv("KORVO_TEST_FALHA_FLUSH_ALVO");
    if (bandeira == NULL || alvo == NULL || alvo[0] == '\0') return 0;
    if (syscall(SYS_faccessat, AT_FDCWD, bandeira, F_OK, 0) != 0) return 0;
    char elo[64];
    char caminho[4096];
    snprintf(elo, sizeof elo, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlinkat, AT_FDCWD, elo, caminho, sizeof caminho - 1);
    if (n <= 0) return 0;
    caminho[n] = '\0';
    return strstr(caminho, alvo) != NULL;
}

int fsync(int fd) {
    if (falha(fd)) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_fsync, fd);
}

int fdatasync(int fd) {
    if (falha(fd)) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_fdatasync, fd);
}
