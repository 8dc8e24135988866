/* Test support: a library preloaded (LD_PRELOAD) into a program that a test starts as a process
 * of its own, which makes that program's flushes of some files fail as a failing disk does: while
 * the file named by the environment variable KORVO_TEST_FALHA_FLUSH exists, fsync and fdatasync
 * of a descriptor whose path holds the text of KORVO_TEST_FALHA_FLUSH_ALVO fail with EIO (the
 * writes themselves stay in the page cache). The test makes and removes the flag file to start
 * and end the outage. While the file named by KORVO_TEST_FLUSH_LENTO exists, every flush of such
 * a descriptor first waits KORVO_TEST_FLUSH_LENTO_MS milliseconds, as a slow disk does.
 * Without these variables every flush goes to the system. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Whether the descriptor's path holds the text of KORVO_TEST_FALHA_FLUSH_ALVO. */
static int do_alvo(int fd);

/* The slow disk: while KORVO_TEST_FLUSH_LENTO exists, waits KORVO_TEST_FLUSH_LENTO_MS before a
 * flush of a descriptor of the target. */
static void espera_disco(int fd) {
    const char* bandeira = getenv("KORVO_TEST_FLUSH_LENTO");
    const char* lento = getenv("KORVO_TEST_FLUSH_LENTO_MS");
    const long ms = lento != NULL ? atol(lento) : 0;
    if (bandeira == NULL || ms <= 0) return;
    if (syscall(SYS_faccessat, AT_FDCWD, bandeira, F_OK, 0) != 0 || !do_alvo(fd)) return;
    struct timespec pausa = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pausa, &pausa) != 0 && errno == EINTR) {
    }
}

/* Whether the flush of the descriptor fails now. */
static int falha(int fd) {
    espera_disco(fd);
    const char* bandeira = getenv("KORVO_TEST_FALHA_FLUSH");
    if (bandeira == NULL) return 0;
    if (syscall(SYS_faccessat, AT_FDCWD, bandeira, F_OK, 0) != 0) return 0;
    return do_alvo(fd);
}

static int do_alvo(int fd) {
    const char* alvo = getenv("KORVO_TEST_FALHA_FLUSH_ALVO");
    if (alvo == NULL || alvo[0] == '\0') return 0;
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
