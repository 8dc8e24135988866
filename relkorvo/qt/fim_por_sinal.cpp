// The orderly end on a signal (see fim_por_sinal.h).
#include "relkorvo_qt/fim_por_sinal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <QSocketNotifier>
#include <csignal>

namespace {

// Self-pipe shared by every instance: the handler writes to end 1 and the notifier watches end 0;
// both are -1 until the first constructor makes it.
int g_tubo[2] = {-1, -1};
volatile sig_atomic_t g_recebido = 0;

void ao_sinal(int sinal) {
    // A second signal before the exit ends the process at once, e.g. SIGTERM (15) gives status
    // 143.
    if (g_recebido != 0) _exit(128 + sinal);
    g_recebido = sinal;
    // write may change errno; restoring it keeps the interrupted code's value.
    const int erro = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t escrito = write(g_tubo[1], &byte, 1);
    errno = erro;
}

}  // namespace

FimPorSinal::FimPorSinal(QObject* pai) : QObject(pai) {
    // The pipe is made once; if pipe2 fails, no notifier or handlers are set.
    if (g_tubo[0] < 0 && pipe2(g_tubo, O_CLOEXEC | O_NONBLOCK) != 0) return;
    aviso_ = new QSocketNotifier(g_tubo[0], QSocketNotifier::Read, this);
    connect(aviso_, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        while (read(g_tubo[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction acao {};
    acao.sa_handler = ao_sinal;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    for (const int sinal : {SIGTERM, SIGINT, SIGHUP}) sigaction(sinal, &acao, nullptr);
}

FimPorSinal::~FimPorSinal() = default;

bool FimPorSinal::Recebido() { return g_recebido != 0; }
