// The start of the report program run by root on a product root the service owns: the product
// database, ConfLog.ini and comunic.cnf are read beneath the root, as the service, as regular
// files only. A link the service lays at one of those names to a file of root's outside the root
// (an empty 0600 file, a SQLite database) or a FIFO there leaves that file byte for byte and
// mode as it was, makes nothing beside it, holds nothing, and the start names what it could not
// read; the service's own files are read, and the database's journal mode stays as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "registro_builder.h"
#include "report/arvore_log.h"
#include "report/banco_prods.h"
#include "report/bin.h"
#include "report/colunas.h"
#include "report/host.h"
#include "report/modelos.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/fsidentity.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/prods_sql.h"
#include "support/scoped_env.h"
#include "support/sem_openat2.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file's bytes and mode, as a test compares them before and after.
struct Retrato {
    std::string bytes;
    mode_t modo = 0;
    bool operator==(const Retrato&) const = default;
};

Retrato Tira(const std::string& caminho) {
    struct stat estado {};
    if (lstat(caminho.c_str(), &estado) != 0) return {};
    return {zvtest::file_bytes(caminho), estado.st_mode};
}

std::vector<std::string> Nomes(const std::string& pasta) {
    std::vector<std::string> nomes;
    for (const auto& entrada : fs::directory_iterator(pasta))
        nomes.push_back(entrada.path().filename());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// The service's folders over ConfLog.ini's name and at the journal's companies 0001 and 0002.
void PastasDasMontagens(const std::string& raiz, uid_t servico) {
    for (const std::string& p :
         {raiz + "/config/ConfLog.ini", raiz + "/log", raiz + "/log/Empresas",
          raiz + "/log/Empresas/0001", raiz + "/log/Empresas/0002"}) {
        ASSERT_EQ(mkdir(p.c_str(), 0750), 0) << p;
        ASSERT_EQ(chown(p.c_str(), servico, servico), 0);
    }
}

// Mounts the service's account makes there, whose servers never answer: at the product
// database's folder, over ConfLog.ini's name and on company 0002's folder.
struct MontagensDoServico {
    explicit MontagensDoServico(const std::string& raiz)
        : prods(zvtest::FuseHolder::At(raiz + "/config/prods",
                                       zvtest::FuseHolder::Holds::kEverything)),
          conf_log(zvtest::FuseHolder::At(raiz + "/config/ConfLog.ini",
                                          zvtest::FuseHolder::Holds::kEverything)),
          empresa(zvtest::FuseHolder::At(raiz + "/log/Empresas/0002",
                                         zvtest::FuseHolder::Holds::kEverything)) {}
    bool Ready() const { return prods.Ready() && conf_log.Ready() && empresa.Ready(); }

    zvtest::FuseHolder prods;
    zvtest::FuseHolder conf_log;
    zvtest::FuseHolder empresa;
};

// What the start read: its result, the boxes it showed and the store code.
struct Leitura {
    bool iniciou = false;
    InicioRelatorio inicio;
    std::vector<std::string> caixas;
    bool codigo_lido = false;
    std::string codigo;
};

class RaizDoServicoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        servico_ = zvtest::free_id(1);
        raiz_ = dir_ / "raiz";
        segredo_ = dir_ / "segredo";
        for (const std::string& p : {raiz_, raiz_ + "/config", raiz_ + "/config/prods"}) {
            ASSERT_EQ(mkdir(p.c_str(), 0750), 0) << p;
            ASSERT_EQ(chown(p.c_str(), servico_, servico_), 0);
        }
        ASSERT_EQ(mkdir(segredo_.c_str(), 0700), 0);
        zvtest::put_file(segredo_ + "/vazio", "");
        ASSERT_EQ(chmod((segredo_ + "/vazio").c_str(), 0600), 0);
        zvtest::run_sql(segredo_ + "/banco.db", zvtest::prods_fixture_sql());
        ASSERT_EQ(chmod((segredo_ + "/banco.db").c_str(), 0600), 0);
        antes_ = Retratos();
        nomes_antes_ = Nomes(segredo_);
    }
    void TearDown() override {
        FechaBancoProds();
        ZV_InifileSetReadOpen(nullptr);
        ZV_InifileCacheClear();
        DefineRaizArvoreLog("");
    }

    std::vector<Retrato> Retratos() const {
        return {Tira(segredo_ + "/vazio"), Tira(segredo_ + "/banco.db")};
    }

    // A file of the service's in the root.
    void DoServico(const std::string& nome, const std::string& bytes) const {
        zvtest::put_file(raiz_ + "/" + nome, bytes);
        ASSERT_EQ(chown((raiz_ + "/" + nome).c_str(), servico_, servico_), 0);
    }

    // The start as the window runs it, on the root KORVO_DIR names, in a thread of its own;
    // a FIFO that held it for 20 s is opened for writing so that the test ends, and fails it.
    Leitura Inicia(const std::string& fifo = {}) {
        std::future<Leitura> lida = std::async(std::launch::async, [this] {
            const zvtest::ScopedEnv korvo_dir("KORVO_DIR", raiz_);
            reporttest::HostAtivo ativo;
            Leitura l;
            l.iniciou = IniciaRelatorio(&l.inicio, PassosInicioRelatorio{}, &ativo.host);
            for (const auto& [titulo, texto] : ativo.host.erros) l.caixas.push_back(texto);
            ativo.Base(l.inicio.pasta_base);
            l.codigo_lido = LeCodigoLoja();
            l.codigo = Relatorio().codigo_loja;
            return l;
        });
        if (lida.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the start was held for 20 s";
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
        return lida.get();
    }

    zvtest::TempDir dir_;
    uid_t servico_ = 0;
    std::string raiz_;
    std::string segredo_;
    std::vector<Retrato> antes_;
    std::vector<std::string> nomes_antes_;
};

// comunic.cnf with its header word and one store-identification record (type 5) of codigo.
std::string ComunicComLoja(const std::string& codigo) {
    std::string registro = std::string("\x05\x00", 2) + codigo;
    registro.resize(130, '\0');
    return std::string("\x38\x01", 2) + registro;
}

bool Contem(const std::vector<std::string>& caixas, const std::string& nome) {
    for (const std::string& texto : caixas)
        if (texto.find(nome) != std::string::npos) return true;
    return false;
}

// The service's own files are read as the service (root's groups gone), from the root
// KORVO_DIR names; the database is read as it stands: no journal mode changed, no -wal or -shm
// made beside it.
TEST_F(RaizDoServicoTest, TheServicesOwnFilesAreReadAndTheDatabaseLeftAsItIs) {
    DoServico("config/ConfLog.ini", "[log]\nTipoLog=1\n");
    DoServico("config/comunic.cnf", ComunicComLoja("L042"));
    zvtest::run_sql(raiz_ + "/config/prods/prods.db", zvtest::prods_fixture_sql());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((raiz_ + "/config/prods/prods.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(chown((raiz_ + "/config/prods/prods.db").c_str(), servico_, servico_), 0);
    ASSERT_EQ(chmod((raiz_ + "/config/prods/prods.db").c_str(), 0640), 0);
    const Retrato banco = Tira(raiz_ + "/config/prods/prods.db");
    const std::vector<std::string> prods = Nomes(raiz_ + "/config/prods");

    const Leitura l = Inicia();
    EXPECT_TRUE(l.iniciou);
    EXPECT_EQ(l.inicio.pasta_base, raiz_ + "/");
    EXPECT_TRUE(l.caixas.empty()) << l.caixas.front();
    EXPECT_EQ(l.inicio.tipo_log, "1");
    EXPECT_TRUE(l.inicio.suporte_grupos);
    std::string grupo;
    EXPECT_TRUE(BuscaGrupoEmpresa("EMPRESA1", grupo));
    EXPECT_TRUE(l.codigo_lido);
    EXPECT_EQ(l.codigo, "L042");
    FechaBancoProds();
    EXPECT_EQ(Tira(raiz_ + "/config/prods/prods.db"), banco);
    EXPECT_EQ(Nomes(raiz_ + "/config/prods"), prods);
    EXPECT_EQ(zvtest::query_text(raiz_ + "/config/prods/prods.db", "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
}

// A file of root's the service may not read, in the root, is not read as root either.
TEST_F(RaizDoServicoTest, AFileOfRootsInTheRootIsNotReadAsRoot) {
    zvtest::put_file(raiz_ + "/config/ConfLog.ini", "[log]\nTipoLog=1\n");
    ASSERT_EQ(chmod((raiz_ + "/config/ConfLog.ini").c_str(), 0600), 0);
    const Leitura l = Inicia();
    EXPECT_EQ(l.inicio.tipo_log, "");
    EXPECT_TRUE(Contem(l.caixas, "ConfLog.ini (")) << ::testing::PrintToString(l.caixas);
}

// A link at each name to root's empty file and to root's database, and a FIFO at each name:
// nothing outside the root is read, changed or made, nothing holds the start, and the start
// names the file it could not read (the store code's own box is the window's).
TEST_F(RaizDoServicoTest, LinksAndFifosAtTheNamesChangeNothingOutsideAndHoldNothing) {
    const std::vector<std::string> nomes = {"config/prods/prods.db", "config/ConfLog.ini",
                                            "config/comunic.cnf"};
    const std::vector<std::pair<std::string, std::function<int(const std::string&)>>> formas = {
        {"a link to root's empty file",
         [this](const std::string& c) { return symlink((segredo_ + "/vazio").c_str(), c.c_str()); }},
        {"a link to root's database",
         [this](const std::string& c) {
             return symlink((segredo_ + "/banco.db").c_str(), c.c_str());
         }},
        {"a FIFO", [](const std::string& c) { return mkfifo(c.c_str(), 0660); }},
    };
    for (const std::string& nome : nomes) {
        for (const auto& [forma, faz] : formas) {
            SCOPED_TRACE(nome + ": " + forma);
            const std::string caminho = raiz_ + "/" + nome;
            ASSERT_EQ(faz(caminho), 0);
            ASSERT_EQ(lchown(caminho.c_str(), servico_, servico_), 0);

            const Leitura l = Inicia(caminho);
            EXPECT_TRUE(l.iniciou);
            const std::string base = fs::path(nome).filename();
            if (base == "comunic.cnf") {
                EXPECT_FALSE(l.codigo_lido);
            } else {
                EXPECT_TRUE(Contem(l.caixas, base + " (")) << ::testing::PrintToString(l.caixas);
                EXPECT_FALSE(l.inicio.suporte_grupos);
                EXPECT_EQ(l.inicio.tipo_log, "");
            }
            FechaBancoProds();
            EXPECT_EQ(Retratos(), antes_);
            EXPECT_EQ(Nomes(segredo_), nomes_antes_);
            EXPECT_EQ(ZV_FsIdentityUid(), 0u);
            ASSERT_EQ(unlink(caminho.c_str()), 0);
        }
    }
}

// Mounts the service's account makes, whose servers never answer (allow_other, so root meets
// them): at the product database's folder, over ConfLog.ini's name and on a company's journal
// folder. The start ends without asking any server anything and names what it could not read;
// the company's folder is passed over by the listing of companies and lists no day file.
TEST_F(RaizDoServicoTest, MountsAtTheNamesAreNeverLookedAcross) {
    ASSERT_NO_FATAL_FAILURE(PastasDasMontagens(raiz_, servico_));
    MontagensDoServico m(raiz_);
    ASSERT_TRUE(m.Ready());
    auto& [prods, conf_log, empresa] = m;
    Leitura l;
    std::vector<std::string> empresas, dias;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&prods, &conf_log, &empresa}, [&] {
        l = Inicia();
        empresas = ListaPastasArvoreLog(raiz_ + "/log/Empresas");
        dias = ListaArquivosArvoreLog(raiz_ + "/log/Empresas/0002", "*");
    });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_TRUE(l.iniciou);
    EXPECT_TRUE(Contem(l.caixas, "ConfLog.ini (")) << ::testing::PrintToString(l.caixas);
    EXPECT_TRUE(Contem(l.caixas, "prods.db (")) << ::testing::PrintToString(l.caixas);
    EXPECT_FALSE(l.inicio.suporte_grupos);
    EXPECT_EQ(empresas, std::vector<std::string>{"0001"});
    EXPECT_TRUE(dias.empty());
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
}

// Mounts the service's account makes over the names of the settings files the report rules look
// for (the BIN table, the brand names, the CSU name, the column file), whose servers never
// answer: each is taken as no file, as a link there is, without asking any server anything; the
// tables stay empty, the columns are the defaults, and nothing is made in the folder.
TEST_F(RaizDoServicoTest, MountsOverTheSettingsFilesAreNeverLookedAcross) {
    for (const char* nome : {"RELKORVO.INI", "Bandeiras.ini", "CSU.INI", "VEVEZUZU.ini"}) {
        const std::string caminho = raiz_ + "/config/" + nome;
        ASSERT_EQ(mkdir(caminho.c_str(), 0750), 0) << caminho;
        ASSERT_EQ(chown(caminho.c_str(), servico_, servico_), 0);
    }
    using zvtest::FuseHolder;
    FuseHolder rede_ini = FuseHolder::At(raiz_ + "/config/RELKORVO.INI", FuseHolder::Holds::kEverything);
    FuseHolder bandeiras_ini =
        FuseHolder::At(raiz_ + "/config/Bandeiras.ini", FuseHolder::Holds::kEverything);
    FuseHolder csu_ini = FuseHolder::At(raiz_ + "/config/CSU.INI", FuseHolder::Holds::kEverything);
    FuseHolder colunas_ini =
        FuseHolder::At(raiz_ + "/config/VEVEZUZU.ini", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(rede_ini.Ready() && bandeiras_ini.Ready() && csu_ini.Ready() && colunas_ini.Ready());
    const std::vector<std::string> antes = Nomes(raiz_ + "/config");
    bool iniciou = false;
    std::string rede;
    int32_t bandeiras = -1;
    std::string csu;
    ListaTextos colunas;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
        {&rede_ini, &bandeiras_ini, &csu_ini, &colunas_ini}, [&] {
            const zvtest::ScopedEnv korvo_dir("KORVO_DIR", raiz_);
            reporttest::HostAtivo ativo;
            InicioRelatorio inicio;
            iniciou = IniciaRelatorio(&inicio, PassosInicioRelatorio{}, &ativo.host);
            ativo.Base(inicio.pasta_base);
            bandeiras = Relatorio().bandeiras.quantidade;
            LeCodRedeIni(TabBin(), inicio.pasta_config);
            rede = AparaBrancos(TabBin().redes[0].codigo);
            Relatorio().campos[COL_AUTORIZ] = "ANTES";
            csu = NomeCartaoCsu();
            CarregaColunasIni(colunas, inicio.pasta_config);
        });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_TRUE(iniciou);
    EXPECT_EQ(bandeiras, 0);
    EXPECT_EQ(rede, "");
    EXPECT_EQ(csu, "ANTES");
    ASSERT_EQ(colunas.itens.size(), size_t(QTD_COLUNAS));
    for (int32_t i = 0; i < QTD_COLUNAS; ++i)
        EXPECT_EQ(colunas.itens[i], std::string(ChaveColuna(static_cast<ColunaRelatorio>(i))) + "=_");
    EXPECT_EQ(Nomes(raiz_ + "/config"), antes);
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
    TabBin() = TabelaBin{};
}

// The column file read once (the settings cache holds it), then taken away by the service's
// account and a mount whose server never answers made at its name: the next reading asks the
// server nothing (the cache looks at the name as the settings reader opens it) and lists the
// defaults.
TEST_F(RaizDoServicoTest, ASettingsFileSwappedForAMountIsNotLookedAcrossByTheCache) {
    DoServico("config/VEVEZUZU.ini", "[TELA]\nCOL_VALOR=_\nCOL_HORA=_\n[IMPRESSORA]\nIMPRESSAO=MATRICIAL\n");
    const std::string caminho = raiz_ + "/config/VEVEZUZU.ini";
    const zvtest::ScopedEnv korvo_dir("KORVO_DIR", raiz_);
    reporttest::HostAtivo ativo;
    InicioRelatorio inicio;
    ASSERT_TRUE(IniciaRelatorio(&inicio, PassosInicioRelatorio{}, &ativo.host));
    ativo.Base(inicio.pasta_base);
    ListaTextos colunas;
    CarregaColunasIni(colunas, inicio.pasta_config);
    ASSERT_EQ(colunas.itens.front(), "COL_VALOR=_");
    ASSERT_EQ(Relatorio().modo_impressora, "MATRICIAL");

    ASSERT_EQ(unlink(caminho.c_str()), 0);
    ASSERT_EQ(mkdir(caminho.c_str(), 0750), 0);
    ASSERT_EQ(chown(caminho.c_str(), servico_, servico_), 0);
    using zvtest::FuseHolder;
    FuseHolder montagem = FuseHolder::At(caminho, FuseHolder::Holds::kEverything);
    ASSERT_TRUE(montagem.Ready());
    const zvtest::FuseWatch vigia =
        zvtest::RunBesideFuse({&montagem}, [&] { CarregaColunasIni(colunas, inicio.pasta_config); });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_EQ(colunas.itens.front(), std::string(ChaveColuna(static_cast<ColunaRelatorio>(0))) + "=_");
    EXPECT_EQ(Relatorio().modo_impressora, "GRAFICA");
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
}

// The same mounts where openat2 is refused (a container's filter answering ENOSYS, or EPERM):
// the start, run by a child that has no openat2, still ends without asking any server anything,
// names what it could not read and passes the company's mounted folder over.
TEST_F(RaizDoServicoTest, WithoutOpenat2MountsAtTheNamesAreStillNeverLookedAcross) {
#ifdef __SANITIZE_THREAD__
    // The start runs in a child forked from this threaded process (the FUSE servers' threads)
    // and starts threads of its own, which ThreadSanitizer does not support; the same start runs
    // under the other sanitizers' build.
    GTEST_SKIP() << "a threaded child of a fork under ThreadSanitizer";
#endif
    ASSERT_NO_FATAL_FAILURE(PastasDasMontagens(raiz_, servico_));
    MontagensDoServico m(raiz_);
    ASSERT_TRUE(m.Ready());
    auto& [prods, conf_log, empresa] = m;
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        int codigo = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&prods, &conf_log, &empresa}, [&] {
            codigo = zvtest::run_in_child_within([&] {
                if (!zvtest::RecusaOpenat2(erro)) return 100;
                const Leitura l = Inicia();
                if (!l.iniciou) return 1;
                if (!Contem(l.caixas, "ConfLog.ini (") || !Contem(l.caixas, "prods.db (")) return 2;
                if (l.inicio.suporte_grupos) return 3;
                const std::vector<std::string> empresas =
                    ListaPastasArvoreLog(raiz_ + "/log/Empresas");
                if (empresas != std::vector<std::string>{"0001"}) return 4;
                if (!ListaArquivosArvoreLog(raiz_ + "/log/Empresas/0002", "*").empty()) return 5;
                return ZV_FsIdentityUid() == 0 ? 0 : 6;
            });
        });
        ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
        EXPECT_EQ(codigo, 0) << "100: no filter; 1: no start; 2: a box missing; 3: groups; "
                                "4: the companies; 5: the days; 6: the identity";
    }
}

// A whole file read beneath its folder is bounded: up to the bound it is read whole, one byte
// more is refused without the memory the bound would take.
TEST(LeArquivoArvoreLogTest, ReadsAFileWholeUpToItsBound) {
    zvtest::TempDir pasta;
    const std::string caminho = pasta / "arquivo";
    struct Caso {
        size_t tamanho;
        int32_t rc;
    } casos[] = {{0, ZV_OK}, {1000, ZV_OK}, {(size_t{64} << 10) + 1, ZV_OK}, {1001, ZV_EFBIG}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tamanho);
        std::string conteudo(c.tamanho, '\0');
        for (size_t i = 0; i < conteudo.size(); ++i) conteudo[i] = static_cast<char>(i * 7);
        zvtest::put_file(caminho, conteudo);
        const size_t limite = c.rc == ZV_OK ? c.tamanho : 1000;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(LeArquivoArvoreLog(caminho, limite, bytes), c.rc);
        if (c.rc == ZV_OK) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), conteudo);
        }
        EXPECT_LE(bytes.size(), limite);
    }
    std::vector<uint8_t> bytes;
    EXPECT_EQ(LeArquivoArvoreLog(pasta / "nenhum", 10, bytes), ZV_ENOENT);
}

}  // namespace
