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

// One kind of repeated error: its origin and text, the sender that caused it (a member's kind),
// where a count told later goes, when its interval opened, how many came since then that were
// only counted, and when it was last seen (the oldest idle kind gives way first). ordem 0: the
// place is free.
struct Repeticao {
    std::string contexto;
    std::string funcao;
    std::string arquivo;
    int32_t linha = 0;
    std::string texto;
    DestinoResumo destino = nullptr;
    uint32_t remetente = 0;
    int64_t inicio = 0;
    uint32_t contadas = 0;
    uint64_t ordem = 0;
};

// The kinds that found no place (every place held by a kind within its interval, or, for a
// member's kind, its sender's share held): counted together in an interval of their own, with
// the number of kinds among them (told apart by a hash of sender, origin and text, up to
// kTiposForaMax of them) and of senders, and told as one line to the first one's destino.
constexpr size_t kTiposForaMax = 4096;
struct Excedentes {
    bool aberto = false;
    int64_t inicio = 0;
    uint64_t contadas = 0;
    std::vector<size_t> tipos;         // sorted hashes of the kinds counted in this interval
    std::vector<uint32_t> remetentes;  // sorted senders of those kinds (a member's table)
    Repeticao primeiro;                // the first one's origin and destino
};

// One table of kinds: the program's own (any number of kinds a sender, none named), or the
// members' (por_remetente places at most for the kinds of one sender). The two never share a
// place, so what members cause never takes the room of the program's own failures.
template <size_t N>
struct Tabela {
    Repeticao lugares[N];
    Excedentes excedentes;
    size_t por_remetente = 0;   // 0: no share
};

std::mutex g_repeticoes_lock;
Tabela<RESUMO_TIPOS> g_proprias;
Tabela<RESUMO_TIPOS_MEMBROS> g_membros{{}, {}, RESUMO_TIPOS_POR_REMETENTE};
uint64_t g_ordem = 0;

bool no_intervalo(int64_t inicio, int64_t agora) {
    // A clock set back opens a new interval as well.
    return agora >= inicio && agora - inicio < RESUMO_INTERVALO_S;
}

// The class of the front-end messages this thread posts: MENSAGEM_DE_MEMBRO while it tells a
// line of the members' table (whatever its destino posts is a member's line).
thread_local int32_t t_classe = MENSAGEM_PROPRIA;

// A line owed to a destino, told once the summary's lock is let go; de_membros: of the members'
// table.
struct Devida {
    Repeticao origem;
    TextoMensagem linha;
    bool de_membros = false;
};

void diz_devida(const Devida& d) {
    OrigemMensagem origem{d.origem.contexto.c_str(), d.origem.funcao.c_str(),
                          d.origem.arquivo.c_str(), d.origem.linha};
    const int32_t antes = t_classe;
    if (d.de_membros) t_classe = MENSAGEM_DE_MEMBRO;
    if (d.origem.destino != nullptr)
        d.origem.destino(&origem, d.linha.text);
    else
        EscreveMensagem(origem.context, origem.function, origem.file, origem.line, d.linha.text);
    t_classe = antes;
}

// The one place a front-end message record is built and emitted.
int32_t emite(int32_t classe, const char* context, const char* function, const char* file,
              int32_t line, const char* text) {
    ZV_TRACEMSG_SRC location;
    zv_front_location(&location, context, function, file, line);
    TRACE_ESCREVEMENSAGEM record{TRACE_TAG_ESCREVEMENSAGEM,
                                 reinterpret_cast<ZV_TRACEREC*>(&location), text, classe};
    return zv_front_emit(reinterpret_cast<ZV_TRACEREC*>(&record), location);
}

long long segundos_desde(int64_t inicio, int64_t agora) {
    const int64_t s = agora - inicio;
    return static_cast<long long>(s < 1 ? 1 : s > RESUMO_INTERVALO_S ? RESUMO_INTERVALO_S : s);
}

// The count of r owed as a line (r goes idle); false when none is owed.
bool cobra(Repeticao& r, int64_t agora, std::vector<Devida>* devidas) {
    if (r.ordem == 0 || r.contadas == 0) return false;
    Devida d{r, FormataTextoMensagem("%s (mais %u vezes nos %lld s anteriores)", r.texto.c_str(),
                                     r.contadas, segundos_desde(r.inicio, agora))};
    devidas->push_back(std::move(d));
    r.contadas = 0;
    // Idle: its next occurrence goes out as a first one.
    r.inicio = agora - RESUMO_INTERVALO_S;
    return true;
}

// de_membros: the members' table, whose line says of how many senders.
bool cobra_excedentes(Excedentes& e, bool de_membros, int64_t agora,
                      std::vector<Devida>* devidas) {
    if (!e.aberto) return false;
    const bool devida = e.contadas > 0;
    if (devida) {
        char quem[64] = "";
        if (de_membros)
            ZV_StrPrintf(quem, sizeof quem, " de %zu%s usuario(s)", e.remetentes.size(),
                         e.remetentes.size() >= kTiposForaMax ? " ou mais" : "");
        Devida d{e.primeiro,
                 FormataTextoMensagem(
                     "Mais %llu ocorrencias de %zu%s outros tipos de erro%s nos %lld s anteriores",
                     static_cast<unsigned long long>(e.contadas), e.tipos.size(),
                     e.tipos.size() >= kTiposForaMax ? " ou mais" : "", quem,
                     segundos_desde(e.inicio, agora))};
        devidas->push_back(std::move(d));
    }
    e = Excedentes{};
    return devida;
}

template <typename T>
void acrescenta_ordenado(std::vector<T>* v, T valor) {
    const auto em = std::lower_bound(v->begin(), v->end(), valor);
    if ((em == v->end() || *em != valor) && v->size() < kTiposForaMax) v->insert(em, valor);
}

// ResumoRepeticao on one table (the summary's lock held); the lines owed meanwhile in *devidas.
template <size_t N>
int32_t resume(Tabela<N>& t, uint32_t remetente, const OrigemMensagem* origem, const char* texto,
               TextoMensagem* linha, DestinoResumo destino, std::vector<Devida>* devidas) {
    const char* contexto = origem != nullptr && origem->context != nullptr ? origem->context : "";
    const char* funcao = origem != nullptr && origem->function != nullptr ? origem->function : "";
    const char* arquivo = origem != nullptr && origem->file != nullptr ? origem->file : "";
    const int32_t numero = origem != nullptr ? origem->line : 0;
    if (texto == nullptr) texto = "";
    const int64_t agora = BK_Time64();
    Repeticao* achada = nullptr;
    Repeticao* livre = nullptr;    // a free place, or the idle kind seen longest ago
    Repeticao* vencida = nullptr;  // the kind with a count owed seen longest ago
    size_t do_remetente = 0;       // places the sender's kinds hold within their interval
    for (Repeticao& r : t.lugares) {
        if (r.ordem == 0) {
            if (livre == nullptr || livre->ordem != 0) livre = &r;
            continue;
        }
        if (r.remetente == remetente && r.linha == numero && r.arquivo == arquivo &&
            r.texto == texto) {
            achada = &r;
            break;
        }
        if (no_intervalo(r.inicio, agora)) {
            do_remetente += r.remetente == remetente;
            continue;
        }
        if (r.contadas == 0) {
            if (livre == nullptr || (livre->ordem != 0 && r.ordem < livre->ordem)) livre = &r;
        } else if (vencida == nullptr || r.ordem < vencida->ordem) {
            vencida = &r;
        }
    }
    uint32_t antes = 0;
    if (achada != nullptr) {
        if (no_intervalo(achada->inicio, agora)) {
            ++achada->contadas;
            achada->ordem = ++g_ordem;
            return 0;
        }
        antes = achada->contadas;
    } else {
        // A sender whose share is held takes no other place in this interval.
        const bool na_cota = t.por_remetente == 0 || do_remetente < t.por_remetente;
        if (na_cota && livre == nullptr && vencida != nullptr) {
            // Its count is told before its place is taken.
            cobra(*vencida, agora, devidas);
            livre = vencida;
        }
        if (!na_cota || livre == nullptr) {
            // Counted with the others that found none.
            Excedentes& e = t.excedentes;
            if (e.aberto && !no_intervalo(e.inicio, agora))
                cobra_excedentes(e, t.por_remetente != 0, agora, devidas);
            const size_t chave = std::hash<std::string>{}(
                std::to_string(remetente) + '\n' + arquivo + '\n' + std::to_string(numero) +
                '\n' + texto);
            if (!e.aberto) {
                e.aberto = true;
                e.inicio = agora;
                e.primeiro =
                    Repeticao{contexto, funcao, arquivo, numero, texto, destino, remetente};
                e.tipos.push_back(chave);
                e.remetentes.push_back(remetente);
                *linha = FormataTextoMensagem("%s", texto);
                return 1;
            }
            ++e.contadas;
            acrescenta_ordenado(&e.tipos, chave);
            acrescenta_ordenado(&e.remetentes, remetente);
            return 0;
        }
        achada = livre;
        *achada = Repeticao{contexto, funcao, arquivo, numero, texto, destino, remetente};
    }
    achada->destino = destino;
    achada->inicio = agora;
    achada->contadas = 0;
    achada->ordem = ++g_ordem;
    *linha = antes == 0
                 ? FormataTextoMensagem("%s", texto)
                 : FormataTextoMensagem("%s (mais %u vezes nos %lld s anteriores)", texto, antes,
                                        static_cast<long long>(RESUMO_INTERVALO_S));
    return 1;
}

// DizRepeticoesPendentes on one table (the summary's lock held).
template <size_t N>
void cobra_tabela(Tabela<N>& t, bool todas, int64_t agora, std::vector<Devida>* devidas) {
    for (Repeticao& r : t.lugares)
        if (todas || !no_intervalo(r.inicio, agora)) cobra(r, agora, devidas);
    if (t.excedentes.aberto && (todas || !no_intervalo(t.excedentes.inicio, agora)))
        cobra_excedentes(t.excedentes, t.por_remetente != 0, agora, devidas);
}

template <size_t N>
void esquece(Tabela<N>& t) {
    for (Repeticao& r : t.lugares) r = Repeticao{};
    t.excedentes = Excedentes{};
}

}  // namespace

int32_t ResumoRepeticao(const OrigemMensagem* origem, const char* texto, TextoMensagem* linha,
                        DestinoResumo destino) {
    std::vector<Devida> devidas;
    int32_t dizer;
    {
        std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
        dizer = resume(g_proprias, 0, origem, texto, linha, destino, &devidas);
    }
    for (const Devida& d : devidas) diz_devida(d);
    return dizer;
}

int32_t ResumoRepeticaoRemetente(uint32_t remetente, const OrigemMensagem* origem,
                                 const char* texto, TextoMensagem* linha, DestinoResumo destino) {
    std::vector<Devida> devidas;
    int32_t dizer;
    {
        std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
        dizer = resume(g_membros, remetente, origem, texto, linha, destino, &devidas);
    }
    for (Devida& d : devidas) d.de_membros = true;
    for (const Devida& d : devidas) diz_devida(d);
    return dizer;
}

int32_t DizRepeticoesPendentes(int32_t todas) {
    const int64_t agora = BK_Time64();
    std::vector<Devida> devidas;
    {
        std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
        // The program's own first: the operator reads them before what members caused.
        cobra_tabela(g_proprias, todas != 0, agora, &devidas);
        const size_t proprias = devidas.size();
        cobra_tabela(g_membros, todas != 0, agora, &devidas);
        for (size_t i = proprias; i < devidas.size(); ++i) devidas[i].de_membros = true;
    }
    for (const Devida& d : devidas) diz_devida(d);
    return static_cast<int32_t>(devidas.size());
}

int32_t EscreveMensagemResumida(const OrigemMensagem* origem, const char* texto) {
    TextoMensagem linha;
    if (ResumoRepeticao(origem, texto, &linha, nullptr) == 0) return ZV_OK;
    EscreveMensagem(origem->context, origem->function, origem->file, origem->line, linha.text);
    return ZV_OK;
}

void EsqueceRepeticoes() {
    std::lock_guard<std::mutex> guarda(g_repeticoes_lock);
    esquece(g_proprias);
    esquece(g_membros);
    g_ordem = 0;
}

void AlertaSistema(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    RegistraSistema(text);
}

int32_t EscreveMensagem(const char* context, const char* function, const char* file,
                        int32_t line, const char* text) {
    return emite(t_classe, context, function, file, line, text);
}

int32_t EscreveMensagemDeMembro(const OrigemMensagem* origem, const char* texto) {
    return emite(MENSAGEM_DE_MEMBRO, origem->context, origem->function, origem->file,
                 origem->line, texto);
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
