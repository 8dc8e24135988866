// Start-up pass benchmark: the journal scan korvessa runs at start (today and the two days
// before, every record of every company handed to a callback, newest first) over one company's
// day of 1 000, 10 000 and 89 999 records (a normal-mode file's daily cap). The callback settles
// nothing, so the time is the scan's own. Prints the pass's time and its time a record, beside two
// ceilings measured in the same round on the same files: both files opened once, then from the
// newest record the main file's byte-0 lock taken, the main and the complementary record read,
// the lock given back, either for each record (the journal's locking rule for a reader) or for
// each lot of 32 records, as the pass itself reads a scan's records (so that the pass compares
// with the essential work of what it does). Asserts nothing.
//
// The day is filled once for each size (the journal's flushes swapped out of the system-call
// table while it fills, since the pass reads what the page cache holds either way); the scan and
// its ceiling then take turns for --rounds rounds (default 5), which gives the median of each
// and the median and range of their per-round ratio. Everything happens in a temporary product
// root under /tmp, removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mediana.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "stores/journal_search.h"
#include "stores/trn_record.h"
#include "support/journalwriter/journalwriter.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr const char kEmpresa[] = "EMP00001";
// The records a scan reads under one hold of the byte-0 lock (stores/src/journal_search.cpp).
constexpr uint64_t kLoteVarredura = 32;

uint64_t g_vistos = 0;

int32_t conta(void*, void*, const char*) {
    ++g_vistos;
    return 0;
}

int descarga_nenhuma(int) { return 0; }

// Seconds of the start-up pass (three days: today and the two before); *vistos its records.
double passagem(uint64_t* vistos) {
    g_vistos = 0;
    const auto inicio = Relogio::now();
    ZV_LogVarreTudo(2, conta, nullptr, nullptr, 0);
    *vistos = g_vistos;
    return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

// Seconds of a ceiling over the day's files (see the file comment), the byte-0 lock taken once
// for each lot of por_trava records; *vistos its records.
double teto(const fs::path& log, const fs::path& ext, uint64_t por_trava, uint64_t* vistos) {
    const auto inicio = Relogio::now();
    const int principal = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    const int complementar = open(ext.c_str(), O_RDONLY | O_CLOEXEC);
    *vistos = 0;
    if (principal >= 0 && complementar >= 0) {
        struct stat st {};
        fstat(principal, &st);
        uint64_t slot = static_cast<uint64_t>(st.st_size) / TRN_TAM_REGISTRO;
        uint8_t registro[TRN_TAM_REGISTRO];
        uint8_t compl_[TRN_TAM_COMPLEMENTAR];
        while (slot > 1) {
            struct flock trava {};
            trava.l_type = F_RDLCK;
            trava.l_len = 1;
            while (fcntl(principal, F_OFD_SETLKW, &trava) != 0 && errno == EINTR) {
            }
            for (uint64_t n = 0; n < por_trava && slot-- > 1; ++n) {
                const bool lido =
                    pread(principal, registro, sizeof registro,
                          static_cast<off_t>(slot * TRN_TAM_REGISTRO)) == TRN_TAM_REGISTRO &&
                    pread(complementar, compl_, sizeof compl_,
                          static_cast<off_t>(slot * TRN_TAM_COMPLEMENTAR)) >= 0;
                *vistos += lido;
            }
            trava.l_type = F_UNLCK;
            fcntl(principal, F_OFD_SETLK, &trava);
        }
    }
    if (principal >= 0) close(principal);
    if (complementar >= 0) close(complementar);
    return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

// The day's file of the root whose name starts with prefixo ("LOG_" or "EXT_").
fs::path arquivo_do_dia(const fs::path& raiz, const char* prefixo) {
    for (const auto& e : fs::recursive_directory_iterator(raiz / "log"))
        if (e.path().filename().string().rfind(prefixo, 0) == 0) return e.path();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    int rodadas = 5;
    std::vector<uint64_t> tamanhos{1000, 10000, 89999};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc &&
            (rodadas = std::atoi(argv[i + 1])) > 0) {
            ++i;
        } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            tamanhos = {std::strtoull(argv[++i], nullptr, 10)};
        } else {
            std::fputs("usage: startup_bench [--rounds R] [--records N]\n", stderr);
            return 2;
        }
    }
    std::printf("start-up pass (3 days, one company) beside its ceilings (files opened once, "
                "byte-0 lock per record / per lot of %llu records), %d rounds taking turns\n",
                static_cast<unsigned long long>(kLoteVarredura), rodadas);
    std::printf("%8s %10s %8s | %10s %8s %20s | %10s %8s %20s\n", "records", "pass ms",
                "us/rec", "ceil1 ms", "us/rec", "pass / ceil1", "ceil32 ms", "us/rec",
                "pass / ceil32");
    int falhas = 0;
    for (const uint64_t quantos : tamanhos) {
        char modelo[] = "/tmp/korvo-startup-XXXXXX";
        if (mkdtemp(modelo) == nullptr) return 1;
        const fs::path raiz = modelo;
        fs::create_directories(raiz / "config");
        std::FILE* cnf = std::fopen((raiz / "config" / (std::string(kEmpresa) + ".cnf")).c_str(), "w");
        if (cnf != nullptr) std::fclose(cnf);
        if (journalwriter::PreparaJournal(raiz.c_str()) != ZV_OK) return 1;

        ZV_FileSyscalls()->fdatasync = descarga_nenhuma;
        journalwriter::Carga carga;
        carga.empresa = kEmpresa;
        carga.por_thread = quantos;
        carga.registros_feitos_uma_vez = true;
        uint64_t inseridos = 0;
        const int32_t enche = journalwriter::ExecutaCarga(carga, {}, &inseridos);
        ZV_FileSyscalls()->fdatasync = ZV_FileSyscallsDefault()->fdatasync;
        if (enche != ZV_OK || inseridos != quantos) {
            std::printf("%8llu the day could not be filled (%d, %llu records)\n",
                        static_cast<unsigned long long>(quantos), enche,
                        static_cast<unsigned long long>(inseridos));
            ++falhas;
            continue;
        }
        const fs::path log = arquivo_do_dia(raiz, "LOG_");
        const fs::path ext = arquivo_do_dia(raiz, "EXT_");

        std::vector<double> passagens, tetos, tetos_lote, razoes, razoes_lote;
        bool conferido = true;
        for (int r = 0; r < rodadas; ++r) {
            uint64_t vistos_passagem = 0, vistos_teto = 0, vistos_lote = 0;
            double p = 0, t = 0, l = 0;
            // The order turns each round: no side always runs on another's warm cache.
            switch (r % 3) {
                case 0:
                    p = passagem(&vistos_passagem);
                    t = teto(log, ext, 1, &vistos_teto);
                    l = teto(log, ext, kLoteVarredura, &vistos_lote);
                    break;
                case 1:
                    t = teto(log, ext, 1, &vistos_teto);
                    l = teto(log, ext, kLoteVarredura, &vistos_lote);
                    p = passagem(&vistos_passagem);
                    break;
                default:
                    l = teto(log, ext, kLoteVarredura, &vistos_lote);
                    p = passagem(&vistos_passagem);
                    t = teto(log, ext, 1, &vistos_teto);
                    break;
            }
            conferido = conferido && vistos_passagem == quantos && vistos_teto == quantos &&
                        vistos_lote == quantos;
            passagens.push_back(p);
            tetos.push_back(t);
            tetos_lote.push_back(l);
            razoes.push_back(p / t);
            razoes_lote.push_back(p / l);
        }
        const double p = mediana(passagens);
        const double t = mediana(tetos);
        const double l = mediana(tetos_lote);
        const double razao = mediana(razoes);
        const double razao_lote = mediana(razoes_lote);
        const double q = static_cast<double>(quantos);
        std::printf("%8llu %10.1f %8.2f | %10.1f %8.2f %8.2f [%.2f-%.2f] | %10.1f %8.2f "
                    "%8.2f [%.2f-%.2f]%s\n",
                    static_cast<unsigned long long>(quantos), p * 1e3, p * 1e6 / q, t * 1e3,
                    t * 1e6 / q, razao, razoes.front(), razoes.back(), l * 1e3, l * 1e6 / q,
                    razao_lote, razoes_lote.front(), razoes_lote.back(),
                    conferido ? "" : "  (a side did not see every record)");
        std::fflush(stdout);
        std::error_code ec;
        fs::current_path("/tmp", ec);
        fs::remove_all(raiz, ec);
    }
    return falhas == 0 ? 0 : 1;
}
