// Transaction journal: which file pair a transaction goes to, and opening it.
#include "stores/journal_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "framework/file_pool.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/registry.h"
#include "framework/timed_store.h"
#include "framework/utilities.h"
#include "journal_internal.h"
#include "runtime/byteorder.h"
#include "runtime/clock.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/fileutil.h"
#include "runtime/inifile.h"
#include "runtime/journal_name.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/journal_header.h"
#include "stores/journal_io.h"
#include "stores/grupo_rede.h"
#include "stores/journal_nsu.h"

namespace {

constexpr int32_t kIdleDia = 3600000;      // files of the current day stay in the pool 1 hour
constexpr int32_t kIdleAntigo = 30000;     // older files 30 s
constexpr int64_t kSegundosDia = 86400;
constexpr int64_t kVidaAviso = 900000;     // a file is warned about at most every 15 minutes
constexpr int32_t kTamRegistroDat = 214;   // records of the "dat" modules
constexpr int32_t kOffsetRedeDat = 140;
constexpr int32_t kOffsetRede16Dat = 210;
constexpr uint32_t kLimite500K = 500000;

// ---- Names ----------------------------------------------------------------------------------

enum class Pasta { log, empresa, grupo, estabelecimento };

bool codigo_seguro(const char* codigo, size_t maximo) {
    return CodigoSeguroParaCaminho(codigo, maximo) == 1;
}

// Builds the LOG and EXT names under the folder of the layout; extensao_rede puts the network
// number as the extension of both.
int32_t monta_nomes(const ContextoLog* contexto, Pasta pasta, bool extensao_rede, char* log,
                    char* ext) {
    log[0] = '\0';
    ext[0] = '\0';
    const ConfiguracaoLog& c = zv_log_config();
    const char* empresa = contexto->empresa;
    char folder[LOG_TAM_CAMINHO];
    size_t n = 0;
    switch (pasta) {
        case Pasta::log:
            n = ZV_StrPrintf(folder, sizeof(folder), "%s", c.pasta);
            break;
        case Pasta::empresa:
            if (empresa[0] == '\0') return LOG_NOME_AUSENTE;
            if (!codigo_seguro(empresa, 8)) return LOG_NOME_INSEGURO;
            n = ZV_StrPrintf(folder, sizeof(folder), "%s/empresas/%.8s", c.pasta, empresa);
            break;
        case Pasta::grupo: {
            if (empresa[0] == '\0') return LOG_NOME_AUSENTE;
            char grupo[8];
            if (zv_log_grupo(c.rede, empresa, grupo) != ZV_OK) return LOG_NOME_AUSENTE;
            if (!codigo_seguro(grupo, 6)) return LOG_NOME_INSEGURO;
            n = ZV_StrPrintf(folder, sizeof(folder), "%s/grupos/%.6s", c.pasta, grupo);
            break;
        }
        case Pasta::estabelecimento: {
            const char* estabelecimento = contexto->estabelecimento;
            if (empresa[0] == '\0' || estabelecimento[0] == '\0') return LOG_NOME_AUSENTE;
            if (!codigo_seguro(empresa, 8) || !codigo_seguro(estabelecimento, 8))
                return LOG_NOME_INSEGURO;
            n = ZV_StrPrintf(folder, sizeof(folder), "%s/empresas/%.8s/%.8s", c.pasta, empresa,
                             estabelecimento);
            break;
        }
    }
    if (n >= sizeof(folder)) return LOG_NOME_AUSENTE;
    char rede[8];
    ZV_StrPrintf(rede, sizeof(rede), "%03d", c.rede);
    const char* mmdd = contexto->data_texto + 4;
    char nome_log[32];
    char nome_ext[32];
    ZV_JournalFileName(nome_log, sizeof(nome_log), "LOG_", mmdd, extensao_rede ? rede : c.extensao);
    ZV_JournalFileName(nome_ext, sizeof(nome_ext), "EXT_", mmdd,
                       extensao_rede ? rede : c.extensao_compl);
    const size_t nl = ZV_StrPrintf(log, LOG_TAM_CAMINHO, "%s/%s", folder, nome_log);
    const size_t ne = ZV_StrPrintf(ext, LOG_TAM_CAMINHO, "%s/%s", folder, nome_ext);
    if (nl >= LOG_TAM_CAMINHO || ne >= LOG_TAM_CAMINHO) {
        log[0] = '\0';
        ext[0] = '\0';
        return LOG_NOME_AUSENTE;
    }
    return LOG_NOME_OK;
}

int32_t monta_layout(uint32_t layout, const ContextoLog* contexto, char* log, char* ext) {
    switch (layout) {
        case LOG_LAYOUT_PASTA: return MontaNomeLog(contexto, log, ext);
        case LOG_LAYOUT_PASTA_REDE: return MontaNomeLogRede(contexto, log, ext);
        case LOG_LAYOUT_EMPRESA: return MontaNomeLogEmpresa(contexto, log, ext);
        case LOG_LAYOUT_EMPRESA_REDE: return MontaNomeLogEmpresaRede(contexto, log, ext);
        case LOG_LAYOUT_GRUPO: return MontaNomeLogGrupo(contexto, log, ext);
        case LOG_LAYOUT_GRUPO_REDE: return MontaNomeLogGrupoRede(contexto, log, ext);
        case LOG_LAYOUT_ESTABELECIMENTO: return MontaNomeLogEstab(contexto, log, ext);
        default: return LOG_NOME_AUSENTE;
    }
}

// ---- Sizes ----------------------------------------------------------------------------------

// The main or complementary size of the size table for the module's network, or the module's
// own when the table has none.
uint32_t tamanho_tabela(bool complementar) {
    const ConfiguracaoLog& c = zv_log_config();
    int32_t tamanho = 0;
    if (c.rede >= 0 && c.rede <= LOG_REDE_MAXIMA)
        tamanho = complementar ? c.tamanhos[c.rede].complementar : c.tamanhos[c.rede].principal;
    if (tamanho == 0) tamanho = complementar ? c.tam_registro_compl : c.tam_registro;
    return static_cast<uint32_t>(tamanho);
}

// Flags, base index, offset and sizes of a new pair of layout value valor.
void define_novo(uint32_t valor, const ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    const ConfiguracaoLog& c = zv_log_config();
    entrada->flags = valor;
    entrada->indice_base = CalculaIndiceBase(valor);
    entrada->offset_nsu = CalculaOffsetNsu(valor, contexto);
    entrada->tam_registro = static_cast<uint32_t>(c.tam_registro);
    entrada->tam_registro_compl = static_cast<uint32_t>(c.tam_registro_compl);
}

// ---- Header fields ----------------------------------------------------------------------------

bool cabecalho_presente(const uint8_t* cabecalho) {
    return std::any_of(cabecalho, cabecalho + 9, [](uint8_t b) { return b != 0; });
}

uint32_t palavra(const uint8_t* cabecalho, int32_t offset) {
    uint32_t value = 0;
    ZV_GetLe32(&value, cabecalho + offset);
    return value;
}

// The decimal value of the offset text (up to six digits, stopping at the first other byte).
uint32_t offset_texto(const uint8_t* cabecalho) {
    uint32_t value = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const uint8_t b = cabecalho[CABECALHO_LOG_OFFSET_NSU + i];
        if (b < '0' || b > '9') break;
        value = value * 10 + (b - '0');
    }
    return value;
}

bool marcado(const uint8_t* cabecalho) {
    return std::memcmp(cabecalho + CABECALHO_LOG_MARCA_1, "###", 3) == 0 &&
           std::memcmp(cabecalho + CABECALHO_LOG_MARCA_2, "###", 3) == 0;
}

int32_t sempre_regrava(const uint8_t*, const uint8_t*, uint32_t, ContextoLog*,
                       DefinicaoArquivoLog*) {
    return 1;
}

// ---- Cache of file definitions --------------------------------------------------------------

// Keys of the cache by the day they belong to, so the entries of past days can leave when the
// day turns.
struct ChavesPorDia {
    std::mutex lock;
    std::map<int32_t, std::vector<std::string>> dias;
    std::atomic<int32_t> hoje{0};
};
ChavesPorDia g_chaves;

int32_t dia_de(const char* data_texto) {
    int32_t dia = 0;
    ZV_StrToLong(&dia, data_texto, 8, 10);
    return dia;
}

// The registry key "%.8s%.8s%.8s%04d" of company, establishment, date and network, lower-cased
// (into LOG_TAM_CHAVE_ARQUIVO bytes), built without the formatter: every operation asks for it.
void monta_chave(char* chave, const ContextoLog* contexto) {
    const int32_t rede = zv_log_config().rede;
    if (rede < 0 || rede > 9999) {
        ZV_StrPrintf(chave, LOG_TAM_CHAVE_ARQUIVO, "%.8s%.8s%.8s%04d", contexto->empresa,
                     contexto->estabelecimento, contexto->data_texto, rede);
    } else {
        char* fim = chave;
        for (const char* parte : {contexto->empresa, contexto->estabelecimento,
                                  static_cast<const char*>(contexto->data_texto)}) {
            const size_t n = ZV_StrLenN(parte, 8);
            std::memcpy(fim, parte, n);
            fim += n;
        }
        *ZV_StrPutDecimal(fim, static_cast<uint32_t>(rede), 4) = '\0';
    }
    ZV_StrLower(chave);
}

void lembra_chave(int32_t dia, const char* chave) {
    std::lock_guard<std::mutex> guard(g_chaves.lock);
    g_chaves.dias[dia].emplace_back(chave);
}

// Today on the local calendar as YYYYMMDD (the form dia_de gives an entry's day), or 0. Each
// thread remembers the 24 hours from the local midnight of its last conversion and converts again
// only outside them. A day of another length (a change of the clock or of the time zone) moves
// the sweep below by the difference at most: an entry of a past day stays a little longer, or an
// entry in use is established again.
int32_t hoje_local() {
    struct DiaLembrado {
        int64_t inicio = 1;  // the local midnight that began it (seconds since 1970)
        int64_t fim = 0;     // inicio + 24 hours
        int32_t dia = 0;
    };
    thread_local DiaLembrado t_dia;
    const int64_t agora = BK_Time64();
    if (agora >= t_dia.inicio && agora < t_dia.fim) return t_dia.dia;
    struct tm hora {};
    if (zv_log_hora_local(agora, &hora) == nullptr) return 0;
    t_dia.inicio = agora - (hora.tm_hour * 3600 + hora.tm_min * 60 + hora.tm_sec);
    t_dia.fim = t_dia.inicio + 86400;
    t_dia.dia = (hora.tm_year + 1900) * 10000 + (hora.tm_mon + 1) * 100 + hora.tm_mday;
    return t_dia.dia;
}

// On the first look-up of a new day, removes the entries of earlier days (an entry in use goes
// when its holder releases it; a pair asked for again is established anew from its headers).
void varre_dias_passados(ZV_Registry** registro) {
    const int32_t hoje = hoje_local();
    if (hoje == 0) return;
    int32_t anterior = g_chaves.hoje.load();
    if (anterior == hoje || !g_chaves.hoje.compare_exchange_strong(anterior, hoje)) return;
    std::vector<std::string> velhas;
    {
        std::lock_guard<std::mutex> guard(g_chaves.lock);
        auto fim = g_chaves.dias.lower_bound(hoje);
        for (auto it = g_chaves.dias.begin(); it != fim; ++it)
            velhas.insert(velhas.end(), it->second.begin(), it->second.end());
        g_chaves.dias.erase(g_chaves.dias.begin(), fim);
    }
    for (const std::string& chave : velhas) ZV_RegistryRemove(registro, chave.c_str());
}

// True when the LOG path was warned about in the last 15 minutes; otherwise remembers it now.
bool AvisoEsgotamentoRecente(const char* path) {
    ZV_TimedStore*& avisos = zv_log_caches().avisos;
    if (avisos == nullptr) return false;
    void* vencido = nullptr;
    while (ZV_TimedStoreGet(&avisos, &vencido, 0) == ZV_OK) {
        if (vencido != nullptr) ZV_TimedStoreItemFree(vencido);
    }
    if (ZV_TimedStoreHas(&avisos, path, ZV_TIMEDSTORE_EXACT)) return true;
    ZV_TimedStorePut(&avisos, path, nullptr, 0, kVidaAviso);
    return false;
}

// Makes the folder of path, with every level above it that is missing; the levels made go to
// *feitas, the highest first (none when nothing was made).
void cria_pasta_de(const char* path, std::vector<std::string>* feitas) {
    feitas->clear();
    char pasta[LOG_TAM_CAMINHO];
    if (ZV_PathSplit(pasta, sizeof(pasta), nullptr, 0, path) != ZV_OK) return;
    for (std::string nivel = pasta; !nivel.empty() && !ZV_PathExists(nivel.c_str());) {
        feitas->insert(feitas->begin(), nivel);
        char acima[LOG_TAM_CAMINHO];
        if (ZV_PathSplit(acima, sizeof(acima), nullptr, 0, nivel.c_str()) != ZV_OK ||
            nivel == acima)
            break;
        nivel = acima;
    }
    if (!feitas->empty() && ZV_DirCreateMode(pasta, 1, KORVO_PASTA_PRIVADA) != ZV_OK)
        feitas->clear();
}

// ---- Sizes this process left its pairs with ---------------------------------------------------

// The slot of a new complementary record comes from the EXT file's size. Every insert that
// completes writes at or past the end of the LOG file, so a LOG file that still has the size
// this process left it with has had no insert by anyone since, and its EXT file still has the
// size this process left it with too: the slot is known without asking the file for its size.
// The EXT file is asked again whenever the LOG file's size differs, whenever this process lost
// track (a failed write, another pair in the same place of the table, a new DefineLog), and at
// least every LOG_VERIFICA_CAMINHO_MS, the window in which the pool takes up a file replaced or
// removed behind its back. An insert of another process that wrote its complementary record and
// then failed, or died, before writing its main record leaves a complementary record that no
// main record points at; within that window the next insert here may take its slot again.
struct TamanhosPar {
    char path_log[LOG_TAM_CAMINHO];  // the pair (its LOG path); empty: a free place
    int64_t log;                     // the sizes the process left the pair with; -1: unknown
    int64_t ext;
    int64_t ext_lido_ms;             // when the EXT size was last asked of the file
    uint32_t vez;                    // changes whenever an operation takes the place
};

constexpr uint32_t kLugaresPares = 256;

struct TabelaTamanhos {
    std::mutex lock;
    TamanhosPar pares[kLugaresPares] = {};
    uint32_t vezes = 0;
};
TabelaTamanhos g_tamanhos;

std::atomic<RelogioTamanhosLog> g_relogio_tamanhos{nullptr};

int64_t relogio_tamanhos_ms() {
    if (const RelogioTamanhosLog relogio = g_relogio_tamanhos.load(std::memory_order_acquire))
        return relogio();
    return ZV_ClockNowMs();
}

uint32_t lugar_do_par(const char* path_log) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* c = path_log; *c != '\0'; ++c)
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    return hash % kLugaresPares;
}

// Takes the place of the pair whose LOG file contexto holds locked (opened with
// contexto->tamanho_log bytes; log_novo: not the file the process had) for the operation. The
// EXT size the process left the pair with when it still holds, else -1: the caller asks the file.
int64_t toma_lugar_do_par(ContextoLog* contexto, const char* path_log, bool log_novo) {
    const uint32_t lugar = lugar_do_par(path_log);
    const int64_t agora = relogio_tamanhos_ms();
    std::lock_guard<std::mutex> guard(g_tamanhos.lock);
    TamanhosPar& par = g_tamanhos.pares[lugar];
    int64_t ext = -1;
    if (std::strcmp(par.path_log, path_log) != 0) {
        ZV_StrCopy(par.path_log, sizeof(par.path_log), path_log);
        par.log = -1;
        par.ext = -1;
    } else if (!log_novo && par.log == contexto->tamanho_log && par.ext >= 0 &&
               agora - par.ext_lido_ms < LOG_VERIFICA_CAMINHO_MS) {
        ext = par.ext;
    }
    if (ext < 0) par.ext_lido_ms = agora;
    if (++g_tamanhos.vezes == 0) ++g_tamanhos.vezes;  // turn 0 belongs to nobody
    par.vez = g_tamanhos.vezes;
    contexto->par_lugar = lugar + 1;
    contexto->par_vez = par.vez;
    return ext;
}

// Leaves the sizes of contexto's pair in its place, while its LOG file is still locked: the
// sizes the operation ends with, or unknown when the EXT file is not open or a write failed.
void devolve_lugar_do_par(ContextoLog* contexto) {
    if (contexto->par_lugar == 0) return;
    const bool certos = contexto->arquivo_ext != nullptr && !contexto->tamanhos_incertos;
    {
        std::lock_guard<std::mutex> guard(g_tamanhos.lock);
        TamanhosPar& par = g_tamanhos.pares[contexto->par_lugar - 1];
        if (par.vez == contexto->par_vez) {
            par.log = certos ? contexto->tamanho_log : -1;
            par.ext = certos ? contexto->tamanho_ext : -1;
        }
    }
    contexto->par_lugar = 0;
    contexto->par_vez = 0;
}

enum class Abertura {
    trava,            // the main file: opened, locked, its size asked
    tamanho,          // the complementary file: opened and its size asked
    tamanho_sabido,   // the complementary file of a known size: opened only
};

// Opens one file of a pair and gives it its header when it is shorter than one record. The
// folder is made only when the open finds it missing (the open is then tried once more), so the
// usual open costs no look-up of the folder. The main file is locked; the complementary file is
// covered by that lock and is not locked itself. *novo (when not NULL) tells whether the file is
// not the one the process had: found removed and opened again, or given its header now. A file
// opened for writing (or given its header) has its entry in the table of flushes taken before
// anything is written to it (PreparaEscritaLog: a file a flush failed on is checked first).
int32_t abre_com_cabecalho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                           ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                           uint32_t tam_registro, int32_t modo_leitura, int32_t idle,
                           Abertura como, bool* novo = nullptr) {
    int32_t reaberto = 0;
    auto abre = [&] {
        switch (como) {
            case Abertura::trava:
                return AbreTravaArquivoTamanho(arquivo, tamanho, path, modo_leitura, idle,
                                               &reaberto);
            case Abertura::tamanho:
                return AbreArquivoTamanho(arquivo, tamanho, path, modo_leitura, idle);
            case Abertura::tamanho_sabido:
                break;
        }
        return AbreArquivoSemTamanho(arquivo, path, modo_leitura, idle);
    };
    int32_t result = abre();
    bool renovado = false;
    std::vector<std::string> pastas_feitas;
    if (result == ZV_ENOENT) {
        cria_pasta_de(path, &pastas_feitas);
        result = abre();
        renovado = true;
    }
    auto sem_cabecalho = [&] {
        return *tamanho < static_cast<int64_t>(tam_registro) && !definicao->cabecalho_corrompido;
    };
    if (result == ZV_OK && (!modo_leitura || sem_cabecalho())) {
        int32_t conferido = 0;
        result = PreparaEscritaLog(contexto, arquivo, path, tam_registro, &conferido);
        if (result == ZV_OK && conferido) {
            // The check may have cut the file: its size is asked again, and not remembered.
            contexto->tamanhos_incertos = 1;
            result = ZV_FilePoolSize(arquivo, tamanho);
        }
    }
    if (result == ZV_OK && sem_cabecalho()) {
        renovado = true;
        result = GravaCabecalhoLog(arquivo, contexto, definicao, tam_registro);
        if (result == ZV_OK)
            contexto->escritos |=
                arquivo == &contexto->arquivo_ext ? LOG_ESCRITO_EXT : LOG_ESCRITO_LOG;
        if (result == ZV_OK) result = ZV_FilePoolSize(arquivo, tamanho);
        // A file the day's records go to is found after a crash: its name, and the names of
        // the folders made for it (each in the folder above it), are on the disk before a
        // record is.
        if (result == ZV_OK) result = ZV_FileSyncFolder(path);
        for (const std::string& pasta : pastas_feitas)
            if (result == ZV_OK) result = ZV_FileSyncFolder(pasta.c_str());
    }
    if (novo != nullptr) *novo = renovado || reaberto != 0;
    return result;
}

}  // namespace

void zv_log_esquece_tamanhos() {
    std::lock_guard<std::mutex> guard(g_tamanhos.lock);
    for (TamanhosPar& par : g_tamanhos.pares) {
        par.path_log[0] = '\0';
        par.log = -1;
        par.ext = -1;
        par.vez = 0;
    }
}

RelogioTamanhosLog DefineRelogioTamanhosLog(RelogioTamanhosLog relogio) {
    return g_relogio_tamanhos.exchange(relogio, std::memory_order_acq_rel);
}

// ---- Names ------------------------------------------------------------------------------------

int32_t MontaNomeLog(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::log, false, log, ext);
}
int32_t MontaNomeLogRede(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::log, true, log, ext);
}
int32_t MontaNomeLogEmpresa(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::empresa, false, log, ext);
}
int32_t MontaNomeLogEmpresaRede(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::empresa, true, log, ext);
}
int32_t MontaNomeLogGrupo(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::grupo, false, log, ext);
}
int32_t MontaNomeLogGrupoRede(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::grupo, true, log, ext);
}
int32_t MontaNomeLogEstab(const ContextoLog* contexto, char* log, char* ext) {
    return monta_nomes(contexto, Pasta::estabelecimento, false, log, ext);
}

int32_t zv_log_grupo(int32_t rede, const char* empresa, char* grupo) {
    grupo[0] = '\0';
    const int32_t result = BuscaGrupoEmpresaRede(rede, empresa, grupo);
    grupo[6] = '\0';
    if (result != ZV_OK) return result;
    return grupo[0] != '\0' ? ZV_OK : static_cast<int32_t>(ZV_ENODATA);
}

// ---- Choice of the file pair ----------------------------------------------------------------

int32_t ArquivoDatContemRede(const char* path, int32_t rede) {
    JournalTraceScope scope("ArquivoDatContemRede");
    ZV_POOLFILE* arquivo = nullptr;
    if (AbreTravaArquivo(&arquivo, path, 1, kIdleAntigo) != ZV_OK) return 0;
    int64_t tamanho = 0;
    int32_t achou = 0;
    if (ZV_FilePoolSize(&arquivo, &tamanho) == ZV_OK) {
        constexpr int64_t kPorLeitura = 256;
        std::vector<uint8_t> bloco(static_cast<size_t>(kTamRegistroDat * kPorLeitura));
        for (int64_t posicao = kTamRegistroDat; achou == 0 && posicao + kTamRegistroDat <= tamanho;) {
            const int64_t registros =
                std::min<int64_t>(kPorLeitura, (tamanho - posicao) / kTamRegistroDat);
            const size_t bytes = static_cast<size_t>(registros * kTamRegistroDat);
            size_t lidos = 0;
            if (ZV_FilePoolPRead(&arquivo, &lidos, bloco.data(), bytes, posicao) != ZV_OK ||
                lidos < kTamRegistroDat)
                break;
            for (size_t r = 0; r + kTamRegistroDat <= lidos; r += kTamRegistroDat) {
                const uint8_t* registro = bloco.data() + r;
                uint16_t rede16 = 0;
                ZV_GetLe16(&rede16, registro + kOffsetRede16Dat);
                if (registro[kOffsetRedeDat] == rede ||
                    (registro[kOffsetRedeDat] == 0 && rede16 == rede)) {
                    achou = 1;
                    break;
                }
            }
            posicao += static_cast<int64_t>(lidos / kTamRegistroDat) * kTamRegistroDat;
        }
    }
    DestravaFechaArquivo(&arquivo);
    return achou;
}

namespace {

// The layout of contexto's existing pair, first match wins, with its paths in log and ext:
// LOG_NOME_OK, LOG_NOME_AUSENTE when none exists, LOG_NOME_INSEGURO for a name that is no safe
// folder. A "dat" file shared by modules is taken only when it holds a record of the module's
// network, which is looked at under the file's lock (ArquivoDatContemRede) when com_trava, and
// else such a file is not taken (a reader that takes no lock does not choose it).
int32_t escolhe_existente(const ContextoLog* contexto, char* log, char* ext, uint32_t* layout,
                          bool com_trava) {
    const ConfiguracaoLog& c = zv_log_config();
    struct Existente {
        uint32_t layout;
        bool com_rede;   // the file must also hold a record of the network
    };
    static constexpr Existente kExistentes[] = {
        {LOG_LAYOUT_PASTA, false}, {LOG_LAYOUT_EMPRESA, false}, {LOG_LAYOUT_GRUPO, false}};
    static constexpr Existente kExistentesDat[] = {{LOG_LAYOUT_PASTA, true},
                                                   {LOG_LAYOUT_PASTA_REDE, false},
                                                   {LOG_LAYOUT_EMPRESA, true},
                                                   {LOG_LAYOUT_EMPRESA_REDE, false},
                                                   {LOG_LAYOUT_GRUPO_REDE, false}};
    const bool dat = std::strcmp(c.extensao, "dat") == 0;
    const auto existentes = dat ? std::span<const Existente>(kExistentesDat)
                                : std::span<const Existente>(kExistentes);
    for (const Existente& e : existentes) {
        const int32_t nome = monta_layout(e.layout, contexto, log, ext);
        if (nome == LOG_NOME_INSEGURO) return nome;
        if (nome != LOG_NOME_OK || !ZV_PathExists(log)) continue;
        if (e.com_rede && (!com_trava || !ArquivoDatContemRede(log, c.rede))) continue;
        *layout = e.layout;
        return LOG_NOME_OK;
    }
    return LOG_NOME_AUSENTE;
}

// The header of the file at path read as a reader of the group reads (ZV_FileReadSteady: no
// lock, nothing made; ZV_OPEN_REGULAR: a link or a FIFO under the name is not read and holds
// nothing): 0 with the header, zeros when there is no regular file or it is shorter than a
// header; the read's failure (ZV_EBUSY: no steady read while a writer was at work).
int32_t le_cabecalho_sem_trava(const char* path, uint8_t cabecalho[CABECALHO_LOG_TAMANHO]) {
    std::memset(cabecalho, 0, CABECALHO_LOG_TAMANHO);
    ZV_FILE* arquivo = nullptr;
    if (ZV_FileOpen(&arquivo, path, ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR,
                    nullptr) != ZV_OK)
        return ZV_OK;
    size_t lidos = 0;
    const int32_t result =
        ZV_FileReadSteady(&arquivo, path, cabecalho, CABECALHO_LOG_TAMANHO, 0, &lidos, nullptr);
    if (result != ZV_OK || lidos != static_cast<size_t>(CABECALHO_LOG_TAMANHO))
        std::memset(cabecalho, 0, CABECALHO_LOG_TAMANHO);
    ZV_FileClose(&arquivo);
    return result;
}

}  // namespace

int32_t EscolheArquivoConsulta(ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    JournalTraceScope scope("EscolheArquivoConsulta");
    std::memset(entrada, 0, sizeof(*entrada));
    char log[LOG_TAM_CAMINHO];
    char ext[LOG_TAM_CAMINHO];
    uint32_t layout = LOG_LAYOUT_ESTABELECIMENTO;
    const int32_t nome = (LeFlagsLogFlex() & LOG_POR_ESTABELECIMENTO)
                             ? MontaNomeLogEstab(contexto, log, ext)
                             : escolhe_existente(contexto, log, ext, &layout, false);
    if (nome == LOG_NOME_INSEGURO) return ZV_EINVAL;
    if (nome != LOG_NOME_OK || !ZV_PathExists(log)) return ZV_ENOENT;
    uint8_t cabecalho_log[CABECALHO_LOG_TAMANHO];
    uint8_t cabecalho_ext[CABECALHO_LOG_TAMANHO];
    int32_t result = le_cabecalho_sem_trava(log, cabecalho_log);
    if (result != ZV_OK) return result;
    // A file without its header holds no record yet.
    if (!cabecalho_presente(cabecalho_log)) return ZV_ENOENT;
    result = le_cabecalho_sem_trava(ext, cabecalho_ext);
    if (result != ZV_OK) return result;
    ZV_StrCopy(entrada->path_log, sizeof(entrada->path_log), log);
    ZV_StrCopy(entrada->path_ext, sizeof(entrada->path_ext), ext);
    CallbackDefinicaoLog(cabecalho_log, cabecalho_ext, layout, contexto, entrada);
    // No chronological skip here: the skip is the writer's step (ObtemDefinicaoArquivo), which
    // rewrites both headers with the base it moves. It changes no NSU's slot, only the base
    // below which the writer gives no NSU from then on; the records below it stay the day's
    // (PisoIndiceLog). A reader writes nothing: the base it reads is the one the writer set.
    return ZV_OK;
}

int32_t EscolheArquivoLog(ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    JournalTraceScope scope("EscolheArquivoLog");
    if (entrada->path_log[0] != '\0') return ZV_OK;
    const ConfiguracaoLog& c = zv_log_config();
    const uint32_t flags = LeFlagsLogFlex();
    char log[LOG_TAM_CAMINHO];
    char ext[LOG_TAM_CAMINHO];
    auto estabelece = [&](uint32_t valor) {
        return DefineCorrente(valor, log, ext, contexto, entrada) == 1 ? ZV_OK
                                                                        : static_cast<int32_t>(ZV_EINVAL);
    };

    if (flags & LOG_POR_ESTABELECIMENTO) {
        if (MontaNomeLogEstab(contexto, log, ext) != LOG_NOME_OK) return ZV_EINVAL;
        return estabelece(LOG_LAYOUT_ESTABELECIMENTO);
    }

    uint32_t existente = 0;
    const int32_t achado = escolhe_existente(contexto, log, ext, &existente, true);
    if (achado == LOG_NOME_INSEGURO) return ZV_EINVAL;
    if (achado == LOG_NOME_OK) return estabelece(existente);
    if (contexto->modo_leitura) return ZV_EINVAL;
    // New files: the first rule whose bits the flags hold and whose builder gives a name.
    struct Regra {
        uint32_t bits;
        uint32_t valor;
        uint32_t layout;
    };
    static constexpr Regra kRegras[] = {
        {LOG_MODO_TRONCO, 257, LOG_LAYOUT_GRUPO},        {LOG_MODO_1M, 33, LOG_LAYOUT_EMPRESA},
        {LOG_500K_DIA_PAR, 1041, LOG_LAYOUT_EMPRESA_REDE}, {LOG_SKIP_CRONICO, 529, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_MODO_500K, 17, LOG_LAYOUT_EMPRESA},         {LOG_POR_EMPRESA, 1, LOG_LAYOUT_EMPRESA},
        {0, 0, LOG_LAYOUT_PASTA}};
    static constexpr Regra kRegrasDat[] = {
        {LOG_MODO_500K | LOG_MODO_TRONCO, 275, LOG_LAYOUT_GRUPO_REDE},
        {LOG_MODO_TRONCO, 259, LOG_LAYOUT_GRUPO_REDE},
        {LOG_MODO_1M, 35, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_500K_DIA_PAR, 1043, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_SKIP_CRONICO, 531, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_MODO_500K, 19, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_POR_EMPRESA | LOG_EXTENSAO_REDE, 3, LOG_LAYOUT_EMPRESA_REDE},
        {LOG_POR_EMPRESA, 1, LOG_LAYOUT_EMPRESA},
        {LOG_EXTENSAO_REDE, 2, LOG_LAYOUT_PASTA_REDE},
        {0, 0, LOG_LAYOUT_PASTA}};
    const bool dat = std::strcmp(c.extensao, "dat") == 0;
    const auto regras =
        dat ? std::span<const Regra>(kRegrasDat) : std::span<const Regra>(kRegras);
    for (const Regra& regra : regras) {
        if ((flags & regra.bits) != regra.bits) continue;
        const int32_t nome = monta_layout(regra.layout, contexto, log, ext);
        if (nome == LOG_NOME_INSEGURO) return ZV_EINVAL;
        if (nome == LOG_NOME_OK) return estabelece(regra.valor);
    }
    return ZV_EINVAL;
}

int32_t DefineCorrente(uint32_t valor, const char* path_log, const char* path_ext,
                       ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    JournalTraceScope scope("DefineCorrente");
    ZV_StrCopy(entrada->path_log, sizeof(entrada->path_log), path_log);
    ZV_StrCopy(entrada->path_ext, sizeof(entrada->path_ext), path_ext);
    entrada->cabecalho_corrompido = 0;
    const int32_t result = DefineCabecalhos(valor, contexto, entrada, CallbackDefinicaoLog);
    if (result == ZV_ENOENT) {
        define_novo(valor, contexto, entrada);
        return 1;
    }
    if (result == ZV_OK) return 1;
    ZV_LOG_MENSAGEM("Erro ao manipular o cabecalho do arquivo '%s'", entrada->path_log);
    entrada->path_log[0] = '\0';
    entrada->path_ext[0] = '\0';
    return 0;
}

int32_t DefineCabecalhos(uint32_t valor, ContextoLog* contexto, DefinicaoArquivoLog* entrada,
                         InterpretaCabecalhosLog interpretador) {
    JournalTraceScope scope("DefineCabecalhos");
    ZV_POOLFILE* log = nullptr;
    int32_t result = AbreTravaArquivo(&log, entrada->path_log, 1, kIdleAntigo);
    if (result != ZV_OK) return result;
    uint8_t cabecalho_log[CABECALHO_LOG_TAMANHO];
    uint8_t cabecalho_ext[CABECALHO_LOG_TAMANHO] = {};
    LeCabecalhoLog(&log, cabecalho_log);
    ZV_POOLFILE* ext = nullptr;
    if (AbreTravaArquivo(&ext, entrada->path_ext, 1, kIdleAntigo) != ZV_OK) {
        if (interpretador(cabecalho_log, cabecalho_ext, valor, contexto, entrada) == 1)
            result = GravaCabecalhoLog(&log, contexto, entrada, entrada->tam_registro);
    } else {
        LeCabecalhoLog(&ext, cabecalho_ext);
        if (interpretador(cabecalho_log, cabecalho_ext, valor, contexto, entrada) == 1) {
            result = GravaCabecalhoLog(&log, contexto, entrada, entrada->tam_registro);
            const int32_t result_ext =
                GravaCabecalhoLog(&ext, contexto, entrada, entrada->tam_registro_compl);
            if (result == ZV_OK) result = result_ext;
        }
        DestravaFechaArquivo(&ext);
    }
    DestravaFechaArquivo(&log);
    return result;
}

int32_t CallbackDefinicaoLog(const uint8_t* cabecalho_log, const uint8_t* cabecalho_ext,
                             uint32_t valor, ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    JournalTraceScope scope("CallbackDefinicaoLog");
    if (!cabecalho_presente(cabecalho_log)) {
        define_novo(valor, contexto, entrada);
        return 1;
    }
    if (palavra(cabecalho_log, CABECALHO_LOG_VERSAO) == 0) {
        // Earlier form: only the date, the version text and, in 500K files, the offset.
        const uint32_t n = offset_texto(cabecalho_log);
        if (marcado(cabecalho_log) && (n == 0 || n == kLimite500K)) {
            entrada->flags = valor | LOG_MODO_500K;
            entrada->offset_nsu = n;
        } else {
            entrada->flags = valor;
            entrada->offset_nsu = 0;
        }
        entrada->indice_base = CalculaIndiceBase(entrada->flags);
        entrada->tam_registro = tamanho_tabela(false);
        entrada->tam_registro_compl = tamanho_tabela(true);
        return 1;
    }
    const uint32_t tam_registro = palavra(cabecalho_log, CABECALHO_LOG_TAM_REGISTRO);
    if (!VerificaDigestCabecalhoLog(cabecalho_log) || tam_registro == 0) {
        ZV_LOG_MENSAGEM("Arquivo '%s' com cabecalho corrompido", entrada->path_log);
        // A header of 120 bytes or more always carries its digest; one that fails it, or that
        // gives no record size, cannot place records: the module's sizes apply, the header
        // stays as it is for the operator and writes to the pair are refused.
        if (tam_registro == 0 || tam_registro >= static_cast<uint32_t>(CABECALHO_LOG_TAMANHO)) {
            define_novo(valor, contexto, entrada);
            entrada->cabecalho_corrompido = 1;
            return 0;
        }
    }
    entrada->flags = palavra(cabecalho_log, CABECALHO_LOG_FLAGS);
    entrada->indice_base = palavra(cabecalho_log, CABECALHO_LOG_INDICE_BASE);
    entrada->offset_nsu = offset_texto(cabecalho_log);
    entrada->tam_registro = tam_registro;
    const uint32_t tam_ext = palavra(cabecalho_ext, CABECALHO_LOG_TAM_REGISTRO);
    if (cabecalho_presente(cabecalho_ext) && VerificaDigestCabecalhoLog(cabecalho_ext) &&
        tam_ext != 0) {
        entrada->tam_registro_compl = tam_ext;
        return 0;
    }
    entrada->tam_registro_compl = tamanho_tabela(true);
    return 1;
}

int32_t ObtemDefinicaoArquivo(ContextoLog* contexto, DefinicaoArquivoLog* copia) {
    JournalTraceScope scope("ObtemDefinicaoArquivo");
    std::memset(copia, 0, sizeof(*copia));
    ZV_Registry*& registro = zv_log_caches().arquivos;
    if (registro == nullptr) return ZV_ENOMEM;
    varre_dias_passados(&registro);
    char chave[LOG_TAM_CHAVE_ARQUIVO];
    monta_chave(chave, contexto);
    auto* entrada = static_cast<EntradaArquivoLog*>(ZV_RegistryGetOrCreate(&registro, chave));
    if (entrada == nullptr) return ZV_ENOMEM;
    if (entrada->dia == 0) {
        entrada->dia = dia_de(contexto->data_texto);
        lembra_chave(entrada->dia, chave);
    }
    DefinicaoArquivoLog& definicao = entrada->definicao;
    if (EscolheArquivoLog(contexto, &definicao) != ZV_OK) {
        ZV_RegistryRelease(entrada);
        return ZV_EINVAL;
    }
    if ((definicao.flags & LOG_MODO_500K) && (definicao.flags & LOG_SKIP_CRONICO))
        AplicaSkipCronico(contexto, &definicao);
    *copia = definicao;
    // A pair with a corrupt header is checked again by the next operation, so a header the
    // operator mended is taken up without a restart.
    if (definicao.cabecalho_corrompido) definicao.path_log[0] = '\0';
    ZV_RegistryRelease(entrada);
    return ZV_OK;
}

// ---- Opening a pair ---------------------------------------------------------------------------

int32_t AbreArquivosLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                        int32_t modo_leitura) {
    JournalTraceScope scope("AbreArquivosLog");
    contexto->par_lugar = 0;
    contexto->par_vez = 0;
    contexto->tamanhos_incertos = 0;
    contexto->escritos = 0;
    contexto->ext_de = contexto->ext_ate = 0;
    if (!modo_leitura && definicao->cabecalho_corrompido) return ZV_EBADMSG;
    const int32_t idle = contexto->tempo + kSegundosDia > BK_Time64() ? kIdleDia : kIdleAntigo;
    bool log_novo = false;
    int32_t result = abre_com_cabecalho(&contexto->arquivo_log, &contexto->tamanho_log,
                                        definicao->path_log, contexto, definicao,
                                        definicao->tam_registro, modo_leitura, idle,
                                        Abertura::trava, &log_novo);
    if (result == ZV_OK && definicao->tam_registro_compl > 0) {
        const int64_t sabido = toma_lugar_do_par(contexto, definicao->path_log, log_novo);
        if (sabido >= 0) contexto->tamanho_ext = sabido;
        result = abre_com_cabecalho(&contexto->arquivo_ext, &contexto->tamanho_ext,
                                    definicao->path_ext, contexto, definicao,
                                    definicao->tam_registro_compl, modo_leitura, idle,
                                    sabido >= 0 ? Abertura::tamanho_sabido : Abertura::tamanho);
    }
    if (result != ZV_OK) FechaArquivosLog(contexto);
    return result;
}

int32_t FechaArquivosLog(ContextoLog* contexto) {
    // What the operation wrote and took no turn on is flushed once the files are given back; a
    // failure of that flush is kept by the table of flushes for the file's next writer.
    EsperaDuravelLog espera;
    zv_log_vez_ao_fechar(contexto, &espera);
    devolve_lugar_do_par(contexto);
    const int32_t ext =
        contexto->arquivo_ext != nullptr ? ZV_FilePoolClose(&contexto->arquivo_ext) : ZV_OK;
    const int32_t log = DestravaFechaArquivo(&contexto->arquivo_log);
    AguardaDuravelLog(&espera);
    return ext != ZV_OK ? ext : log;
}

// ---- NSU offset, skip and exhaustion ----------------------------------------------------------

uint32_t CalculaOffsetNsu(uint32_t flags, const ContextoLog* contexto) {
    if (flags & LOG_MODO_1M) {
        // The NSU the previous day's pair would give next.
        ContextoLog ontem = *contexto;
        ontem.arquivo_log = nullptr;
        ontem.arquivo_ext = nullptr;
        ontem.par_lugar = 0;
        ontem.sincronias[0] = ontem.sincronias[1] = nullptr;
        ontem.escritos = 0;
        ontem.indice = 0;
        ontem.modo_leitura = 1;
        struct tm data = contexto->data;
        data.tm_mday -= 1;
        data.tm_isdst = -1;
        const int64_t tempo = BK_MkTime64(&data);
        DefinicaoArquivoLog definicao;
        if (tempo == -1 || DefineDataContextoLog(&ontem, tempo) != ZV_OK ||
            ObtemDefinicaoArquivo(&ontem, &definicao) != ZV_OK ||
            AbreArquivosLog(&ontem, &definicao, 1) != ZV_OK)
            return 0;
        uint32_t offset = QuantidadeSlots(ontem.tamanho_log, definicao.tam_registro);
        ontem.indice = offset;
        if (FormataNsu(&ontem, &definicao) == ZV_OK) offset = static_cast<uint32_t>(ZV_StrToInt(ontem.nsu));
        FechaArquivosLog(&ontem);
        return offset;
    }
    if (flags & LOG_MODO_500K) {
        const uint32_t v = (flags & LOG_SKIP_CRONICO) ? IndiceHoraDia(contexto->tempo) : 0;
        struct tm meio_dia = contexto->data;
        meio_dia.tm_hour = 12;
        meio_dia.tm_min = 0;
        meio_dia.tm_sec = 0;
        meio_dia.tm_isdst = -1;
        const int64_t dia = BK_MkTime64(&meio_dia) / kSegundosDia;
        bool impar = (dia & 1) != 0;
        if (flags & LOG_500K_DIA_PAR) impar = !impar;
        return impar ? v + kLimite500K : v;
    }
    return 0;
}

void AplicaSkipCronico(ContextoLog* contexto, DefinicaoArquivoLog* entrada) {
    JournalTraceScope scope("AplicaSkipCronico");
    ZV_STAT status;
    if (ZV_PathStat(&status, entrada->path_log, ZV_STAT_MTIME) != ZV_OK ||
        !(status.valid & ZV_STAT_MTIME))
        return;
    int32_t horas = ZV_InifileGetInt("LogFlex", "IntervaloHorasSkipCronico", 1, zv_log_conflog());
    horas = std::clamp(horas < 2 ? 1 : horas, 1, 12);
    struct tm limite {};
    if (ZV_TimeToTm(&limite, &status.write_time) != ZV_OK) return;
    limite.tm_hour += horas;
    limite.tm_isdst = -1;
    if (BK_MkTime64(&limite) == -1) return;
    char agora_texto[16];
    char limite_texto[16];
    ZV_TimeFormat(agora_texto, sizeof(agora_texto), "%Y%m%d%H%M%S", &contexto->data);
    ZV_TimeFormat(limite_texto, sizeof(limite_texto), "%Y%m%d%H%M%S", &limite);
    if (std::strcmp(agora_texto, limite_texto) <= 0) return;
    const uint32_t o =
        entrada->offset_nsu >= kLimite500K ? entrada->offset_nsu - kLimite500K : entrada->offset_nsu;
    const int64_t base = static_cast<int64_t>(IndiceHoraDia(contexto->tempo)) - o;
    // The skip only ever moves the base forward.
    if (base <= static_cast<int64_t>(entrada->indice_base)) return;
    entrada->indice_base = static_cast<uint32_t>(base);
    DefineCabecalhos(entrada->flags, contexto, entrada, sempre_regrava);
}

void MensagemEsgotamento(const ContextoLog* contexto, const DefinicaoArquivoLog* definicao) {
    uint32_t limiar = 30000;
    uint32_t limite = 90000;
    if (definicao->flags & LOG_MODO_1M) {
        limiar = 990000;
        limite = 1000000;
    } else if (definicao->flags & LOG_MODO_500K) {
        limiar = 490000;
        limite = kLimite500K;
    }
    // Every insert asks: the trace context is pushed only for the message.
    if (contexto->indice < limiar) return;
    JournalTraceScope scope("MensagemEsgotamento");
    if (AvisoEsgotamentoRecente(definicao->path_log)) return;
    const uint32_t restam = contexto->indice < limite ? limite - contexto->indice : 0;
    ZV_LOG_MENSAGEM("WARNING: Restam apenas %u NSUs no arquivo '%s'", restam, definicao->path_log);
}
