// Company groups and merchant descriptors in the product database.
#include "stores/grupo.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <span>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "sqlite_util.h"
#include "stores/prodsdb.h"

namespace {

using korvo_stores::coluna_texto;
using korvo_stores::liga_texto;
using korvo_stores::UsoStmt;

// Statements of the group handle.
enum : size_t { kG1GrupoEmpresa, kG2Grupos, kG3Empresas, kG4Cnpj, kG5Habilitacao, kGrupoStmts };
// Each text is prepared into the stmt slot with the same enum index; the readers below bind its ?
// as the company code (kG1), the group id (kG3, kG4) or the network number (kG5).
constexpr std::array<const char*, kGrupoStmts> kGrupoSql = {
    "SELECT GRUPO.IdGrupo FROM GRUPO_EMPRESA INNER JOIN GRUPO ON GRUPO_EMPRESA.GrpRowId = "
    "GRUPO.GrpRowId WHERE GRUPO_EMPRESA.Cod_Empresa=?",
    "SELECT GRUPO.IdGrupo FROM GRUPO",
    "SELECT GRUPO_EMPRESA.Cod_Empresa FROM GRUPO_EMPRESA INNER JOIN Grupo ON "
    "GRUPO_EMPRESA.GrpRowId = GRUPO.GrpRowId WHERE Grupo.IdGrupo = ?",
    "SELECT Cnpj FROM GRUPO WHERE IdGrupo=?",
    "SELECT Hab FROM GRUPO_IF_HAB WHERE IF_Korvo = ?",
};
// abre prepares the statements in this order, the reverse of the enum; with kSemOpcional, any
// failure closes the whole handle.
constexpr std::array<size_t, kGrupoStmts> kGrupoOrdem = {kG5Habilitacao, kG4Cnpj, kG3Empresas,
                                                         kG2Grupos, kG1GrupoEmpresa};

// Statement of the merchant-descriptor handle.
constexpr std::array<const char*, 1> kSoftdescSql = {
    "SELECT Nome_Fantasia, Endereco, Cidade, UF, Pais, Cep, MCC, CNPJ_CPF, Telefone, ID, Email "
    "FROM SOFTDESC WHERE Cod_Empresa=?",
};
constexpr std::array<size_t, 1> kSoftdescOrdem = {0};

// Statements of the group-establishment handle; the additional code is optional.
enum : size_t { kE1Estab, kE2Adicional, kEstabStmts };
constexpr std::array<const char*, kEstabStmts> kEstabSql = {
    "SELECT CodigoEstabelecimento FROM GRUPO_IF_ESTAB, GRUPO WHERE GRUPO_IF_ESTAB.IF_Korvo=? AND "
    "GRUPO_IF_ESTAB.GrpRowId=GRUPO.GrpRowId AND GRUPO.IdGrupo=?",
    "SELECT CodigoAdicional FROM GRUPO_IF_ESTAB, GRUPO WHERE GRUPO_IF_ESTAB.IF_Korvo=? AND "
    "GRUPO_IF_ESTAB.GrpRowId=GRUPO.GrpRowId AND GRUPO.IdGrupo=?",
};
// The additional-code statement is prepared first and is the optional one: if it fails, its slot
// stays NULL and BK_GrupoEstabRetornaCodigoAdicional answers ZV_ENODATA, while the establishment
// code is still required.
constexpr std::array<size_t, kEstabStmts> kEstabOrdem = {kE2Adicional, kE1Estab};

// No statement has this index, so passing it makes every prepare failure fatal.
constexpr size_t kSemOpcional = ~size_t{0};
// Returned by abre when no reference to the shared connection at the group schema version can be
// taken.
constexpr int32_t kSemConexao = 2;

}  // namespace

// A handle: one reference to the shared connection and its prepared statements (NULL when not
// prepared).
template <size_t N>
struct ConsultaProds {
    // Taken by BK_ProdsDbObtem in abre and given back by BK_ProdsDbLibera in fecha.
    BK_ProdsDbCompartilhada* referencia;
    std::array<sqlite3_stmt*, N> stmt;
};

// These are distinct types, so each public function accepts only the kind of handle its own open
// made, with the statement count that open prepared.
struct BK_Grupo : ConsultaProds<kGrupoStmts> {};
struct BK_Softdesc : ConsultaProds<1> {};
struct BK_GrupoEstab : ConsultaProds<kEstabStmts> {};

namespace {

// Finalizes every statement slot (sqlite3_finalize accepts NULL), gives back the connection
// reference and frees the handle; a NULL holder or a NULL handle still returns ZV_OK.
template <class H>
int32_t fecha(H** holder) {
    if (holder == nullptr || *holder == nullptr) return ZV_OK;
    H* handle = *holder;
    for (sqlite3_stmt* s : handle->stmt) sqlite3_finalize(s);
    BK_ProdsDbLibera(&handle->referencia);
    ZV_MemFree(handle);
    return ZV_OK;
}

// Allocates a handle, takes a reference to the shared connection (schema 13 or later) and
// prepares the statements in the given order; the statement at index opcional may fail.
template <class H, size_t N>
int32_t abre(H** out, const std::array<const char*, N>& sql, const std::array<size_t, N>& ordem,
             size_t opcional) {
    *out = nullptr;
    auto* handle = static_cast<H*>(ZV_MemMallocEx(sizeof(H), ZV_MEMMALLOC_0, 0));
    if (handle == nullptr) return ZV_ENOMEM;
    if (BK_ProdsDbObtem(&handle->referencia, BK_PRODSDB_VERSAO_GRUPOS) != 0) {
        ZV_MemFree(handle);
        return kSemConexao;
    }
    sqlite3* db = BK_ProdsDbHandle(&handle->referencia);
    // On a fatal failure, fecha finalizes the statements prepared so far and *out stays NULL.
    for (const size_t i : ordem) {
        if (sqlite3_prepare_v2(db, sql[i], -1, &handle->stmt[i], nullptr) == SQLITE_OK) continue;
        // Marks the slot as missing, so stmt_de and uma_linha treat a later read of it as no data.
        handle->stmt[i] = nullptr;
        if (i == opcional) continue;
        fecha(&handle);
        return ZV_ERROR_GENERIC;
    }
    *out = handle;
    return ZV_OK;
}

// Runs a one-row query: bind(s), one step; a row gives linha(s), none ZV_ENODATA. The
// statement is cleared and reset afterwards. ZV_ENODATA for a missing statement.
template <class Liga, class Linha>
int32_t uma_linha(sqlite3_stmt* s, Liga liga, Linha linha) {
    if (s == nullptr) return ZV_ENODATA;
    // linha runs while uso still holds the statement, so the column text it reads is still valid
    // when it is copied.
    UsoStmt uso(s);
    liga(s);
    return sqlite3_step(s) == SQLITE_ROW ? linha(s) : ZV_ENODATA;
}

template <class H>
sqlite3_stmt* stmt_de(H** holder, size_t i) {
    // A NULL holder or a closed handle gives NULL, which uma_linha turns into ZV_ENODATA.
    return holder != nullptr && *holder != nullptr ? (*holder)->stmt[i] : nullptr;
}

// Copies the column into an out text of tamanho bytes, cut to fit.
void copia_coluna(sqlite3_stmt* s, int coluna, char* out, size_t tamanho) {
    if (tamanho > 0) ZV_StrCopy(out, tamanho, coluna_texto(s, coluna));
}

char* novo_texto() {
    return static_cast<char*>(ZV_MemMallocEx(BK_GRUPO_TAMANHO_TEXTO, ZV_MEMMALLOC_0, 0));
}

// The output is emptied first, so no row or a missing statement leaves an empty code; a NULL
// codigo only checks that the row exists (ZV_OK or ZV_ENODATA).
int32_t codigo_estab(BK_GrupoEstab** handle, size_t i, int32_t rede, const char* grupo,
                     char* codigo, size_t tamanho) {
    if (codigo != nullptr && tamanho > 0) codigo[0] = '\0';
    return uma_linha(
        stmt_de(handle, i),
        [&](sqlite3_stmt* s) {
            // Placeholder 1 is the network and placeholder 2 is the group id, as in both kEstabSql
            // texts.
            sqlite3_bind_int(s, 1, rede);
            liga_texto(s, 2, grupo);
        },
        [&](sqlite3_stmt* s) {
            if (codigo != nullptr) copia_coluna(s, 0, codigo, tamanho);
            return ZV_OK;
        });
}

}  // namespace

// ---- Group handle ---------------------------------------------------------------------------

int32_t BK_GrupoAbre(BK_Grupo** handle) {
    return abre(handle, kGrupoSql, kGrupoOrdem, kSemOpcional);
}

int32_t BK_GrupoFecha(BK_Grupo** handle) { return fecha(handle); }

// On ZV_OK, *grupo is a new text of BK_GRUPO_TAMANHO_TEXTO bytes that the caller frees with
// BK_GrupoLiberaTexto; on no row or ZV_ENOMEM it stays NULL.
int32_t BK_GrupoRetornaGrupoEmpresaAloca(BK_Grupo** handle, const char* empresa, char** grupo) {
    *grupo = nullptr;
    return uma_linha(
        stmt_de(handle, kG1GrupoEmpresa), [&](sqlite3_stmt* s) { liga_texto(s, 1, empresa); },
        [&](sqlite3_stmt* s) {
            // The text is allocated only once a row is found, so the no-row path allocates
            // nothing.
            char* texto = novo_texto();
            if (texto == nullptr) return ZV_ENOMEM;
            copia_coluna(s, 0, texto, BK_GRUPO_TAMANHO_TEXTO);
            *grupo = texto;
            return ZV_OK;
        });
}

// grupo must hold BK_GRUPO_TAMANHO_TEXTO bytes; any failure leaves it as empty text.
int32_t BK_GrupoRetornaGrupoEmpresa(BK_Grupo** handle, const char* empresa, char* grupo) {
    grupo[0] = '\0';
    char* texto = nullptr;
    const int32_t rc = BK_GrupoRetornaGrupoEmpresaAloca(handle, empresa, &texto);
    if (rc != ZV_OK) return rc;
    ZV_StrCopy(grupo, BK_GRUPO_TAMANHO_TEXTO, texto);
    BK_GrupoLiberaTexto(&texto);
    return ZV_OK;
}

// grupo is the address of a group text, the form BK_GrupoAlocaTexto fills; a NULL one answers
// ZV_ENODATA with cnpj left empty.
int32_t BK_GrupoRetornaCnpj(BK_Grupo** handle, char* const* grupo, char* cnpj) {
    cnpj[0] = '\0';
    if (grupo == nullptr) return ZV_ENODATA;
    return uma_linha(
        stmt_de(handle, kG4Cnpj), [&](sqlite3_stmt* s) { liga_texto(s, 1, *grupo); },
        [&](sqlite3_stmt* s) {
            // cnpj must hold BK_GRUPO_TAMANHO_CNPJ bytes; a longer value is cut.
            copia_coluna(s, 0, cnpj, BK_GRUPO_TAMANHO_CNPJ);
            return ZV_OK;
        });
}

int32_t BK_GrupoRetornaHabilitacao(BK_Grupo** handle, int32_t rede, int32_t* habilitado) {
    *habilitado = 0;
    // The query's result is ignored: no row or a missing statement leaves *habilitado at 0 and
    // still returns ZV_OK.
    uma_linha(
        stmt_de(handle, kG5Habilitacao), [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, rede); },
        [&](sqlite3_stmt* s) {
            *habilitado = sqlite3_column_int(s, 0);
            return ZV_OK;
        });
    return ZV_OK;
}

// visita is called once per GRUPO row, in the order SQLite steps them; a missing statement makes
// no calls and returns ZV_OK.
int32_t BK_GrupoVarreGrupos(BK_Grupo** handle, void* argumento, BK_GrupoVisitaGrupo visita) {
    sqlite3_stmt* s = stmt_de(handle, kG2Grupos);
    if (s == nullptr) return ZV_OK;
    UsoStmt uso(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Each row is copied out because its column text is valid only until the next step; the
        // copy lives only for that visita call.
        char grupo[BK_GRUPO_TAMANHO_TEXTO];
        copia_coluna(s, 0, grupo, sizeof grupo);
        visita(handle, grupo, argumento);
    }
    return ZV_OK;
}

int32_t BK_GrupoVarreEmpresas(BK_Grupo** handle, char* const* grupo, void* argumento,
                              BK_GrupoVisitaEmpresa visita) {
    sqlite3_stmt* s = stmt_de(handle, kG3Empresas);
    if (s == nullptr) return ZV_OK;
    UsoStmt uso(s);
    // A NULL group is bound as empty text through BK_GrupoTexto; visita receives the column text
    // directly, valid only during its call.
    liga_texto(s, 1, BK_GrupoTexto(grupo));
    while (sqlite3_step(s) == SQLITE_ROW) visita(coluna_texto(s, 0), argumento);
    return ZV_OK;
}

int32_t BK_GrupoAlocaTexto(char** grupo) {
    *grupo = novo_texto();
    return *grupo != nullptr ? ZV_OK : ZV_ENOMEM;
}

const char* BK_GrupoTexto(char* const* grupo) {
    // Never returns NULL, so callers can bind or copy the result directly.
    return grupo != nullptr && *grupo != nullptr ? *grupo : "";
}

char* BK_GrupoCopiaTexto(char* const* grupo) {
    char* copia = novo_texto();
    // A NULL source gives an empty copy; the result is NULL only when allocation fails.
    if (copia != nullptr) ZV_StrCopy(copia, BK_GRUPO_TAMANHO_TEXTO, BK_GrupoTexto(grupo));
    return copia;
}

int32_t BK_GrupoLiberaTexto(char** grupo) {
    if (grupo == nullptr) return ZV_OK;
    ZV_MemFree(*grupo);
    *grupo = nullptr;
    return ZV_OK;
}

// ---- Merchant-descriptor handle -------------------------------------------------------------

int32_t BK_SoftdescAbre(BK_Softdesc** handle) {
    return abre(handle, kSoftdescSql, kSoftdescOrdem, kSemOpcional);
}

int32_t BK_SoftdescLe(BK_Softdesc** handle, const char* empresa, RegistroSoftdesc* registro) {
    // A missing handle returns before the record is cleared, so registro is then left as it was.
    if (handle == nullptr || *handle == nullptr) return ZV_ENODATA;
    std::memset(registro, 0, sizeof *registro);
    // The order must match the SELECT column list: column i is copied into campos[i], cut to the
    // size of that field's array.
    const std::array<std::span<char>, 11> campos = {
        registro->Nome_Fantasia, registro->Endereco, registro->Cidade,   registro->UF,
        registro->Pais,          registro->Cep,      registro->MCC,      registro->CNPJ_CPF,
        registro->Telefone,      registro->ID,       registro->Email};
    return uma_linha(
        stmt_de(handle, 0), [&](sqlite3_stmt* s) { liga_texto(s, 1, empresa); },
        [&](sqlite3_stmt* s) {
            for (size_t i = 0; i < campos.size(); ++i)
                copia_coluna(s, static_cast<int>(i), campos[i].data(), campos[i].size());
            return ZV_OK;
        });
}

int32_t BK_SoftdescFecha(BK_Softdesc** handle) { return fecha(handle); }

// ---- Group-establishment handle -------------------------------------------------------------

int32_t BK_GrupoEstabAbre(BK_GrupoEstab** handle) {
    return abre(handle, kEstabSql, kEstabOrdem, kE2Adicional);
}

int32_t BK_GrupoEstabRetornaCodigo(BK_GrupoEstab** handle, int32_t rede, const char* grupo,
                                   char* codigo, size_t tamanho) {
    return codigo_estab(handle, kE1Estab, rede, grupo, codigo, tamanho);
}

int32_t BK_GrupoEstabRetornaCodigoAdicional(BK_GrupoEstab** handle, int32_t rede,
                                            const char* grupo, char* codigo, size_t tamanho) {
    return codigo_estab(handle, kE2Adicional, rede, grupo, codigo, tamanho);
}

int32_t BK_GrupoEstabFecha(BK_GrupoEstab** handle) { return fecha(handle); }
