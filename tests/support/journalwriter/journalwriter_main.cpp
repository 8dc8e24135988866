// journalwriter: a process of its own that inserts transaction records into the journal of a
// product root with several threads and reports every insert that returned success, one line
// each, written out at once (so the report survives a kill of the process).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/journalwriter/journalwriter.h"

namespace {

const char kUsage[] =
    "usage: journalwriter --root DIR --company CODE [options]\n"
    "  --threads N   writer threads (default 1)\n"
    "  --count N     inserts of each thread (default 0: until the NSUs run out or killed)\n"
    "  --seed N      seed of the records' payload (default 1)\n"
    "  --date MMDD   journal day (default today)\n"
    "  --out FILE    append the report lines to FILE (default standard output)\n"
    "  --sync        with --out: after the journal set-up print \"ready\" and start inserting\n"
    "                when a byte comes on standard input\n"
    "  --member GID  (started as root) first become the tests' other local user, with GID as\n"
    "                its only group\n"
    "Each insert that returned success gives the line\n"
    "  <nsu> <payload checksum, 8 hex digits> <seed> <thread> <counter>\n";

// Accepts only a whole decimal string. Empty text, trailing characters or a value out of range
// (errno set by strtoull) give false.
bool Numero(const char* texto, unsigned long long* valor) {
    char* fim = nullptr;
    errno = 0;
    *valor = std::strtoull(texto, &fim, 10);
    return fim != texto && *fim == '\0' && errno == 0;
}

// Writes the whole line with as few system calls as it takes; false when the output failed.
bool EscreveTudo(int fd, const std::string& linha) {
    size_t feito = 0;
    while (feito < linha.size()) {
        const ssize_t n = write(fd, linha.data() + feito, linha.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (n <= 0) return false;
        feito += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, data, saida;
    bool sincroniza = false;
    bool membro = false;
    gid_t grupo_membro = 0;
    journalwriter::Carga carga;
    // Every option except --sync takes the next argument as its value and skips it. A missing or
    // invalid value, or an unknown option, prints the usage and exits with 2. A repeated option
    // keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        const char* valor = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long numero = 0;
        bool ok = valor != nullptr;
        if (opcao == "--sync") {
            sincroniza = true;
            continue;
        }
        if (opcao == "--root" && ok) {
            root = valor;
        } else if (opcao == "--company" && ok) {
            carga.empresa = valor;
        } else if (opcao == "--date" && ok) {
            data = valor;
        } else if (opcao == "--out" && ok) {
            saida = valor;
        } else if (opcao == "--threads" && ok && Numero(valor, &numero) && numero > 0 &&
                   numero <= 64) {
            // The 1 to 64 check above makes this narrowing cast exact.
            carga.threads = static_cast<uint32_t>(numero);
        } else if (opcao == "--count" && ok && Numero(valor, &numero)) {
            carga.por_thread = numero;
        } else if (opcao == "--seed" && ok && Numero(valor, &numero) && numero <= UINT32_MAX) {
            carga.semente = static_cast<uint32_t>(numero);
        } else if (opcao == "--member" && ok && Numero(valor, &numero) && numero < UINT32_MAX) {
            membro = true;
            grupo_membro = static_cast<gid_t>(numero);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
        ++i;
    }
    // --sync needs --out because standard output carries the "ready" line, which must not mix with
    // report lines.
    if (root.empty() || carga.empresa.empty() || (sincroniza && saida.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // data lives until main returns, so the pointer into it stays valid for the whole load.
    carga.data = data.empty() ? nullptr : data.c_str();
    // The user switch comes before the output is opened and the journal is set up, so both are
    // done as the other user.
    if (membro && !zvtest::become_member(grupo_membro)) {
        std::fprintf(stderr, "journalwriter: cannot become the other user: %s\n",
                     std::strerror(errno));
        return 1;
    }

    int fd = STDOUT_FILENO;
    if (!saida.empty()) {
        // O_APPEND lets several writers, or a restarted one, add lines to the same report file
        // without overwriting earlier ones.
        fd = open(saida.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "journalwriter: cannot open %s: %s\n", saida.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    const int32_t preparo = journalwriter::PreparaJournal(root.c_str());
    if (preparo != ZV_OK) {
        std::fprintf(stderr, "journalwriter: journal set-up in %s failed with %d\n",
                     root.c_str(), preparo);
        return 1;
    }
    if (sincroniza) {
        char sinal = 0;
        // The journal is already set up when "ready" goes out, so the caller's byte only starts
        // the inserts. End of input instead of a byte exits with 1.
        if (!EscreveTudo(STDOUT_FILENO, "ready\n") || read(STDIN_FILENO, &sinal, 1) != 1) return 1;
    }

    std::mutex saida_lock;
    bool saida_ok = true;
    uint64_t inseridos = 0;
    const int32_t result = journalwriter::ExecutaCarga(
        carga,
        [&](const journalwriter::Relato& relato) {
            const std::string linha = journalwriter::FormataRelato(relato);
            // The lock keeps lines from different writer threads whole. The write comes before
            // saida_ok in the expression, so later lines are still written after a failure, and
            // the failure is kept.
            std::lock_guard<std::mutex> guard(saida_lock);
            saida_ok = EscreveTudo(fd, linha) && saida_ok;
        },
        &inseridos);
    // ExecutaCarga has joined every writer thread that started, so no callback can still write to
    // fd.
    if (fd != STDOUT_FILENO) close(fd);
    std::fprintf(stderr, "journalwriter: %llu inserts, result %d\n",
                 static_cast<unsigned long long>(inseridos), result);
    // Exits 0 only when no thread failed to start or insert and every report line was written in
    // full.
    return result == ZV_OK && saida_ok ? 0 : 1;
}
