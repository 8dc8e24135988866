// Connection to the product database.
#include "stores/prodsdb.h"

#include <climits>
#include <cstdlib>

#include "framework/korvo_path.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr const char kRaizPadrao[] = "/korvo/.";
constexpr const char kArquivo[] = "%s/config/prods/prods.db";
constexpr int kTimeoutOcupado = 3000;
constexpr int kResultadoNaoSeguro = 21;
constexpr int kResultadoVersao = 3;
constexpr const char kPragmas[] =
    "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA automatic_index = ON; "
    "PRAGMA temp_store = FILE; PRAGMA journal_mode = WAL; PRAGMA encoding = \"UTF-8\";";
constexpr const char kConsultaVersao[] = "SELECT Id FROM PATCH";

ZV_ONCE g_once = ZV_ONCE_INIT;
ZV_MUTEX g_lock;
BK_ProdsDbCompartilhada* g_compartilhada = nullptr;

void cria_lock() {
    if (ZV_MutexInit(&g_lock, 0) != ZV_OK) std::abort();
}

// The shared connection's lock, created on first use.
ZV_MUTEX* lock_compartilhada() {
    ZV_Once(cria_lock, &g_once);
    return &g_lock;
}

// The file name of the database under raiz. An existing file is named by its full path as the
// runtime finds it (names are looked up case-blind); a missing one keeps the text, so the open
// fails on it. False when the name does not fit a path.
bool nome_do_banco(const char* raiz, char (&nome)[PATH_MAX]) {
    char texto[PATH_MAX];
    if (ZV_StrPrintf(texto, sizeof texto, kArquivo, raiz) >= sizeof texto) return false;
    if (ZV_PathExists(texto) && ZV_PathFull(nome, sizeof nome, texto) == ZV_OK) return true;
    return ZV_StrCopy(nome, sizeof nome, texto) == ZV_OK;
}

// SQLITE_OK when PATCH holds exactly one value of at least minimo, else the query's failure or 3.
int confere_versao(sqlite3* db, int32_t minimo) {
    char** tabela = nullptr;
    int linhas = 0;
    int colunas = 0;
    char* erro = nullptr;
    const int rc = sqlite3_get_table(db, kConsultaVersao, &tabela, &linhas, &colunas, &erro);
    if (rc != SQLITE_OK) {
        sqlite3_free(erro);
        return rc;
    }
    // tabela[0] is the column name, tabela[1] the one value.
    const bool ok = linhas == 1 && colunas == 1 && tabela[1] != nullptr &&
                    ZV_StrToInt(tabela[1]) >= minimo;
    sqlite3_free_table(tabela);
    return ok ? SQLITE_OK : kResultadoVersao;
}

}  // namespace

int32_t BK_ProdsDbAbre(const char* raiz, BK_ProdsDb* conexao, int32_t minimo) {
    conexao->db = nullptr;
    if (sqlite3_threadsafe() != 1) return kResultadoNaoSeguro;
    char nome[PATH_MAX];
    if (!nome_do_banco(raiz != nullptr ? raiz : BK_KorvoPath(kRaizPadrao), nome))
        return SQLITE_CANTOPEN;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(nome, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, kTimeoutOcupado);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && minimo > 0) rc = confere_versao(db, minimo);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);  // a failed open still hands out a handle to close
        return rc;
    }
    conexao->db = db;
    return 0;
}

int32_t BK_ProdsDbAbreVersao(BK_ProdsDb* conexao, int32_t minimo) {
    return BK_ProdsDbAbre(nullptr, conexao, minimo);
}

int32_t BK_ProdsDbAbreSimples(BK_ProdsDb* conexao) { return BK_ProdsDbAbre(nullptr, conexao, 0); }

int32_t BK_ProdsDbObtem(BK_ProdsDbCompartilhada** referencia, int32_t minimo) {
    ZV_MutexHold hold(lock_compartilhada());
    if (g_compartilhada != nullptr) {
        ++g_compartilhada->referencias;
        *referencia = g_compartilhada;
        return 0;
    }
    *referencia = nullptr;
    auto* nova = static_cast<BK_ProdsDbCompartilhada*>(ZV_MemMalloc(sizeof(BK_ProdsDbCompartilhada)));
    if (nova == nullptr) return SQLITE_NOMEM;
    if (const int32_t rc = BK_ProdsDbAbre(nullptr, &nova->conexao, minimo); rc != 0) {
        ZV_MemFree(nova);
        return rc;
    }
    nova->referencias = 1;
    g_compartilhada = nova;
    *referencia = nova;
    return 0;
}

sqlite3* BK_ProdsDbHandle(BK_ProdsDbCompartilhada** referencia) {
    if (referencia == nullptr || *referencia == nullptr) return nullptr;
    return (*referencia)->conexao.db;
}

void BK_ProdsDbLibera(BK_ProdsDbCompartilhada** referencia) {
    ZV_MutexHold hold(lock_compartilhada());
    if (referencia == nullptr || *referencia == nullptr) return;
    BK_ProdsDbCompartilhada* compartilhada = *referencia;
    if (--compartilhada->referencias > 0) return;
    sqlite3_close(compartilhada->conexao.db);
    ZV_MemFree(compartilhada);
    if (g_compartilhada == compartilhada) g_compartilhada = nullptr;
    *referencia = nullptr;
}
