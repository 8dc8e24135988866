// Company groups from the product database: the patch level that turns them on, a company's
// group, the list of groups and the group check, with codes bound as parameters.
#include "report/banco_prods.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "prods_fixture.h"
#include "report/sqlite_api.h"
#include "support/child_process.h"
#include "support/sem_openat2.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Closes the product database when a test ends.
struct FechaNoFim {
    ~FechaNoFim() { FechaBancoProds(); }
};

TEST(BancoProdsTest, PatchLevelGivesGroupSupport) {
    struct Caso {
        int patch;
        bool suporte;
    } casos[] = {{12, false}, {13, true}, {14, true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.patch);
        FechaNoFim fecha;
        ConfigProds config(true, "UPDATE PATCH SET Id = " + std::to_string(caso.patch) + ";");
        EXPECT_EQ(AbreBancoProds(config.Pasta().c_str()), caso.suporte);
    }
}

// A writer's connection kept open on the database in WAL mode, its last insert (the group
// "GRPWAL") still in the write-ahead log, as the service's connection leaves it.
class EscritorWal {
  public:
    explicit EscritorWal(const std::string& banco) {
        EXPECT_EQ(sqlite3_open(banco.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_,
                               "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                               "INSERT INTO GRUPO VALUES (9, 'GRPWAL', NULL);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ~EscritorWal() { sqlite3_close(db_); }
    EscritorWal(const EscritorWal&) = delete;
    EscritorWal& operator=(const EscritorWal&) = delete;

  private:
    sqlite3* db_ = nullptr;
};

TEST(BancoProdsTest, WhatTheWriteAheadLogHoldsIsReadAndNothingIsChanged) {
    FechaNoFim fecha;
    ConfigProds config;
    const EscritorWal escritor(config.Banco());
    const std::string prods = config.Pasta() + "prods";
    ASSERT_TRUE(zvtest::exists(prods + "/prods.db-wal"));
    std::string bytes[3];
    int i = 0;
    for (const char* sufixo : {"", "-wal", "-shm"})
        bytes[i++] = zvtest::file_bytes(prods + "/prods.db" + sufixo);
    ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
    EXPECT_TRUE(ExisteGrupo("GRPWAL"));
    FechaBancoProds();
    i = 0;
    for (const char* sufixo : {"", "-wal", "-shm"})
        EXPECT_EQ(zvtest::file_bytes(prods + "/prods.db" + sufixo), bytes[i++]) << sufixo;
}

// A reader leaves the database as it is: its journal mode (either) unchanged, no journal, "-wal"
// or "-shm" made beside it, its bytes as they were; what is in its write-ahead log is read.
TEST(BancoProdsTest, OpeningLeavesTheDatabaseAsItIs) {
    for (const char* modo : {"delete", "wal"}) {
        SCOPED_TRACE(modo);
        FechaNoFim fecha;
        ConfigProds config;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(config.Banco().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, (std::string("PRAGMA journal_mode = ") + modo).c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        const std::string bytes = zvtest::file_bytes(config.Banco());
        const std::set<std::string> nomes = zvtest::names_in(config.Pasta() + "prods");
        ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
        std::string grupo;
        EXPECT_TRUE(BuscaGrupoEmpresa("EMPRESA1", grupo));
        EXPECT_EQ(zvtest::names_in(config.Pasta() + "prods"), nomes);
        FechaBancoProds();
        EXPECT_EQ(zvtest::file_bytes(config.Banco()), bytes);
        EXPECT_EQ(zvtest::names_in(config.Pasta() + "prods"), nomes);
        EXPECT_EQ(config.Consulta("PRAGMA journal_mode"), modo);
    }
}

TEST(BancoProdsTest, MissingDatabaseIsNoSupportAndNoError) {
    FechaNoFim fecha;
    ConfigProds config(false);
    EXPECT_FALSE(AbreBancoProds(config.Pasta().c_str()));
    // The configuration folder may come without its final '/'.
    std::string sem_barra = config.Pasta();
    sem_barra.pop_back();
    EXPECT_FALSE(AbreBancoProds(sem_barra.c_str()));
    std::string grupo;
    EXPECT_THROW(BuscaGrupoEmpresa("EMPRESA1", grupo), ErroSqlite);
}

TEST(BancoProdsTest, BrokenDatabasesRaise) {
    FechaNoFim fecha;
    ConfigProds sem_patch(true, "DELETE FROM PATCH;");
    EXPECT_THROW(AbreBancoProds(sem_patch.Pasta().c_str()), std::invalid_argument);
    ConfigProds sem_tabela(true, "DROP TABLE PATCH;");
    try {
        AbreBancoProds(sem_tabela.Pasta().c_str());
        ADD_FAILURE() << "no error";
    } catch (const ErroSqlite& erro) {
        EXPECT_STREQ(erro.what(), "1:no such table: Patch");
    }
}

// The service wrote the schema: a "Patch" or "GRUPO" that is a view which never ends (a
// recursive one) is interrupted, and the call throws, instead of holding the window for good.
TEST(BancoProdsTest, AViewThatNeverEndsIsInterrupted) {
    FechaNoFim fecha;
    const std::string sem_fim = " AS WITH RECURSIVE r(n) AS (SELECT 13 UNION ALL SELECT n FROM r) ";
    ConfigProds patch(true, "DROP TABLE PATCH; CREATE VIEW Patch" + sem_fim + "SELECT n AS Id FROM r;");
    try {
        AbreBancoProds(patch.Pasta().c_str());
        ADD_FAILURE() << "no error";
    } catch (const ErroSqlite& erro) {
        EXPECT_STREQ(erro.what(), "9:interrupted");
    }
    ConfigProds grupo(true, "ALTER TABLE GRUPO RENAME TO GRUPO_REAL; CREATE VIEW GRUPO" + sem_fim +
                                "SELECT n AS GrpRowId, 'G' AS IdGrupo, NULL AS x FROM r;");
    ASSERT_TRUE(AbreBancoProds(grupo.Pasta().c_str()));
    ListaTextos lista;
    EXPECT_THROW(ListaGrupos(lista), ErroSqlite);
    // Every call is bounded.
    std::string id;
    EXPECT_THROW(BuscaGrupoEmpresa("EMPRESA1", id), ErroSqlite);
}

// The private copies in the temporary folder: a process of the user that died without removing
// its copy (SIGKILL) leaves it until the next open removes it; a live process's copy, another
// user's folder of that name, a link of that name (and what it points to) and a folder holding
// a name a copy never makes stay.
TEST(BancoProdsTest, ADeadProcesssCopyGoesAtTheNextOpen) {
    FechaNoFim fecha;
    ConfigProds config;
    zvtest::TempDir tmp;
    const zvtest::ScopedEnv tmpdir("TMPDIR", tmp.path());
    const auto copias = [&] {
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
            nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    };
    // A live process of the user, holding its copy.
    zvtest::MemberLoop viva(0, [&] { return AbreBancoProds(config.Pasta().c_str()) ? 0 : 1; }, {},
                            false);
    ASSERT_EQ(viva.Ready(), 0);
    const std::vector<std::string> da_viva = copias();
    ASSERT_EQ(da_viva.size(), 1u);
    // A process that dies with its copy.
    EXPECT_EQ(zvtest::run_in_child([&] {
                  if (!AbreBancoProds(config.Pasta().c_str())) return 1;
                  raise(SIGKILL);
                  return 2;
              }),
              200 + SIGKILL);
    ASSERT_EQ(copias().size(), 2u);
    // What is not a dead copy of this user.
    const std::string alvo = tmp.path() + "/alvo";
    ASSERT_EQ(mkdir(alvo.c_str(), 0700), 0);
    zvtest::put_file(alvo + "/prods.db", "kept");
    ASSERT_EQ(symlink(alvo.c_str(), (tmp.path() + "/relkorvo-prods-LINK00").c_str()), 0);
    const std::string alheia = tmp.path() + "/relkorvo-prods-OUTRO0";
    ASSERT_EQ(mkdir(alheia.c_str(), 0700), 0);
    zvtest::put_file(alheia + "/prods.db", "another user's");
    ASSERT_EQ(chown(alheia.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1)), 0);
    const std::string mista = tmp.path() + "/relkorvo-prods-MISTA0";
    ASSERT_EQ(mkdir(mista.c_str(), 0700), 0);
    zvtest::put_file(mista + "/prods.db", "a copy");
    zvtest::put_file(mista + "/notas.txt", "not a copy's");

    ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
    std::vector<std::string> esperado = {"alvo", "relkorvo-prods-LINK00", "relkorvo-prods-MISTA0",
                                         "relkorvo-prods-OUTRO0", da_viva[0]};
    std::vector<std::string> agora = copias();
    // This process's own copy is the one new name.
    ASSERT_EQ(agora.size(), esperado.size() + 1);
    for (const std::string& nome : esperado)
        EXPECT_NE(std::find(agora.begin(), agora.end(), nome), agora.end()) << nome;
    EXPECT_EQ(zvtest::file_bytes(alvo + "/prods.db"), "kept");
    EXPECT_EQ(zvtest::file_bytes(alheia + "/prods.db"), "another user's");
    EXPECT_TRUE(zvtest::exists(tmp.path() + "/" + da_viva[0] + "/prods.db"));
    EXPECT_FALSE(zvtest::exists(mista + "/prods.db"));
    // Closed, this process's copy goes too.
    FechaBancoProds();
    EXPECT_EQ(copias().size(), esperado.size());
    std::filesystem::remove_all(alheia);
}

// Where openat2 is refused (a container's filter answering ENOSYS, or EPERM), a dead process's
// copy still goes at the next open, and a link of a copy's name is still not followed.
TEST(BancoProdsTest, WithoutOpenat2ADeadProcesssCopyStillGoes) {
    ConfigProds config;
    zvtest::TempDir tmp;
    const zvtest::ScopedEnv tmpdir("TMPDIR", tmp.path());
    const std::string alvo = tmp.path() + "/alvo";
    ASSERT_EQ(mkdir(alvo.c_str(), 0700), 0);
    zvtest::put_file(alvo + "/prods.db", "kept");
    ASSERT_EQ(symlink(alvo.c_str(), (tmp.path() + "/relkorvo-prods-LINK00").c_str()), 0);
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        EXPECT_EQ(zvtest::run_in_child([&] {
                      if (!AbreBancoProds(config.Pasta().c_str())) return 1;
                      raise(SIGKILL);
                      return 2;
                  }),
                  200 + SIGKILL);
        size_t copias = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
            copias += e.path().filename().string().starts_with("relkorvo-prods-") ? 1 : 0;
        ASSERT_EQ(copias, 2u);
        EXPECT_EQ(zvtest::run_in_child([&] {
                      if (!zvtest::RecusaOpenat2(erro)) return 100;
                      const bool aberto = AbreBancoProds(config.Pasta().c_str());
                      size_t restam = 0;
                      for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
                          restam += e.path().filename().string().starts_with("relkorvo-prods-");
                      // The link and this process's own copy.
                      return aberto && restam == 2 ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(zvtest::file_bytes(alvo + "/prods.db"), "kept");
    }
}

// What the seam between the making of the private folder and its lock does: the first time, a
// start of the same user (a child) opens the database, its sweep meeting the new folder
// unlocked; whether that sweep removed it is kept.
const ConfigProds* g_config_varredura = nullptr;
int g_varredura = -1;

void varre_antes_da_trava(const std::string& pasta) {
    if (g_varredura != -1) return;
    g_varredura = zvtest::run_in_child([&] {
        DefineAntesDeTravarCopia(nullptr);
        if (!AbreBancoProds(g_config_varredura->Pasta().c_str())) return 1;
        FechaBancoProds();
        return zvtest::exists(pasta) ? 2 : 0;
    });
}

// A start of the same user that sweeps between another start's making of its private folder and
// its lock takes the new folder for abandoned and removes it: the other start leaves it and
// reads from a folder it made and locked, which no sweep removes.
TEST(BancoProdsTest, ASweepBetweenTheMakingAndTheLockOfACopyCostsTheStartNothing) {
    FechaNoFim fecha;
    ConfigProds config;
    zvtest::TempDir tmp;
    const zvtest::ScopedEnv tmpdir("TMPDIR", tmp.path());
    g_config_varredura = &config;
    g_varredura = -1;
    DefineAntesDeTravarCopia(varre_antes_da_trava);
    bool suporte = false;
    EXPECT_NO_THROW(suporte = AbreBancoProds(config.Pasta().c_str()));
    DefineAntesDeTravarCopia(nullptr);
    EXPECT_EQ(g_varredura, 0) << "1: the sweeping start failed; 2: it left the folder";
    EXPECT_TRUE(suporte);
    std::string grupo;
    EXPECT_NO_THROW(BuscaGrupoEmpresa("001", grupo));
    // The copy read is the one folder left, and it is locked: a later sweep leaves it.
    std::vector<std::string> copias;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        copias.push_back(e.path().filename().string());
    ASSERT_EQ(copias.size(), 1u);
    const std::string pasta = tmp.path() + "/" + copias[0];
    EXPECT_TRUE(zvtest::exists(pasta + "/prods.db"));
    const int outra = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(outra, 0);
    EXPECT_NE(flock(outra, LOCK_EX | LOCK_NB), 0);
    close(outra);
}

TEST(BancoProdsTest, GroupOfACompany) {
    FechaNoFim fecha;
    // EMPRESA9 sits under a GrpRowId without GRUPO row; EMPRESA5 is in two groups.
    ConfigProds config(true,
                       "INSERT INTO GRUPO_EMPRESA VALUES ('EMPRESA9', 99), ('EMPRESA5', 2), "
                       "('EMPRESA5', 1);");
    ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
    const std::string primeiro_de_dois = config.Consulta(
        "SELECT GRUPO.IdGrupo FROM GRUPO, GRUPO_EMPRESA WHERE GRUPO_EMPRESA.Cod_empresa = "
        "'EMPRESA5' and GRUPO_EMPRESA.GrpRowId = GRUPO.GrpRowId;");
    ASSERT_FALSE(primeiro_de_dois.empty());
    struct Caso {
        const char* empresa;
        const char* grupo;  // nullptr: no group
    } casos[] = {
        {"EMPRESA1", "GRP001"},
        {"EMPRESA4", "GRP002"},
        {"EMPRESA5", primeiro_de_dois.c_str()},
        {"EMPRESA9", nullptr},
        {"EMPRESA2", nullptr},
        {"", nullptr},
        // Pasted between quotes these would match every row.
        {"Cod_empresa", nullptr},
        {"x\" or \"1\" = \"1", nullptr},
        {"x\" or 1=1 --", nullptr},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.empresa);
        std::string grupo = "intocado";
        EXPECT_EQ(BuscaGrupoEmpresa(caso.empresa, grupo), caso.grupo != nullptr);
        EXPECT_EQ(grupo, caso.grupo != nullptr ? caso.grupo : "intocado");
    }
}

TEST(BancoProdsTest, GroupList) {
    FechaNoFim fecha;
    ConfigProds config;
    ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
    ListaTextos lista;
    lista.Adiciona("antes");
    EXPECT_TRUE(ListaGrupos(lista));
    EXPECT_EQ(lista.itens, (std::vector<std::string>{"antes", "GRP001", "GRP002"}));

    config.Executa("DELETE FROM GRUPO;");
    ListaTextos vazia;
    EXPECT_FALSE(ListaGrupos(vazia));
    EXPECT_TRUE(vazia.itens.empty());
}

TEST(BancoProdsTest, GroupExists) {
    FechaNoFim fecha;
    ConfigProds config;
    ASSERT_TRUE(AbreBancoProds(config.Pasta().c_str()));
    struct Caso {
        const char* grupo;
        bool existe;
    } casos[] = {{"GRP001", true},  {"GRP002", true},           {"GRP003", false},
                 {"grp001", false}, {"", false},                {"IdGrupo", false},
                 {"x\" or \"1\" = \"1", false}, {"GRP001\"", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.grupo);
        EXPECT_EQ(ExisteGrupo(caso.grupo), caso.existe);
    }
    FechaBancoProds();
    EXPECT_THROW(ExisteGrupo("GRP001"), ErroSqlite);
}

}  // namespace
