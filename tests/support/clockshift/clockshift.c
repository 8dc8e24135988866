/* Test support: a library preloaded (LD_PRELOAD) into a program that a test starts as a process
 * of its own, which moves that program's calendar clock, time(), by the whole seconds of the
 * environment variable KORVO_TEST_CLOCK_SHIFT (none or unreadable: 0). A test picks the
 * position of the clock the program sees (a moment of the hour, say) without waiting for the
 * machine's clock to get there. Only time() moves; the program's other clocks do not. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long desvio(void) {
    /* Read once: the variable is set before the program starts and never changes. */
    static long valor;
    static int lido;
    if (!__atomic_load_n(&lido, __ATOMIC_ACQUIRE)) {
        const char* texto = getenv("KORVO_TEST_CLOCK_SHIFT");
        __atomic_store_n(&valor, texto != NULL ? strtol(texto, NULL, 10) : 0L, __ATOMIC_RELAXED);
        __atomic_store_n(&lido, 1, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&valor, __ATOMIC_RELAXED);
}

time_t time(time_t* saida) {
    struct timespec agora = {0, 0};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &agora);
    const time_t segundos = agora.tv_sec + desvio();
    if (saida != NULL) *saida = segundos;
    return segundos;
}
