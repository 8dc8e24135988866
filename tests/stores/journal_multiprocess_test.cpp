// The journal shared by processes: writer processes (the journalwriter tool, started with
// fork+exec so that no journal code runs in a forked copy of this multi-threaded process)
// insert into one file pair at the same time, or are killed in the middle of their work; every
// insert a writer reported must read back intact, under an NSU of its own.
#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/journal_support.h"
#include "runtime/byteorder.h"
#include "stores/journal_files.h"
#include "stores/journal_header.h"
#include "stores/journal_io.h"
#include "stores/journal_nsu.h"
#include "stores/journal_record.h"
#include "stores/mirror_log.h"
#include "support/journalwriter/journalwriter.h"

namespace {

using journalwriter::Identidade;
using journalwriter::Registros;
using journalwriter::Relato;

constexpr char kEmpresa[] = "EMPR0001";

// Starts the journalwriter tool on the product root as a writer process of its own; with
// membro, as the tests' other local user (zvtest::kMemberUid) with that group.
bool IniciaEscritor(journalwriter::Processo& processo, const std::string& root,
                    const std::string& data, const std::string& saida, uint32_t semente,
                    uint32_t threads, uint64_t por_thread, bool sincroniza,
                    std::optional<gid_t> membro = std::nullopt) {
    std::vector<std::string> argumentos = {
        "--root", root, "--company", kEmpresa, "--date", data, "--out", saida,
        "--seed", std::to_string(semente), "--threads", std::to_string(threads),
        "--count", std::to_string(por_thread)};
    if (sincroniza) argumentos.push_back("--sync");
    if (membro) {
        argumentos.push_back("--member");
        argumentos.push_back(std::to_string(*membro));
    }
    return processo.Inicia(KORVO_JOURNALWRITER_TOOL, argumentos);
}

class JournalMultiprocess : public zvtest::JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        define_module();
        struct tm agora {};
        BK_LocalTime64(BK_Time64(), &agora);
        char mmdd[8];
        std::strftime(mmdd, sizeof(mmdd), "%m%d", &agora);
        data_ = mmdd;
    }

    // The reports of the file at path (complete lines only).
    static std::vector<Relato> relatos(const std::string& path) {
        std::vector<Relato> lidos;
        EXPECT_TRUE(journalwriter::LeRelatos(zvtest::file_bytes(path), &lidos)) << path;
        return lidos;
    }

    // Reads the record of every report back and checks it; returns how many were intact.
    size_t confere(const std::vector<Relato>& relatos) {
        auto lidos = std::make_unique<Registros>();
        size_t intactos = 0;
        for (const auto& relato : relatos) {
            const int32_t result = ZV_LogLeCache(kEmpresa, nullptr, lidos->principal,
                                                 lidos->complementar, relato.nsu.c_str(),
                                                 data_.c_str());
            EXPECT_EQ(result, ZV_OK) << "NSU " << relato.nsu;
            if (result != ZV_OK) continue;
            const std::string erro =
                journalwriter::ConfereRegistros(*lidos, kEmpresa, relato.nsu.c_str(),
                                                relato.identidade);
            EXPECT_EQ(erro, "") << "NSU " << relato.nsu << " of writer " << relato.identidade.semente
                                << " thread " << relato.identidade.thread << " insert "
                                << relato.identidade.contador;
            EXPECT_EQ(journalwriter::ChecksumCarga(*lidos), relato.checksum)
                << "NSU " << relato.nsu;
            if (erro.empty()) ++intactos;
        }
        return intactos;
    }

    // The established file pair of the company on the day.
    DefinicaoArquivoLog definicao() {
        ContextoLog contexto = context(kEmpresa, BK_Time64(), 1);
        DefinicaoArquivoLog copia{};
        EXPECT_EQ(ObtemDefinicaoArquivo(&contexto, &copia), ZV_OK);
        return copia;
    }

    // The record slots of the LOG file in use (past the header and the base index).
    static uint32_t registros_no_arquivo(const DefinicaoArquivoLog& copia) {
        struct stat st {};
        if (stat(copia.path_log, &st) != 0) return 0;
        return QuantidadeSlots(st.st_size, copia.tam_registro) - 1 - copia.indice_base;
    }

    std::string data_;
};

TEST_F(JournalMultiprocess, TwoWriterProcessesShareOneFile) {
    // Both processes also append every insert to the mirror log's file of the day.
    ASSERT_TRUE(journalwriter::DefineEspelho(root_.path(), 1));
    constexpr uint32_t kThreads = 2;
    constexpr uint64_t kPorThread = 250;
    const std::string saidas[2] = {root_ / "writer1.txt", root_ / "writer2.txt"};
    {
        // Both start inserting together, once each has set its journal up.
        journalwriter::Processo escritores[2];
        for (uint32_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(IniciaEscritor(escritores[i], root_.path(), data_, saidas[i], i + 1,
                                       kThreads, kPorThread, true));
        }
        for (auto& escritor : escritores) ASSERT_EQ(escritor.LeLinha(), "ready");
        for (auto& escritor : escritores) ASSERT_TRUE(escritor.Envia("g"));
        for (auto& escritor : escritores) {
            const int status = escritor.Espera();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
    }

    std::set<std::string> nsus;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> identidades;
    size_t total = 0;
    for (const auto& saida : saidas) {
        const auto lidos = relatos(saida);
        EXPECT_EQ(lidos.size(), kThreads * kPorThread) << saida;
        for (const auto& relato : lidos) {
            EXPECT_TRUE(nsus.insert(relato.nsu).second) << "NSU " << relato.nsu << " given twice";
            identidades.insert({relato.identidade.semente, relato.identidade.thread,
                                relato.identidade.contador});
        }
        EXPECT_EQ(confere(lidos), lidos.size()) << saida;
        total += lidos.size();
    }
    EXPECT_EQ(identidades.size(), total) << "an insert reported twice";
    // Nothing beyond the reported records, and no slot left empty between them.
    EXPECT_EQ(registros_no_arquivo(definicao()), total);

    // Every insert of both processes is in the mirror log, none overwritten: the files of the
    // folder hold exactly one long-form record (header, main and complementary record) each.
    uint64_t bytes_espelho = 0;
    const std::string pasta = root_ / "espelho.log";
    if (DIR* dir = opendir(pasta.c_str())) {
        while (const dirent* entrada = readdir(dir)) {
            struct stat st {};
            if (entrada->d_name[0] != '.' && stat((pasta + "/" + entrada->d_name).c_str(), &st) == 0)
                bytes_espelho += static_cast<uint64_t>(st.st_size);
        }
        closedir(dir);
    }
    EXPECT_EQ(bytes_espelho,
              total * (ESPELHO_CABECALHO_LONGO + TRN_TAM_REGISTRO + TRN_TAM_COMPLEMENTAR));
}

// This process remembers the sizes it left a pair with and asks the complementary file for its
// size only when the main file has grown since: inserts of another process in between must move
// this process's next complementary record past theirs. Rounds of one insert here and a few by
// a writer process: every record reads back whole, and the complementary file holds one record
// for each insert, none shared and no slot left empty. The clock of the size's window stands
// still, so that only the main file's size can tell this process of the other's inserts.
int64_t relogio_parado() { return 0; }

TEST_F(JournalMultiprocess, InsertsOfAnotherProcessInBetweenComeBeforeThisProcesssNextRecord) {
    const RelogioTamanhosLog relogio_anterior = DefineRelogioTamanhosLog(relogio_parado);
    std::vector<Relato> todos;
    auto registros = std::make_unique<Registros>();
    auto insere_aqui = [&](uint32_t contador) {
        const Identidade identidade{900, 0, contador};
        journalwriter::MontaRegistros(kEmpresa, identidade, registros.get());
        ASSERT_EQ(ZV_LogInsereCache(kEmpresa, nullptr, registros->principal,
                                    registros->complementar, data_.c_str(), 0, CAMPO_LOG_NSU_Z,
                                    registros->principal, 0),
                  ZV_OK);
        todos.push_back(Relato{std::string(reinterpret_cast<const char*>(registros->principal), 6),
                               journalwriter::ChecksumCarga(*registros), identidade});
    };
    insere_aqui(0);
    for (uint32_t rodada = 1; rodada <= 3; ++rodada) {
        SCOPED_TRACE("round " + std::to_string(rodada));
        const std::string saida = root_ / ("writer" + std::to_string(rodada) + ".txt");
        {
            journalwriter::Processo escritor;
            ASSERT_TRUE(IniciaEscritor(escritor, root_.path(), data_, saida, rodada, 1, rodada,
                                       false));
            const int status = escritor.Espera();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        const auto lidos = relatos(saida);
        ASSERT_EQ(lidos.size(), rodada);
        todos.insert(todos.end(), lidos.begin(), lidos.end());
        insere_aqui(rodada);
    }
    EXPECT_EQ(confere(todos), todos.size());

    const DefinicaoArquivoLog copia = definicao();
    EXPECT_EQ(registros_no_arquivo(copia), todos.size());
    struct stat st {};
    ASSERT_EQ(stat(copia.path_ext, &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), (todos.size() + 1) * copia.tam_registro_compl);
    DefineRelogioTamanhosLog(relogio_anterior);
}

TEST_F(JournalMultiprocess, KilledWriterLosesNothingItReported) {
    std::random_device fonte;
    const uint32_t semente_aleatoria = fonte();
    SCOPED_TRACE("random seed " + std::to_string(semente_aleatoria));
    std::mt19937 aleatorio(semente_aleatoria);
    std::uniform_int_distribution<int> atraso_ms(2, 200);

    std::vector<Relato> todos;
    size_t nao_relatados_max = 0;
    for (uint32_t rodada = 1; rodada <= 3; ++rodada) {
        SCOPED_TRACE("round " + std::to_string(rodada));
        const std::string saida = root_ / ("writer" + std::to_string(rodada) + ".txt");
        {
            journalwriter::Processo escritor;
            ASSERT_TRUE(IniciaEscritor(escritor, root_.path(), data_, saida, rodada, 2, 0, false));
            // The kill comes a random time after the first reported insert.
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            struct stat st {};
            while ((stat(saida.c_str(), &st) != 0 || st.st_size == 0) &&
                   std::chrono::steady_clock::now() < limite) {
                ASSERT_TRUE(escritor.Vivo()) << "the writer ended before its first insert";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_GT(st.st_size, 0) << "no insert reported in 20 s";
            std::this_thread::sleep_for(std::chrono::milliseconds(atraso_ms(aleatorio)));
            escritor.Mata();
            const int status = escritor.Espera();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        }
        const auto lidos = relatos(saida);
        ASSERT_FALSE(lidos.empty());
        todos.insert(todos.end(), lidos.begin(), lidos.end());
        // Each writer thread may have stored one record it had no time to report.
        nao_relatados_max += 2;

        // The LOG header is whole.
        const DefinicaoArquivoLog copia = definicao();
        ZV_POOLFILE* arquivo = nullptr;
        ASSERT_EQ(AbreTravaArquivo(&arquivo, copia.path_log, 1, 1000), ZV_OK);
        uint8_t cabecalho[CABECALHO_LOG_TAMANHO];
        EXPECT_EQ(LeCabecalhoLog(&arquivo, cabecalho), ZV_OK);
        EXPECT_EQ(VerificaDigestCabecalhoLog(cabecalho), 1);
        EXPECT_EQ(DestravaFechaArquivo(&arquivo), ZV_OK);

        // Every reported insert, of this writer and of the killed ones before it, reads back.
        EXPECT_EQ(confere(todos), todos.size());

        // A new writer goes on after every reported NSU and overwrites none of them.
        auto registros = std::make_unique<Registros>();
        const Identidade nova{1000 + rodada, 0, 0};
        journalwriter::MontaRegistros(kEmpresa, nova, registros.get());
        ASSERT_EQ(ZV_LogInsereCache(kEmpresa, nullptr, registros->principal,
                                    registros->complementar, data_.c_str(), 0,
                                    CAMPO_LOG_NSU_Z, registros->principal, 0),
                  ZV_OK);
        const std::string nsu(reinterpret_cast<const char*>(registros->principal), 6);
        for (const auto& relato : todos) EXPECT_GT(nsu, relato.nsu);
        todos.push_back(Relato{nsu, journalwriter::ChecksumCarga(*registros), nova});
        EXPECT_EQ(confere(todos), todos.size());

        const uint32_t no_arquivo = registros_no_arquivo(definicao());
        EXPECT_GE(no_arquivo, todos.size());
        EXPECT_LE(no_arquivo, todos.size() + nao_relatados_max);
    }
}

// Every entry under root (root itself too) whose owner or group is not the given one, as
// "path uid:gid", leaving out the names in apart.
std::vector<std::string> DeOutroDono(const std::string& root, uid_t dono, gid_t grupo,
                                     const std::set<std::string>& apart) {
    static std::vector<std::string> achados;
    static uid_t dono_visto;
    static gid_t grupo_visto;
    static const std::set<std::string>* fora;
    achados.clear();
    dono_visto = dono;
    grupo_visto = grupo;
    fora = &apart;
    nftw(root.c_str(),
         [](const char* path, const struct stat* st, int, struct FTW*) {
             if (fora->count(path) == 0 && (st->st_uid != dono_visto || st->st_gid != grupo_visto))
                 achados.push_back(std::string(path) + " " + std::to_string(st->st_uid) + ":" +
                                   std::to_string(st->st_gid));
             return 0;
         },
         16, FTW_PHYS);
    return achados;
}

// A run of a journal tool as root that makes the day's first insert in the service's product
// root (a new day, a new company folder, the mirror log's folder and file of the day) leaves
// every file and folder it made to the service (the owner of the folder each was made in), with
// the modes they are made with: the service's next insert into that day succeeds and both read
// back.
TEST_F(JournalMultiprocess, ADayARootRunBeganIsTheServicesToWriteOn) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root and the service's user";
    static const gid_t kGrupo = zvtest::free_id(1);
    ASSERT_EQ(chown(root_.path().c_str(), zvtest::kMemberUid, kGrupo), 0);
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const std::string config = root_ / "config";
    ASSERT_EQ(mkdir(config.c_str(), 0750), 0);
    ASSERT_TRUE(journalwriter::DefineEspelho(root_.path(), 1));
    for (const std::string& feito : {config, config + "/korvo.ini"})
        ASSERT_EQ(chown(feito.c_str(), zvtest::kMemberUid, kGrupo), 0) << feito;
    ASSERT_TRUE(DeOutroDono(root_.path(), zvtest::kMemberUid, kGrupo, {}).empty());

    const std::string saidas[2] = {root_ / "root.txt", root_ / "servico.txt"};
    std::vector<Relato> todos;
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez == 0 ? "root's run" : "the service's run");
        journalwriter::Processo escritor;
        ASSERT_TRUE(IniciaEscritor(escritor, root_.path(), data_, saidas[vez], vez + 1, 1, 1, false,
                                   vez == 0 ? std::nullopt : std::optional<gid_t>(kGrupo)));
        const int status = escritor.Espera();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const auto lidos = relatos(saidas[vez]);
        EXPECT_EQ(lidos.size(), 1u);
        todos.insert(todos.end(), lidos.begin(), lidos.end());
        // What root's run made is the service's; the reports are the test's own.
        EXPECT_EQ(DeOutroDono(root_.path(), zvtest::kMemberUid, kGrupo,
                              {saidas[0], saidas[1]}),
                  std::vector<std::string>{});
    }
    EXPECT_EQ(confere(todos), 2u);

    // The modes are those the service makes them with.
    const DefinicaoArquivoLog copia = definicao();
    for (const char* arquivo : {copia.path_log, copia.path_ext}) {
        struct stat st {};
        ASSERT_EQ(stat(arquivo, &st), 0) << arquivo;
        EXPECT_EQ(st.st_mode & 07777, KORVO_ARQUIVO_PRIVADO) << arquivo;
        char pasta[LOG_TAM_CAMINHO];
        ASSERT_EQ(ZV_PathSplit(pasta, sizeof pasta, nullptr, 0, arquivo), ZV_OK);
        ASSERT_EQ(stat(pasta, &st), 0) << pasta;
        EXPECT_EQ(st.st_mode & 07777, KORVO_PASTA_PRIVADA) << pasta;
    }
    struct stat espelho {};
    ASSERT_EQ(stat((root_ / "espelho.log").c_str(), &espelho), 0);
    EXPECT_EQ(espelho.st_mode & 07777, KORVO_PASTA_PRIVADA);
}

}  // namespace
