// Front-end messages.
#include "framework/frontmsg.h"

#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "framework/modroutines.h"
#include "framework/tracesink.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "trace/trace_front.h"

namespace {

constexpr const char kSourceUnit[] = "basico\\escrevemensagem_frontend";
constexpr size_t kPrintBuffer = 257;
constexpr int64_t kPendingGapSeconds = 600;

// The current context name of the message functions; nothing sets it, so it reads as empty.
const char* g_context_name = "";

// Calendar time of the last pending-transaction message, 0 at start.
int64_t g_last_pending = 0;

void registro_sistema_padrao(const char* texto) {
    openlog(program_invocation_short_name, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", texto);
    closelog();
}

std::atomic<RegistroSistemaFn> g_registro_sistema{registro_sistema_padrao};

// One kind of repeated error: its source and text, when its interval opened, how many came
// since then that were only counted, and when it was last seen (which kind gives way).
struct Repeticao {
    std::string arquivo;
    int32_t linha = 0;
    std::string texto;
    int64_t inicio = 0;
    uint32_t contadas = 0;
    int64_t visto = 0;
    uint64_t ordem = 0;
};

std::mutex g_repeticoes_lock;
Repeticao g_repeticoes[RESUMO_TIPOS];
uint64_t g_ordem = 0;

}  // namespace

int32_t ResumoRepeticao(const OrigemMensagem* origem, const char* texto, TextoMensagem* linha) {
    const char* arquivo = origem != nullptr && origem->file != nullptr ? origem->file : "";
    const int32_t numero = origem != nullptr ? origem->line : 0;
    if (texto == nullptr) texto = "";
    const int64_t agora = BK_Time64();
    std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
    Repeticao* achada = nullptr;
    Repeticao* cede = &g_repeticoes[0];
    for (Repeticao& r : g_repeticoes) {
        if (r.ordem != 0 && r.linha == numero && r.arquivo == arquivo && r.texto == texto) {
            achada = &r;
            break;
        }
        if (r.ordem < cede->ordem) cede = &r;
    }
    uint32_t antes = 0;
    if (achada != nullptr) {
        // A clock set back opens a new interval as well.
        if (agora >= achada->inicio && agora - achada->inicio < RESUMO_INTERVALO_S) {
            ++achada->contadas;
            achada->ordem = ++g_ordem;
            return 0;
        }
        antes = achada->contadas;
    } else {
        achada = cede;
        achada->arquivo = arquivo;
        achada->linha = numero;
        achada->texto = texto;
    }
    achada->inicio = agora;
    achada->contadas = 0;
    achada->ordem = ++g_ordem;
    *linha = antes == 0 ? FormataTextoMensagem("%s", texto)
                        : FormataTextoMensagem("%s (mais %u vezes nos %lld s anteriores)", texto,
                                               antes, static_cast<long long>(RESUMO_INTERVALO_S));
    return 1;
}

int32_t EscreveMensagemResumida(const OrigemMensagem* origem, const char* texto) {
    TextoMensagem linha;
    if (ResumoRepeticao(origem, texto, &linha) == 0) return ZV_OK;
    EscreveMensagem(origem->context, origem->function, origem->file, origem->line, linha.text);
    return ZV_OK;
}

void EsqueceRepeticoes() {
    std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
    for (Repeticao& r : g_repeticoes) r = Repeticao{};
    g_ordem = 0;
}

void AlertaSistema(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    RegistraSistema(text);
}

int32_t EscreveMensagem(const char* context, const char* function, const char* file,
                        int32_t line, const char* text) {
    ZV_TRACEMSG_SRC location;
    zv_front_location(&location, context, function, file, line);
    TRACE_ESCREVEMENSAGEM record{TRACE_TAG_ESCREVEMENSAGEM,
                                 reinterpret_cast<ZV_TRACEREC*>(&location), text};
    return zv_front_emit(reinterpret_cast<ZV_TRACEREC*>(&record), location);
}

int32_t EscreveMensagemPartida(const OrigemMensagem* origem, const char* texto) {
    const std::string_view text(texto);
    if (text.size() <= MENSAGEM_ARQUIVO_TEXTO) {
        return EscreveMensagem(origem->context, origem->function, origem->file, origem->line,
                               texto);
    }
    // Room for "(parte 999 de 999) ": the pieces are cut first, then numbered.
    constexpr size_t kHead = 20;
    constexpr size_t kPiece = MENSAGEM_ARQUIVO_TEXTO - kHead;
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + kPiece);
        if (end < text.size()) {
            const size_t space = text.rfind(' ', end);
            if (space != std::string_view::npos && space > at) end = space + 1;
        }
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
        char line[MENSAGEM_ARQUIVO_TEXTO + 1];
        ZV_StrPrintf(line, sizeof line, "(parte %zu de %zu) %.*s", k + 1, pieces.size(),
                     static_cast<int>(pieces[k].size()), pieces[k].data());
        EscreveMensagem(origem->context, origem->function, origem->file, origem->line, line);
    }
    return ZV_OK;
}

int32_t PrintMensagem(const char* format, ...) {
    char text[kPrintBuffer];
    va_list arguments;
    va_start(arguments, format);
    ZV_StrVPrintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, g_context_name, "PrintMensagem", kSourceUnit, __LINE__);
    return EscreveMensagem(origin.context, origin.function, origin.file, origin.line, text);
}

int32_t EscreveMsgTrnPendente(const char* transaction) {
    const int64_t now = BK_Time64();
    if (now - g_last_pending <= kPendingGapSeconds) return ZV_OK;
    const TextoMensagem text = FormataTextoMensagem("Existe transacao %s pendente.", transaction);
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, g_context_name, "EscreveMsgTrnPendente", kSourceUnit, __LINE__);
    EscreveMensagem(origin.context, origin.function, origin.file, origin.line, text.text);
    g_last_pending = now;
    return ZV_OK;
}

OrigemMensagem* MontaOrigemMensagem(OrigemMensagem* out, const char* context,
                                    const char* function, const char* file, int32_t line) {
    *out = OrigemMensagem{context, function, file, line};
    return out;
}

TextoMensagem FormataTextoMensagem(const char* format, ...) {
    TextoMensagem text;
    va_list arguments;
    va_start(arguments, format);
    ZV_StrVPrintf(text.text, sizeof(text.text), format, arguments);
    va_end(arguments);
    return text;
}

void RegistraSistema(const char* texto) { g_registro_sistema.load()(texto); }

RegistroSistemaFn DefineRegistroSistema(RegistroSistemaFn rotina) {
    return g_registro_sistema.exchange(rotina != nullptr ? rotina : registro_sistema_padrao);
}
