// The start-up of the Vessa transaction module and its log with location.
#include "module/korvessa.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/pdvqueue.h"
#include "framework/pinkeys.h"
#include "framework/tracesink.h"
#include "module/acerta_pendencia.h"
#include "module/configuracao.h"
#include "module/descricao.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/leitor_pdv.h"
#include "module/leitor_spool.h"
#include "module/nivel_audit.h"
#include "module/resposta_host.h"
#include "module/troca_host.h"
#include "networks/bandeiras.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/text.h"
#include "runtime/threadpool.h"
#include "stores/audit.h"
#include "stores/journal_config.h"
#include "stores/log_modulo.h"
#include "stores/produto.h"
#include "stores/reprint_control.h"
#include "stores/trn_record.h"

namespace {

constexpr const char kFonte[] = "korvessa.c";
constexpr const char kVersao[] = "6.1.4.7";
constexpr int32_t kOciosoMs = 15000;

EstadoModulo g_modulo = {};
CriaMutexModulo g_cria_mutex = ZV_MutexCreate;
PreencheDefinicaoModulo g_preenche_definicao = PreencheDefinicaoLogTrn;

// Ends the start-up after a failure of etapa (EncerraPartida).
[[noreturn]] void encerra(const char* etapa) { EncerraPartida(etapa); }

// The thread pool becomes the default of every detached start.
void cria_reciclador(int32_t max_threads) {
    ZV_THREADPOOL* pool = nullptr;
    if (ZV_ThreadPoolCreate(&pool, max_threads, max_threads, static_cast<uint32_t>(2 * max_threads),
                            kOciosoMs) != 0) {
        LogKorvessa("Inicializa", __LINE__, "Erro criando reciclador");
        encerra("Erro criando reciclador");
    }
    ZV_THREAD_ATTR* atributos = nullptr;
    if (ZV_ThreadAttrCreate(&atributos) != 0 ||
        ZV_ThreadAttrSetPool(&atributos, ZV_ThreadPoolHandle(&pool)) != 0 ||
        ZV_ThreadSetDefaultAttr(&atributos) != 0) {
        if (atributos != nullptr) ZV_ThreadAttrDestroy(&atributos);
        LogKorvessa("Inicializa", __LINE__, "Erro criando atributos do reciclador");
        encerra("Erro criando atributos do reciclador");
    }
    ZV_ThreadAttrDestroy(&atributos);
}

// Starts up to quantidade workers of rotina into threads; the first failure ends the process,
// a later one stops the starts. Returns the number started.
int32_t inicia_trabalhadores(ZV_ThreadRoutine rotina, ZV_THREAD** threads, int32_t quantidade,
                             const char* erro) {
    int32_t iniciadas = 0;
    while (iniciadas < quantidade && iniciadas < MAX_THREADS_FILA) {
        if (ZV_ThreadInit(&threads[iniciadas], rotina, nullptr, nullptr) != 0) {
            if (iniciadas == 0) {
                LogKorvessa("Inicializa", __LINE__, "%s", erro);
                encerra(erro);
            }
            break;
        }
        ++iniciadas;
    }
    return iniciadas;
}

void cria_fila(ZV_RingQueue** fila, int32_t tamanho, const char* erro) {
    if (CriaFila(fila, tamanho, CAPACIDADE_FILA, 0) != 0) {
        LogKorvessa("Inicializa", __LINE__, "%s", erro);
        encerra(erro);
    }
}

}  // namespace

void DizFalhaPartida(const char* etapa) {
    char texto[400];
    ZV_StrPrintf(texto, sizeof texto, "korvessa: a partida falhou: %s (a causa esta no audit)",
                 etapa);
    AlertaSistema(texto);
}

void EncerraPartida(const char* etapa) {
    DizFalhaPartida(etapa);
    std::exit(1);
}

EstadoModulo& Modulo() {
    return g_modulo;
}

void AguardaTrabalhadores(ZV_THREAD** threads, int32_t quantidade) {
    for (int32_t i = 0; i < quantidade; ++i)
        if (threads[i] != nullptr) ZV_ThreadJoin(&threads[i], nullptr);
}

void EncerraFilaTrabalho(ZV_RingQueue** fila, ZV_THREAD** threads, int32_t quantidade) {
    ZV_RingQueueClose(fila, 1);
    AguardaTrabalhadores(threads, quantidade);
}

void VerificaRaizGravavel() {
    // An unnamed file: nothing is left behind, whatever happens after.
    const int fd = ZV_FileSyscalls()->open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return;
    }
    if (errno != EROFS) return;
    char raiz[4096];
    if (getcwd(raiz, sizeof raiz) == nullptr)
        ZV_StrCopy(raiz, sizeof raiz, BK_KorvoPath("/korvo/."));
    char texto[4300];
    std::snprintf(texto, sizeof texto,
                  "korvessa: a raiz do produto %s esta em um sistema de arquivos somente leitura "
                  "(%s); nenhuma transacao pode ser registrada.",
                  raiz, std::strerror(EROFS));
    AlertaSistema(texto);
    std::exit(1);
}

CriaMutexModulo DefineCriacaoMutex(CriaMutexModulo routine) {
    const CriaMutexModulo previous = g_cria_mutex;
    g_cria_mutex = routine != nullptr ? routine : ZV_MutexCreate;
    return previous;
}

int32_t EhModoSimulador(int32_t argc, char** argv) {
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "<Simulador>") == 0 ? 1 : 0;
}

PreencheDefinicaoModulo DefinePreenchimentoDefinicaoLog(PreencheDefinicaoModulo routine) {
    const PreencheDefinicaoModulo previous = g_preenche_definicao;
    g_preenche_definicao = routine != nullptr ? routine : PreencheDefinicaoLogTrn;
    return previous;
}

void LogKorvessa(const char* function, int32_t line, const char* format, ...) {
    TextoMensagem texto;
    va_list argumentos;
    va_start(argumentos, format);
    ZV_StrVPrintf(texto.text, sizeof texto.text, format, argumentos);
    va_end(argumentos);
    GravaTraceMsg(0, texto.text, "", function, kFonte, line);
}

void AlertaKorvessa(const char* function, int32_t line, const char* format, ...) {
    TextoMensagem texto;
    va_list argumentos;
    va_start(argumentos, format);
    ZV_StrVPrintf(texto.text, sizeof texto.text, format, argumentos);
    va_end(argumentos);
    EscreveMensagem("", function, kFonte, line, texto.text);
}

int32_t Inicializa(int32_t argc, char** argv, const int32_t* trace) {
    EstadoModulo& m = g_modulo;
    m.NumeroModulo = NUMERO_MODULO;
    m.ModoSimulador = EhModoSimulador(argc, argv);
    DefineModo500KLogModulo(0);
    InicializaAudit();
    ReimprCupomKorvo_Inicializa(NUMERO_MODULO, "\n");
    if (g_cria_mutex(&m.MutexRetry, 3) != 0 || g_cria_mutex(&m.MutexMsgRetidas, 1) != 0) {
        DizFalhaPartida("ERRO: Criacao do Semaforo");
        SaiComErro(9);
    }
    InicializaChavesSenha(NUMERO_MODULO);
    RegistraAudit("Versao %s%s ativado corretamente...", kVersao, "");

    m.MaxThreads = LeMaxThreads();
    if (m.MaxThreads != 100) LogKorvessa("Inicializa", __LINE__, "MaxThreads = %d", m.MaxThreads);
    cria_reciclador(m.MaxThreads);

    DefinicaoLog definicao{};
    g_preenche_definicao(&definicao);
    if (DefineLogModulo(&definicao, static_cast<int32_t>(sizeof definicao), nullptr) != 0) {
        RegistraAudit("Erro na definicao da Log");
        encerra("Erro na definicao da Log");
    }

    InicializaTabelaEmpresas();
    InicializaMsgRetidas();

    m.NivelAudit = LeNivelAudit(NUMERO_MODULO);
    DefineNivelAudit(m.NivelAudit);
    m.TruncaDisplay = LeTruncaDisplay();
    m.TimeoutMsgAntiga = LeTimeoutMsgAntiga();
    if (m.TimeoutMsgAntiga != 35)
        LogKorvessa("Inicializa", __LINE__, "Timeout mensagem antiga: %d", m.TimeoutMsgAntiga);

    if (!LeConfiguracoesGerais(m.ModoSimulador != 0)) encerra("LeConfiguracoesGerais");
    if (InicializaComunicacaoWebSvc(m.MaxThreads, m.ModoSimulador) != 0)
        encerra("InicializaComunicacaoWebSvc");
    InicializaProdutoKorvo(NUMERO_MODULO);

    m.BandeirasHabilitadas = HabilitaBandeira();
    if (m.BandeirasHabilitadas) {
        InicializaBandeiras(1);
        InicializaBandeiras(2);
    }

    // The request queue's name is taken before any thread that acts starts (the undo and host
    // workers, the retry scanner, the spool's reader): a start that cannot take it (another
    // korvessa serves this root) ends here, with no decision or reversal of its own under way.
    // The PDV queues get a description without arguments or trace switch.
    ZV_BASICO_META segunda;
    PreencheMetaModulo(&segunda, 0, nullptr, nullptr);
    char causa[384];
    if (CriaFilaPedidosPdv(&segunda, sizeof segunda, causa, sizeof causa) != 0) {
        LogKorvessa("Inicializa", __LINE__, "%s", causa);
        encerra(causa);
    }

    cria_fila(&m.FilaDesfaz, TAM_ITEM_DESFAZ, "Impossivel criar queue desfaz");
    if (ZV_ThreadInit(&m.ThreadDesfaz, ConsomeFilaDesfaz, nullptr, nullptr) != 0) {
        LogKorvessa("Inicializa", __LINE__, "ConsomeFilaDesfaz erro");
        encerra("ConsomeFilaDesfaz erro");
    }

    cria_fila(&m.FilaPdv, static_cast<int32_t>(sizeof(ItemFilaPdv)), "Impossivel criar queue pdv");
    m.MaxTrataPdv = LeMaxTrata("maxTrataPdv", m.MaxThreads);
    m.QtdThreadsPdv =
        inicia_trabalhadores(TrataMsgPdv, m.ThreadsPdv, m.MaxTrataPdv, "ConsomeFilaPdv erro");
    if (m.MaxTrataPdv >= 2)
        LogKorvessa("Inicializa", __LINE__,
                    "Abertas (%d de %d) threads para tratar mensagens do PDV.", m.QtdThreadsPdv,
                    m.MaxTrataPdv);

    cria_fila(&m.FilaHost, TAM_ITEM_PONTEIRO, "Impossivel criar queue host");
    m.MaxTrataHost = LeMaxTrata("maxTrataHost", m.MaxThreads);
    m.QtdThreadsHost = inicia_trabalhadores(ConsomeFilaHost, m.ThreadsHost, m.MaxTrataHost,
                                            "ConsomeFilaHost erro");
    if (m.MaxTrataHost >= 2)
        LogKorvessa("Inicializa", __LINE__,
                    "Abertas (%d de %d) threads para tratar mensagens do Host.", m.QtdThreadsHost,
                    m.MaxTrataHost);

    if (!InicializaRetryModulo()) {
        LogKorvessa("Inicializa", __LINE__, "Falha na inicializacao do retry");
        encerra("Falha na inicializacao do retry");
    }

    if (trace != nullptr && *trace != 0) {
        std::fputs("inicializa_comunicacao_host\n", stdout);
        std::fputs("inicializa_comunicacao_pdv\n", stdout);
        std::fflush(stdout);
    }

    // Records inserted from here on are this run's: the start-up pass leaves those alone.
    MarcaInicioModulo();

    // The back office's decisions are taken from here on, whether or not a PDV is up: all they
    // use (the journal, the undo and host queues, the retry files) is ready. A spool that cannot
    // be read is told, and sales go on.
    IniciaLeitorSpool(NUMERO_MODULO);
    return 0;
}

int32_t AguardaPdv(void (*periodicas)()) {
    // A stop asked while no PDV was up yet: the caller's end stops what runs.
    return AbreFilaRespostasPdv(periodicas) == ZV_ESHUTDOWN ? ZV_ESHUTDOWN : 0;
}

