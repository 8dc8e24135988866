// Product and BIN interface over the product database.
#include "stores/prods.h"

#include <sqlite3.h>

#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <unordered_map>

#include "framework/bklog.h"
#include "runtime/dbcodec.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "stores/prodsdb.h"
#include "sqlite_util.h"

namespace {

constexpr const char kContexto[] = "vozudurov/lib_korprods";
constexpr const char kFonte[] = "vozudurov\\src\\prods\\lib_korprods";
constexpr int32_t kNivelErro = 20;
constexpr int32_t kNivelAviso = 30;
constexpr size_t kEmpresa = 12;
constexpr size_t kNumero = 12;  // 11 characters and the NUL
constexpr size_t kNome = sizeof(BK_ProdsInfoProduto::nome);

// Statement slots (0-based: slot n of the table is index n - 1).
enum Slot : size_t {
    kIssuer,           // brand and product of an issuer code
    kBinsConhecidos,   // brand and product of a known BIN range (optional)
    kInsereEmpresa,    // EMPRESA_IF_BIN row
    kInsereIfBin,      // IF_BIN row
    kInsereBin,        // BIN row
    kServico,          // service code of a product
    kProduto,          // product record
    kApagaEmpresa,     // the company's EMPRESA_IF_BIN rows of the network
    kApagaIfBin,       // prepared, never run
    kApagaBin,         // prepared, never run
    kGrupoBandeira,    // brand works with groups (optional)
    kGrupoPorBandeira, // network enables groups brand by brand (optional)
    kSlots,
};

constexpr std::array<const char*, kSlots> kSql = {
    "SELECT Id_bandeira, Id_produto FROM IF_ISSUER_COD_PROD WHERE IF_Korvo = ? AND "
    "Issuer_rede = ?",
    "SELECT BINS_CONHECIDOS.Id_bandeira, BINS_CONHECIDOS.Id_produto FROM BINS_CONHECIDOS  "
    "INNER JOIN Produto ON Produto.Id_produto = BINS_CONHECIDOS.Id_Produto AND "
    "Produto.Id_Bandeira = BINS_CONHECIDOS.Id_Bandeira  WHERE Bin_inferior = ? AND "
    "Bin_superior = ?    AND Produto.Id_TipoSubTipo = (SELECT Produto.Id_TipoSubTipo FROM "
    "Produto    INNER JOIN IF_ISSUER_COD_PROD ON IF_ISSUER_COD_PROD.Id_Produto = "
    "Produto.Id_Produto AND IF_ISSUER_COD_PROD.Id_Bandeira = Produto.Id_Bandeira      WHERE "
    "Issuer_rede = ? AND IF_Korvo = ?);",
    "INSERT INTO EMPRESA_IF_BIN (Id_bandeira, Id_produto, Bin_inferior, Bin_superior, "
    "IF_Korvo, Cod_Empresa) VALUES(?, ?, ?, ?, ?, ?)",
    "INSERT INTO IF_BIN (Id_bandeira, Id_produto, Bin_inferior, Bin_superior, IF_Korvo) "
    "VALUES(?, ?, ?, ?, ?)",
    "INSERT INTO BIN (Id_Bandeira, Id_Produto, Bin_inferior, Bin_superior) VALUES(?, ?, ?, ?)",
    "SELECT Cod_Produto_Servico1 FROM CODPROD_SERVICO1 WHERE Id_bandeira = ? AND id_produto = ?",
    "SELECT Produto.* , Tipo_Subtipo_Prod.Id_Tipo AS tipo, Tipo_Subtipo_Prod.Id_Subtipo AS "
    "subtipo, Bandeira.Criado_pelo_usuario as bandeira_criada_pelo_usuario FROM Produto, "
    "Tipo_Subtipo_Prod, Bandeira WHERE Produto.Id_Bandeira = ? AND Produto.Id_Produto = ? AND "
    "Produto.Id_TipoSubTipo = Tipo_Subtipo_Prod.Id_TipoSubTipo AND Bandeira.Id_Bandeira = "
    "Produto.Id_Bandeira",
    "DELETE FROM EMPRESA_IF_BIN WHERE Cod_Empresa = ? AND IF_Korvo = ?",
    "DELETE FROM IF_BIN WHERE IF_Korvo = ?",
    "DELETE FROM BIN",
    "SELECT habilitado FROM BANDEIRA_TRABALHA_GRUPO WHERE Id_Bandeira = ? AND IF_Korvo = ?",
    "SELECT HabilitaPorBandeira FROM GRUPO_IF_HAB WHERE IF_Korvo = ?",
};

// The first 48 bytes of the WAL index in shared memory: the header that every commit to the
// database, by any connection of any process, rewrites (its change counter, last frame, salts
// and checksum). SQLite keeps two copies of it, written second copy first and read first copy
// first, so a header read while a commit rewrites it shows two different copies.
constexpr size_t kCabecalhoWal = 48;
using MarcaWal = std::array<uint8_t, kCabecalhoWal>;

// A product look-up's answer: the result, the product and the failure line it logs, if any.
struct RespostaProduto {
    int32_t resultado = BK_PRODS_OK;
    BK_ProdsInfoProduto produto{};
    int32_t linha = 0;     // source line of the failure line; 0 when nothing is logged
    std::string mensagem;  // the failure line as logged
};

// Product look-ups answered since the database last changed, by issuer and BIN range.
struct CacheProdutos {
    bool wal = false;  // the connection runs in WAL mode: its WAL index marks every change
    bool valida = false;
    MarcaWal marca{};  // the WAL index header the answers were read under
    std::unordered_map<std::string, RespostaProduto> respostas;
};

// Answers kept at most; past it the cache starts again.
constexpr size_t kMaxRespostas = 512;

}  // namespace

struct BK_ProdsContexto {
    sqlite3* db;
    std::array<sqlite3_stmt*, kSlots> stmt;
    int32_t grupos;  // 1 when both group statements are prepared
    sqlite3_mutex* lock;
    char empresa[kEmpresa];
    int32_t tamanho_bin;
    int32_t instituicao;
    int32_t falhas;  // inserts that failed since the rewrite started
    CacheProdutos cache;
};

namespace {

using korvo_stores::coluna_texto;
using korvo_stores::liga_texto;
using Uso = korvo_stores::UsoStmt;

// "[<call text>][<SQLite message>][<SQLite code>]" for the context's connection.
std::string texto_falha(sqlite3* db, const char* formato, va_list args) {
    char texto[256];
    std::vsnprintf(texto, sizeof texto, formato, args);
    char mensagem[768];
    ZV_StrPrintf(mensagem, sizeof mensagem, "[%s][%s][%d]", texto,
                 db != nullptr ? sqlite3_errmsg(db) : "NULL", db != nullptr ? sqlite3_errcode(db) : 0);
    return mensagem;
}

void loga_texto(int32_t nivel, const char* funcao, int32_t linha, const char* mensagem) {
    BK_Log(nullptr, nivel, kContexto, funcao, kFonte, linha, mensagem);
}

// Logs the failure line of texto_falha.
void loga(sqlite3* db, int32_t nivel, const char* funcao, int32_t linha, const char* formato, ...)
    __attribute__((format(printf, 5, 6)));
void loga(sqlite3* db, int32_t nivel, const char* funcao, int32_t linha, const char* formato, ...) {
    va_list args;
    va_start(args, formato);
    const std::string mensagem = texto_falha(db, formato, args);
    va_end(args);
    loga_texto(nivel, funcao, linha, mensagem.c_str());
}

// texto_falha into the answer of a look-up, which logs it.
void anota(RespostaProduto* resposta, sqlite3* db, int32_t linha, const char* formato, ...)
    __attribute__((format(printf, 4, 5)));
void anota(RespostaProduto* resposta, sqlite3* db, int32_t linha, const char* formato, ...) {
    va_list args;
    va_start(args, formato);
    resposta->mensagem = texto_falha(db, formato, args);
    va_end(args);
    resposta->linha = linha;
}

// A BIN text left-aligned in 9 characters: its first 9 characters, filled on the right with
// enchimento.
std::string alinha_bin(const char* bin, char enchimento) {
    std::string texto(bin, ZV_StrLenN(bin, BK_PRODS_TAMANHO_BIN));
    texto.resize(BK_PRODS_TAMANHO_BIN, enchimento);
    return texto;
}

struct Achado {
    std::string bandeira;
    std::string produto;
};

// Brand and product of the card (caller holds the lock): a known BIN range of the issuer's
// type-and-subtype first, then the issuer mapping. False when neither has a row.
bool busca_bandeira_produto(BK_ProdsContexto* c, const char* issuer, const char* inferior,
                            const char* superior, Achado* achado) {
    if (inferior != nullptr && c->stmt[kBinsConhecidos] != nullptr) {
        sqlite3_stmt* s = c->stmt[kBinsConhecidos];
        Uso uso(s);
        const std::string baixo = alinha_bin(inferior, '0');
        const std::string alto = alinha_bin(superior != nullptr ? superior : inferior, '9');
        liga_texto(s, 1, baixo.c_str());
        liga_texto(s, 2, alto.c_str());
        liga_texto(s, 3, issuer);
        sqlite3_bind_int(s, 4, c->instituicao);
        if (sqlite3_step(s) == SQLITE_ROW) {
            *achado = {coluna_texto(s, 0), coluna_texto(s, 1)};
            return true;
        }
    }
    sqlite3_stmt* s = c->stmt[kIssuer];
    Uso uso(s);
    sqlite3_bind_int(s, 1, c->instituicao);
    liga_texto(s, 2, issuer);
    if (sqlite3_step(s) == SQLITE_ROW) {
        *achado = {coluna_texto(s, 0), coluna_texto(s, 1)};
        return true;
    }
    *achado = {};
    return false;
}

const char* texto_ou_vazio(const char* texto) { return texto != nullptr ? texto : ""; }

// busca_bandeira_produto that logs "IR[<issuer>]" at the given level for the calling function
// when the card has no brand and product.
// With an answer given, the line goes into it instead, and its caller logs it.
bool acha_cartao(BK_ProdsContexto* c, const char* issuer, const char* inferior,
                 const char* superior, int32_t nivel, const char* funcao, Achado* achado,
                 RespostaProduto* resposta = nullptr) {
    if (busca_bandeira_produto(c, issuer, inferior, superior, achado)) return true;
    RespostaProduto propria;
    RespostaProduto* r = resposta != nullptr ? resposta : &propria;
    anota(r, c->db, __LINE__, "IR[%s]", texto_ou_vazio(issuer));
    if (resposta == nullptr) loga_texto(nivel, funcao, r->linha, r->mensagem.c_str());
    return false;
}

// Steps the statement once and copies, for each name, the text of the first column whose
// lower-cased name equals it into the output of the same position (cut to its size; empty for
// NULL or a name without column). 6 without a row (every output emptied), else 0.
int32_t le_colunas(sqlite3_stmt* s, std::span<const char* const> nomes,
                   std::span<const std::span<char>> saidas) {
    assert(nomes.size() == saidas.size());
    Uso uso(s);
    for (auto saida : saidas) saida[0] = '\0';
    if (sqlite3_step(s) != SQLITE_ROW) return BK_PRODS_ERRO;
    const int colunas = sqlite3_column_count(s);
    for (size_t i = 0; i < nomes.size(); ++i) {
        for (int coluna = 0; coluna < colunas; ++coluna) {
            if (ZV_StrCaseCompare(sqlite3_column_name(s, coluna), nomes[i]) != 0) continue;
            ZV_StrCopy(saidas[i].data(), saidas[i].size(), coluna_texto(s, coluna));
            break;
        }
    }
    return BK_PRODS_OK;
}

int32_t numero(const char* texto) {
    return static_cast<int32_t>(ZV_StrToInt64N(texto, std::strlen(texto)));
}

// The product of the card read from the database (caller holds the lock).
RespostaProduto consulta_produto(BK_ProdsContexto* c, const char* issuer, const char* inferior,
                                 const char* superior) {
    RespostaProduto r;
    Achado achado;
    if (!acha_cartao(c, issuer, inferior, superior, kNivelErro, nullptr, &achado, &r)) {
        r.resultado = BK_PRODS_SEM_CARTAO;
        return r;
    }
    sqlite3_stmt* s = c->stmt[kProduto];
    liga_texto(s, 1, achado.bandeira.c_str());
    liga_texto(s, 2, achado.produto.c_str());
    constexpr std::array<const char*, 7> kNomes = {
        "nome", "tipo", "subtipo", "criado_pelo_usuario", "temporario",
        "bandeira_criada_pelo_usuario", "privatelabel"};
    char nome[kNome];
    char tipo[kNumero], subtipo[kNumero], criado[kNumero], temporario[kNumero];
    char bandeira_criada[kNumero], private_label[kNumero];
    const std::array<std::span<char>, 7> saidas = {nome, tipo, subtipo, criado, temporario,
                                                   bandeira_criada, private_label};
    if (le_colunas(s, kNomes, saidas) != BK_PRODS_OK) {
        anota(&r, c->db, __LINE__, "IR[%s]P[%s]B[%s]", texto_ou_vazio(issuer),
              achado.bandeira.c_str(), achado.produto.c_str());
        r.resultado = BK_PRODS_ERRO;
        return r;
    }
    BK_ProdsInfoProduto& produto = r.produto;
    produto.bandeira = numero(achado.bandeira.c_str());
    produto.produto = numero(achado.produto.c_str());
    produto.tipo = numero(tipo);
    produto.subtipo = numero(subtipo);
    produto.temporario = numero(temporario);
    produto.criado_pelo_usuario = numero(criado);
    produto.bandeira_criada_pelo_usuario = numero(bandeira_criada);
    produto.reservado = 0;
    produto.private_label = ZV_StrToInt64N(private_label, std::strlen(private_label)) != 0;
    if (produto.private_label) produto.tipo = 4;
    ZV_StrCopy(produto.nome, sizeof produto.nome, nome);
    return r;
}

// The WAL index header of the connection's database into *marca, read from the shared memory
// SQLite maps (no system call once it is mapped). False when there is no header to read (no
// shared memory mapped, the index not yet built) or a commit was rewriting it.
bool le_marca_wal(sqlite3* db, MarcaWal* marca) {
    sqlite3_file* arquivo = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &arquivo) != SQLITE_OK ||
        arquivo == nullptr || arquivo->pMethods == nullptr || arquivo->pMethods->iVersion < 2 ||
        arquivo->pMethods->xShmMap == nullptr)
        return false;
    constexpr int kRegiao = 32768;  // the size of every region of the WAL index
    constexpr size_t kIniciado = 12;  // the header's "initialised" byte
    bool mapeada = false;
    MarcaWal primeira{}, segunda{};
    {
        BK_SqlMutexHold trava(sqlite3_db_mutex(db));
        volatile void* regiao = nullptr;
        mapeada = arquivo->pMethods->xShmMap(arquivo, 0, kRegiao, 0, &regiao) == SQLITE_OK &&
                  regiao != nullptr;
        if (mapeada) {
            // Word by word with acquire loads, so the second copy is read after the first.
            const auto* palavras =
                const_cast<const uint32_t*>(static_cast<volatile uint32_t*>(regiao));
            constexpr size_t kPalavras = kCabecalhoWal / sizeof(uint32_t);
            for (size_t i = 0; i < 2 * kPalavras; ++i) {
                const uint32_t palavra = __atomic_load_n(palavras + i, __ATOMIC_ACQUIRE);
                uint8_t* destino = i < kPalavras ? primeira.data() + 4 * i
                                                 : segunda.data() + 4 * (i - kPalavras);
                std::memcpy(destino, &palavra, sizeof palavra);
            }
        }
    }
    if (!mapeada || primeira != segunda || primeira[kIniciado] != 1) return false;
    *marca = primeira;
    return true;
}

// The connection's database runs in WAL mode (then no other connection can take it out of it
// while this one is open, for the shared lock this one keeps on the file).
bool modo_wal(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr) != SQLITE_OK) return false;
    const bool wal = sqlite3_step(s) == SQLITE_ROW && ZV_StrCaseCompare(coluna_texto(s, 0), "wal") == 0;
    sqlite3_finalize(s);
    return wal;
}

// The cache's key of a look-up: each text, or its absence, in turn.
std::string chave_produto(const char* issuer, const char* inferior, const char* superior) {
    std::string chave;
    for (const char* texto : {issuer, inferior, superior}) {
        chave += texto != nullptr ? '+' : '-';
        if (texto != nullptr) chave += texto;
        chave += '\0';
    }
    return chave;
}

// The product look-up's answer (caller holds the lock). In WAL mode a commit by any connection
// rewrites the WAL index header, so an answer read under the header that is there now is the
// answer the database gives now: it comes from the cache, without a read transaction. Outside
// WAL mode, while the connection's own transaction is open (its rows are not committed yet) or
// when the header cannot be read, the database answers; its answer goes into *lida.
const RespostaProduto& resposta_produto(BK_ProdsContexto* c, const char* issuer,
                                        const char* inferior, const char* superior,
                                        RespostaProduto* lida) {
    CacheProdutos& cache = c->cache;
    MarcaWal marca{};
    const bool marcada =
        cache.wal && sqlite3_get_autocommit(c->db) != 0 && le_marca_wal(c->db, &marca);
    if (!marcada) {
        cache.valida = false;
        cache.respostas.clear();
        *lida = consulta_produto(c, issuer, inferior, superior);
        return *lida;
    }
    if (!cache.valida || marca != cache.marca || cache.respostas.size() >= kMaxRespostas) {
        cache.respostas.clear();
        cache.marca = marca;
        cache.valida = true;
    }
    std::string chave = chave_produto(issuer, inferior, superior);
    if (auto achada = cache.respostas.find(chave); achada != cache.respostas.end())
        return achada->second;
    // Read after the header: a commit in between gives a newer answer under an older header,
    // which the next look-up finds changed.
    return cache.respostas.emplace(std::move(chave), consulta_produto(c, issuer, inferior, superior))
        .first->second;
}

// Finalizes every prepared statement, frees the lock and closes the connection.
void libera(sqlite3* db, std::span<sqlite3_stmt*> stmt, sqlite3_mutex* lock) {
    for (auto*& s : stmt) {
        sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_mutex_free(lock);
    sqlite3_close(db);
}

}  // namespace

int32_t BK_ProdsInicializaKor(BK_ProdsContexto** contexto, int32_t instituicao, const char* raiz,
                              char* /*mensagem*/, int32_t /*tamanho*/) {
    *contexto = nullptr;
    if (sqlite3_threadsafe() != 1) return BK_PRODS_ERRO;
    BK_ProdsDb conexao{};
    if (const int32_t rc = BK_ProdsDbAbre(raiz, &conexao, 0); rc != 0) {
        loga(nullptr, kNivelErro, "BK_ProdsInicializaKor", __LINE__, "prods.rc[%d]", rc);
        return BK_PRODS_ERRO;
    }
    sqlite3* db = conexao.db;
    sqlite3_mutex* lock = sqlite3_mutex_alloc(SQLITE_MUTEX_FAST);
    std::array<sqlite3_stmt*, kSlots> stmt{};
    if (lock == nullptr) {
        libera(db, stmt, lock);
        return BK_PRODS_ERRO;
    }
    for (size_t slot = 0; slot < kSlots; ++slot) {
        const bool grupo = slot == kGrupoBandeira || slot == kGrupoPorBandeira;
        if (slot == kGrupoPorBandeira && stmt[kGrupoBandeira] == nullptr) continue;
        if (sqlite3_prepare_v2(db, kSql[slot], -1, &stmt[slot], nullptr) == SQLITE_OK) continue;
        stmt[slot] = nullptr;
        if (grupo) continue;
        loga(db, kNivelErro, "BK_ProdsInicializaKor", __LINE__, "%s", "");
        if (slot == kBinsConhecidos) continue;
        libera(db, stmt, lock);
        return BK_PRODS_ERRO;
    }
    void* bloco = ZV_MemMalloc(sizeof(BK_ProdsContexto));
    if (bloco == nullptr) {
        loga(db, kNivelErro, "BK_ProdsInicializaKor", __LINE__, "%s", "");
        libera(db, stmt, lock);
        return BK_PRODS_ERRO;
    }
    auto* novo = new (bloco) BK_ProdsContexto{};
    novo->db = db;
    novo->stmt = stmt;
    novo->grupos = stmt[kGrupoBandeira] != nullptr && stmt[kGrupoPorBandeira] != nullptr;
    novo->lock = lock;
    novo->empresa[0] = '\0';
    novo->tamanho_bin = BK_PRODS_TAMANHO_BIN;
    novo->instituicao = instituicao;
    novo->falhas = 0;
    novo->cache.wal = modo_wal(db);
    *contexto = novo;
    return BK_PRODS_OK;
}

void BK_ProdsFinaliza(BK_ProdsContexto* contexto) {
    if (contexto == nullptr) return;
    libera(contexto->db, contexto->stmt, contexto->lock);
    contexto->~BK_ProdsContexto();
    ZV_MemFree(contexto);
}

int32_t BK_ProdsComecaAtualizacaoBins(BK_ProdsContexto* contexto, const char* empresa) {
    assert(contexto != nullptr);
    ZV_StrCopy(contexto->empresa, sizeof contexto->empresa, texto_ou_vazio(empresa));
    char* erro = nullptr;
    if (sqlite3_exec(contexto->db, "BEGIN", nullptr, nullptr, &erro) != SQLITE_OK) {
        loga(contexto->db, kNivelErro, "BK_ProdsComecaAtualizacaoBins", __LINE__, "%s", "");
        sqlite3_free(erro);
        return BK_PRODS_ERRO;
    }
    BK_SqlMutexHold travado(contexto->lock);
    contexto->falhas = 0;
    sqlite3_stmt* s = contexto->stmt[kApagaEmpresa];
    Uso uso(s);
    liga_texto(s, 1, contexto->empresa);
    sqlite3_bind_int(s, 2, contexto->instituicao);
    sqlite3_step(s);
    return BK_PRODS_OK;
}

int32_t BK_ProdsAdicionaBin(BK_ProdsContexto* contexto, const char* inferior, const char* superior,
                            const char* issuer, int32_t /*tipo*/, const char* /*extra*/) {
    if (contexto == nullptr || inferior == nullptr || superior == nullptr) return BK_PRODS_ERRO;
    const std::string baixo = alinha_bin(inferior, '0');
    const std::string alto = alinha_bin(superior, '9');
    constexpr const char* kFuncao = "BK_ProdsAdicionaBin";

    BK_SqlMutexHold travado(contexto->lock);
    Achado achado;
    if (!acha_cartao(contexto, issuer, inferior, superior, kNivelAviso, kFuncao, &achado))
        return BK_PRODS_SEM_CARTAO;
    // BIN, IF_BIN, then the company's row; a range already in BIN or IF_BIN counts as added.
    for (const Slot slot : {kInsereBin, kInsereIfBin, kInsereEmpresa}) {
        sqlite3_stmt* s = contexto->stmt[slot];
        Uso uso(s);
        liga_texto(s, 1, achado.bandeira.c_str());
        liga_texto(s, 2, achado.produto.c_str());
        liga_texto(s, 3, baixo.c_str());
        liga_texto(s, 4, alto.c_str());
        if (slot != kInsereBin) sqlite3_bind_int(s, 5, contexto->instituicao);
        if (slot == kInsereEmpresa) liga_texto(s, 6, contexto->empresa);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE || (slot != kInsereEmpresa && rc == SQLITE_CONSTRAINT)) continue;
        ++contexto->falhas;
        if (slot == kInsereEmpresa)
            loga(contexto->db, kNivelErro, kFuncao, __LINE__, "IR[%s]P[%s]B[%s]",
                 texto_ou_vazio(issuer), achado.bandeira.c_str(), achado.produto.c_str());
        else
            loga(contexto->db, kNivelErro, kFuncao, __LINE__, "IR[%s]P[%s]B[%s]RC[%d]",
                 texto_ou_vazio(issuer), achado.bandeira.c_str(), achado.produto.c_str(), rc);
        return BK_PRODS_SEM_CARTAO;
    }
    return BK_PRODS_OK;
}

void BK_ProdsTerminaAtualizacaoBins(BK_ProdsContexto* contexto, int32_t confirma) {
    if (contexto == nullptr) return;
    int32_t falhas = 0;
    {
        BK_SqlMutexHold travado(contexto->lock);
        falhas = contexto->falhas;
        contexto->falhas = 0;
    }
    if (confirma != 0 && falhas > 0)
        loga(contexto->db, kNivelErro, "BK_ProdsTerminaAtualizacaoBins", __LINE__,
             "ROLLBACK[%d]", static_cast<int>(falhas));
    sqlite3_exec(contexto->db, confirma != 0 && falhas == 0 ? "COMMIT" : "ROLLBACK", nullptr,
                 nullptr, nullptr);
}

int32_t BK_ProdsRetornaProdutov2(BK_ProdsContexto* contexto, const char* issuer,
                                 const char* inferior, const char* superior,
                                 BK_ProdsInfoProduto* produto) {
    std::memset(produto, 0, sizeof *produto);
    if (contexto == nullptr) return BK_PRODS_ERRO;
    constexpr const char* kFuncao = "BK_ProdsRetornaProdutov2";

    BK_SqlMutexHold travado(contexto->lock);
    RespostaProduto lida;
    const RespostaProduto& r = resposta_produto(contexto, issuer, inferior, superior, &lida);
    if (r.linha != 0) loga_texto(kNivelErro, kFuncao, r.linha, r.mensagem.c_str());
    *produto = r.produto;
    return r.resultado;
}

int32_t BK_ProdsRetornaCodigoServico1v2(BK_ProdsContexto* contexto, const char* issuer,
                                        const char* inferior, const char* superior,
                                        int32_t* codigo) {
    if (contexto == nullptr) return BK_PRODS_ERRO;
    constexpr const char* kFuncao = "BK_ProdsRetornaCodigoServico1v2";

    BK_SqlMutexHold travado(contexto->lock);
    Achado achado;
    if (!acha_cartao(contexto, issuer, inferior, superior, kNivelAviso, kFuncao, &achado))
        return BK_PRODS_SEM_CARTAO;
    sqlite3_stmt* s = contexto->stmt[kServico];
    Uso uso(s);
    liga_texto(s, 1, achado.bandeira.c_str());
    liga_texto(s, 2, achado.produto.c_str());
    if (sqlite3_step(s) != SQLITE_ROW) {
        loga(contexto->db, kNivelAviso, kFuncao, __LINE__, "IR[%s]P[%s]B[%s]",
             texto_ou_vazio(issuer), achado.bandeira.c_str(), achado.produto.c_str());
        return BK_PRODS_SEM_CARTAO;
    }
    *codigo = sqlite3_column_int(s, 0);
    return BK_PRODS_OK;
}

int32_t BK_ProdsBandeiraTrabalhaComGrupov2(BK_ProdsContexto* contexto, const char* issuer,
                                           const char* inferior, const char* superior,
                                           int32_t* flag) {
    if (contexto == nullptr) return BK_PRODS_ERRO;
    if (!contexto->grupos) return BK_PRODS_SEM_GRUPO;

    BK_SqlMutexHold travado(contexto->lock);
    Achado achado;
    if (!acha_cartao(contexto, issuer, inferior, superior, kNivelAviso,
                     "BK_ProdsBandeiraTrabalhaComGrupov2", &achado))
        return BK_PRODS_SEM_CARTAO;
    sqlite3_stmt* s = contexto->stmt[kGrupoBandeira];
    Uso uso(s);
    liga_texto(s, 1, achado.bandeira.c_str());
    sqlite3_bind_int(s, 2, contexto->instituicao);
    *flag = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) != 0;
    return BK_PRODS_OK;
}

int32_t BK_ProdsHabilitaPorBandeira(BK_ProdsContexto* contexto, int32_t* flag) {
    if (contexto == nullptr) return BK_PRODS_ERRO;
    if (!contexto->grupos) return BK_PRODS_SEM_GRUPO;

    BK_SqlMutexHold travado(contexto->lock);
    sqlite3_stmt* s = contexto->stmt[kGrupoPorBandeira];
    Uso uso(s);
    sqlite3_bind_int(s, 1, contexto->instituicao);
    *flag = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) != 0;
    return BK_PRODS_OK;
}

int32_t BK_ProdsVerificaIssuerv2(BK_ProdsContexto* contexto, const char* issuer,
                                 const char* inferior, const char* superior, int32_t* flag) {
    *flag = 1;
    if (contexto == nullptr) return BK_PRODS_ERRO;
    BK_SqlMutexHold travado(contexto->lock);
    Achado achado;
    *flag = busca_bandeira_produto(contexto, issuer, inferior, superior, &achado);
    return BK_PRODS_OK;
}

int32_t BK_ProdsRetornaProduto(BK_ProdsContexto* contexto, const char* issuer,
                               BK_ProdsInfoProduto* produto) {
    return BK_ProdsRetornaProdutov2(contexto, issuer, nullptr, nullptr, produto);
}

int32_t BK_ProdsRetornaCodigoServico1(BK_ProdsContexto* contexto, const char* issuer,
                                      int32_t* codigo) {
    return BK_ProdsRetornaCodigoServico1v2(contexto, issuer, nullptr, nullptr, codigo);
}

int32_t BK_ProdsBandeiraTrabalhaComGrupo(BK_ProdsContexto* contexto, const char* issuer,
                                         int32_t* flag) {
    return BK_ProdsBandeiraTrabalhaComGrupov2(contexto, issuer, nullptr, nullptr, flag);
}

int32_t BK_ProdsVerificaIssuer(BK_ProdsContexto* contexto, const char* issuer, int32_t* flag) {
    return BK_ProdsVerificaIssuerv2(contexto, issuer, nullptr, nullptr, flag);
}

int32_t BK_ProdsConsultaVazia(BK_ProdsContexto* contexto, const void* /*ignorado*/,
                              int32_t* flag) {
    *flag = 0;
    return contexto != nullptr ? BK_PRODS_OK : BK_PRODS_ERRO;
}
