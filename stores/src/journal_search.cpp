// Transaction journal: walking the records of a day.
#include "stores/journal_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "journal_internal.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/journal_files.h"
#include "stores/journal_io.h"
#include "stores/journal_nsu.h"
#include "stores/journal_record.h"

struct BuscaLog {
    int32_t direcao = BUSCA_LOG_FRENTE;
    int32_t todas_empresas = 0;       // a search over all companies: no company check
    ContextoLog* contexto = nullptr;  // the current company's, reused from company to company
    DefinicaoArquivoLog definicao{};  // of the current file pair
    uint32_t quantidade = 0;          // slot count of the current LOG file when reached
    uint32_t posicao = 0;             // index of the current record
    int32_t posicionado = 0;          // a file pair is current
    int32_t lido = 0;                 // the last read returned the record at posicao
    char estabelecimento[9] = {};     // kept from company to company
    char data[5] = {};                // MMDD of the search's day
    std::set<std::string> empresas;     // companies still to visit, in this order
    std::set<std::string> pesquisados;  // LOG paths already searched, lower-cased

    // The current pair's files stay open from its positioning to the next pair (or a rewrite):
    // each read takes only the main file's byte-0 lock, reads and gives it back.
    int32_t aberto = 0;
    // Records read under one hold of the lock, then handed out one by one (a scan's; a search
    // reads each record at the moment it is asked for).
    uint32_t por_trava = 1;
    struct Lido {
        uint32_t posicao;
        int32_t result;  // LeRegistroLog's
    };
    std::vector<Lido> lote;               // read, not yet handed out from lote_proximo on
    size_t lote_proximo = 0;
    std::vector<uint8_t> lote_registros;  // por_trava main records, then complementary ones
    std::vector<uint8_t> lote_complementares;
    std::vector<uint8_t> lacunas;         // slots read as stored by passa_lacunas
};

namespace {

constexpr char kPastaConfig[] = "/korvo/./config";
constexpr char kPadraoEmpresas[] = "????????.cnf";
constexpr int64_t kSegundosDia = 86400;
constexpr size_t kTamEmpresa = 8;
constexpr uint32_t kRegistrosPorTrava = 32;  // a scan's records read under one lock hold
constexpr uint32_t kSlotsPorBloco = 256;      // slots passed over per read (passa_lacunas)
// Reads of slots no record took under one hold of the lock: the slot at the position and one
// block (passa_lacunas_travado).
constexpr uint32_t kLeiturasLacunaPorTrava = 2;

// The module's main and complementary record sizes as a reader's buffers take them (a main
// record of at least one byte; 0 when the module keeps no complementary file).
size_t tam_principal() { return static_cast<size_t>(std::max(zv_log_config().tam_registro, 1)); }
size_t tam_complementar() {
    return static_cast<size_t>(std::max(zv_log_config().tam_registro_compl, 0));
}

// "%m%d" of the local date of tempo into 5 bytes of out.
void formata_mmdd(int64_t tempo, char* out) {
    struct tm data {};
    BK_LocalTime64(tempo, &data);
    ZV_TimeFormat(out, 5, "%m%d", &data);
}

// Takes the next company to visit off the list into empresa. False when none is left.
bool retira_empresa(BuscaLog* busca, std::string& empresa) {
    if (busca->empresas.empty()) return false;
    empresa = std::move(busca->empresas.extract(busca->empresas.begin()).value());
    return true;
}

// Moves the position one record on in the search's direction. False at the end of the file.
bool avanca_indice(BuscaLog* busca) {
    if (!busca->posicionado) return false;
    if (busca->direcao == BUSCA_LOG_FRENTE) {
        if (busca->posicao + 1 >= busca->quantidade) return false;
        ++busca->posicao;
        return true;
    }
    if (busca->posicao <= PisoIndiceLog(&busca->definicao) + 1) return false;
    --busca->posicao;
    return true;
}

// Where passa_lacunas left the position.
enum class Lacuna {
    registro,  // at the first slot in the search's direction that may hold a record
    fim,       // none is left in that direction (at the last slot looked at)
    resta,     // still among slots no record took, after as many reads as it was given
};

// Moves the position, with the pair's files open, over the slots no record took
// (SlotSemRegistroLog: those a chronological skip passed over, at or below the base index),
// reading them in blocks as stored: a skip after idle hours passes over thousands of slots,
// each of which read as a record would cost a lock and a read of its own. With leituras
// nonzero it stops after that many reads (the slot at the position alone, then blocks) and
// answers Lacuna::resta, the position at the first slot not yet looked at; 0 walks the whole
// run. em_lacuna: the slot at the position is known to be one no record took.
Lacuna passa_lacunas(BuscaLog* busca, uint32_t leituras, bool em_lacuna = false) {
    const DefinicaoArquivoLog& d = busca->definicao;
    const uint32_t piso = PisoIndiceLog(&d);
    if (busca->posicao > d.indice_base || busca->posicao <= piso) return Lacuna::registro;
    const uint32_t a = TamanhoRegistroArquivo(&d);
    const uint32_t tam = d.tam_registro;
    if (a == 0 || a > tam || busca->lacunas.size() < static_cast<size_t>(kSlotsPorBloco) * tam)
        return Lacuna::registro;
    const bool frente = busca->direcao == BUSCA_LOG_FRENTE;
    uint8_t* bloco = busca->lacunas.data();
    // The slot at the position alone first: below the base lie the records from before the
    // skip too, each of which the search reads anyway.
    uint32_t por_bloco = em_lacuna ? kSlotsPorBloco : 1;
    for (uint32_t feitas = 0;; ++feitas) {
        if (leituras != 0 && feitas == leituras) return Lacuna::resta;
        // The block: up to por_bloco slots from the position on, not past the base nor past
        // the file's end (forward) nor below the lowest index (backward).
        const uint32_t p = busca->posicao;
        const uint32_t n =
            frente ? std::min({por_bloco, d.indice_base - p + 1, busca->quantidade - p})
                   : std::min(por_bloco, p - piso);
        por_bloco = kSlotsPorBloco;
        const uint32_t primeiro = frente ? p : p - n + 1;
        // A block read that fails or comes short leaves the slots to the record reads, which
        // report what they meet.
        if (LeComRetentativa(&busca->contexto->arquivo_log, bloco, n * tam,
                             static_cast<int64_t>(primeiro) * tam, 0, 0) != ZV_OK)
            return Lacuna::registro;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t slot = frente ? primeiro + k : primeiro + n - 1 - k;
            const size_t inicio = static_cast<size_t>(slot - primeiro) * tam;
            if (!SlotSemRegistroLog(&d, slot, {bloco + inicio, a})) {
                busca->posicao = slot;
                return Lacuna::registro;
            }
        }
        if (frente) {
            if (p + n >= busca->quantidade) {
                busca->posicao = busca->quantidade - 1;
                return Lacuna::fim;
            }
            busca->posicao = p + n;  // past the base: a record's slot
            if (busca->posicao > d.indice_base) return Lacuna::registro;
        } else {
            if (primeiro <= piso + 1) {
                busca->posicao = piso + 1;
                return Lacuna::fim;
            }
            busca->posicao = primeiro - 1;
        }
    }
}

// Moves the position over the slots no record took as passa_lacunas does, with the main file's
// byte-0 lock held on entry: a run longer than the slot at the position and one block (hours
// of a skip: hundreds of thousands of slots) is walked with the lock given back, so that a
// writer waits for at most one block's read, not for the whole run. That needs no lock: a
// slot at or below the base that holds no record never gets one (an insert takes a slot past
// the file's end and above the base; a rewrite refuses such a slot), and a record's slot never
// reads as zero bytes; the record found is then read under the lock, taken again. *trava is 0,
// or the failure of that taking (the lock then not held).
Lacuna passa_lacunas_travado(BuscaLog* busca, int32_t* trava) {
    *trava = ZV_OK;
    Lacuna lacuna = passa_lacunas(busca, kLeiturasLacunaPorTrava);
    if (lacuna != Lacuna::resta) return lacuna;
    ZV_POOLFILE** arquivo = &busca->contexto->arquivo_log;
    DestravaByteZero(arquivo);
    lacuna = passa_lacunas(busca, 0, true);
    *trava = TravaByteZero(arquivo);
    return lacuna;
}

// Gives back the current pair's files when the search holds them open; the sizes it saw at
// its positioning are not left to the process's inserts (they may be old by now).
void devolve_arquivos(BuscaLog* busca) {
    if (!busca->aberto) return;
    busca->aberto = 0;
    busca->contexto->tamanhos_incertos = 1;
    FechaArquivosLog(busca->contexto);
}

// Reads, under one hold of the main file's byte-0 lock, the record at the position and up to
// por_trava - 1 more in the search's direction into the search's lot; the position is left at
// the first of them. A long run of slots no record took between them is walked with the lock
// given back (passa_lacunas_travado); a failure to take it again ends the lot as a read's
// failure does. With travado the caller already holds the lock (its opening of the files took
// it); it is given back in any case. 0, or the failure of the first lock (nothing read).
int32_t le_lote(BuscaLog* busca, bool travado) {
    ContextoLog* contexto = busca->contexto;
    const size_t a = tam_principal();
    const size_t b = tam_complementar();
    try {
        busca->lote_registros.resize(static_cast<size_t>(busca->por_trava) * a);
        busca->lote_complementares.resize(static_cast<size_t>(busca->por_trava) * b);
        if (SkipCronicoLog(busca->definicao.flags))
            busca->lacunas.resize(static_cast<size_t>(kSlotsPorBloco) *
                                  busca->definicao.tam_registro);
    } catch (const std::bad_alloc&) {
        if (travado) DestravaByteZero(&contexto->arquivo_log);
        throw;
    }
    if (!travado) {
        const int32_t trava = TravaByteZero(&contexto->arquivo_log);
        if (trava != ZV_OK) return trava;
    }
    busca->lote.clear();
    busca->lote_proximo = 0;
    uint32_t primeira = busca->posicao;
    bool preso = true;  // the lock is held
    for (size_t i = 0; i < busca->por_trava; ++i) {
        int32_t trava = ZV_OK;
        const Lacuna lacuna = passa_lacunas_travado(busca, &trava);
        if (i == 0) primeira = busca->posicao;
        if (trava != ZV_OK) {
            // The lock given back over a long run of empty slots could not be taken again:
            // the lot ends with that failure, handed out in its turn.
            preso = false;
            busca->lote.push_back({busca->posicao, trava});
            break;
        }
        if (lacuna == Lacuna::fim) break;
        contexto->indice = busca->posicao;
        uint8_t* registro = busca->lote_registros.data() + i * a;
        uint8_t* complementar = b > 0 ? busca->lote_complementares.data() + i * b : nullptr;
        std::memset(registro, 0, a);
        if (complementar != nullptr) std::memset(complementar, 0, b);
        const int32_t result = LeRegistroLog(contexto, &busca->definicao, registro, complementar,
                                             busca->todas_empresas ? 0 : 1);
        busca->lote.push_back({busca->posicao, result});
        // A failure other than another company's record or one cut short ends the lot, which
        // hands it out in its turn.
        if (result != ZV_OK && result != ZV_ENOENT && result != ZV_EILSEQ) break;
        if (!avanca_indice(busca)) break;
    }
    if (preso) DestravaByteZero(&contexto->arquivo_log);
    busca->posicao = primeira;
    return ZV_OK;
}

// True when the field {offset, tamanho} lies inside the module's main record.
bool campo_valido(const CampoChaveLog& campo) {
    return campo.tamanho > 0 && campo.offset >= 0 &&
           static_cast<int64_t>(campo.offset) + campo.tamanho <= zv_log_config().tam_registro;
}

// Runs a backward search of empresa and estabelecimento on data and stops at the first record
// that confere accepts. 0 with the record in the buffers; ZV_ENOENT when none does; the
// search's failure.
template <typename Confere>
int32_t procura_dia(const char* empresa, const char* estabelecimento, const char* data,
                    void* registro, void* complementar, Confere confere) {
    BuscaLog* busca = nullptr;
    int32_t result =
        ZV_LogIniciaBusca(&busca, empresa, estabelecimento, data, nullptr, BUSCA_LOG_TRAS);
    if (result != ZV_OK) return result;
    for (;;) {
        result = ZV_LogLeBusca(busca, registro, complementar);
        if (result == ZV_FINISHED) result = ZV_ENOENT;
        if (result != ZV_OK || confere(static_cast<const uint8_t*>(registro))) break;
    }
    ZV_LogFinalizaBusca(&busca);
    return result;
}

// The significant digits of the decimal number a text begins with (blanks before it skipped,
// leading zeros dropped): two texts hold the same number when these are equal.
std::string_view digitos(std::string_view texto) {
    size_t i = 0;
    while (i < texto.size() && std::isspace(static_cast<unsigned char>(texto[i]))) ++i;
    size_t fim = i;
    while (fim < texto.size() && std::isdigit(static_cast<unsigned char>(texto[fim]))) ++fim;
    while (i < fim && texto[i] == '0') ++i;
    return texto.substr(i, fim - i);
}

// The cancel key field of registro holds, as a decimal number, the number of the first
// characters of chave.
bool confere_chave_cancel(const uint8_t* registro, const char* chave) {
    const CampoChaveLog& campo = zv_log_config().chave_cancel;
    const char* inicio = reinterpret_cast<const char*>(registro) + campo.offset;
    const size_t tamanho = static_cast<size_t>(campo.tamanho);
    return digitos({inicio, ZV_StrLenN(inicio, tamanho)}) ==
           digitos({chave, ZV_StrLenN(chave, tamanho)});
}

// The undo key field of registro equals chave (8 characters) and its undo type byte tipo.
bool confere_chave_desfaz(const uint8_t* registro, const char* chave, char tipo) {
    const ConfiguracaoLog& c = zv_log_config();
    return std::strncmp(reinterpret_cast<const char*>(registro) + c.chave_desfaz.offset, chave,
                        kTamEmpresa) == 0 &&
           registro[c.chave_tipo_desfaz.offset] == static_cast<uint8_t>(tipo);
}

// ---- Scan -------------------------------------------------------------------------------------

struct VarreduraLog {
    std::vector<uint8_t> registro;
    std::vector<uint8_t> complementar;  // empty when the module has no complementary records
    std::vector<uint8_t> usuario;       // the requested size plus one byte, zero-filled
    int64_t inicio = 0;
    TrataRegistroVarreduraLog trata = nullptr;
    TrataRegistroUsuarioLog alternativo = nullptr;
    int32_t dias = 0;
};

// One day of a scan: a backward search over all companies, each record to the callback.
void VarreDiaLog(const char* data, VarreduraLog* varredura) {
    JournalTraceScope scope("VarreDiaLog");
    BuscaLog* busca = nullptr;
    if (CriaBuscaLog(&busca, nullptr) != ZV_OK) return;
    // The scan reads its records in lots under one hold of the lock: a writer waits at most for
    // one lot's reads. The callback runs with none of the day's files held (given back before
    // each callback, opened again for the next lot): it may take a record's lock, and a thread
    // that holds that lock may be waiting to open this very file (the lock order of
    // module/contexto_trn.h: a record's lock before the journal's files).
    busca->por_trava = kRegistrosPorTrava;
    if (PosicionaBuscaEmpresa(busca, nullptr, data, nullptr, BUSCA_LOG_TRAS) == ZV_OK) {
        void* registro = varredura->registro.data();
        void* complementar =
            varredura->complementar.empty() ? nullptr : varredura->complementar.data();
        for (;;) {
            std::fill(varredura->registro.begin(), varredura->registro.end(), 0);
            std::fill(varredura->complementar.begin(), varredura->complementar.end(), 0);
            const int32_t lido = ZV_LogLeBusca(busca, registro, complementar);
            // A record cut short (the tail of a write the system never finished) is passed
            // over: it must not hide the older records of the file, which the scan settles.
            if (lido == ZV_EILSEQ) continue;
            if (lido != ZV_OK) break;
            devolve_arquivos(busca);
            if (varredura->trata != nullptr) {
                const int32_t pedido = varredura->trata(registro, complementar, data);
                if (pedido & VARREDURA_LOG_GRAVA)
                    ZV_LogGravaBusca(busca, registro, complementar, 0);
                if (pedido & VARREDURA_LOG_PARA_DIA) break;
            } else if (varredura->alternativo != nullptr &&
                       varredura->alternativo(registro, complementar,
                                              varredura->usuario.data()) != 0) {
                break;
            }
        }
    }
    ZV_LogFinalizaBusca(&busca);
}

// The body of a scan: today, then each past day; frees the scan record at the end.
int32_t VarreduraLogCorpo(void* argumento) {
    auto* varredura = static_cast<VarreduraLog*>(argumento);
    {
        JournalTraceScope scope("VarreduraLogCorpo");
        for (int32_t k = 0; k <= varredura->dias; ++k) {
            char data[5];
            formata_mmdd(varredura->inicio - k * kSegundosDia, data);
            VarreDiaLog(data, varredura);
        }
    }
    delete varredura;
    return ZV_OK;
}

}  // namespace

// ---- Searches ---------------------------------------------------------------------------------

int32_t CriaBuscaLog(BuscaLog** busca, const char* empresa) {
    JournalTraceScope scope("CriaBuscaLog");
    if (busca == nullptr) return ZV_EINVAL;
    *busca = nullptr;
    auto* nova = new (std::nothrow) BuscaLog;
    if (nova == nullptr) return ZV_ENOMEM;
    nova->todas_empresas = empresa == nullptr ? 1 : 0;
    int32_t result = ZV_OK;
    try {
        if (empresa != nullptr) {
            nova->empresas.emplace(empresa, ZV_StrLenN(empresa, kTamEmpresa));
        } else {
            ZV_DIR* listagem = nullptr;
            result = ZV_DirOpenPattern(&listagem, BK_KorvoPath(kPastaConfig),
                                       ZV_DIR_WILDCARD | ZV_DIR_NOCASE, kPadraoEmpresas);
            while (result == ZV_OK && (result = ZV_DirNext(listagem)) == ZV_OK) {
                ZV_STAT estado{};
                if (ZV_DirEntryStat(listagem, &estado, ZV_STAT_NAME) == ZV_OK)
                    nova->empresas.emplace(estado.name, ZV_StrLenN(estado.name, kTamEmpresa));
            }
            if (result == ZV_FINISHED) result = ZV_OK;
            if (listagem != nullptr) ZV_DirClose(&listagem);
        }
    } catch (const std::bad_alloc&) {
        result = ZV_ENOMEM;
    }
    if (result != ZV_OK) {
        delete nova;
        return result;
    }
    *busca = nova;
    return ZV_OK;
}

int32_t PosicionaBuscaEmpresa(BuscaLog* busca, const char* estabelecimento, const char* data,
                              const char* nsu_inicial, int32_t direcao) {
    JournalTraceScope scope("PosicionaBuscaEmpresa");
    if (busca == nullptr) return ZV_EINVAL;
    devolve_arquivos(busca);
    busca->lote.clear();
    busca->lote_proximo = 0;
    busca->posicionado = 0;
    busca->lido = 0;
    // The arguments may be the handle's own texts, which the positioning rewrites.
    char estab[9] = {};
    char dia[5] = {};
    if (estabelecimento != nullptr) ZV_StrCopyN(estab, sizeof(estab), estabelecimento, 8);
    if (data != nullptr) ZV_StrCopyN(dia, sizeof(dia), data, 4);
    try {
        std::string empresa;
        while (retira_empresa(busca, empresa)) {
            int32_t result = PreparaContextoLog(&busca->contexto, empresa.c_str(), estab,
                                                data != nullptr ? dia : nullptr, 1);
            if (result != ZV_OK) return result;
            ContextoLog* contexto = busca->contexto;
            ZV_StrCopy(busca->data, sizeof(busca->data), contexto->data_texto + 4);
            ZV_StrCopy(busca->estabelecimento, sizeof(busca->estabelecimento),
                       contexto->estabelecimento);

            DefinicaoArquivoLog& definicao = busca->definicao;
            result = ObtemDefinicaoArquivo(contexto, &definicao);
            if (result == ZV_ENOMEM) return result;
            if (result != ZV_OK) continue;  // no file pair of that day
            std::string caminho = definicao.path_log;
            ZV_StrLower(caminho.data());
            if (busca->pesquisados.count(caminho) != 0) continue;  // a group file seen already

            result = AbreArquivosLog(contexto, &definicao, 1);
            if (result != ZV_OK) return result;
            const uint32_t quantidade =
                QuantidadeSlots(contexto->tamanho_log, definicao.tam_registro);
            // Records lie above the pair's lowest index; with the chronological skip also those
            // below its base, which the slots the skip passed over separate from the later ones
            // (each read as no record and passed over).
            const uint32_t piso = PisoIndiceLog(&definicao);
            if (quantidade <= piso + 1) {
                FechaArquivosLog(contexto);
                // A search over all companies goes on with the others: one company's empty
                // file must not hide the records of every company after it.
                if (busca->todas_empresas) {
                    busca->pesquisados.insert(std::move(caminho));
                    continue;
                }
                return ZV_ENODATA;
            }
            busca->direcao = direcao == BUSCA_LOG_FRENTE ? BUSCA_LOG_FRENTE : BUSCA_LOG_TRAS;
            if (nsu_inicial != nullptr) {
                ZV_StrCopyN(contexto->nsu, sizeof(contexto->nsu), nsu_inicial, 6);
                contexto->indice = 0;
                result = CalculaIndiceNsu(contexto, &definicao);
                if (result != ZV_OK) {
                    FechaArquivosLog(contexto);
                    return result;
                }
                busca->posicao = contexto->indice - 1;
                if (busca->posicao < piso) busca->posicao = piso;
                busca->direcao = BUSCA_LOG_FRENTE;
            } else {
                busca->posicao =
                    busca->direcao == BUSCA_LOG_TRAS ? quantidade : piso;
            }
            contexto->indice = busca->posicao;
            busca->quantidade = quantidade;
            busca->pesquisados.insert(std::move(caminho));
            // The files stay open for the reads; the lock goes back at once.
            DestravaByteZero(&contexto->arquivo_log);
            busca->aberto = 1;
            busca->posicionado = 1;
            return ZV_OK;
        }
    } catch (const std::bad_alloc&) {
        if (busca->contexto != nullptr) FechaArquivosLog(busca->contexto);
        return ZV_ENOMEM;
    }
    return ZV_FINISHED;
}

int32_t ZV_LogIniciaBusca(BuscaLog** busca, const char* empresa, const char* estabelecimento,
                          const char* data, const char* nsu_inicial, int32_t direcao) {
    JournalTraceScope scope("ZV_LogIniciaBusca");
    if (busca == nullptr) return ZV_EINVAL;
    int32_t result = CriaBuscaLog(busca, empresa);
    if (result != ZV_OK) return result;
    result = PosicionaBuscaEmpresa(*busca, estabelecimento, data, nsu_inicial, direcao);
    if (result != ZV_OK) ZV_LogFinalizaBusca(busca);
    return result;
}

int32_t ZV_LogLeBusca(BuscaLog* busca, void* registro, void* complementar) {
    JournalTraceScope scope("ZV_LogLeBusca");
    if (busca == nullptr || registro == nullptr) return ZV_EINVAL;
    busca->lido = 0;
    const size_t a = tam_principal();
    const size_t b = tam_complementar();
    for (;;) {
        if (busca->lote_proximo < busca->lote.size()) {
            const size_t i = busca->lote_proximo++;
            const BuscaLog::Lido lido = busca->lote[i];
            busca->posicao = lido.posicao;
            // A record of another company (in a group file) or network is not this search's.
            if (lido.result == ZV_ENOENT) continue;
            if (lido.result == ZV_OK) {
                std::memcpy(registro, busca->lote_registros.data() + i * a, a);
                if (complementar != nullptr && b > 0)
                    std::memcpy(complementar, busca->lote_complementares.data() + i * b, b);
                ContextoLog* contexto = busca->contexto;
                contexto->indice = lido.posicao;
                FormataNsu(contexto, &busca->definicao);  // the NSU of a later rewrite's mirror
                busca->lido = 1;
            }
            return lido.result;
        }
        busca->lote.clear();
        busca->lote_proximo = 0;
        if (!avanca_indice(busca)) {
            const int32_t result = PosicionaBuscaEmpresa(busca, busca->estabelecimento,
                                                         busca->data, nullptr, busca->direcao);
            if (result != ZV_OK) return result;
            continue;
        }
        bool travado = false;
        if (!busca->aberto) {
            // Given back (by a rewrite, or before a scan's callback): opened again, and locked,
            // for the lot, which is read in that hold of the lock.
            busca->contexto->indice = busca->posicao;
            const int32_t result = AbreArquivosLog(busca->contexto, &busca->definicao, 1);
            if (result != ZV_OK) return result;
            busca->aberto = 1;
            travado = true;
        }
        const int32_t result = le_lote(busca, travado);
        if (result != ZV_OK) return result;
    }
}

int32_t ZV_LogGravaBusca(BuscaLog* busca, const void* registro, const void* complementar,
                         uint32_t flags) {
    JournalTraceScope scope("ZV_LogGravaBusca");
    if (busca == nullptr || registro == nullptr || !busca->lido) return ZV_EINVAL;
    // The rewrite opens the pair in write mode with the search's context: the files the search
    // holds open for its reads go back first (the lot already read stays to be handed out).
    devolve_arquivos(busca);
    ContextoLog* contexto = busca->contexto;
    contexto->indice = busca->posicao;
    contexto->empresa_no_espelho = (flags & LOG_FLAG_EMPRESA_NO_ESPELHO) ? 1 : 0;
    int32_t result = AbreArquivosLog(contexto, &busca->definicao, 0);
    if (result != ZV_OK) return result;
    result = GravaRegistroLog(contexto, &busca->definicao, registro, complementar,
                              busca->todas_empresas ? 0 : 1);
    EsperaDuravelLog espera;
    const int32_t vez = FechaArquivosLogDuravel(contexto, &busca->definicao, &espera);
    const int32_t duravel = AguardaDuravelLog(&espera);
    if (result == ZV_OK) result = vez != ZV_OK ? vez : duravel;
    return result;
}

int32_t ZV_LogFinalizaBusca(BuscaLog** busca) {
    if (busca == nullptr) return ZV_EINVAL;
    if (*busca == nullptr) return ZV_OK;
    devolve_arquivos(*busca);
    LiberaContextoLog(&(*busca)->contexto);
    delete *busca;
    *busca = nullptr;
    return ZV_OK;
}

// ---- Scan -------------------------------------------------------------------------------------

int32_t ZV_LogVarreTudo(int32_t dias, TrataRegistroVarreduraLog trata,
                        TrataRegistroUsuarioLog alternativo, ZV_THREAD** thread,
                        uint32_t tamanho_usuario) {
    JournalTraceScope scope("ZV_LogVarreTudo");
    auto* varredura = new (std::nothrow) VarreduraLog;
    if (varredura == nullptr) return ZV_ENOMEM;
    try {
        varredura->registro.resize(tam_principal());
        varredura->complementar.resize(tam_complementar());
        varredura->usuario.resize(static_cast<size_t>(tamanho_usuario) + 1);
    } catch (const std::bad_alloc&) {
        delete varredura;
        return ZV_ENOMEM;
    }
    varredura->inicio = BK_Time64();
    varredura->trata = trata;
    varredura->alternativo = alternativo;
    varredura->dias = dias;
    if (thread == nullptr) return VarreduraLogCorpo(varredura);
    const int32_t result = ZV_ThreadInit(thread, VarreduraLogCorpo, varredura, nullptr);
    if (result != ZV_OK) delete varredura;
    return result;
}

// ---- Look-ups by key --------------------------------------------------------------------------

int32_t ZV_LogLeCacheCancel(const char* empresa, const char* estabelecimento, void* registro,
                            void* complementar, const char* chave, const char* data) {
    JournalTraceScope scope("ZV_LogLeCacheCancel");
    int32_t result = ZV_ENOENT;
    if (empresa == nullptr || registro == nullptr || chave == nullptr) {
        result = ZV_EINVAL;
    } else if (campo_valido(zv_log_config().chave_cancel)) {
        char hoje[5];
        if (data == nullptr) {
            FormataDataAtualMMDD(hoje);
            data = hoje;
        }
        struct tm agora {};
        BK_LocalTime64(BK_Time64(), &agora);
        struct tm dia {};
        result = MontaDataMMDD(&dia, data, &agora);
        if (result == ZV_OK) {
            auto confere = [chave](const uint8_t* lido) {
                return confere_chave_cancel(lido, chave);
            };
            result = procura_dia(empresa, estabelecimento, data, registro, complementar, confere);
            if (result != ZV_OK) {
                char anterior[5];
                formata_mmdd(BK_MkTime64(&dia) - kSegundosDia, anterior);
                result = procura_dia(empresa, estabelecimento, anterior, registro, complementar,
                                     confere);
            }
        }
    }
    if (result != ZV_OK) zv_log_zera_registros(registro, complementar);
    return result;
}

int32_t ZV_LogLeCacheDesfaz(const char* empresa, const char* chave, void* registro,
                            void* complementar, char tipo) {
    JournalTraceScope scope("ZV_LogLeCacheDesfaz");
    const ConfiguracaoLog& c = zv_log_config();
    int32_t result = ZV_ENOENT;
    if (empresa == nullptr || registro == nullptr || chave == nullptr) {
        result = ZV_EINVAL;
    } else if (campo_valido(c.chave_desfaz) && c.chave_desfaz.tamanho >= 8 &&
               campo_valido(c.chave_tipo_desfaz)) {
        auto confere = [chave, tipo](const uint8_t* lido) {
            return confere_chave_desfaz(lido, chave, tipo);
        };
        const int64_t agora = BK_Time64();
        for (const int64_t tempo : {agora, agora - kSegundosDia}) {
            char data[5];
            formata_mmdd(tempo, data);
            result = procura_dia(empresa, chave, data, registro, complementar, confere);
            if (result == ZV_OK) break;
        }
    }
    if (result != ZV_OK) zv_log_zera_registros(registro, complementar);
    return result;
}
