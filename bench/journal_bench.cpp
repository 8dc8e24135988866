// Journal insert benchmark: transaction records (565-byte main and 41-byte complementary
// records) inserted into one company's file pair by one thread, by 4 threads of one process and
// by 2 processes of 4 threads each, and by 1, 4 and 8 threads that each insert into their own
// company's pair, with the mirror log off and on. Prints inserts per second; asserts nothing.
//
// Right before each run it measures the ceiling of that run: the system calls an insert cannot
// do without (the main file's lock as the journal takes it: the byte of its inode in the
// folder's lock file, kept open; the main file's size, which tells the next slot
// of a file other processes write too, the two positioned writes at that slot, the unlock, then the flush of the complementary and of the main file that an insert waits for
// before it returns) on plain descriptors kept open, by as many threads as the run has file
// pairs, each on a pair of its own (one pair: one thread). --no-flush leaves the disk out of
// both: the ceiling makes no flush, and the journal's fdatasync calls, swapped in the
// system-call table of the writer processes, return at once without flushing, so the journal
// still does all its own work for its flushes (turns, entries, waits) and the ratio shows what
// that work and the rest of an insert cost beyond the lock and the writes. Every
// run is printed beside its ceiling with the ratio, so the figures say how far there is to go
// on the machine as loaded at that moment, with the CPU time an insert took, of the writer
// processes and of the ceiling, which the load moves less, and with the flushes an insert of
// the journal made (counted through the system-call table), so a row whose journal and ceiling
// differ in their flushes shows it. The table runs --rounds times (default 5), each run right
// after its ceiling, and ends with the median ratio of each run over the rounds, with its
// range; --one-writer runs only one thread on one company with the mirror off.
//
// Every run happens in child processes (this program started again with --child) inside a
// temporary product root, so each run starts from a fresh process with its own journal set-up
// and mirror setting; the parent starts the clock when every child has set up its journal and
// stops it when the last one has finished.
//
// With --phases it times, in this process and on one thread, the steps one insert is made of
// (with the mirror on), to show where the time of an insert goes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <thread>
#include <vector>

#include "mediana.h"
#include "framework/file_pool.h"
#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "stores/journal_config.h"
#include "stores/journal_files.h"
#include "stores/journal_io.h"
#include "stores/journal_record.h"
#include "stores/mirror_log.h"
#include "support/journalwriter/journalwriter.h"

namespace {

using Relogio = std::chrono::steady_clock;

// CPU time (user and system) this process has used so far, in microseconds.
double CpuDoProcesso() {
    struct rusage uso {};
    getrusage(RUSAGE_SELF, &uso);
    return (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e6 + uso.ru_utime.tv_usec +
           uso.ru_stime.tv_usec;
}

// A normal-mode file holds 89 999 records a day; every run stays below that in its own file.
constexpr uint64_t kMaximoPorArquivo = 85000;

const char kUso[] =
    "usage: journal_bench [--seconds S] [--rounds R] [--one-writer] [--no-flush] [--phases]\n"
    "  --seconds S   length of each run (default 2; a run also ends at 85000 inserts)\n"
    "  --rounds R    times the whole table is run (default 5)\n"
    "  --one-writer  only one thread on one company, mirror off\n"
    "  --no-flush    no flush reaches the disk: the ceiling makes none, the journal's return\n"
    "                at once (its own work for them stays)\n"
    "  --phases      time the steps of one insert instead (one thread, mirror on)\n";

// ---- child: one writer process of a run -------------------------------------------------------

// The company of thread t of a many-companies run whose companies start with prefixo.
std::string EmpresaDaThread(const std::string& prefixo, uint32_t t) {
    char empresa[16];
    std::snprintf(empresa, sizeof(empresa), "%.4sT%03u", prefixo.c_str(), t % 1000);
    return empresa;
}

// The flushes (fdatasync) this process made through the system-call table.
std::atomic<uint64_t> g_descargas{0};

int ContaDescarga(int fd) {
    g_descargas.fetch_add(1, std::memory_order_relaxed);
    return ZV_FileSyscallsDefault()->fdatasync(fd);
}

// --no-flush: a flush that leaves the disk alone.
int ContaSemDescarregar(int) {
    g_descargas.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// --child ROOT COMPANY THREADS PER_THREAD MILLISECONDS SPREAD FLUSH: sets up the journal, says
// "ready", waits for a byte on standard input, inserts until the time or the count is reached
// and says "done <inserts> <result> <CPU microseconds of the inserting> <flushes>". SPREAD 1:
// each thread inserts into a company of its own. FLUSH 0: the flushes return without flushing.
int Filho(char** argv) {
    journalwriter::Carga carga;
    carga.empresa = argv[1];
    carga.threads = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    carga.por_thread = std::strtoull(argv[3], nullptr, 10);
    const auto duracao = std::chrono::milliseconds(std::strtol(argv[4], nullptr, 10));
    const bool espalha = std::strcmp(argv[5], "1") == 0;
    const bool descarrega = std::strcmp(argv[6], "0") != 0;
    // The ceiling writes records made once, and so does each writer here.
    carga.registros_feitos_uma_vez = true;
    std::atomic<bool> parar{false};
    carga.parar = &parar;

    const int32_t preparo = journalwriter::PreparaJournal(argv[0]);
    std::printf("ready %d\n", preparo);
    std::fflush(stdout);
    char sinal = 0;
    if (preparo != ZV_OK || read(STDIN_FILENO, &sinal, 1) != 1) return 1;

    ZV_FileSyscalls()->fdatasync = descarrega ? ContaDescarga : ContaSemDescarregar;
    const double cpu_inicio = CpuDoProcesso();
    std::atomic<bool> terminou{false};
    std::thread relogio([&] {
        const auto fim = Relogio::now() + duracao;
        while (!terminou.load() && Relogio::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        parar.store(true);
    });
    uint64_t inseridos = 0;
    int32_t result = ZV_OK;
    if (!espalha) {
        result = journalwriter::ExecutaCarga(carga, {}, &inseridos);
    } else {
        // One writer thread for each company, started together.
        std::vector<std::thread> escritores;
        std::vector<uint64_t> feitos(carga.threads, 0);
        std::vector<int32_t> results(carga.threads, ZV_OK);
        for (uint32_t t = 0; t < carga.threads; ++t) {
            escritores.emplace_back([&, t] {
                journalwriter::Carga propria = carga;
                propria.empresa = EmpresaDaThread(carga.empresa, t);
                propria.threads = 1;
                propria.semente = t + 1;
                results[t] = journalwriter::ExecutaCarga(propria, {}, &feitos[t]);
            });
        }
        for (uint32_t t = 0; t < carga.threads; ++t) {
            escritores[t].join();
            inseridos += feitos[t];
            if (result == ZV_OK) result = results[t];
        }
    }
    terminou.store(true);
    relogio.join();
    const double cpu = CpuDoProcesso() - cpu_inicio;
    std::printf("done %llu %d %.0f %llu\n", static_cast<unsigned long long>(inseridos), result,
                cpu, static_cast<unsigned long long>(g_descargas.load()));
    std::fflush(stdout);
    return result == ZV_OK ? 0 : 1;
}

// ---- parent -----------------------------------------------------------------------------------

struct Medida {
    uint64_t inseridos = 0;
    std::string por_processo;  // the inserts of each process, "a + b", when there are several
    double segundos = 0;
    double cpu_us = 0;         // CPU time of the writer processes while they inserted
    uint64_t descargas = 0;    // flushes the writer processes made while they inserted
    bool ok = false;
};

// One run: processos children of threads threads each, on the file pair of empresa, or (espalha)
// each thread on the pair of a company of its own.
Medida Executa(const std::string& programa, const std::string& root, const std::string& empresa,
               uint32_t processos, uint32_t threads, bool espalha, int64_t milissegundos,
               bool descarrega) {
    Medida medida;
    const uint64_t por_thread =
        espalha ? kMaximoPorArquivo : kMaximoPorArquivo / (processos * threads);
    std::vector<journalwriter::Processo> filhos(processos);
    bool ok = true;
    for (auto& filho : filhos) {
        ok = filho.Inicia(programa, {"--child", root, empresa, std::to_string(threads),
                                     std::to_string(por_thread), std::to_string(milissegundos),
                                     espalha ? "1" : "0", descarrega ? "1" : "0"}) &&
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
        double cpu = 0;
        unsigned long long descargas = 0;
        const std::string linha = filho.LeLinha();
        if (std::sscanf(linha.c_str(), "done %llu %d %lf %llu", &n, &result, &cpu,
                        &descargas) != 4 ||
            result != ZV_OK) {
            std::fprintf(stderr, "journal_bench: a child failed (%s)\n", linha.c_str());
            ok = false;
        }
        medida.inseridos += n;
        medida.cpu_us += cpu;
        medida.descargas += descargas;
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

// ---- the ceiling --------------------------------------------------------------------------------

struct MedidaTeto {
    double por_segundo = 0;  // 0 on failure
    double cpu_us = 0;       // CPU time an insert
};

// threads threads, each on a file pair of its own under pasta, do only the system calls of one
// insert: lock the main file as the journal does (an open-file-description lock on the byte of
// the main file's inode in the folder's lock file, a descriptor of its own kept open),
// ask the main file its size for the next slot (the file is shared with other processes),
// write the complementary and the main record at that slot, unlock and, with descarrega,
// flush the complementary file, then the main file (fdatasync, as the journal's one writer of
// a pair does before its insert returns). Each stops at the time or after kMaximoPorArquivo
// records, as the journal runs do. Inserts per second and the CPU time of one.
MedidaTeto Teto(const std::string& pasta, uint32_t threads, int64_t milissegundos,
                bool descarrega) {
    std::vector<std::thread> escritores;
    std::vector<uint64_t> feitos(threads, 0);
    std::atomic<bool> falhou{false};
    std::atomic<uint32_t> prontos{0};
    std::atomic<bool> partida{false};
    Relogio::time_point inicio{};
    for (uint32_t t = 0; t < threads; ++t) {
        escritores.emplace_back([&, t] {
            const std::string base = pasta + "/teto" + std::to_string(t);
            const int log = open((base + ".log").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int ext = open((base + ".ext").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int trava_fd =
                open((pasta + "/.trava").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            struct stat identidade {};
            const bool identificado = log >= 0 && fstat(log, &identidade) == 0;
            uint8_t principal[TRN_TAM_REGISTRO];
            uint8_t complementar[TRN_TAM_COMPLEMENTAR];
            std::memset(principal, 'p', sizeof(principal));
            std::memset(complementar, 'c', sizeof(complementar));
            prontos.fetch_add(1);
            while (!partida.load()) std::this_thread::yield();
            const auto fim = inicio + std::chrono::milliseconds(milissegundos);
            uint64_t n = 0;
            bool ok = log >= 0 && ext >= 0 && trava_fd >= 0 && identificado;
            while (ok && n < kMaximoPorArquivo && Relogio::now() < fim) {
                struct flock trava {};
                trava.l_type = F_WRLCK;
                trava.l_start = static_cast<off_t>(identidade.st_ino & INT64_MAX);
                trava.l_len = 1;
                // Under the lock the main file's size gives the next slot: another process
                // may have inserted since this one's last insert.
                struct stat tamanho {};
                ok = fcntl(trava_fd, F_OFD_SETLK, &trava) == 0 && fstat(log, &tamanho) == 0;
                const uint64_t slot =
                    std::max<uint64_t>(1, static_cast<uint64_t>(tamanho.st_size) / sizeof(principal));
                ok = ok &&
                     pwrite(ext, complementar, sizeof(complementar),
                            static_cast<off_t>(slot * sizeof(complementar))) ==
                         static_cast<ssize_t>(sizeof(complementar)) &&
                     pwrite(log, principal, sizeof(principal),
                            static_cast<off_t>(slot * sizeof(principal))) ==
                         static_cast<ssize_t>(sizeof(principal));
                trava.l_type = F_UNLCK;
                ok = fcntl(trava_fd, F_OFD_SETLK, &trava) == 0 && ok;
                if (descarrega) ok = ok && fdatasync(ext) == 0 && fdatasync(log) == 0;
                if (ok) ++n;
            }
            if (!ok) falhou.store(true);
            feitos[t] = n;
            if (log >= 0) close(log);
            if (ext >= 0) close(ext);
            if (trava_fd >= 0) close(trava_fd);
            std::remove((base + ".log").c_str());
            std::remove((base + ".ext").c_str());
        });
    }
    while (prontos.load() < threads) std::this_thread::yield();
    const double cpu_inicio = CpuDoProcesso();
    inicio = Relogio::now();
    partida.store(true);
    uint64_t total = 0;
    for (uint32_t t = 0; t < threads; ++t) {
        escritores[t].join();
        total += feitos[t];
    }
    const double segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
    MedidaTeto medida;
    if (falhou.load() || segundos <= 0 || total == 0) return medida;
    medida.por_segundo = total / segundos;
    medida.cpu_us = (CpuDoProcesso() - cpu_inicio) / total;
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
    if (argc == 9 && std::strcmp(argv[1], "--child") == 0) return Filho(argv + 2);
    double segundos = 2;
    int rodadas = 5;
    bool fases = false;
    bool um_escritor = false;
    bool descarrega = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc &&
            (segundos = std::atof(argv[i + 1])) > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
                   (rodadas = std::atoi(argv[i + 1])) > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--phases") == 0) {
            fases = true;
        } else if (std::strcmp(argv[i], "--one-writer") == 0) {
            um_escritor = true;
        } else if (std::strcmp(argv[i], "--no-flush") == 0) {
            descarrega = false;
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
        bool espalha;  // each thread on a company of its own
    };
    const Configuracao configuracoes[] = {{1, 1, false}, {1, 4, false}, {2, 4, false},
                                          {1, 1, true},  {1, 4, true},  {1, 8, true}};
    const int64_t milissegundos = static_cast<int64_t>(segundos * 1000);
    std::printf("journal inserts per second: %d-byte main and %d-byte complementary records, "
                "runs of %.1f s (or %llu inserts a file pair), %d rounds; %ld cores online\n\n",
                TRN_TAM_REGISTRO, TRN_TAM_COMPLEMENTAR, segundos,
                static_cast<unsigned long long>(kMaximoPorArquivo), rodadas,
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("ceiling: lock the main file (its byte in the folder's lock file), fstat of the main file, pwrite both records, unlock%s, on open descriptors; one "
                "file pair a thread, measured right before each run; both write records made once\n",
                descarrega ? ", fdatasync of both files" : " (--no-flush: no flush)");
    std::printf("CPU: microseconds of CPU time (user and system) an insert, of the writer "
                "processes and of the ceiling; flushes: fdatasync calls of the journal an insert "
                "(the ceiling's: %d)%s\n", descarrega ? 2 : 0,
                descarrega ? "" : ", each returning at once without flushing (--no-flush)");
    std::printf("\n%-7s %-30s %10s %9s %12s %12s %8s %8s %8s %8s\n", "mirror", "run", "inserts",
                "seconds", "inserts/s", "ceiling/s", "ratio", "CPU us", "ceil. us", "flushes");
    bool ok = true;
    unsigned numero = 0;
    // By mirror and run: the ratio of each round, the CPU an insert of the journal and of the
    // ceiling.
    struct Rodadas {
        std::string chave;
        std::vector<double> razao, cpu, cpu_teto;
    };
    std::vector<Rodadas> razoes;
    for (int rodada = 0; rodada < rodadas * 2; ++rodada) {
        const int espelho = rodada % 2;
        if (um_escritor && espelho) continue;
        if (!journalwriter::DefineEspelho(root, espelho)) {
            std::fprintf(stderr, "journal_bench: cannot write %s/config/korvo.ini\n", root.c_str());
            ok = false;
            break;
        }
        for (const auto& c : configuracoes) {
            if (um_escritor && (c.threads != 1 || c.espalha)) continue;
            // A company (or, spread, a prefix of companies) of its own for every run.
            char empresa[16];
            std::snprintf(empresa, sizeof(empresa), c.espalha ? "M%03u" : "BENCH%03u",
                          ++numero % 1000);
            // The ceiling of as many file pairs as the run writes (one pair: one thread).
            const uint32_t pares = c.espalha ? c.threads : 1;
            const MedidaTeto teto = Teto(root, pares, milissegundos, descarrega);
            const double referencia = teto.por_segundo;
            const Medida m =
                Executa(programa, root, empresa, c.processos, c.threads, c.espalha, milissegundos,
                        descarrega);
            char rotulo[48];
            if (c.espalha)
                std::snprintf(rotulo, sizeof(rotulo), "%u threads, %u companies", c.threads,
                              c.threads);
            else
                std::snprintf(rotulo, sizeof(rotulo), "%u x %u, one company", c.processos,
                              c.threads);
            std::string nota = m.por_processo.empty() ? "" : "   (" + m.por_processo + ")";
            if (!m.ok) nota += "  FAILED";
            // A journal built without its flushes (KORVO_BENCH_JOURNAL_NO_SYNC) makes none: its
            // ratio to a flushing ceiling compares unlike work.
            if (descarrega && m.inseridos > 0 && m.descargas == 0)
                nota += "  (the journal did not flush)";
            const double por_segundo = m.segundos > 0 ? m.inseridos / m.segundos : 0.0;
            std::printf("%-7s %-30s %10llu %9.2f %12.0f %12.0f %8.2f %8.2f %8.2f %8.2f%s\n",
                        espelho ? "on" : "off", rotulo,
                        static_cast<unsigned long long>(m.inseridos), m.segundos, por_segundo,
                        referencia, referencia > 0 ? por_segundo / referencia : 0.0,
                        m.inseridos > 0 ? m.cpu_us / m.inseridos : 0.0, teto.cpu_us,
                        m.inseridos > 0 ? static_cast<double>(m.descargas) / m.inseridos : 0.0,
                        nota.c_str());
            std::fflush(stdout);
            ok = ok && m.ok;
            const std::string chave = std::string(espelho ? "on " : "off") + "     " + rotulo;
            auto it = std::find_if(razoes.begin(), razoes.end(),
                                   [&](const auto& r) { return r.chave == chave; });
            if (it == razoes.end()) it = razoes.insert(razoes.end(), {chave, {}, {}, {}});
            if (m.ok && referencia > 0 && m.inseridos > 0) {
                it->razao.push_back(por_segundo / referencia);
                it->cpu.push_back(m.cpu_us / m.inseridos);
                it->cpu_teto.push_back(teto.cpu_us);
            }
        }
    }
    if (rodadas > 1) {
        std::printf("\nmedians of the %d rounds: ratio to the ceiling (lowest-highest), CPU us "
                    "an insert of the journal and of the ceiling\n", rodadas);
        for (auto& r : razoes) {
            if (r.razao.empty()) continue;
            const double razao = mediana(r.razao);
            std::printf("%-38s %8.2f (%.2f-%.2f) %8.2f %8.2f\n", r.chave.c_str(), razao,
                        r.razao.front(), r.razao.back(), mediana(r.cpu), mediana(r.cpu_teto));
        }
    }
    RemoveArvore(root);
    return ok ? 0 : 1;
}
