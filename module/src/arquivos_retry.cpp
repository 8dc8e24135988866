// The module's retry files: writer, reader, scanner and settings.
#include "module/arquivos_retry.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/dataprotect.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/raiz_segura.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr const char kArquivoParametros[] = "/korvo/./config/rudozovu.ini";
constexpr uint32_t kModuloTempo = 4294967295u;
constexpr uint32_t kMaxMensagem = 0xFFFF;  // the length kept in memory is 16-bit
constexpr int32_t kPausaCiclo = 10000;
constexpr int32_t kPausaReenviados = 6000;
constexpr int32_t kPausaArquivos = 2000;
constexpr int32_t kPausaReenvioOcupado = 5000;
constexpr int32_t kPausaApaga = 500;
constexpr int32_t kReenviadosPorPausa = 6;
constexpr int32_t kArquivosPorPausa = 50;
constexpr int32_t kOffsetZeros = 37;
// The settings when rudozovu.ini has none: attempts per cycle, cycles, cycle interval (s).
constexpr uint16_t kTentativasPadrao = 1;
constexpr uint16_t kCiclosPadrao = 3;
constexpr uint16_t kIntervaloPadrao = 3600;

struct Estado {
    std::atomic<bool> ativo{false};
    std::atomic<bool> parar{false};
    int32_t modulo = 0;
    ZV_MUTEX* trava_reenvio = nullptr;
    ZV_MUTEX* trava_retry = nullptr;
    ZV_MUTEX* trava_parametros = nullptr;
    FuncReenvioRetry reenvio = nullptr;
    FuncErroRetry erro = nullptr;
    ZV_THREAD* thread = nullptr;
    std::string pasta;
    uint16_t tentativas_ciclo = kTentativasPadrao;
    uint16_t ciclos = kCiclosPadrao;
    uint16_t intervalo_ciclo = kIntervaloPadrao;
    std::atomic<int32_t> arquivos{0};
    // A removal whose folder flush failed: the next scan flushes the folder again.
    std::atomic<bool> remocao_por_gravar{false};
    // The names found at the start, left by an earlier run: due at their first scan. Read and
    // changed by the scanner only (and by InicializaRetry before it starts).
    std::set<std::string> anteriores;
    // The listing's failure told last (RETRY_OK: none): an empty or unlistable folder is told
    // once, not at every scan. Under the retry lock.
    int32_t listagem_dita = RETRY_OK;
};

Estado g;

// The default pause: short slices, so that EncerraRetry is not held up.
void pausa_padrao(int32_t milissegundos) {
    while (milissegundos > 0 && !g.parar.load()) {
        const int32_t fatia = milissegundos < 100 ? milissegundos : 100;
        ZV_Sleep(fatia);
        milissegundos -= fatia;
    }
}

std::atomic<PausaRetry> g_pausa{pausa_padrao};

void pausa(int32_t milissegundos) {
    g_pausa.load()(milissegundos);
}

void libera_mensagem(CabecalhoRetry* cabecalho) {
    if (cabecalho->Mensagem == nullptr) return;
    ZV_MemZero(cabecalho->Mensagem, cabecalho->TamMensagem);
    ZV_MemFree(cabecalho->Mensagem);
    cabecalho->Mensagem = nullptr;
}

void define_texto(char* texto, const char* formato, const char* argumento = "") {
    if (texto != nullptr) std::snprintf(texto, TAM_TEXTO_RETRY, formato, argumento);
}

void reporta(const IdentificacaoRetry* id, const char* texto, int32_t codigo) {
    if (g.erro != nullptr) g.erro(id, texto, codigo);
}

void reporta_sem_cabecalho(const char* empresa, const char* nsu, const char* data,
                           const char* texto, int32_t codigo) {
    IdentificacaoRetry id{};
    ZV_StrCopy(id.Empresa, sizeof id.Empresa, empresa);
    ZV_StrCopy(id.Nsu, sizeof id.Nsu, nsu);
    ZV_StrCopy(id.Data, sizeof id.Data, data);
    reporta(&id, texto, codigo);
}

// A key part of exactly largura characters that can stand in a file name: no separator and
// no control character.
bool parte_valida(const char* texto, size_t largura) {
    if (texto == nullptr || std::strlen(texto) != largura) return false;
    for (size_t i = 0; i < largura; ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

bool chave_valida(const char* empresa, const char* nsu, const char* data) {
    return parte_valida(empresa, 8) && parte_valida(nsu, 6) && parte_valida(data, 4);
}

std::string nome_arquivo(const char* empresa, const char* nsu, const char* data,
                         const char* extensao) {
    char nome[512];
    std::snprintf(nome, sizeof nome, "%s/%s_%s_%s.%s", g.pasta.c_str(), empresa, nsu, data,
                  extensao);
    return nome;
}

// The field cipher over the message in place, keyed by the record: the company, the NSU with
// the first two date characters, the module and the fourth date character.
int32_t cifra(CabecalhoRetry* c, bool decifra) {
    char primeiro[9] = {};
    std::memcpy(primeiro, c->Id.Empresa, 8);
    char segundo[9] = {};
    std::memcpy(segundo, c->Id.Nsu, 6);
    std::memcpy(segundo + 6, c->Id.Data, 2);
    const uint8_t marca = static_cast<uint8_t>(c->Id.Data[3]);
    const uint32_t modulo = static_cast<uint32_t>(g.modulo);
    return decifra ? ZVCripDadosDecifraCampo(c->Mensagem, c->Mensagem, c->TamMensagem, primeiro,
                                             segundo, modulo, marca)
                   : ZVCripDadosCifraCampo(c->Mensagem, c->Mensagem, c->TamMensagem, primeiro,
                                           segundo, modulo, marca);
}

// The settings of rudozovu.ini, under the settings lock.
void le_parametros() {
    char secao[16];
    std::snprintf(secao, sizeof secao, "%d", g.modulo);
    const char* arquivo = BK_KorvoPath(kArquivoParametros);
    int32_t tentativas = BK_IniGetInt(secao, "NumTentativas", kTentativasPadrao, arquivo);
    int32_t ciclos = BK_IniGetInt(secao, "NumCiclos", kCiclosPadrao, arquivo);
    const int32_t minutos = BK_IniGetInt(secao, "NumMin", kIntervaloPadrao / 60, arquivo);
    if (tentativas == 0) tentativas = 2;
    if (ciclos == 0) ciclos = 2;
    uint16_t intervalo = static_cast<uint16_t>(minutos * 60);
    if (intervalo == 0) intervalo = 3600;
    ZV_MutexHold trava(g.trava_parametros);
    g.tentativas_ciclo = static_cast<uint16_t>(tentativas);
    g.ciclos = static_cast<uint16_t>(ciclos);
    g.intervalo_ciclo = intervalo;
}

uint32_t agora() {
    return static_cast<uint32_t>(static_cast<uint64_t>(BK_Time64()) % kModuloTempo);
}

// A file this mechanism wrote: the reserved bytes zero and the size the header states (the
// monitor retry service's files have a digest flag at 37 and a trailer).
bool formato_proprio(ZV_FILE** arquivo, const uint8_t* bytes, const CabecalhoRetry& c) {
    for (int32_t i = kOffsetZeros; i < TAM_CABECALHO_RETRY; ++i)
        if (bytes[i] != 0) return false;
    int64_t tamanho = 0;
    if (ZV_FileSize(arquivo, &tamanho) != ZV_OK) return false;
    return c.TamanhoMensagem <= kMaxMensagem &&
           tamanho == int64_t{TAM_CABECALHO_RETRY} + int64_t{c.TamanhoMensagem};
}

// True when the folder (and tmp/<module> above it) is the service's alone: another user's
// folder put under its name must never receive an owed reversal nor have files deleted in it.
bool pasta_propria() { return BK_CaminhoDoServico(g.pasta.c_str(), S_IFDIR) == ZV_OK; }

// Flushes the folder, so that the names removed from it stay removed after a crash. On a
// failure the flush stays owed to the next scan.
int32_t grava_pasta() {
    const int32_t rc = ZV_FileSyncFolder((g.pasta + "/").c_str());
    g.remocao_por_gravar = rc != ZV_OK;
    return rc;
}

// Wipes and deletes a file of the folder; the live count falls when it is gone. The removal
// reaches the disk before the call returns: a file a crash brought back would send its
// message once more. 0, or the failing step's code (the folder flush's last).
int32_t apaga_arquivo(const char* caminho) {
    if (!pasta_propria()) return ZV_EACCES;
    const int32_t rc = ApagaArquivoSeguro(caminho);
    if (ZV_PathExists(caminho)) return rc;
    g.arquivos.fetch_sub(1);
    const int32_t gravada = grava_pasta();
    return rc != ZV_OK ? rc : gravada;
}

// Deletes the key's file; the caller holds the retry lock. 1 when deleted and flushed, else 0.
int32_t apaga_da_chave(const char* empresa, const char* nsu, const char* data) {
    const std::string caminho = nome_arquivo(empresa, nsu, data, "mr");
    return ZV_PathExists(caminho.c_str()) && apaga_arquivo(caminho.c_str()) == ZV_OK ? 1 : 0;
}

// Whether the header's key names the file at caminho: every retry file, of this layout or of
// the monitor retry service's, is named after the key its header holds.
bool chave_nomeia(const IdentificacaoRetry& id, const char* caminho) {
    return chave_valida(id.Empresa, id.Nsu, id.Data) &&
           nome_arquivo(id.Empresa, id.Nsu, id.Data, "mr") == caminho;
}

// A file under a retry file's name that cannot be one (shorter than a header, a header whose key
// does not name it: the zeros a crash leaves between ApagaArquivoSeguro's wipe and its unlink)
// is renamed aside once, to "<name>.invalido" (".invalido.<n>" when that is taken), out of the
// scan's pattern, and the error callback names it once. 1 when set aside.
int32_t poe_de_lado(const char* caminho) {
    std::string destino = std::string(caminho) + ".invalido";
    for (int32_t n = 1; ZV_PathRename(caminho, destino.c_str(), ZV_RENAME_NOREPLACE) != ZV_OK;
         ++n) {
        if (n > 99 || !ZV_PathExists(destino.c_str())) {
            reporta_sem_cabecalho("????????", "??????", "9999", caminho, RETRY_ERRO_LEITURA);
            return 0;
        }
        destino = std::string(caminho) + ".invalido." + std::to_string(n);
    }
    g.arquivos.fetch_sub(1);
    grava_pasta();
    char texto[TAM_TEXTO_RETRY];
    std::snprintf(texto, sizeof texto, "Arquivo que nao e de retry posto de lado: %s",
                  destino.c_str());
    reporta_sem_cabecalho("????????", "??????", "9999", texto, RETRY_ERRO_LEITURA);
    return 1;
}

void desfaz_inicializacao() {
    if (g.trava_retry != nullptr) ZV_MutexDestroy(&g.trava_retry);
    if (g.trava_parametros != nullptr) ZV_MutexDestroy(&g.trava_parametros);
    g.reenvio = nullptr;
    g.erro = nullptr;
    g.trava_reenvio = nullptr;
}

// The "*.mr" files of the folder whose name has the length of a retry file's.
int32_t lista_arquivos(std::vector<std::string>* nomes) {
    ZV_DIR* listagem = nullptr;
    if (!pasta_propria() ||
        ZV_DirOpenPattern(&listagem, g.pasta.c_str(), ZV_DIR_WILDCARD, "*.mr") != ZV_OK)
        return RETRY_ERRO_LISTAGEM;
    ZV_STAT entrada;
    bool algum = false;
    while (ZV_DirReadNext(listagem, &entrada, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK) {
        algum = true;
        if (entrada.type != ZV_STAT_TYPE_FILE) continue;
        if (std::strlen(entrada.name) != TAM_NOME_RETRY) continue;
        nomes->emplace_back(entrada.name);
    }
    ZV_DirClose(&listagem);
    return algum ? RETRY_OK : RETRY_NENHUM_ARQUIVO;
}

}  // namespace

void SerializaCabecalhoRetry(const CabecalhoRetry* c, uint8_t* out) {
    std::memset(out, 0, TAM_CABECALHO_RETRY);
    std::memcpy(out, c->Id.Empresa, 8);
    std::memcpy(out + 9, c->Id.Nsu, 6);
    std::memcpy(out + 16, c->Id.Data, 4);
    ZV_PutLe16(out + 21, c->IntervaloCurto);
    ZV_PutLe16(out + 23, c->IntervaloCiclo);
    ZV_PutLe16(out + 25, c->TentativasCiclo);
    ZV_PutLe16(out + 27, c->TentativasRestantes);
    ZV_PutLe32(out + 29, c->ProximaTentativa);
    ZV_PutLe32(out + 33, c->TamanhoMensagem);
}

void DesserializaCabecalhoRetry(const uint8_t* bytes, CabecalhoRetry* c) {
    std::memset(&c->Id, 0, sizeof c->Id);
    std::memcpy(c->Id.Empresa, bytes, 8);
    std::memcpy(c->Id.Nsu, bytes + 9, 6);
    std::memcpy(c->Id.Data, bytes + 16, 4);
    ZV_GetLe16(&c->IntervaloCurto, bytes + 21);
    ZV_GetLe16(&c->IntervaloCiclo, bytes + 23);
    ZV_GetLe16(&c->TentativasCiclo, bytes + 25);
    ZV_GetLe16(&c->TentativasRestantes, bytes + 27);
    ZV_GetLe32(&c->ProximaTentativa, bytes + 29);
    ZV_GetLe32(&c->TamanhoMensagem, bytes + 33);
}

int32_t InicializaRetry(int32_t modulo, ZV_MUTEX* trava_reenvio, FuncReenvioRetry reenvio,
                        FuncErroRetry erro) {
    if (g.ativo.load()) return 1;
    if (trava_reenvio == nullptr || reenvio == nullptr || erro == nullptr) return 0;
    g.modulo = modulo;
    g.trava_reenvio = trava_reenvio;
    g.reenvio = reenvio;
    g.erro = erro;
    g.parar = false;
    if (ZV_MutexCreate(&g.trava_retry, 0) != ZV_OK ||
        ZV_MutexCreate(&g.trava_parametros, 0) != ZV_OK) {
        desfaz_inicializacao();
        return 0;
    }
    le_parametros();
    char pasta[64];
    std::snprintf(pasta, sizeof pasta, "/korvo/./tmp/%03d/retry", modulo);
    g.pasta = BK_KorvoPath(pasta);
    if (ZV_DirCreateMode(g.pasta.c_str(), 1, KORVO_PASTA_PRIVADA) != ZV_OK) {
        desfaz_inicializacao();
        return 0;
    }
    // Files left by an earlier run are still waiting: they count against the limit.
    std::vector<std::string> nomes;
    lista_arquivos(&nomes);
    g.arquivos = static_cast<int32_t>(nomes.size());
    g.anteriores = std::set<std::string>(nomes.begin(), nomes.end());
    g.listagem_dita = RETRY_OK;
    g.ativo = true;
    if (ZV_ThreadInit(&g.thread, VerificaPendencias, nullptr, nullptr) != ZV_OK) {
        g.ativo = false;
        g.thread = nullptr;
        desfaz_inicializacao();
        return 0;
    }
    return 1;
}

void ParaVarreduraRetry() {
    if (!g.ativo.load()) return;
    g.parar = true;
    if (g.thread != nullptr) ZV_ThreadJoin(&g.thread, nullptr);
    g.thread = nullptr;
}

void EncerraRetry() {
    if (!g.ativo.load()) return;
    ParaVarreduraRetry();
    g.ativo = false;
    desfaz_inicializacao();
    g.parar = false;
}

int32_t RetryAtivo() {
    return g.ativo.load() ? 1 : 0;
}

void LeParametrosRetry(uint16_t* ciclo, uint16_t* tentativas) {
    tentativas[0] = 0;
    if (g.trava_parametros == nullptr) {
        ciclo[0] = kIntervaloPadrao;
        ciclo[1] = kCiclosPadrao;
        tentativas[1] = kTentativasPadrao;
        return;
    }
    ZV_MutexHold trava(g.trava_parametros);
    ciclo[0] = g.intervalo_ciclo;
    ciclo[1] = g.ciclos;
    tentativas[1] = g.tentativas_ciclo;
}

int32_t QuantidadeArquivosRetry() {
    return g.arquivos.load();
}

PausaRetry DefinePausaRetry(PausaRetry nova) {
    return g_pausa.exchange(nova != nullptr ? nova : pausa_padrao);
}

uint32_t IntervaloTentativa(const CabecalhoRetry* c) {
    const bool curto = c->TentativasCiclo != 1 &&
                       (c->TentativasCiclo == 0 || c->TentativasRestantes % c->TentativasCiclo != 0);
    return curto ? c->IntervaloCurto : c->IntervaloCiclo;
}

uint32_t ProximaTentativa(const CabecalhoRetry* c) {
    return static_cast<uint32_t>((uint64_t{agora()} + IntervaloTentativa(c)) % kModuloTempo);
}

int32_t AdicionaRetry(const uint8_t* mensagem, uint32_t tamanho, const RegistroRetry* registro,
                      int32_t forcado, char* texto) {
    if (texto != nullptr) texto[0] = '\0';
    // Nothing can be stored while the mechanism is down: the caller must know its transaction
    // was not kept.
    if (!g.ativo.load()) {
        define_texto(texto, "Mecanismo de retry inativo.");
        return RETRY_INATIVO;
    }
    if (forcado == 0 && g.arquivos.load() >= LIMITE_ARQUIVOS_RETRY) {
        define_texto(texto, "Numero limite de retry excedido.");
        return RETRY_LIMITE;
    }
    if (!chave_valida(registro->Empresa, registro->Nsu, registro->Data)) {
        define_texto(texto, "Chave de retry invalida.");
        return RETRY_ERRO_CHAVE;
    }
    if (tamanho > kMaxMensagem) {
        define_texto(texto, "Falha ao alocar memoria para mensagem.");
        return RETRY_ERRO_MEMORIA;
    }

    CabecalhoRetry c{};
    ZV_StrCopy(c.Id.Empresa, sizeof c.Id.Empresa, registro->Empresa);
    ZV_StrCopy(c.Id.Nsu, sizeof c.Id.Nsu, registro->Nsu);
    ZV_StrCopy(c.Id.Data, sizeof c.Id.Data, registro->Data);
    c.IntervaloCurto = registro->IntervaloCurto;
    uint16_t ciclos = registro->NumCiclos;
    {
        ZV_MutexHold trava(g.trava_parametros);
        c.IntervaloCiclo = registro->IntervaloCiclo != 0 ? registro->IntervaloCiclo
                                                         : g.intervalo_ciclo;
        c.TentativasCiclo = registro->TentativasCiclo != 0 ? registro->TentativasCiclo
                                                           : g.tentativas_ciclo;
        if (ciclos == 0) ciclos = g.ciclos;
    }
    if (forcado != 0) {
        uint32_t dias = VALIDADE_RETRY / (c.IntervaloCiclo != 0 ? c.IntervaloCiclo : 1);
        if (dias > LIMITE_ARQUIVOS_RETRY) dias = LIMITE_ARQUIVOS_RETRY;
        ciclos = static_cast<uint16_t>(dias);
    }
    uint32_t restantes = uint32_t{ciclos} * c.TentativasCiclo;
    if (restantes > 0xFFFF) restantes = 0xFFFF;
    c.TentativasRestantes = static_cast<uint16_t>(restantes);
    c.ProximaTentativa = ProximaTentativa(&c);
    c.TamanhoMensagem = tamanho;
    c.TamMensagem = static_cast<uint16_t>(tamanho);
    c.Mensagem = static_cast<uint8_t*>(ZV_MemMalloc(tamanho != 0 ? tamanho : 1));
    if (c.Mensagem == nullptr) {
        define_texto(texto, "Falha ao alocar memoria para mensagem.");
        return RETRY_ERRO_MEMORIA;
    }
    if (tamanho != 0) std::memcpy(c.Mensagem, mensagem, tamanho);
    const std::string final = nome_arquivo(c.Id.Empresa, c.Id.Nsu, c.Id.Data, "mr");
    return GravaArquivoRetry(&c, final.c_str(), texto);
}

int32_t GravaArquivoRetry(CabecalhoRetry* c, const char* nome_final, char* texto) {
    struct Limpeza {
        CabecalhoRetry* c;
        ~Limpeza() { libera_mensagem(c); }
    } limpeza{c};

    if (!ZV_PathExists(g.pasta.c_str()) &&
        ZV_DirCreateMode(g.pasta.c_str(), 1, KORVO_PASTA_PRIVADA) != ZV_OK) {
        define_texto(texto, "Nao foi possivel criar o diretorio %s .", g.pasta.c_str());
        return RETRY_ERRO_DIRETORIO;
    }
    if (!pasta_propria()) {
        define_texto(texto, "O diretorio %s nao e do servico.", g.pasta.c_str());
        return RETRY_ERRO_DIRETORIO;
    }
    std::string temporario = nome_final;
    const size_t ponto = temporario.rfind(".mr");
    if (ponto == std::string::npos) {
        define_texto(texto, "Nao foi possivel criar o arquivo temporario %s .", nome_final);
        return RETRY_ERRO_ABERTURA;
    }
    temporario.replace(ponto, 3, ".tmr");

    ZV_FILE_ATTR* atributos = nullptr;
    ZV_FILE* arquivo = nullptr;
    int32_t rc = ZV_FileAttrCreate(&atributos);
    if (rc == ZV_OK) {
        ZV_FileAttrSetPermissions(atributos, 0600);
        rc = ZV_FileOpen(&arquivo, temporario.c_str(),
                         ZV_OPEN_WRITE | ZV_OPEN_CREATE_ALWAYS | ZV_OPEN_GUARDED, atributos);
        ZV_FileAttrDestroy(&atributos);
    }
    if (rc != ZV_OK) {
        define_texto(texto, "Nao foi possivel criar o arquivo temporario %s .", temporario.c_str());
        return RETRY_ERRO_ABERTURA;
    }

    uint8_t cabecalho[TAM_CABECALHO_RETRY];
    SerializaCabecalhoRetry(c, cabecalho);
    size_t escritos = 0;
    const char* falha = nullptr;
    if (cifra(c, false) != 0 || ZV_FileWrite(&arquivo, &escritos, cabecalho, sizeof cabecalho) !=
                                    ZV_OK ||
        escritos != sizeof cabecalho) {
        falha = "Nao foi possivel escrever no arquivo [1].";
    } else if ((c->TamMensagem != 0 &&
                (ZV_FileWrite(&arquivo, &escritos, c->Mensagem, c->TamMensagem) != ZV_OK ||
                 escritos != c->TamMensagem)) ||
               ZV_FileFlushMode(&arquivo, ZV_FLUSH_SYSTEM) != ZV_OK) {
        falha = "Nao foi possivel escrever no arquivo [2].";
    }
    if (ZV_FileClose(&arquivo) != ZV_OK && falha == nullptr)
        falha = "Nao foi possivel escrever no arquivo [2].";
    if (falha != nullptr) {
        define_texto(texto, "%s", falha);
        ApagaArquivoSeguro(temporario.c_str());
        return RETRY_ERRO_ESCRITA;
    }
    // Never over a waiting file: that one keeps its own schedule.
    if (ZV_PathRename(temporario.c_str(), nome_final, ZV_RENAME_NOREPLACE) != ZV_OK) {
        define_texto(texto, "Nao foi possivel converter o arquivo temporario para formato final .");
        ApagaArquivoSeguro(temporario.c_str());
        return RETRY_ERRO_FINAL;
    }
    // The name reaches the disk before the owed step begins: a file whose name a crash could
    // take back is removed, and the failure lets the caller keep the message elsewhere.
    if (ZV_FileSyncFolder(nome_final) != ZV_OK) {
        define_texto(texto, "Nao foi possivel gravar o diretorio %s .", g.pasta.c_str());
        ApagaArquivoSeguro(nome_final);
        return RETRY_ERRO_ESCRITA;
    }
    g.arquivos.fetch_add(1);
    return RETRY_OK;
}

int32_t ApagaArquivoRetry(CabecalhoRetry* c, const char* caminho) {
    ZV_FILE* arquivo = nullptr;
    if (ZV_FileOpen(&arquivo, caminho, ZV_OPEN_WRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED,
                    nullptr) != ZV_OK) {
        apaga_arquivo(caminho);
        reporta(&c->Id, caminho, RETRY_ERRO_ABERTURA);
        return RETRY_ERRO_ABERTURA;
    }
    // No attempts left first: a crash before the delete leaves a file the scanner drops.
    c->TentativasRestantes = 0;
    uint8_t bytes[TAM_CABECALHO_RETRY];
    SerializaCabecalhoRetry(c, bytes);
    size_t escritos = 0;
    const int32_t escrita = ZV_FilePWrite(&arquivo, &escritos, bytes, sizeof bytes, 0);
    ZV_FileClose(&arquivo);
    if (escrita != ZV_OK || escritos != sizeof bytes) {
        apaga_arquivo(caminho);
        reporta(&c->Id, caminho, RETRY_ERRO_ESCRITA);
        return RETRY_ERRO_ESCRITA;
    }
    pausa(kPausaApaga);
    if (apaga_arquivo(caminho) != ZV_OK) {
        reporta(&c->Id, caminho, RETRY_ERRO_APAGA);
        return RETRY_ERRO_APAGA;
    }
    return RETRY_OK;
}

int32_t ProcessaArquivoRetry(const char* nome) {
    char caminho[512];
    std::snprintf(caminho, sizeof caminho, "%s/%s", g.pasta.c_str(), nome);
    const bool anterior = g.anteriores.erase(nome) != 0;
    for (;;) {
        ZV_FILE* arquivo = nullptr;
        uint8_t bytes[TAM_CABECALHO_RETRY];
        size_t lidos = 0;
        if (ZV_FileOpen(&arquivo, caminho, ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED,
                        nullptr) != ZV_OK) {
            reporta_sem_cabecalho("????????", "??????", "9999", caminho, RETRY_ERRO_LEITURA);
            return 0;
        }
        if (ZV_FilePRead(&arquivo, &lidos, bytes, sizeof bytes, 0) != ZV_OK) {
            ZV_FileClose(&arquivo);
            reporta_sem_cabecalho("????????", "??????", "9999", caminho, RETRY_ERRO_LEITURA);
            return 0;
        }
        CabecalhoRetry c{};
        if (lidos == sizeof bytes) DesserializaCabecalhoRetry(bytes, &c);
        if (lidos != sizeof bytes || !chave_nomeia(c.Id, caminho)) {
            ZV_FileClose(&arquivo);
            poe_de_lado(caminho);
            return 0;
        }
        // Another layout (the monitor retry service's) is left where it is, untouched.
        if (!formato_proprio(&arquivo, bytes, c)) {
            ZV_FileClose(&arquivo);
            reporta(&c.Id, caminho, RETRY_ERRO_LEITURA);
            return 0;
        }
        c.TamMensagem = static_cast<uint16_t>(c.TamanhoMensagem);

        if (c.TentativasRestantes == 0) {
            ZV_FileClose(&arquivo);
            if (apaga_arquivo(caminho) != ZV_OK) reporta(&c.Id, caminho, RETRY_ERRO_APAGA);
            return 0;
        }
        const uint32_t instante = agora();
        const uint32_t validade =
            static_cast<uint32_t>((uint64_t{c.ProximaTentativa} + VALIDADE_RETRY) % kModuloTempo);
        if (instante >= validade) {
            ZV_FileClose(&arquivo);
            ApagaArquivoRetry(&c, caminho);
            reporta(&c.Id, caminho, RETRY_EXPIRADO);
            return 0;
        }
        if (instante < c.ProximaTentativa && !anterior) {
            ZV_FileClose(&arquivo);
            return 0;
        }

        c.Mensagem = static_cast<uint8_t*>(ZV_MemMalloc(c.TamMensagem != 0 ? c.TamMensagem : 1));
        if (c.Mensagem == nullptr) {
            ZV_FileClose(&arquivo);
            reporta(&c.Id, caminho, RETRY_ERRO_MEMORIA);
            return 0;
        }
        struct Limpeza {
            CabecalhoRetry* c;
            ~Limpeza() { libera_mensagem(c); }
        } limpeza{&c};
        if (c.TamMensagem != 0 &&
            (ZV_FilePRead(&arquivo, &lidos, c.Mensagem, c.TamMensagem, TAM_CABECALHO_RETRY) !=
                 ZV_OK ||
             lidos != c.TamMensagem)) {
            ZV_FileClose(&arquivo);
            reporta(&c.Id, caminho, RETRY_ERRO_LEITURA);
            return 0;
        }
        cifra(&c, true);

        // The resend lock is the caller's: never waited for while the retry lock is held.
        if (ZV_MutexTryLock(g.trava_reenvio) != ZV_OK) {
            ZV_FileClose(&arquivo);
            libera_mensagem(&c);
            ZV_MutexRelease livre(g.trava_retry);
            pausa(kPausaReenvioOcupado);
            continue;
        }
        int32_t resposta = 0;
        {
            ZV_MutexHold reenvio(g.trava_reenvio, ZV_MUTEX_ADOPT);
            resposta = g.reenvio(c.Mensagem, c.TamMensagem, &c, c.TentativasRestantes);
        }

        if (resposta != 1) {
            ZV_FileClose(&arquivo);
            if (resposta == 2) {
                ApagaArquivoRetry(&c, caminho);
                return 1;
            }
            return 0;
        }
        c.TentativasRestantes = static_cast<uint16_t>(c.TentativasRestantes - 1);
        if (c.TentativasRestantes == 0) {
            ZV_FileClose(&arquivo);
            if (apaga_arquivo(caminho) != ZV_OK) reporta(&c.Id, caminho, RETRY_ERRO_APAGA);
            return 1;
        }
        c.ProximaTentativa = ProximaTentativa(&c);
        SerializaCabecalhoRetry(&c, bytes);
        size_t escritos = 0;
        if (ZV_FilePWrite(&arquivo, &escritos, bytes, sizeof bytes, 0) != ZV_OK ||
            escritos != sizeof bytes)
            reporta(&c.Id, caminho, RETRY_ERRO_ESCRITA);
        ZV_FileClose(&arquivo);
        return 1;
    }
}

void VerificaPendenciasDiretorio() {
    if (g.remocao_por_gravar.load() && grava_pasta() != ZV_OK)
        reporta_sem_cabecalho("nenhuma ", "nenhum", "9999", g.pasta.c_str(), RETRY_ERRO_APAGA);
    // A folder removed since the start is made again, as a new retry file would make it.
    if (!ZV_PathExists(g.pasta.c_str())) ZV_DirCreateMode(g.pasta.c_str(), 1, KORVO_PASTA_PRIVADA);
    std::vector<std::string> nomes;
    const int32_t rc = lista_arquivos(&nomes);
    const bool ja_dito = rc == g.listagem_dita;
    g.listagem_dita = rc;
    if (rc != RETRY_OK) {
        if (!ja_dito)
            reporta_sem_cabecalho("nenhuma ", "nenhum", "9999", "VerificaPendenciasDiretorio", rc);
        return;
    }
    int32_t reenviados = 0;
    int32_t arquivos = 0;
    for (const std::string& nome : nomes) {
        if (g.parar.load()) return;
        if (ProcessaArquivoRetry(nome.c_str()) != 0) ++reenviados;
        ++arquivos;
        // The host is given room between bursts of resends.
        if (reenviados >= kReenviadosPorPausa) {
            {
                ZV_MutexRelease livre(g.trava_retry);
                pausa(kPausaReenviados);
            }
            reenviados = 0;
            arquivos = 0;
        } else if (arquivos >= kArquivosPorPausa) {
            {
                ZV_MutexRelease livre(g.trava_retry);
                pausa(kPausaArquivos);
            }
            arquivos = 0;
            if (reenviados > 0) --reenviados;
        }
    }
}

int32_t VerificaPendencias(void*) {
    while (!g.parar.load() && FimSolicitado() == 0) {
        pausa(kPausaCiclo);
        if (g.parar.load()) break;
        VerificaPendenciasAgora();
    }
    return 0;
}

void VerificaPendenciasAgora() {
    if (!g.ativo.load()) return;
    le_parametros();
    ZV_MutexHold trava(g.trava_retry);
    VerificaPendenciasDiretorio();
}

int32_t RemoveRetry(const char* empresa, const char* nsu, const char* data) {
    if (!g.ativo.load() || !chave_valida(empresa, nsu, data)) return 0;
    ZV_MutexHold trava(g.trava_retry);
    return apaga_da_chave(empresa, nsu, data);
}

int32_t DescartaRetry(const char* empresa, const char* nsu, const char* data) {
    if (!g.ativo.load() || !chave_valida(empresa, nsu, data)) return 0;
    if (ZV_MutexTryLock(g.trava_retry) != ZV_OK) return 0;
    ZV_MutexHold trava(g.trava_retry, ZV_MUTEX_ADOPT);
    return apaga_da_chave(empresa, nsu, data);
}

int32_t ExisteArquivoRetry(const char* empresa, const char* nsu, const char* data) {
    if (!g.ativo.load() || !chave_valida(empresa, nsu, data)) return 0;
    return ZV_PathExists(nome_arquivo(empresa, nsu, data, "mr").c_str()) ? 1 : 0;
}

int32_t ExisteRetryPendente(const char* empresa, const char* nsu, const char* data) {
    if (!g.ativo.load() || !chave_valida(empresa, nsu, data)) return 0;
    ZV_MutexHold trava(g.trava_retry);
    const std::string caminho = nome_arquivo(empresa, nsu, data, "mr");
    ZV_FILE* arquivo = nullptr;
    if (ZV_FileOpen(&arquivo, caminho.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED,
                    nullptr) != ZV_OK)
        return ZV_PathExists(caminho.c_str()) ? 1 : 0;
    uint8_t bytes[TAM_CABECALHO_RETRY];
    size_t lidos = 0;
    const int32_t rc = ZV_FilePRead(&arquivo, &lidos, bytes, sizeof bytes, 0);
    ZV_FileClose(&arquivo);
    if (rc != ZV_OK || lidos != sizeof bytes) return 1;
    CabecalhoRetry c{};
    DesserializaCabecalhoRetry(bytes, &c);
    return c.TentativasRestantes != 0 ? 1 : 0;
}
