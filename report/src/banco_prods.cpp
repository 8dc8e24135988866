#include "report/banco_prods.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "report/arvore_log.h"
#include "report/mksqlite.h"
#include "runtime/errors.h"

namespace {

// Largest prods.db (and write-ahead log) copied: far above what an installation's product
// tables fill, far below what would trouble the window's memory.
constexpr size_t kMaxBanco = size_t{256} << 20;

// A folder of this process's own (mkdtemp, 0700) holding the copy SQLite reads; removed with
// what it holds when the connection closes.
class CopiaPrivada {
  public:
    CopiaPrivada() {
        std::error_code erro;
        std::string modelo = (std::filesystem::temp_directory_path(erro) / "relkorvo-prods-XXXXXX");
        if (erro) modelo = "/tmp/relkorvo-prods-XXXXXX";
        if (mkdtemp(modelo.data()) == nullptr)
            throw ErroSqlite("prods.db: no private folder for its copy");
        pasta_ = modelo;
    }
    ~CopiaPrivada() {
        std::error_code erro;
        std::filesystem::remove_all(pasta_, erro);
    }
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
    std::string pasta_;
};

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
