// Listing benchmark: a full journal day (the header and 89 999 records, the most a file of the
// normal numbering holds) listed by the real main window of relkorvo on Qt's offscreen platform.
// Measures from the list button's click (kind 1, no filter, no classification) to the filled
// grid (90 001 rows with the two title rows) with the totals panel painted, and prints the peak
// memory of the process and what the listing adds to the resident memory per record. Asserts
// nothing.
//
// Ceiling: the essential work of the same listing, measured in the same run: the day's file
// mapped and each record decoded, tested for the report kind and added to the totals by the
// report rules, with no window and no grid. Each run prints its CPU time beside it.
//
// The day is a realistic mix: credit and debit purchases over a few networks, about one credit
// purchase in six and one debit purchase in fifty paid in 2 to 12 instalments, declined and
// pending ones, cheque consultations, and 1 % cancellations of purchases made shortly before.
// The records' times run from 00:00:00 to 23:59:59 in order.
//
//   listagem_bench [--records N] [--runs N] [--write FILE]
//
// --write FILE only writes the day's journal file to FILE.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "registro_builder.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/listagem.h"
#include "relkorvo/tf_relat.h"
#include "report/decodificacao.h"
#include "report/filtros.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "relkorvo_qt/janela_relat.h"
#include "ui/perfil.h"

namespace {

using Cronometro = std::chrono::steady_clock;

constexpr int kRegistrosDia = 89999;
const char kUso[] = "usage: listagem_bench [--records N] [--runs N] [--write FILE]\n";

// Answers every box with OK and records nothing.
class DialogosMudos : public Dialogs {
  public:
    int caixas = 0;
    using Dialogs::Mensagem;
    uint32_t Mensagem(const std::string&, const std::string& texto, IconeDialogo, uint32_t,
                      uint32_t) override {
        ++caixas;
        std::fprintf(stderr, "box: %s\n", texto.c_str());
        return BOTAO_OK;
    }
    bool EscolheArquivo(const std::string&, const std::string&, const std::string&, bool,
                        std::string*) override {
        return false;
    }
    bool EscolheArquivos(const std::string&, const std::string&, const std::string&,
                         std::vector<std::string>*) override {
        return false;
    }
    bool EscolhePasta(const std::string&, const std::string&, std::string*) override {
        return false;
    }
    void Bipe() override {}
};

// The switch NSU of record index i of day dia in the normal numbering.
std::string NsuNormal(int i, int dia) {
    const int bloco = i / 10000;
    const int prefixo = bloco <= 2 ? dia + 31 * bloco : bloco + 91;
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02d%04d", prefixo, i % 10000);
    return texto;
}

// An instalment count as a purchase record holds it: "02" to "12", fewer instalments more often.
std::string Parcelas(std::mt19937& gerador) {
    static constexpr int kContagens[] = {2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 6, 8, 10, 10, 12};
    char texto[4];
    std::snprintf(texto, sizeof texto, "%02d", kContagens[gerador() % std::size(kContagens)]);
    return texto;
}

// The journal file of a day: the header and the records.
std::string GeraDia(int quantidade, int dia) {
    static constexpr uint8_t kRedes[] = {7, 7, 7, 10, 23, 1, 3, 4};
    std::mt19937 gerador(20261212);
    reporttest::RegistroBuilder cabecalho;
    cabecalho.Texto(0, "12/12/26").Texto(9, "020");
    std::string bytes = cabecalho.Texto();
    bytes.reserve(TAM_REGISTRO_LOG * static_cast<size_t>(quantidade + 1));
    std::vector<int> compras;  // host NSUs of the approved purchases so far
    for (int i = 1; i <= quantidade; ++i) {
        char texto[32];
        reporttest::RegistroBuilder r;
        std::snprintf(texto, sizeof texto, "%08d", 1 + i % 12);
        r.Empresa(texto);
        std::snprintf(texto, sizeof texto, "PDV%04d", i % 250);
        r.Terminal(texto);
        r.NsuKorvo(NsuNormal(i, dia));
        const int nsu_host = 1000000 + i;
        r.Texto(REG_NSU_HOST, std::to_string(nsu_host));
        // In 64 bits: i * 86399 passes the range of int past 24 855 records.
        const auto segundos = static_cast<int>(int64_t{i} * 86399 / quantidade);
        std::snprintf(texto, sizeof texto, "%02d%02d%02d", segundos / 3600, segundos / 60 % 60,
                      segundos % 60);
        r.Hora(texto);
        r.Texto(REG_CODIGO_PROCESSAMENTO, "003000").Texto(REG_MODO_ENTRADA, "051");
        std::snprintf(texto, sizeof texto, "%013u", 100 + static_cast<unsigned>(gerador() % 900000));
        r.Valor(texto);
        r.Rede(kRedes[gerador() % std::size(kRedes)]);
        std::snprintf(texto, sizeof texto, "5%015u", static_cast<unsigned>(gerador() % 1000000000));
        r.Cartao(texto);
        r.Estado(4).Resposta("00");

        const unsigned sorte = gerador() % 1000;
        if (sorte < 10 && !compras.empty()) {
            // A cancellation of one of the last purchases.
            const size_t recuo = 1 + gerador() % std::min<size_t>(compras.size(), 200);
            r.Transacao(54).Texto(REG_DOCUMENTO_CANCELADO,
                                  std::to_string(compras[compras.size() - recuo]));
        } else if (sorte < 40) {
            r.Transacao(0x30).Resposta("51");  // declined
        } else if (sorte < 60) {
            r.Transacao(0x30).Estado(2);  // pending
        } else if (sorte < 80) {
            r.Transacao(112).Texto(REG_CODIGO_PROCESSAMENTO, "000000");  // cheque consultation
        } else if (sorte < 350) {
            r.Transacao(0x20).Texto(REG_CODIGO_PROCESSAMENTO, "002000");  // debit
            if (gerador() % 50 == 0) r.Texto(REG_PARCELAS, Parcelas(gerador));
            compras.push_back(nsu_host);
        } else {
            r.Transacao(0x30);  // credit
            if (gerador() % 6 == 0) r.Texto(REG_PARCELAS, Parcelas(gerador));
            compras.push_back(nsu_host);
        }
        bytes += r.Texto();
    }
    return bytes;
}

bool Grava(const std::string& caminho, const std::string& bytes) {
    std::ofstream saida(caminho, std::ios::binary);
    saida << bytes;
    return static_cast<bool>(saida);
}

long PicoMemoriaKb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

// CPU time of the process (user and system, ms) and its minor page faults so far.
struct Consumo {
    double cpu_ms = 0;
    long faltas = 0;
};

Consumo ConsumoAtual() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return {ms(uso.ru_utime) + ms(uso.ru_stime), uso.ru_minflt};
}

// Resident memory of the process now, in bytes.
long MemoriaResidente() {
    long paginas_total = 0;
    long paginas_residentes = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &paginas_total, &paginas_residentes) != 2) paginas_residentes = 0;
    std::fclose(statm);
    return paginas_residentes * sysconf(_SC_PAGESIZE);
}

// The ceiling: the journal file mapped, every record decoded, tested for report kind 1 without
// filters and added to the totals by the report rules. Returns its CPU time in ms (-1 when the
// file cannot be mapped) and the number of records selected.
double Teto(const std::string& caminho, int& selecionados) {
    const int fd = open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(TAM_REGISTRO_LOG)) {
        close(fd);
        return -1;
    }
    const auto tamanho = static_cast<size_t>(info.st_size);
    void* mapa = mmap(nullptr, tamanho, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapa == MAP_FAILED) return -1;
    const auto* bytes = static_cast<const uint8_t*>(mapa);

    const int32_t tipo_antes = TipoRelatorio();
    const FiltrosListagem filtros_antes = Filtros();
    TipoRelatorio() = REL_TODAS;
    Filtros() = FiltrosListagem{};
    ZeraTotais();
    selecionados = 0;
    const Consumo antes = ConsumoAtual();
    EstadoRelatorio& estado = Relatorio();
    for (size_t p = TAM_REGISTRO_LOG; p + TAM_REGISTRO_LOG <= tamanho; p += TAM_REGISTRO_LOG) {
        std::memcpy(estado.registro.data(), bytes + p, TAM_REGISTRO_LOG);
        DecodificaRegistroLog(estado);
        if (!RegistroSelecionado()) continue;
        ++selecionados;
        AcumulaTotais();
    }
    const double cpu = ConsumoAtual().cpu_ms - antes.cpu_ms;
    munmap(mapa, tamanho);
    TipoRelatorio() = tipo_antes;
    Filtros() = filtros_antes;
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    int registros = kRegistrosDia;
    int rodadas = 3;
    std::string so_grava;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            registros = std::atoi(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            rodadas = std::atoi(argv[++i]);
        } else if (arg == "--write" && i + 1 < argc) {
            so_grava = argv[++i];
        } else {
            std::fputs(kUso, stderr);
            return 2;
        }
    }
    if (registros < 1 || registros > kRegistrosDia || rodadas < 1) {
        std::fputs(kUso, stderr);
        return 2;
    }

    const std::time_t agora = std::time(nullptr);
    std::tm hoje{};
    localtime_r(&agora, &hoje);
    if (!so_grava.empty()) return Grava(so_grava, GeraDia(registros, hoje.tm_mday)) ? 0 : 1;

    // A product root of its own under /tmp, the program's working directory its bin/.
    char modelo[] = "/tmp/listagem-bench-XXXXXX";
    if (mkdtemp(modelo) == nullptr) return 1;
    const std::filesystem::path pasta(modelo);
    const std::filesystem::path raiz = pasta / "X";
    for (const char* sub : {"bin", "config", "log"})
        std::filesystem::create_directories(raiz / sub);
    char nome[32];
    std::snprintf(nome, sizeof nome, "log_%02d%02d.dat", hoje.tm_mon + 1, hoje.tm_mday);
    const auto t_gera = Cronometro::now();
    if (!Grava((raiz / "log" / nome).string(), GeraDia(registros, hoje.tm_mday))) return 1;
    const double ms_gera =
        std::chrono::duration<double, std::milli>(Cronometro::now() - t_gera).count();
    std::string loja(2, '\0');
    loja += std::string("\x05\x00", 2) + "00123";
    loja.resize(2 + 130, '\0');
    Grava((raiz / "config" / "comunic.cnf").string(), loja);
    if (chdir((raiz / "bin").c_str()) != 0) return 1;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacao(argc, argv);
    UsaIniDireto();
    DialogosMudos dialogos;
    RelogioSistema relogio;
    AmbienteRelat ambiente;
    ambiente.dialogs = &dialogos;
    ambiente.relogio = &relogio;
    int resultado = 0;
    {
        Tf_relat controlador(ambiente);
        std::unique_ptr<JanelaRelat> janela(CriaFormularios(controlador));
        if (!controlador.FormCreate()) return 1;
        janela->resize(1280, 1000);
        janela->show();
        QApplication::processEvents();  // the first activation, from the event loop
        char data[48];
        std::snprintf(data, sizeof data, "%02d/%02d/%04d", hoje.tm_mday, hoje.tm_mon + 1,
                      hoje.tm_year + 1900);
        auto* botao = janela->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar"));
        auto* grade = janela->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));

        std::printf("journal day: %d records (%zu bytes) written in %.0f ms\n", registros,
                    size_t(registros + 1) * TAM_REGISTRO_LOG, ms_gera);
        const std::string caminho_dia = (raiz / "log" / nome).string();
        const long residente_antes = MemoriaResidente();
        for (int r = 1; r <= rodadas; ++r) {
            controlador.cb_data_log.texto = data;
            janela->Atualiza();
            QApplication::processEvents();
            int selecionados = 0;
            const double teto = Teto(caminho_dia, selecionados);
            const Consumo antes = ConsumoAtual();
            const auto inicio = Cronometro::now();
            botao->click();
            QApplication::processEvents();  // the grid and the totals painted
            const double ms =
                std::chrono::duration<double, std::milli>(Cronometro::now() - inicio).count();
            const Consumo depois = ConsumoAtual();
            std::printf("run %d: %.0f ms from the click to the filled grid (%d rows; CPU %.0f ms, "
                        "%ld page faults), %zu totals lines, %d boxes\n",
                        r, ms, grade->model()->rowCount(), depois.cpu_ms - antes.cpu_ms,
                        depois.faltas - antes.faltas, controlador.ListBox_totais.itens.size(),
                        dialogos.caixas);
            std::printf("       ceiling (file mapped, decoded, kind 1, totals; %d selected): CPU "
                        "%.0f ms; listing / ceiling = %.2f\n",
                        selecionados, teto, teto > 0 ? (depois.cpu_ms - antes.cpu_ms) / teto : 0.0);
            if (r == 1) {
                std::printf("       resident memory added by the listing: %.1f MiB, %.0f bytes a "
                            "record\n",
                            double(MemoriaResidente() - residente_antes) / 1048576.0,
                            double(MemoriaResidente() - residente_antes) / registros);
            }
            if (grade->model()->rowCount() != registros + 2) resultado = 1;
        }
        std::printf("peak memory: %.1f MiB\n", double(PicoMemoriaKb()) / 1024.0);
        for (const std::string& linha : controlador.ListBox_totais.itens)
            std::printf("  | %s\n", linha.c_str());
    }
    std::filesystem::remove_all(pasta);
    return resultado;
}
