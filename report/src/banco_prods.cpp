#include "report/banco_prods.h"

#include <filesystem>
#include <memory>

#include "report/mksqlite.h"

namespace {

// The product-database object: absent until AbreBancoProds finds the SQLite library.
std::unique_ptr<TMkSqlite> g_banco;

TMkSqlite& Banco() {
    if (!g_banco) throw ErroSqlite("Database is closed");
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
    g_banco = std::make_unique<TMkSqlite>();
    std::string pasta = pasta_config != nullptr ? pasta_config : "";
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    g_banco->dbName = pasta + "prods/prods.db";
    std::error_code erro;
    if (!std::filesystem::is_regular_file(g_banco->dbName, erro)) return false;
    g_banco->Open();
    for (const char* pragma :
         {"PRAGMA synchronous = FULL;", "PRAGMA foreign_keys = ON;", "PRAGMA automatic_index = ON;",
          "PRAGMA temp_store = FILE;", "PRAGMA journal_mode = WAL;",
          "PRAGMA encoding = \"UTF-8\";"})
        g_banco->Query(pragma);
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

void FechaBancoProds() { g_banco.reset(); }
