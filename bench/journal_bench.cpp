// Journal insert benchmark: transaction records (565-byte main and 41-byte complementary
// records) inserted into one company's file pair by one thread, by 4 threads of one process and
// by 2 processes of 4 threads each, with the mirror log off and on. Prints inserts per second;
// asserts nothing.
//
// Every run happens in child processes (this program started again with --child) inside a
// temporary product root, so each run starts from a fresh process with its own journal set-up
// and mirror setting; the parent starts the clock when every child has set up its journal and
// stops it when the last one has finished.
//
// With --phases it times, in this process and on one thread, the steps one insert is made of
// (with the mirror on), to show where the time of an insert goes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <thread>
#include <vector>

#include "framework/file_pool.h"
#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "stores/journal_config.h"
#include "stores/journal_files.h"
#include "stores/journal_io.h"
#include "stores/journal_record.h"
#include "stores/mirror_log.h"
#include "support/journalwriter/journalwriter.h"

namespace {

using Relogio = std::chrono::steady_clock;

// A normal-mode file holds 89 999 records a day; every run stays below that in its own file.
constexpr uint64_t kMaximoPorArquivo = 85000;

const char kUso[] =
    "usage: journal_bench [--seconds S] [--phases]\n"
    "  --seconds S   length of each run (default 2; a run also ends at 85000 inserts)\n"
    "  --phases      time the steps of one insert instead (one thread, mirror on)\n";

// ---- child: one writer process of a run -------------------------------------------------------

// --child ROOT COMPANY THREADS PER_THREAD MILLISECONDS: sets up the journal, says "ready", waits
// for a byte on standard input, inserts until the time or the count is reached and says
// "done <inserts> <result>".
int Filho(char** argv) {
    journalwriter::Carga carga;
    carga.empresa = argv[1];
    carga.threads = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    carga.por_thread = std::strtoull(argv[3], nullptr, 10);
    const auto duracao = std::chrono::milliseconds(std::strtol(argv[4], nullptr, 10));
    std::atomic<bool> parar{false};
    carga.parar = &parar;

    const int32_t preparo = journalwriter::PreparaJournal(argv[0]);
    std::printf("ready %d\n", preparo);
    std::fflush(stdout);
    char sinal = 0;
    if (preparo != ZV_OK || read(STDIN_FILENO, &sinal, 1) != 1) return 1;

    std::atomic<bool> terminou{false};
    std::thread relogio([&] {
        const auto fim = Relogio::now() + duracao;
        while (!terminou.load() && Relogio::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        parar.store(true);
    });
    uint64_t inseridos = 0;
    const int32_t result = journalwriter::ExecutaCarga(carga, {}, &inseridos);
    terminou.store(true);
    relogio.join();
    std::printf("done %llu %d\n", static_cast<unsigned long long>(inseridos), result);
    std::fflush(stdout);
    return result == ZV_OK ? 0 : 1;
}

// ---- parent -----------------------------------------------------------------------------------

struct Medida {
    uint64_t inseridos = 0;
    std::string por_processo;  // the inserts of each process, "a + b", when there are several
    double segundos = 0;
    bool ok = false;
};

// One run: processos children of threads threads each, on the file pair of empresa.
Medida Executa(const std::string& programa, const std::string& root, const std::string& empresa,
               uint32_t processos, uint32_t threads, int64_t milissegundos) {
    Medida medida;
    const uint64_t por_thread = kMaximoPorArquivo / (processos * threads);
    std::vector<journalwriter::Processo> filhos(processos);
    bool ok = true;
    for (auto& filho : filhos) {
        ok = filho.Inicia(programa, {"--child", root, empresa, std::to_string(threads),
                                     std::to_string(por_thread), std::to_string(milissegundos)}) &&
             ok;
    }
    for (auto& filho : filhos) {
        const std::string linha = ok ? filho.LeLinha() : "";
        if (linha != "ready 0") {
            std::fprintf(stderr, "journal_bench: a child did not set up its journal (%s)\n",
                         linha.c_str());
            ok = false;
        }
    }
    const auto inicio = Relogio::now();
    for (auto& filho : filhos) {
        if (ok) filho.Envia("g");
        filho.FechaEntrada();
    }
    for (auto& filho : filhos) {
        unsigned long long n = 0;
        int result = -1;
        const std::string linha = filho.LeLinha();
        if (std::sscanf(linha.c_str(), "done %llu %d", &n, &result) != 2 || result != ZV_OK) {
            std::fprintf(stderr, "journal_bench: a child failed (%s)\n", linha.c_str());
            ok = false;
        }
        medida.inseridos += n;
        if (processos > 1)
            medida.por_processo += (medida.por_processo.empty() ? "" : " + ") + std::to_string(n);
    }
    medida.segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
    for (auto& filho : filhos) {
        const int status = filho.Espera();
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    medida.ok = ok;
    return medida;
}

// ---- the steps of one insert ------------------------------------------------------------------

// Runs passo vezes times and prints its mean time in microseconds. false when a step failed.
template <typename Passo>
bool Cronometra(const char* nome, int vezes, Passo passo) {
    const auto inicio = Relogio::now();
    for (int i = 0; i < vezes; ++i) {
        const int32_t result = passo();
        if (result != ZV_OK) {
            std::printf("%-58s failed with %d\n", nome, result);
            return false;
        }
    }
    const double us = std::chrono::duration<double, std::micro>(Relogio::now() - inicio).count();
    std::printf("%-58s %8.2f us\n", nome, us / vezes);
    std::fflush(stdout);
    return true;
}

int Fases(const std::string& root) {
    constexpr int kVezes = 20000;
    constexpr char kEmpresa[] = "BENCHPHA";
    if (!journalwriter::DefineEspelho(root, 1) || journalwriter::PreparaJournal(root.c_str()) != ZV_OK)
        return 1;
    const ConfiguracaoLog* config = ObtemConfiguracaoLog();
    journalwriter::Registros registros;
    journalwriter::MontaRegistros(kEmpresa, {1, 0, 0}, &registros);
    // The first insert creates the file pair; every step below works on it.
    if (ZV_LogInsereCache(kEmpresa, nullptr, registros.principal, registros.complementar, nullptr,
                          0, 0) != ZV_OK)
        return 1;
    ContextoLog contexto{};
    std::snprintf(contexto.empresa, sizeof(contexto.empresa), "%s", kEmpresa);
    DefineDataContextoLog(&contexto, BK_Time64());
    DefinicaoArquivoLog definicao{};
    if (ObtemDefinicaoArquivo(&contexto, &definicao) != ZV_OK) return 1;

    std::printf("steps of one insert, mean of %d runs each (one thread, mirror on)\n\n", kVezes);
    bool ok = Cronometra("journal date of a context (DefineDataContextoLog)", kVezes, [&] {
        return DefineDataContextoLog(&contexto, BK_Time64());
    });
    ok = ok && Cronometra("file pair look-up (ObtemDefinicaoArquivo)", kVezes, [&] {
        return ObtemDefinicaoArquivo(&contexto, &definicao);
    });
    ok = ok && Cronometra("pool open and give-back of one file (ZV_FilePoolOpen/Close)", kVezes, [&] {
        ZV_POOLFILE* arquivo = nullptr;
        const int32_t result = ZV_FilePoolOpen(&arquivo, definicao.path_log,
                                               ZV_OPEN_READWRITE | ZV_OPEN_ALWAYS,
                                               ZV_FILE_HINT_RANDOM, 3600000);
        return result != ZV_OK ? result : ZV_FilePoolClose(&arquivo);
    });
    ZV_POOLFILE* aberto = nullptr;
    ok = ok && AbreTravaArquivo(&aberto, definicao.path_log, 0, 3600000) == ZV_OK &&
         DestravaByteZero(&aberto) == ZV_OK;
    ok = ok && Cronometra("byte-0 lock and unlock of one file", kVezes, [&] {
        const int32_t result = TravaByteZero(&aberto);
        return result != ZV_OK ? result : DestravaByteZero(&aberto);
    });
    int64_t tamanho = 0;
    ok = ok && Cronometra("file size of one file (ZV_FilePoolSize)", kVezes, [&] {
        return ZV_FilePoolSize(&aberto, &tamanho);
    });
    ZV_FilePoolClose(&aberto);
    ok = ok && Cronometra("open, lock, unlock, close both files (Abre/FechaArquivosLog)", kVezes, [&] {
        const int32_t result = AbreArquivosLog(&contexto, &definicao, 0);
        const int32_t fecha = FechaArquivosLog(&contexto);
        return result != ZV_OK ? result : fecha;
    });
    ok = ok && AbreArquivosLog(&contexto, &definicao, 0) == ZV_OK;
    ok = ok && Cronometra("write of both records, scrambled (GravaComRetentativa x2)", kVezes, [&] {
        journalwriter::Registros copia = registros;
        const int32_t result = GravaComRetentativa(
            &contexto.arquivo_ext, copia.complementar, TRN_TAM_COMPLEMENTAR,
            TRN_TAM_COMPLEMENTAR, config->embaralha_compl.offset, config->embaralha_compl.tamanho);
        return result != ZV_OK ? result
                               : GravaComRetentativa(&contexto.arquivo_log, copia.principal,
                                                     TRN_TAM_REGISTRO, TRN_TAM_REGISTRO,
                                                     config->embaralha.offset,
                                                     config->embaralha.tamanho);
    });
    FechaArquivosLog(&contexto);
    ok = ok && Cronometra("mirror record (GravaEspelhoTransacaoPartes)", kVezes, [&] {
        GravaEspelhoTransacaoPartes(0, 0, TRN_MODULO, contexto.data_texto, kEmpresa, "000001",
                                    registros.principal, TRN_TAM_REGISTRO,
                                    registros.complementar, config->exportacao_offset,
                                    config->exportacao_tamanho, config->pedacos_exportacao);
        return ZV_OK;
    });
    // The floor: the system calls an insert cannot do without (lock, size, write and unlock of
    // both files), on plain descriptors kept open.
    const int fds[2] = {open(definicao.path_log, O_RDWR | O_CLOEXEC),
                        open(definicao.path_ext, O_RDWR | O_CLOEXEC)};
    ok = ok && fds[0] >= 0 && fds[1] >= 0 &&
         Cronometra("floor: lock, fstat, pwrite, unlock of both files (raw calls)", kVezes, [&] {
             const uint8_t* dados[2] = {registros.principal, registros.complementar};
             const size_t tamanhos[2] = {TRN_TAM_REGISTRO, TRN_TAM_COMPLEMENTAR};
             for (int i = 0; i < 2; ++i) {
                 struct flock trava {};
                 trava.l_type = F_WRLCK;
                 trava.l_len = 1;
                 struct stat st {};
                 if (fcntl(fds[i], F_OFD_SETLK, &trava) != 0 || fstat(fds[i], &st) != 0 ||
                     pwrite(fds[i], dados[i], tamanhos[i], static_cast<off_t>(tamanhos[i])) !=
                         static_cast<ssize_t>(tamanhos[i])) {
                     return static_cast<int32_t>(ZV_EIO);
                 }
                 trava.l_type = F_UNLCK;
                 if (fcntl(fds[i], F_OFD_SETLK, &trava) != 0) return static_cast<int32_t>(ZV_EIO);
             }
             return static_cast<int32_t>(ZV_OK);
         });
    for (int fd : fds)
        if (fd >= 0) close(fd);
    ok = ok && Cronometra("whole insert (ZV_LogInsereCacheV)", kVezes, [&] {
        CampoLog campos[5] = {};
        for (int i = 0; i < 4; ++i)
            campos[i] = {journalwriter::kCodigosCampos[i],
                         registros.principal + journalwriter::kOffsetsCampos[i]};
        return ZV_LogInsereCacheV(kEmpresa, nullptr, registros.principal,
                                  registros.complementar, nullptr, 0, campos);
    });
    return ok ? 0 : 1;
}

void RemoveArvore(const std::string& path) {
    nftw(path.c_str(),
         [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0) return Filho(argv + 2);
    double segundos = 2;
    bool fases = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc &&
            (segundos = std::atof(argv[i + 1])) > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--phases") == 0) {
            fases = true;
        } else {
            std::fputs(kUso, stderr);
            return 2;
        }
    }
    char programa[4096];
    const ssize_t n = readlink("/proc/self/exe", programa, sizeof(programa) - 1);
    if (n <= 0) return 1;
    programa[n] = '\0';
    char modelo[] = "/tmp/korvo-bench-XXXXXX";
    if (mkdtemp(modelo) == nullptr) return 1;
    const std::string root = modelo;
    if (fases) {
        const int result = Fases(root);
        RemoveArvore(root);
        return result;
    }

    struct Configuracao {
        uint32_t processos;
        uint32_t threads;
    };
    const Configuracao configuracoes[] = {{1, 1}, {1, 4}, {2, 4}};
    std::printf("journal inserts per second: %d-byte main and %d-byte complementary records, "
                "one company's file pair per run,\nruns of %.1f s (or %llu inserts), no fsync; "
                "%ld cores online\n\n",
                TRN_TAM_REGISTRO, TRN_TAM_COMPLEMENTAR, segundos,
                static_cast<unsigned long long>(kMaximoPorArquivo), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-7s %-22s %10s %9s %12s\n", "mirror", "processes x threads", "inserts",
                "seconds", "inserts/s");
    bool ok = true;
    unsigned numero = 0;
    for (int espelho = 0; espelho <= 1; ++espelho) {
        if (!journalwriter::DefineEspelho(root, espelho)) {
            std::fprintf(stderr, "journal_bench: cannot write %s/config/korvo.ini\n", root.c_str());
            ok = false;
            break;
        }
        for (const auto& c : configuracoes) {
            char empresa[16];
            std::snprintf(empresa, sizeof(empresa), "BENCH%03u", ++numero % 1000);
            const Medida m = Executa(programa, root, empresa, c.processos, c.threads,
                                     static_cast<int64_t>(segundos * 1000));
            char rotulo[32];
            std::snprintf(rotulo, sizeof(rotulo), "%u x %u", c.processos, c.threads);
            std::string nota = m.por_processo.empty() ? "" : "   (" + m.por_processo + ")";
            if (!m.ok) nota += "  FAILED";
            std::printf("%-7s %-22s %10llu %9.2f %12.0f%s\n", espelho ? "on" : "off", rotulo,
                        static_cast<unsigned long long>(m.inseridos), m.segundos,
                        m.segundos > 0 ? m.inseridos / m.segundos : 0.0, nota.c_str());
            std::fflush(stdout);
            ok = ok && m.ok;
        }
    }
    RemoveArvore(root);
    return ok ? 0 : 1;
}
