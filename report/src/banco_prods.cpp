#include "report/banco_prods.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "report/arvore_log.h"
#include "report/mksqlite.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"

namespace {

// Largest prods.db (and write-ahead log) copied: far above what an installation's product
// tables fill, far below what would trouble the window's memory.
constexpr size_t kMaxBanco = size_t{256} << 20;

// The private copies' folders: "relkorvo-prods-" and mkdtemp's six characters, in the system's
// temporary folder; the names SQLite and the copy make in one.
constexpr std::string_view kPrefixoCopia = "relkorvo-prods-";
constexpr size_t kTamanhoNomeCopia = kPrefixoCopia.size() + 6;
constexpr const char* kNomesDaCopia[] = {"prods.db", "prods.db-wal", "prods.db-shm",
                                         "prods.db-journal"};

// The reads of the copy are bounded: the service wrote its schema, and a view that never ends
// (a recursive one) would hold the window. SQLite calls the progress handler every kPassos
// virtual-machine steps; past kChamadas calls in one call of this module the statement is
// interrupted (some 10^7 steps: the product tables' queries take a few thousand). No text or
// blob value may pass kMaxTexto bytes.
constexpr int kPassos = 10000;
constexpr uint32_t kChamadas = 1000;
constexpr int kMaxTexto = 1 << 20;
uint32_t g_chamadas = 0;

int interrompe_leitura_longa(void*) { return ++g_chamadas > kChamadas ? 1 : 0; }

std::string pasta_temporaria() {
    std::error_code erro;
    std::string pasta = std::filesystem::temp_directory_path(erro);
    return erro ? std::string("/tmp") : pasta;
}

// Removes the private copies that relkorvo processes of this user left when they ended without
// removing them (a SIGKILL, a crash): folders of the copies' names in the temporary folder,
// each looked at beneath that folder's descriptor (never through a link, never across a mount
// point another user made there), of this user, and whose lock no live process holds. Only the
// names a copy holds are removed, then the folder; anything else in it keeps it.
void remove_copias_abandonadas(const std::string& base) {
    int pasta = -1;
    if (ZV_DirOpenStart(base.c_str(), &pasta) != ZV_OK) return;
    const int lista = fcntl(pasta, F_DUPFD_CLOEXEC, 0);
    DIR* entradas = lista >= 0 ? fdopendir(lista) : nullptr;
    if (entradas == nullptr) {
        if (lista >= 0) close(lista);
        close(pasta);
        return;
    }
    while (const dirent* entrada = readdir(entradas)) {
        const std::string_view nome = entrada->d_name;
        if (nome.size() != kTamanhoNomeCopia || !nome.starts_with(kPrefixoCopia) ||
            (entrada->d_type != DT_DIR && entrada->d_type != DT_UNKNOWN))
            continue;
        int copia = -1;
        if (ZV_OpenBeneathAny(pasta, nome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, &copia) !=
            ZV_OK)
            continue;
        struct stat estado {};
        if (fstat(copia, &estado) == 0 && S_ISDIR(estado.st_mode) && estado.st_uid == geteuid() &&
            flock(copia, LOCK_EX | LOCK_NB) == 0) {
            for (const char* arquivo : kNomesDaCopia) unlinkat(copia, arquivo, 0);
            unlinkat(pasta, std::string(nome).c_str(), AT_REMOVEDIR);
        }
        close(copia);
    }
    closedir(entradas);
    close(pasta);
}

// Tries of a private folder whose making a sweep of another start of the user met.
constexpr int kTentativasCopia = 8;

void (*g_antes_de_travar)(const std::string& pasta) = nullptr;

// A folder of this process's own (mkdtemp, 0700) holding the copy SQLite reads, locked
// (flock) while this process lives so that no other start takes it for abandoned; removed with
// what it holds when the connection closes. Between the making and the lock, a start of the
// same user sweeping unlocked folders may take the new one for abandoned: a folder that sweep
// holds locked or has removed (its descriptor shows no link left) is left to it and another
// made, so that the folder kept is the one this process locked and nobody removes.
class CopiaPrivada {
  public:
    CopiaPrivada() {
        const std::string base = pasta_temporaria();
        for (int tentativa = 0; tentativa < kTentativasCopia; ++tentativa) {
            std::string modelo = base + "/" + std::string(kPrefixoCopia) + "XXXXXX";
            if (mkdtemp(modelo.data()) == nullptr)
                throw ErroSqlite("prods.db: no private folder for its copy");
            if (g_antes_de_travar != nullptr) g_antes_de_travar(modelo);
            trava_ = open(modelo.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (trava_ < 0) {
                if (errno == ENOENT) continue;   // removed by a sweep
                break;
            }
            struct stat estado {};
            const bool travada = flock(trava_, LOCK_EX | LOCK_NB) == 0;
            if (travada && fstat(trava_, &estado) == 0 && estado.st_nlink > 0) {
                pasta_ = modelo;
                return;
            }
            // Held by a sweep (which removes it), or removed already: not this process's.
            const bool varrida = !travada || estado.st_nlink == 0;
            close(trava_);
            trava_ = -1;
            if (!varrida) break;
        }
        throw ErroSqlite("prods.db: its private folder could not be locked");
    }
    ~CopiaPrivada() { remove(); }
    CopiaPrivada(const CopiaPrivada&) = delete;
    CopiaPrivada& operator=(const CopiaPrivada&) = delete;

    // Writes bytes as the file nome of the folder (0600, made new); its path.
    std::string Grava(const char* nome, const std::vector<uint8_t>& bytes) const {
        const std::string caminho = pasta_ + "/" + nome;
        const int fd = open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
        if (fd < 0) throw ErroSqlite("prods.db: its copy could not be made");
        size_t feito = 0;
        while (feito < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + feito, bytes.size() - feito);
            if (n <= 0) break;
            feito += static_cast<size_t>(n);
        }
        close(fd);
        if (feito != bytes.size()) throw ErroSqlite("prods.db: its copy could not be written");
        return caminho;
    }

  private:
    void remove() {
        std::error_code erro;
        std::filesystem::remove_all(pasta_, erro);
        if (trava_ >= 0) close(trava_);
        trava_ = -1;
    }

    std::string pasta_;
    int trava_ = -1;
};

// The copy is the service's schema: its views and triggers run no function with side effects
// (trusted_schema off), the connection may not change the schema's own records (defensive), no
// value passes kMaxTexto bytes and no statement runs for good (interrupted past kChamadas calls
// of the progress handler). These entry points are looked up beside the bound ones; a library
// without them cannot read the copy so.
void protege_conexao(sqlite3* conexao) {
    using ConfiguraBanco = int (*)(sqlite3*, int, ...);
    const auto configura = reinterpret_cast<ConfiguraBanco>(ObtemFuncaoSqlite("sqlite3_db_config"));
    const auto progresso = reinterpret_cast<decltype(&::sqlite3_progress_handler)>(
        ObtemFuncaoSqlite("sqlite3_progress_handler"));
    const auto limite =
        reinterpret_cast<decltype(&::sqlite3_limit)>(ObtemFuncaoSqlite("sqlite3_limit"));
    if (configura == nullptr || progresso == nullptr || limite == nullptr)
        throw ErroSqlite("prods.db: this SQLite library cannot read it defensively");
    int defensivo = 0;
    int confiavel = 1;
    if (configura(conexao, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensivo) != SQLITE_OK ||
        configura(conexao, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &confiavel) != SQLITE_OK ||
        defensivo != 1 || confiavel != 0)
        throw ErroSqlite("prods.db: this SQLite library cannot read it defensively");
    limite(conexao, SQLITE_LIMIT_LENGTH, kMaxTexto);
    progresso(conexao, kPassos, interrompe_leitura_longa, nullptr);
}

// The database and its write-ahead log as last read, and where they lie.
struct Fonte {
    std::string caminho;
    std::vector<uint8_t> banco;
    std::vector<uint8_t> diario;
    bool tem_diario = false;
};

// Reads prods.db at caminho and its write-ahead log into fonte, beneath the product root as
// report/arvore_log.h says. False when prods.db is not there; throws ErroLeituraProds when it
// (or its log) is there but cannot be read so.
bool LeFonte(const std::string& caminho, Fonte& fonte) {
    fonte.caminho = caminho;
    const int32_t lido = LeArquivoArvoreLog(caminho, kMaxBanco, fonte.banco);
    if (lido == ZV_ENOENT) return false;
    if (lido != ZV_OK) throw ErroLeituraProds(caminho, lido);
    const int32_t diario_lido = LeArquivoArvoreLog(caminho + "-wal", kMaxBanco, fonte.diario);
    if (diario_lido != ZV_OK && diario_lido != ZV_ENOENT)
        throw ErroLeituraProds(caminho + "-wal", diario_lido);
    fonte.tem_diario = diario_lido == ZV_OK;
    return true;
}

// The product-database object: absent until AbreBancoProds finds the SQLite library; the
// source it was copied from and the copy it reads, kept as long as it.
std::unique_ptr<TMkSqlite> g_banco;
Fonte g_fonte;
std::unique_ptr<CopiaPrivada> g_copia;

// Opens a connection on a fresh private copy of g_fonte, with the PRAGMAs of the opening.
void AbreCopia() {
    g_banco.reset();
    g_copia = std::make_unique<CopiaPrivada>();
    auto banco = std::make_unique<TMkSqlite>();
    banco->dbName = g_copia->Grava("prods.db", g_fonte.banco);
    if (g_fonte.tem_diario) g_copia->Grava("prods.db-wal", g_fonte.diario);
    banco->Open();
    protege_conexao(banco->Handle());
    for (const char* pragma :
         {"PRAGMA synchronous = FULL;", "PRAGMA foreign_keys = ON;", "PRAGMA automatic_index = ON;",
          "PRAGMA temp_store = FILE;", "PRAGMA encoding = \"UTF-8\";"})
        banco->Query(pragma);
    g_banco = std::move(banco);
}

// The connection, on a copy of the database as it now stands: read again at every call (a few
// pages, at a user's action), copied anew when it changed. A database that can no longer be
// read so leaves the last copy in use.
TMkSqlite& Banco() {
    if (!g_banco) throw ErroSqlite("Database is closed");
    g_chamadas = 0;
    Fonte agora;
    bool lida = false;
    try {
        lida = LeFonte(g_fonte.caminho, agora);
    } catch (const ErroLeituraProds&) {
        lida = false;
    }
    if (lida && (agora.banco != g_fonte.banco || agora.tem_diario != g_fonte.tem_diario ||
                 agora.diario != g_fonte.diario)) {
        g_fonte = std::move(agora);
        AbreCopia();
    }
    return *g_banco;
}

// The company code and the group id go to SQLite as bound texts: pasted into the SQL text they
// could change the query (a quote) or name a column ("IdGrupo") and match every row.
ListaParametrosSql ParametroTexto(const std::string& texto) {
    return {ParametroSql{.nome = "", .tipo = ftString, .valor = texto, .nulo = false}};
}

}  // namespace

void DefineAntesDeTravarCopia(void (*gancho)(const std::string& pasta)) {
    g_antes_de_travar = gancho;
}

bool AbreBancoProds(const char* pasta_config) {
    FechaBancoProds();
    if (!BibliotecaSqliteDisponivel()) return false;
    std::string pasta = pasta_config != nullptr ? pasta_config : "";
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    // The database and its write-ahead log are the service's, in a folder it writes: each is
    // read beneath the product root, as its owner, as a regular file only, never through a link
    // nor waiting on a FIFO (report/arvore_log.h), and SQLite reads a private copy of the two.
    // Nothing is made or changed in the root or wherever a link there points: no journal, no
    // "-wal" or "-shm" beside the database, no change of its journal mode.
    Fonte fonte;
    if (!LeFonte(pasta + "prods/prods.db", fonte)) return false;
    g_fonte = std::move(fonte);
    g_chamadas = 0;
    remove_copias_abandonadas(pasta_temporaria());
    AbreCopia();
    const MkSqlStmtRef patch = g_banco->Query("Select Id FROM \"Patch\";");
    return InteiroValorSql(patch->Value(0)) >= 13;
}

bool BuscaGrupoEmpresa(const std::string& cod_empresa, std::string& grupo) {
    const ListaParametrosSql parametros = ParametroTexto(cod_empresa);
    const MkSqlStmtRef resultado = Banco().Query(
        "SELECT GRUPO.IdGrupo FROM GRUPO, GRUPO_EMPRESA WHERE GRUPO_EMPRESA.Cod_empresa = ? and "
        "GRUPO_EMPRESA.GrpRowId = GRUPO.GrpRowId;",
        &parametros);
    if (resultado->RowCount() <= 0) return false;
    grupo = TextoValorSql(resultado->Value(0));
    return true;
}

bool ListaGrupos(ListaTextos& lista) {
    const MkSqlStmtRef resultado = Banco().Query("SELECT IdGrupo FROM GRUPO;");
    for (; !resultado->Eof(); resultado->Next()) lista.Adiciona(TextoValorSql(resultado->Value(0)));
    return resultado->RowCount() > 0;
}

bool ExisteGrupo(const std::string& id_grupo) {
    const ListaParametrosSql parametros = ParametroTexto(id_grupo);
    const MkSqlStmtRef resultado =
        Banco().Query("SELECT count(*) FROM GRUPO WHERE IdGrupo = ?;", &parametros);
    return InteiroValorSql(resultado->Value(0)) > 0;
}

void FechaBancoProds() {
    g_banco.reset();
    g_copia.reset();
    g_fonte = Fonte();
}

ErroLeituraProds::ErroLeituraProds(const std::string& caminho, int32_t codigo)
    : ErroSqlite(caminho + " (" + ZV_ErrorName(codigo) + ")") {}
