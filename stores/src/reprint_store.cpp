// Receipt reprint store: the receipts of answered transactions, kept for a later copy.
#include "stores/reprint_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/handle.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"

#include "sqlite_util.h"

namespace {
struct GrupoCommit;
}

struct BK_REIMPR {
    int32_t cod_if;
    sqlite3* banco;
    sqlite3_stmt* insere;
    sqlite3_stmt* atualiza;
    int32_t modo;        // 1: queries filter by CodIf
    ZV_MUTEX* mutex;     // serialises the use of insere and atualiza, and the commits
    GrupoCommit* grupo;  // the rows waiting for their commit
};

struct BK_REIMPR_CONSULTA {
    BK_REIMPR* store;
    sqlite3_stmt* consulta;
    int32_t quantidade;
    char nsu_host[BK_REIMPR_NSU_MAXIMO + 1];
};

namespace {

constexpr const char* kSecao = "geral";

constexpr const char* kCriaTabela =
    "CREATE TABLE CupomTrn(NsuHost VARCHAR(30), Data VARCHAR(10), CodIf INTEGER, Empresa "
    "CHAR(8), Hora VARCHAR(6), CupomEstab TEXT, RodapeCupomEstab TEXT, CupomCliente TEXT, "
    "RodapeCupomCliente TEXT,CharPulaLinha VARCHAR(4), Valor VARCHAR(12), NomeProduto "
    "VARCHAR(45), Cartao VARCHAR(30), Pdv CHAR(8), StrExtra TEXT, CodTrn INTEGER ,PRIMARY KEY "
    "(NsuHost, Data, CodIf, Empresa))";

// Connection settings, in the order they run, right after the CREATE TABLE.
constexpr std::array<const char*, 8> kPragmas = {
    "PRAGMA synchronous = FULL;",       "PRAGMA case_sensitive_like = OFF;",
    "PRAGMA foreign_keys = ON;",        "PRAGMA encoding = \"UTF-8\";",
    "PRAGMA shrink_memory;",            "PRAGMA temp_store = FILE;",
    "PRAGMA journal_mode = WAL;",       "PRAGMA wal_autocheckpoint = 500;",
};

constexpr const char* kCriaIndice = "CREATE INDEX idx_p ON CupomTrn(NsuHost, Data, CodIf, Empresa)";
constexpr const char* kAcrescentaAtivo = "ALTER TABLE CupomTrn ADD Ativo INT";

constexpr const char* kInsere =
    "INSERT INTO CupomTrn(NsuHost, Data, CodIf, Empresa, Pdv, Hora, CupomEstab, CupomCliente, "
    "CharPulaLinha, Valor, NomeProduto, Cartao, RodapeCupomEstab, RodapeCupomCliente, StrExtra, "
    "CodTrn, Ativo) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kAtualiza =
    "UPDATE CupomTrn SET Ativo = ? WHERE  NsuHost = ? AND Data = ? AND CodIf = ? AND Empresa = ?";

// The host NSU is a parameter of the LIKE: '%' followed by the NSU with '\', '%' and '_'
// escaped, so the pattern matches the NSUs that end with it and nothing else.
constexpr const char* kConsultaComCodIf =
    "SELECT Pdv, Hora, CupomEstab, CupomCliente, CharPulaLinha, Valor, NomeProduto, Cartao, "
    "CodIf, RodapeCupomEstab, RodapeCupomCliente, StrExtra, NsuHost, Ativo FROM CupomTrn WHERE  "
    "NsuHost LIKE ? ESCAPE '\\' AND Data = ? AND CodIf = ? AND Empresa = ?";
constexpr const char* kConsultaSemCodIf =
    "SELECT Pdv, Hora, CupomEstab, CupomCliente, CharPulaLinha, Valor, NomeProduto, Cartao, "
    "CodIf, RodapeCupomEstab, RodapeCupomCliente, StrExtra, NsuHost, Ativo FROM CupomTrn WHERE  "
    "NsuHost LIKE ? ESCAPE '\\' AND Data = ? AND Empresa = ?";

constexpr const char* kExpurga = "DELETE FROM CupomTrn WHERE Data <= ?";

// Columns of the queries.
enum Coluna : int {
    kPdv, kHora, kCupomEstab, kCupomCliente, kPulaLinha, kValor, kProduto, kCartao, kCodIf,
    kRodapeEstab, kRodapeCliente, kExtra, kNsuHost, kAtivo,
};

// Size of the buffer the card is cut into before masking.
constexpr size_t kCartaoBuffer = 21;

// How long a statement waits for a lock of the store's files that something else holds before
// it gives up (SQLITE_BUSY): short, since a receipt is stored while its sale is answered.
constexpr int kEsperaOcupadoMs = 1000;

// Mode of the store's files: no other program reads them.
constexpr uint32_t kModoArquivo = 0600;

// Trace context of the store's failed system calls.
constexpr const char* kContexto = "basico/reimpr";

// The store's files are the service's alone: a reader's lock on the WAL index (-shm) could hold
// off every insert. The database is made kModoArquivo in the create call before SQLite opens it
// (SQLite gives the -wal and -shm it makes the database's mode); the files of an older store
// that the group or others may open lose those bits, on a descriptor opened without following
// a link. A link, or a file that is not the service's, gives its open's refusal.
int32_t fecha_arquivos(const std::string& banco) {
    ZV_FILE_ATTR atributos{};
    ZV_FileAttrSetPermissions(&atributos, kModoArquivo);
    for (const char* sufixo : {"", "-wal", "-shm"}) {
        const std::string caminho = banco + sufixo;
        const uint32_t criacao = *sufixo == '\0' ? ZV_OPEN_ALWAYS : ZV_OPEN_EXISTING;
        ZV_FILE arquivo{};
        int32_t rc = ZV_FileOpenObj(&arquivo, caminho.c_str(),
                                    ZV_OPEN_READ | criacao | ZV_OPEN_GUARDED, &atributos);
        if (rc == ZV_ENOENT) continue;
        if (rc != ZV_OK) return rc;
        struct stat estado{};
        if (fstat(arquivo.handle, &estado) != 0) {
            rc = zv_failure_libc(kContexto, "fstat", errno, __FILE__, __LINE__);
        } else if ((estado.st_mode & 077) != 0 &&
                   fchmod(arquivo.handle, estado.st_mode & 07777 & ~077u) != 0) {
            rc = zv_failure_libc(kContexto, "fchmod", errno, __FILE__, __LINE__);
        }
        ZV_FileCloseObj(&arquivo);
        if (rc != ZV_OK) return rc;
    }
    return ZV_OK;
}

bool valido(const void* handle) { return HANDLEUTIL_Checa(handle) == 1; }

void copia_erro(char* erro, size_t tamanho, const char* texto) {
    if (erro != nullptr && tamanho > 0) ZV_StrCopy(erro, tamanho, texto);
}

using korvo_stores::coluna_texto;
using korvo_stores::liga_texto;
using korvo_stores::UsoStmt;

// Steps a shared statement once, then clears its bindings and resets it. The result of the step.
int executa(sqlite3_stmt* stmt) {
    UsoStmt uso(stmt);
    return sqlite3_step(stmt);
}

bool concluiu(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }

// One row on its way to the disk: the bind and step of its statement, run by whichever caller
// makes the commit that holds it (under the store's mutex), and what came of it. It lives on
// its caller's stack: the caller waits until the commit is over, so what it points to stays.
struct Linha {
    using Passo = int (*)(BK_REIMPR* store, const void* dados);  // the step's result
    Linha(Passo p, const void* d) : passo(p), dados(d) {}
    Passo passo;
    const void* dados;
    bool gravada = false;  // its statement completed and its commit reached the disk
    std::string erro;      // SQLite's message when not
    bool pronta = false;   // under GrupoCommit::mutex: its commit is over
};

// Rows that reach the store together share one commit and its sync. The first caller that
// finds no commit under way takes every row queued by then and commits them; the others wait
// for the commit that holds their row, and the next of them takes what was queued meanwhile.
struct GrupoCommit {
    std::mutex mutex;
    std::condition_variable fim;
    std::vector<Linha*> fila;  // rows no commit has taken yet
    bool em_curso = false;     // a caller is committing a batch
};

int sql(sqlite3* banco, const char* texto) {
    return sqlite3_exec(banco, texto, nullptr, nullptr, nullptr);
}

// Every row of the batch given up with the connection's message.
void falham(const std::vector<Linha*>& linhas, sqlite3* banco) {
    for (Linha* l : linhas) {
        l->gravada = false;
        l->erro = sqlite3_errmsg(banco);
    }
}

// Under the store's mutex: the rows in one transaction, each under a savepoint of its own so a
// row whose statement fails is undone alone, then one commit, which SQLite syncs as the
// connection's settings say. A failure that ends the whole transaction (SQLite rolls it back
// on some I/O and memory errors) fails that row and takes the others again in a new one; a
// failed commit fails every row it held.
void commita_lote(BK_REIMPR* store, const std::vector<Linha*>& lote) {
    sqlite3* banco = store->banco;
    if (lote.size() == 1) {  // a statement of its own is a transaction of its own
        Linha& l = *lote.front();
        l.gravada = concluiu(l.passo(store, l.dados));
        if (!l.gravada) l.erro = sqlite3_errmsg(banco);
        return;
    }
    std::vector<Linha*> pendentes = lote;
    while (!pendentes.empty()) {
        if (sql(banco, "BEGIN") != SQLITE_OK) {
            falham(pendentes, banco);
            return;
        }
        std::vector<Linha*> feitas;
        std::vector<Linha*> de_novo;  // not done yet when the transaction ended
        for (size_t i = 0; i < pendentes.size(); ++i) {
            Linha& l = *pendentes[i];
            const int rc = sql(banco, "SAVEPOINT linha") == SQLITE_OK ? l.passo(store, l.dados)
                                                                      : sqlite3_errcode(banco);
            if (concluiu(rc)) {
                sql(banco, "RELEASE linha");
                feitas.push_back(&l);
                continue;
            }
            l.gravada = false;
            l.erro = sqlite3_errmsg(banco);
            if (sqlite3_get_autocommit(banco) != 0) {  // the transaction is gone
                de_novo = feitas;
                de_novo.insert(de_novo.end(), pendentes.begin() + static_cast<long>(i) + 1,
                               pendentes.end());
                break;
            }
            sql(banco, "ROLLBACK TO linha");
            sql(banco, "RELEASE linha");
        }
        if (sqlite3_get_autocommit(banco) != 0) {
            pendentes = std::move(de_novo);
            continue;
        }
        if (sql(banco, "COMMIT") != SQLITE_OK) {
            falham(feitas, banco);
            sql(banco, "ROLLBACK");
            return;
        }
        for (Linha* l : feitas) l->gravada = true;
        return;
    }
}

// Queues the row and returns once the commit that holds it is over (made by this caller or by
// another); true when the row is in the store.
bool grava_em_grupo(BK_REIMPR* store, Linha& linha) {
    GrupoCommit& g = *store->grupo;
    std::unique_lock<std::mutex> lock(g.mutex);
    g.fila.push_back(&linha);
    while (!linha.pronta) {
        if (g.em_curso) {
            g.fim.wait(lock);
            continue;
        }
        g.em_curso = true;
        std::vector<Linha*> lote;
        lote.swap(g.fila);
        lock.unlock();
        {
            ZV_MutexHold trava(store->mutex);
            commita_lote(store, lote);
        }
        lock.lock();
        for (Linha* l : lote) l->pronta = true;
        g.em_curso = false;
        g.fim.notify_all();
    }
    return linha.gravada;
}

// The card as stored: cut to 20 characters and masked.
void mascara_cartao(char (&out)[kCartaoBuffer], const char* cartao) {
    ZV_StrCopy(out, sizeof out, cartao != nullptr ? cartao : "");
    const size_t n = std::strlen(out);
    size_t primeiro = 0;  // first masked index
    size_t fim = n;       // one past the last masked index
    if (n >= 16) {
        primeiro = 6;
        fim = n - 4;
    } else if (n >= 10) {
        primeiro = 6;
    }
    for (size_t i = primeiro; i < fim; ++i) out[i] = '*';
}

// "PRAGMA user_version" read, and set to 1 when it is empty or below 1.
void acerta_versao(sqlite3* banco) {
    std::string versao;
    sqlite3_exec(
        banco, "PRAGMA user_version",
        [](void* destino, int colunas, char** valores, char**) {
            if (colunas > 0 && valores[0] != nullptr) *static_cast<std::string*>(destino) = valores[0];
            return 0;
        },
        &versao, nullptr);
    if (versao.empty() || ZV_StrToInt(versao.c_str()) < 1)
        sqlite3_exec(banco, "PRAGMA user_version = 1", nullptr, nullptr, nullptr);
}

// Copies a column into a caller's buffer of tamanho bytes, when one is given.
void copia_coluna(char* out, size_t tamanho, sqlite3_stmt* stmt, int coluna) {
    if (out != nullptr) ZV_StrCopy(out, tamanho, coluna_texto(stmt, coluna));
}

// The text without its leading '0' characters.
const char* sem_zeros(const char* texto) {
    while (*texto == '0') ++texto;
    return texto;
}

// True when the row's host NSU stands for the one asked for. The LIKE has already made its end
// equal, so equal lengths match; otherwise both are compared without leading zeros.
bool nsu_confere(const char* da_linha, const char* pedido) {
    if (std::strlen(da_linha) == std::strlen(pedido)) return true;
    return std::strcmp(sem_zeros(da_linha), sem_zeros(pedido)) == 0;
}

// The LIKE pattern: '%' and the NSU with the escape character, '%' and '_' escaped.
std::string padrao_nsu(const char* nsu) {
    std::string padrao = "%";
    for (const char* p = nsu; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '%' || *p == '_') padrao += '\\';
        padrao += *p;
    }
    return padrao;
}

// The copies BK_ReimprProximo hands out, freed unless released to the caller.
class Copias {
public:
    Copias() = default;
    ~Copias() {
        for (char* c : textos_) ZV_MemFree(c);
    }
    Copias(const Copias&) = delete;
    Copias& operator=(const Copias&) = delete;

    // A new copy of the column; false when memory fails.
    bool copia(size_t i, sqlite3_stmt* stmt, int coluna) {
        textos_[i] = ZV_StrDup(coluna_texto(stmt, coluna));
        return textos_[i] != nullptr;
    }
    // Hands copy i to *out (when out is given; else it stays here and is freed).
    void entrega(size_t i, char** out) {
        if (out == nullptr) return;
        *out = textos_[i];
        textos_[i] = nullptr;
    }

private:
    std::array<char*, 5> textos_{};
};

}  // namespace

int32_t BK_ReimprAbre(int32_t cod_if, BK_REIMPR** store, char* erro, size_t tamanho) {
    *store = nullptr;
    if (BK_IniGetInt(kSecao, "ativo", 0, BK_KorvoPath(BK_REIMPR_INI)) == 0) return ZV_ENODATA;

    auto* h = static_cast<BK_REIMPR*>(HANDLEUTIL_Aloca(sizeof(BK_REIMPR)));
    if (h == nullptr) {
        copia_erro(erro, tamanho, "Memoria");
        return ZV_ENOMEM;
    }
    h->modo = 1;
    h->grupo = new (std::nothrow) GrupoCommit;
    if (h->grupo == nullptr || ZV_MutexCreate(&h->mutex, 0) != ZV_OK) {
        delete h->grupo;
        HANDLEUTIL_Desaloca(h);
        return ZV_ENOMEM;
    }
    BK_ReimprDefineCodIf(cod_if, h);

    const char* pasta = BK_KorvoPath(BK_REIMPR_PASTA);
    ZV_DirCreateMode(pasta, 1, KORVO_PASTA_PRIVADA);  // a failure shows in the open below
    const std::string arquivo = std::string(pasta) + "/reimpr_c.db";

    // The name is predictable: a link planted under it is refused (SQLite's no-follow open),
    // and so is a database file that is not the service's own.
    const int32_t fechados = fecha_arquivos(arquivo);
    int rc = fechados == ZV_OK
                 ? sqlite3_open_v2(arquivo.c_str(), &h->banco,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr)
                 : SQLITE_CANTOPEN;
    struct stat banco{};
    if (rc == SQLITE_OK && (lstat(arquivo.c_str(), &banco) != 0 || !S_ISREG(banco.st_mode) ||
                            banco.st_uid != geteuid() || banco.st_nlink != 1))
        rc = SQLITE_CANTOPEN;
    if (rc != SQLITE_OK) {
        if (erro != nullptr && tamanho > 0)
            ZV_StrPrintf(erro, tamanho, "%s %d sqlite3_open_v2",
                         h->banco != nullptr ? sqlite3_errmsg(h->banco) : sqlite3_errstr(rc), rc);
        sqlite3_close(h->banco);
        ZV_MutexDestroy(&h->mutex);
        delete h->grupo;
        HANDLEUTIL_Desaloca(h);
        return ZV_ENOENT;
    }

    sqlite3_busy_timeout(h->banco, kEsperaOcupadoMs);
    // Every open runs the set-up; an existing table, index or column is no error.
    sqlite3_exec(h->banco, kCriaTabela, nullptr, nullptr, nullptr);
    for (const char* pragma : kPragmas) sqlite3_exec(h->banco, pragma, nullptr, nullptr, nullptr);
    sqlite3_exec(h->banco, kCriaIndice, nullptr, nullptr, nullptr);
    sqlite3_exec(h->banco, kAcrescentaAtivo, nullptr, nullptr, nullptr);
    acerta_versao(h->banco);

    struct Preparo {
        const char* sql;
        sqlite3_stmt** stmt;
        int numero;
    };
    for (const Preparo& p : {Preparo{kInsere, &h->insere, 167}, Preparo{kAtualiza, &h->atualiza, 176}}) {
        const int prc = sqlite3_prepare_v2(h->banco, p.sql, -1, p.stmt, nullptr);
        if (prc == SQLITE_OK) continue;
        if (erro != nullptr && tamanho > 0)
            ZV_StrPrintf(erro, tamanho, "%s %d sqlite3_prepare_v2 %d", sqlite3_errmsg(h->banco),
                         prc, p.numero);
        BK_ReimprFecha(&h);
        return ZV_EBADF;
    }
    *store = h;
    return ZV_OK;
}

int32_t BK_ReimprInicia(const void*, int32_t cod_if, BK_REIMPR** store, char* erro,
                        size_t tamanho) {
    return BK_ReimprAbre(cod_if, store, erro, tamanho) == ZV_OK ? 1 : 0;
}

void BK_ReimprDefineCodIf(int32_t cod_if, BK_REIMPR* store) {
    if (valido(store)) store->cod_if = cod_if;
}

void BK_ReimprModo(int32_t modo, BK_REIMPR* store) {
    if (valido(store)) store->modo = modo;
}

int32_t BK_ReimprGrava(const char* cupom_estab, const char* rodape_estab,
                       const char* cupom_cliente, const char* rodape_cliente,
                       const char* pula_linha, const char* empresa, const char* pdv,
                       const char* produto, const char* nsu_host, const char* cartao,
                       int64_t valor, const char* data, const char* hora, const char* extra,
                       int32_t ativo, int32_t cod_trn, BK_REIMPR* store, char* erro,
                       size_t tamanho) {
    if (!valido(store)) return 1;
    char mascarado[kCartaoBuffer];
    mascara_cartao(mascarado, cartao);
    if (cupom_estab == nullptr && cupom_cliente == nullptr) {
        copia_erro(erro, tamanho, "Nenhum cupom enviado");
        return 0;
    }
    // What the insert binds, in its parameters' order; NULL texts already made empty.
    struct Insercao {
        const char *nsu_host, *data, *empresa, *pdv, *hora, *cupom_estab, *cupom_cliente,
            *pula_linha;
        int64_t valor;
        const char *produto, *cartao, *rodape_estab, *rodape_cliente, *extra;
        int32_t cod_trn, ativo;
    };
    auto ou_vazio = [](const char* texto) { return texto != nullptr ? texto : ""; };
    const Insercao dados{nsu_host, data, empresa, pdv, hora, ou_vazio(cupom_estab),
                         ou_vazio(cupom_cliente), pula_linha, valor, ou_vazio(produto),
                         mascarado, ou_vazio(rodape_estab), ou_vazio(rodape_cliente),
                         ou_vazio(extra), cod_trn, ativo};
    Linha linha{[](BK_REIMPR* h, const void* p) {
                    const auto& d = *static_cast<const Insercao*>(p);
                    sqlite3_stmt* s = h->insere;
                    liga_texto(s, 1, d.nsu_host);
                    liga_texto(s, 2, d.data);
                    sqlite3_bind_int(s, 3, h->cod_if);
                    liga_texto(s, 4, d.empresa);
                    liga_texto(s, 5, d.pdv);
                    liga_texto(s, 6, d.hora);
                    liga_texto(s, 7, d.cupom_estab);
                    liga_texto(s, 8, d.cupom_cliente);
                    liga_texto(s, 9, d.pula_linha);
                    sqlite3_bind_int64(s, 10, d.valor);
                    liga_texto(s, 11, d.produto);
                    liga_texto(s, 12, d.cartao);
                    liga_texto(s, 13, d.rodape_estab);
                    liga_texto(s, 14, d.rodape_cliente);
                    liga_texto(s, 15, d.extra);
                    sqlite3_bind_int(s, 16, d.cod_trn);
                    sqlite3_bind_int(s, 17, d.ativo);
                    return executa(s);
                },
                &dados};
    if (grava_em_grupo(store, linha)) return 1;
    copia_erro(erro, tamanho, linha.erro.c_str());
    return 0;
}

int32_t BK_ReimprAtualiza(const char* nsu_host, const char* data, const char* empresa,
                          int32_t ativo, BK_REIMPR* store) {
    if (!valido(store)) return 0;
    struct Atualizacao {
        int32_t ativo;
        const char *nsu_host, *data, *empresa;
    };
    const Atualizacao dados{ativo, nsu_host, data, empresa};
    Linha linha{[](BK_REIMPR* h, const void* p) {
                    const auto& a = *static_cast<const Atualizacao*>(p);
                    sqlite3_stmt* s = h->atualiza;
                    sqlite3_bind_int(s, 1, a.ativo);
                    liga_texto(s, 2, a.nsu_host);
                    liga_texto(s, 3, a.data);
                    sqlite3_bind_int(s, 4, h->cod_if);
                    liga_texto(s, 5, a.empresa);
                    return executa(s);
                },
                &dados};
    return grava_em_grupo(store, linha) ? 1 : 0;
}

BK_REIMPR_CONSULTA* BK_ReimprConsulta(const char* nsu_host, const char* data,
                                      const char* empresa, BK_REIMPR* store) {
    if (!valido(store)) return nullptr;
    if (nsu_host == nullptr || std::strlen(nsu_host) > BK_REIMPR_NSU_MAXIMO) return nullptr;
    auto* c = static_cast<BK_REIMPR_CONSULTA*>(HANDLEUTIL_Aloca(sizeof(BK_REIMPR_CONSULTA)));
    if (c == nullptr) return nullptr;
    c->store = store;

    const bool com_cod_if = store->modo == 1;
    if (sqlite3_prepare_v2(store->banco, com_cod_if ? kConsultaComCodIf : kConsultaSemCodIf, -1,
                           &c->consulta, nullptr) != SQLITE_OK) {
        HANDLEUTIL_Desaloca(c);
        return nullptr;
    }
    // The query is stepped after this call returns: every parameter is bound as a copy.
    int indice = 1;
    liga_texto(c->consulta, indice++, padrao_nsu(nsu_host).c_str());
    liga_texto(c->consulta, indice++, data);
    if (com_cod_if) sqlite3_bind_int(c->consulta, indice++, store->cod_if);
    liga_texto(c->consulta, indice, empresa);
    ZV_StrCopy(c->nsu_host, sizeof c->nsu_host, nsu_host);

    ZV_MutexHold trava(store->mutex);  // not inside a commit of the shared connection
    while (sqlite3_step(c->consulta) == SQLITE_ROW) ++c->quantidade;
    sqlite3_reset(c->consulta);
    return c;
}

int32_t BK_ReimprQuantidade(BK_REIMPR_CONSULTA* consulta) {
    return valido(consulta) ? consulta->quantidade : 0;
}

int32_t BK_ReimprProximo(char** cupom_estab, char** rodape_estab, char** cupom_cliente,
                         char** rodape_cliente, char** extra, char* hora, int64_t* valor,
                         char* produto, char* cartao, char* pdv, char* pula_linha, char* cod_if,
                         int32_t* ativo, BK_REIMPR_CONSULTA* consulta, uint8_t* flag) {
    *flag = 0;
    if (!valido(consulta)) return 0;
    ZV_MutexHold trava(consulta->store->mutex);
    sqlite3_stmt* s = consulta->consulta;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (!nsu_confere(coluna_texto(s, kNsuHost), consulta->nsu_host)) continue;
        Copias copias;
        if (!copias.copia(0, s, kCupomEstab) || !copias.copia(1, s, kRodapeEstab) ||
            !copias.copia(2, s, kCupomCliente) || !copias.copia(3, s, kRodapeCliente) ||
            (extra != nullptr && !copias.copia(4, s, kExtra)))
            return 0;
        copia_coluna(pdv, BK_REIMPR_TAM_PDV, s, kPdv);
        copia_coluna(hora, BK_REIMPR_TAM_HORA, s, kHora);
        copia_coluna(pula_linha, BK_REIMPR_TAM_PULA_LINHA, s, kPulaLinha);
        if (valor != nullptr) *valor = ZV_StrToInt64(coluna_texto(s, kValor));
        copia_coluna(produto, BK_REIMPR_TAM_PRODUTO, s, kProduto);
        copia_coluna(cartao, BK_REIMPR_TAM_CARTAO, s, kCartao);
        copia_coluna(cod_if, BK_REIMPR_TAM_CODIF, s, kCodIf);
        *ativo = ZV_StrToInt(coluna_texto(s, kAtivo));
        copias.entrega(0, cupom_estab);
        copias.entrega(1, rodape_estab);
        copias.entrega(2, cupom_cliente);
        copias.entrega(3, rodape_cliente);
        copias.entrega(4, extra);
        return 1;
    }
    return 0;
}

void BK_ReimprFechaConsulta(BK_REIMPR_CONSULTA** consulta) {
    if (consulta == nullptr || !valido(*consulta)) return;
    sqlite3_finalize((*consulta)->consulta);
    HANDLEUTIL_Desaloca(*consulta);
    *consulta = nullptr;
}

void BK_ReimprFecha(BK_REIMPR** store) {
    if (store == nullptr || *store == nullptr || !valido(*store)) return;
    BK_REIMPR* h = *store;
    sqlite3_finalize(h->insere);
    sqlite3_finalize(h->atualiza);
    sqlite3_close_v2(h->banco);
    ZV_MutexDestroy(&h->mutex);
    delete h->grupo;
    HANDLEUTIL_Desaloca(h);
    *store = nullptr;
}

void BK_ReimprExpurga(BK_REIMPR* store) {
    if (!valido(store)) return;
    const int32_t dias = BK_IniGetInt(kSecao, "qtddias", 4, BK_KorvoPath(BK_REIMPR_INI));

    // Today as "YYYYMMDD" (format id 9), moved back by the days kept.
    constexpr int32_t kFormatoAAAAMMDD = 9;
    struct tm agora;
    char hoje[ZV_TIME_ID_BUFFER] = "";
    if (BK_LocalTime64(BK_Time64(), &agora) != nullptr)
        ZV_TimeFormat(hoje, sizeof hoje, ZV_TimeFormatOfId(kFormatoAAAAMMDD), &agora);
    char corte[11] = "";
    if (ZV_DateAddSeconds(hoje, corte, sizeof corte, kFormatoAAAAMMDD,
                          -static_cast<int64_t>(dias) * 86400) == 0)
        return;

    ZV_MutexHold trava(store->mutex);  // VACUUM cannot run inside a commit's transaction
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(store->banco, kExpurga, -1, &s, nullptr) != SQLITE_OK) return;
    sqlite3_bind_text(s, 1, corte, -1, SQLITE_STATIC);
    sqlite3_step(s);
    sqlite3_finalize(s);
    sqlite3_exec(store->banco, "VACUUM", nullptr, nullptr, nullptr);
}

int32_t BK_ReimprLinhasEmEspera(BK_REIMPR* store) {
    if (!valido(store)) return 0;
    GrupoCommit& g = *store->grupo;
    std::lock_guard<std::mutex> lock(g.mutex);
    return static_cast<int32_t>(g.fila.size());
}
