// Confirmations, non-confirmations and undos of the PDV, the reversal of a purchase at the host
// and the retry mechanism's callbacks.
#include "module/desfazimento.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/pdv_fields.h"
#include "module/campos_pedido.h"
#include "module/acerta_pendencia.h"
#include "module/comprovantes.h"
#include "module/contexto_trn.h"
#include "module/desfazimentos_pendentes.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/troca_host.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/company_record.h"
#include "stores/reprint_control.h"

namespace {

constexpr const char kFonte[] = "desfazimento";
constexpr int32_t kDiasBusca = 7;
constexpr const char kServicoIndisp[] = "Servico indisp.";

// Company, date MMDD and NSU of a journal record.
struct ChaveTrn {
    char empresa[9];
    char mmdd[5];
    char nsu[7];
};

// Holds a record's lock for the life of the object.
class TravaTrn {
  public:
    explicit TravaTrn(const ChaveTrn& chave)
        : trava_(TravaRegistro(chave.empresa, chave.mmdd, chave.nsu)) {}
    ~TravaTrn() { LiberaTravaRegistro(trava_); }
    TravaTrn(const TravaTrn&) = delete;
    TravaTrn& operator=(const TravaTrn&) = delete;

  private:
    TravaRegistroTrn* trava_;
};

ChaveTrn chave_de(const char* empresa, const char* mmdd, const char* nsu) {
    ChaveTrn chave{};
    ZV_StrCopy(chave.empresa, sizeof chave.empresa, empresa);
    ZV_StrCopy(chave.mmdd, sizeof chave.mmdd, mmdd);
    ZV_StrCopy(chave.nsu, sizeof chave.nsu, nsu);
    return chave;
}

ChaveTrn chave_registro(const RegistroTrn& registro) {
    return chave_de(registro.Empresa, registro.Data, registro.Nsu);
}

// The date and NSU at the start of the request's body, and the company of its header.
bool chave_do_corpo(const ContextoTrn* c, ChaveTrn* chave) {
    if (c->MensagemPdv == nullptr || c->TamanhoMensagem < CABECALHO_PDV_TAMANHO + 10) return false;
    const char* corpo = reinterpret_cast<const char*>(c->MensagemPdv) + CABECALHO_PDV_TAMANHO;
    *chave = ChaveTrn{};
    std::memcpy(chave->mmdd, corpo, 4);
    std::memcpy(chave->nsu, corpo + 4, 6);
    ZV_StrCopy(chave->empresa, sizeof chave->empresa, c->Registro.Empresa);
    return true;
}

// The chip registers of the request's "DEDEDO:".
void le_registradores_chip(ContextoTrn* c) {
    const char* valor = BuscaCampoMsgInicio("DEDEDO:", reinterpret_cast<const char*>(c->MensagemPdv),
                                            c->TamanhoMensagem);
    if (valor != nullptr) ParamsEMV(valor, &c->Dados);
}

bool aguarda_confirmacao(const RegistroTrn& r) {
    return AguardaConfirmacao(&r) == 0;
}

// A change of a record (a confirmation's, an undo's, a reversal's answer, the start-up pass's,
// any rewrite of the module) that the journal did not take: the day file refuses writes while
// it fails its check after a failed flush. It is kept here, one entry per record holding the
// whole record as this process has it, and written once the file takes writes again, retried
// at most once kIntervaloRetidasMs on the monotonic clock and whenever a later change of a
// record was written (the file passed its check); the entries are written in the order they
// were first held. Nothing is sent again: the request's other steps (the answer, a reversal)
// ran when it arrived; only the write waits.
//
// The entry is the record for this process until it is written: every path that decides from
// the record decides from it, and a later change of the record the file refuses is held behind
// it (the entry then holds the later record). A write whose flush failed may or may not be on
// disk: the entry keeps every state the disk may hold (the one its first change was decided
// on, and each state held since), and is written over any of them. A later change the file
// takes replaces it. An entry changes only under its record's lock, so a path that holds that
// lock decides from an entry no other thread moves. Its own lock is taken alone: nothing is
// called while it is held (module/contexto_trn.h).
class EscritasRetidas {
  public:
    struct Escrita {
        ChaveTrn chave;
        RegistroTrn registro;  // the record for this process: the last change held, whole
        uint8_t complementar[TRN_TAM_COMPLEMENTAR];
        uint8_t antes;                // the state on disk the first held change was decided on
        std::bitset<256> no_disco;    // the states the disk may hold
        const char* oque;
        bool quita;      // writing it settles a reversal the host took (QuitaEstornoDevido)
        uint64_t ordem;  // when it was first held: the entries are written in this order
    };

    // Holds the change: a new entry, or the record's entry now holds its record. false when a
    // new entry cannot be kept (memory, the cap).
    bool retem(const Escrita& escrita) {
        std::lock_guard<std::mutex> guarda(trava_);
        const auto achada = escritas_.find(nome(escrita.chave));
        if (achada != escritas_.end()) {
            Escrita& e = achada->second;
            e.registro = escrita.registro;
            std::memcpy(e.complementar, escrita.complementar, sizeof e.complementar);
            e.no_disco |= escrita.no_disco;
            e.oque = escrita.oque;
            e.quita = e.quita || escrita.quita;
            return true;
        }
        if (escritas_.size() >= kMaxRetidas) return false;
        try {
            const auto posta = escritas_.emplace(nome(escrita.chave), escrita);
            posta.first->second.ordem = ++ordem_;
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (escritas_.size() == 1) proxima_ms_ = ZV_ClockNowMs() + kIntervaloRetidasMs;
        ha_retidas_.store(true, std::memory_order_release);
        return true;
    }

    // The record's held change, when it has one.
    bool busca(const ChaveTrn& chave, Escrita* escrita) {
        if (!ha_retidas_.load(std::memory_order_acquire)) return false;
        std::lock_guard<std::mutex> guarda(trava_);
        const auto achada = escritas_.find(nome(chave));
        if (achada == escritas_.end()) return false;
        *escrita = achada->second;
        return true;
    }

    // Drops the record's entry: its change was written, or replaced by a later one.
    void remove(const ChaveTrn& chave) {
        std::lock_guard<std::mutex> guarda(trava_);
        const auto achada = escritas_.find(nome(chave));
        if (achada != escritas_.end()) {
            ZV_MemZero(&achada->second, sizeof achada->second);
            escritas_.erase(achada);
        }
        ha_retidas_.store(!escritas_.empty(), std::memory_order_release);
    }

    // The records whose changes are to be tried now, in the order they were first held (none
    // when ja is false and their time has not come); the entries stay until written.
    std::vector<ChaveTrn> vez(bool ja) {
        std::vector<ChaveTrn> chaves;
        if (!ha_retidas_.load(std::memory_order_acquire)) return chaves;
        std::vector<std::pair<uint64_t, ChaveTrn>> ordenadas;
        {
            std::lock_guard<std::mutex> guarda(trava_);
            const int64_t agora = ZV_ClockNowMs();
            if (!ja && agora < proxima_ms_) return chaves;
            proxima_ms_ = agora + kIntervaloRetidasMs;
            try {
                ordenadas.reserve(escritas_.size());
                chaves.reserve(escritas_.size());
            } catch (const std::bad_alloc&) {
                return chaves;  // tried at the next turn
            }
            for (const auto& [n, e] : escritas_) ordenadas.emplace_back(e.ordem, e.chave);
        }
        std::sort(ordenadas.begin(), ordenadas.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [ordem, chave] : ordenadas) chaves.push_back(chave);
        return chaves;
    }

    // Takes every entry out (the process ends).
    std::vector<Escrita> retira_todas() {
        std::vector<Escrita> todas;
        std::lock_guard<std::mutex> guarda(trava_);
        try {
            todas.reserve(escritas_.size());
        } catch (const std::bad_alloc&) {
            return todas;
        }
        for (auto& [n, e] : escritas_) {
            todas.push_back(e);
            ZV_MemZero(&e, sizeof e);
        }
        escritas_.clear();
        ha_retidas_.store(false, std::memory_order_release);
        return todas;
    }

    int32_t quantas() {
        std::lock_guard<std::mutex> guarda(trava_);
        return static_cast<int32_t>(escritas_.size());
    }

    // Wakes the writer (GravaEscritasRetidas) to try the held changes at once.
    void pede() {
        if (!ha_retidas_.load(std::memory_order_acquire)) return;
        {
            std::lock_guard<std::mutex> guarda(trava_);
            pedido_ = true;
        }
        acorda_.notify_all();
    }
    // The writer's wait: until woken or stopped, at most ms on the monotonic clock. Whether it
    // was woken (the wake is taken).
    bool espera(int32_t ms) {
        std::unique_lock<std::mutex> guarda(trava_);
        acorda_.wait_for(guarda, std::chrono::milliseconds(ms),
                         [this] { return pedido_ || fim_; });
        const bool pedido = pedido_;
        pedido_ = false;
        return pedido;
    }
    // Stops the writer (fim), or clears a stop asked before it started.
    void para(bool fim) {
        {
            std::lock_guard<std::mutex> guarda(trava_);
            fim_ = fim;
        }
        acorda_.notify_all();
    }
    bool parado() {
        std::lock_guard<std::mutex> guarda(trava_);
        return fim_;
    }

  private:
    using Nome = std::array<char, sizeof(ChaveTrn)>;
    // The key's bytes: its texts are zero-filled to their widths.
    static Nome nome(const ChaveTrn& chave) {
        Nome n{};
        std::memcpy(n.data(), &chave, sizeof chave);
        return n;
    }

    static constexpr int64_t kIntervaloRetidasMs = 1000;
    static constexpr size_t kMaxRetidas = 4096;
    std::mutex trava_;
    std::map<Nome, Escrita> escritas_;
    uint64_t ordem_ = 0;
    int64_t proxima_ms_ = 0;  // the monotonic clock's ms of the next try when not asked at once
    std::atomic<bool> ha_retidas_{false};
    std::condition_variable acorda_;
    bool pedido_ = false;  // the writer is asked to try them at once
    bool fim_ = false;     // the writer stops
};

EscritasRetidas& retidas() {
    static EscritasRetidas* r = new EscritasRetidas;  // never destroyed: workers may run at exit
    return *r;
}

// Set once a change of a record was lost in this process (it could not be held): the record
// on disk may then await confirmation although an undo of this run owes its reversal, so every
// confirmation asks whether the reversal is recorded (pede_estorno_registrado).
std::atomic<bool> g_retida_perdida{false};

// A held change's course. Each line goes whole, with the record, to the audit and the system
// log; the message file, which an outage with many held changes would fill, has it through the
// summary of repeated lines (one line a minute with its count), except a change lost, which it
// has whole.
void diz_retida(const char* texto, const EscritasRetidas::Escrita& e, bool perdida = false) {
    const TextoMensagem linha = FormataTextoMensagem(
        "%s: [Empresa %s | NSU %s | Data %s | %s | Estado %d para %d]", texto, e.chave.empresa,
        e.chave.nsu, e.chave.mmdd, e.oque, e.antes, e.registro.Estado);
    LogKorvessa("EscritasRetidas", __LINE__, "%s", linha.text);
    RegistraSistema(linha.text);
    if (perdida) {
        EscreveMensagem("", "EscritasRetidas", kFonte, 0, linha.text);
        return;
    }
    OrigemMensagem origem;
    EscreveMensagemResumida(MontaOrigemMensagem(&origem, "", "EscritasRetidas", kFonte, 0), texto);
}

// A change of a record the journal did not take (the record and its complementary record as
// they were to be written; erro: its log text, told through the summary of repeated errors) is
// held to be written later, behind the record's held change when it has one.
void retem_escrita(const ChaveTrn& chave, const RegistroTrn& registro,
                   const uint8_t* complementar, uint8_t antes, std::bitset<256> no_disco,
                   const char* oque, const char* erro, bool quita) {
    RegistraAuditResumido("%s", erro);
    EscritasRetidas::Escrita e{};
    e.chave = chave;
    e.registro = registro;
    std::memcpy(e.complementar, complementar, sizeof e.complementar);
    e.antes = antes;
    e.no_disco = no_disco;
    e.no_disco.set(registro.Estado);  // its write may have landed though its flush failed
    e.oque = oque;
    e.quita = quita;
    if (retidas().retem(e)) {
        diz_retida("Escrita retida ate o arquivo ser conferido", e);
    } else {
        g_retida_perdida.store(true, std::memory_order_release);
        diz_retida("Escrita perdida: nao pode ser retida", e, true);
    }
    ZV_MemZero(&e, sizeof e);
}

// The reversal of the record the host took: what recorded it as owed goes.
void quita_estorno(const ChaveTrn& chave) {
    RegistroTrn r{};
    ZV_StrCopy(r.Empresa, sizeof r.Empresa, chave.empresa);
    ZV_StrCopy(r.Nsu, sizeof r.Nsu, chave.nsu);
    ZV_StrCopy(r.Data, sizeof r.Data, chave.mmdd);
    QuitaEstornoDevido(&r);
}

// What a change of a record made under its lock came to.
struct Alteracao {
    int32_t rc = 0;        // AlteraLog's code
    bool gravado = false;  // the change was written
    bool retido = false;   // the change was held (the file refused it)
};

// Changes the record of chave under its lock, which the caller holds, from the record it has
// for this process: a held change's record stands for the one on disk. altera(record,
// complementar) decides as AlteraLog's callback does. A rewrite the day file takes replaces the
// record's held change (whose taken reversal, when it settled one, is settled now unless the
// new state owes it again); one the file refuses is held behind it (oque, erro: the request and
// the log text; quita: writing it settles a reversal the host took).
template <typename Altera>
Alteracao altera_registro(const ChaveTrn& chave, RegistroTrn* registro, uint8_t* complementar,
                          Altera&& altera, const char* oque, const char* erro, bool quita) {
    EscritasRetidas::Escrita retida{};
    const bool tem_retida = retidas().busca(chave, &retida);
    uint8_t no_disco = 0;
    bool pedida = false;
    int32_t gravacao = 0;
    Alteracao a;
    a.rc = AlteraLog(
        chave.empresa, registro, complementar, chave.nsu, chave.mmdd,
        [&](RegistroTrn& atual, uint8_t* c) {
            no_disco = atual.Estado;
            if (tem_retida) {
                atual = retida.registro;
                std::memcpy(c, retida.complementar, TRN_TAM_COMPLEMENTAR);
            }
            pedida = altera(atual, c);
            return pedida;
        },
        &gravacao);
    if (a.rc == 0 && pedida && gravacao != 0) {
        std::bitset<256> estados = tem_retida ? retida.no_disco : std::bitset<256>{};
        estados.set(no_disco);
        retem_escrita(chave, *registro, complementar, tem_retida ? retida.antes : no_disco,
                      estados, oque, erro, quita);
        a.retido = true;
    } else if (a.rc == 0 && pedida) {
        a.gravado = true;
        if (tem_retida) {
            retidas().remove(chave);
            diz_retida("Escrita retida substituida por uma gravacao posterior", retida);
            if (retida.quita && !DeveEstorno(registro)) quita_estorno(chave);
        }
    }
    ZV_MemZero(&retida, sizeof retida);
    return a;
}

// Rewrites the whole record and its complementary record as GravaLog does, under the record's
// lock (the caller holds it), as its newest change: it replaces the record's held change, or is
// held behind it when the day file refuses it (altera_registro). A record that cannot be read
// is not written (erro to the audit file).
Alteracao regrava_registro(const RegistroTrn* registro, const uint8_t* complementar,
                           const char* oque, const char* erro, bool quita) {
    const ChaveTrn chave = chave_registro(*registro);
    RegistroTrn atual{};
    uint8_t compl_atual[TRN_TAM_COMPLEMENTAR] = {};
    const Alteracao a = altera_registro(
        chave, &atual, compl_atual,
        [&](RegistroTrn& r, uint8_t* c) {
            r = *registro;
            std::memcpy(c, complementar, TRN_TAM_COMPLEMENTAR);
            return true;
        },
        oque, erro, quita);
    ZV_MemZero(&atual, sizeof atual);
    ZV_MemZero(compl_atual, sizeof compl_atual);
    if (a.rc != 0) RegistraAuditResumido("%s", erro);
    return a;
}

// Writes the record's held change under the record's lock, when the record on disk is in a
// state the held change may have left there (the one it was decided on, or one whose write
// failed its flush): true when done with it (written, or changed since by another process, or
// written by another thread). A held change that settles a reversal the host took settles it
// once written.
bool grava_retida(const ChaveTrn& chave) {
    TravaTrn trava(chave);
    EscritasRetidas::Escrita e{};
    if (!retidas().busca(chave, &e)) return true;
    RegistroTrn r{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    bool mudou = false;
    int32_t gravacao = 0;
    const int32_t rc = AlteraLog(
        e.chave.empresa, &r, complementar, e.chave.nsu, e.chave.mmdd,
        [&](RegistroTrn& atual, uint8_t* c) {
            if (!e.no_disco.test(atual.Estado)) {
                mudou = true;
                return false;
            }
            atual = e.registro;
            std::memcpy(c, e.complementar, TRN_TAM_COMPLEMENTAR);
            return true;
        },
        &gravacao);
    ZV_MemZero(&r, sizeof r);
    ZV_MemZero(complementar, sizeof complementar);
    if (rc == 1) mudou = true;  // the NSU now holds a record of another day
    else if (rc != 0 || gravacao != 0) {
        ZV_MemZero(&e, sizeof e);
        return false;
    }
    retidas().remove(chave);
    diz_retida(mudou ? "Escrita retida dispensada: o registro mudou" : "Escrita retida gravada",
               e);
    if (!mudou && e.quita) quita_estorno(chave);
    ZV_MemZero(&e, sizeof e);
    return true;
}

// Tries the held changes (all of them when ja, else when their time has come), in the order
// they were first held; the number still held after it. No lock held.
int32_t tenta_retidas(bool ja) {
    for (const ChaveTrn& chave : retidas().vez(ja)) grava_retida(chave);
    return retidas().quantas();
}

// The reversal of the context's purchase on a pool task. The reversal is an exchange of its
// own: its deadline counts from now, not from the arrival of the request that owes it.
void dispara_estorno(ContextoTrn* c) {
    c->TipoMensagem = TIPO_MSG_ESTORNO;
    c->Chegada = 0;
    DisparaTrataMsgHost(c);
}

// Whether a confirmation of a purchase that awaits it, with no held change, must ask whether its
// reversal is recorded (EstornoRegistrado): an undo whose change never reached the disk owes it.
// Such an undo is an earlier run's (this run's changes are written or held), so a record this
// run inserted needs no question, unless this run lost a change it could not hold.
bool pede_estorno_registrado(const RegistroTrn& r) {
    return InseridoNestaExecucao(&r) == 0 || g_retida_perdida.load(std::memory_order_acquire);
}

// What a handler of 128, 129, 134 or 135 decided about the record while its journal files were
// held: whether the record is rewritten and what follows once the files are free again.
struct Decisao {
    bool grava = false;
    bool cancelamento = false;  // a cancellation: TrataConfirmacaoCancelamento
    bool ativa_cupom = false;   // the receipt is made available for reprint
    bool estorna = false;       // the purchase is reversed
};

// A non-confirmation (129, 135) of a record that waited for it: a cancellation is undone, any
// other record takes estado and a purchase is reversed; the record is rewritten.
Decisao nao_confirma(RegistroTrn& r, uint8_t estado) {
    Decisao d;
    r.Estado = estado;
    if (TrnEhCancelamento(r.TipoTransacao)) r.Estado = TRN_ESTADO_CANCELAMENTO_DESFEITO;
    d.grava = true;
    d.estorna = TrnEhCompra(r.TipoTransacao);
    return d;
}

// The common first steps of 128, 129, 134 and 135 and the handler's own part, all under the
// record's lock; the record's read, the handler's decision and the rewrite take one hold of the
// journal files, so no other process changes the record in between; the decision is taken on
// the record's held change when it has one. erro: the log text when the rewrite fails, which is
// then held (EscritasRetidas) as the request oque.
// confirma: a confirmation (128, 134), which first settles a purchase whose reversal is
// recorded though it still awaits confirmation: its undo's change was lost (LeRegistroEstorno).
template <typename Trata>
void trata_pedido_registro(ContextoTrn* c, Trata trata, const char* erro, const char* oque,
                           bool confirma) {
    ChaveTrn chave;
    if (!chave_do_corpo(c, &chave)) {
        c->Desfecho = DESFECHO_DECISAO_SEM_CHAVE;
        return;
    }
    if (ObtemEmpresa(chave.empresa, &c->Empresa) == 0) {
        c->Desfecho = DESFECHO_DECISAO_SEM_EMPRESA;
        return;
    }
    Decisao decisao;
    bool gravado = false;
    {
        TravaTrn trava(chave);
        // A confirmation asks whether the reversal is recorded only where the record, as it is
        // for this process, can need it: a purchase awaiting confirmation, no held change, not
        // inserted by this run. The question is asked outside the journal's hold (the retry
        // folder and the pending file are read under the record's lock alone), and the
        // decision is then taken again on the record as it is after it.
        EscritasRetidas::Escrita retida{};
        bool pergunta = confirma && !retidas().busca(chave, &retida);
        ZV_MemZero(&retida, sizeof retida);
        Alteracao a;
        for (;;) {
            bool perguntar = false;
            a = altera_registro(
                chave, &c->Registro, c->Complementar,
                [&](RegistroTrn& r, uint8_t*) {
                    if (pergunta && TrnEhCompra(r.TipoTransacao) && aguarda_confirmacao(r) &&
                        pede_estorno_registrado(r)) {
                        perguntar = true;
                        return false;
                    }
                    c->EstadoLido = r.Estado;
                    decisao = trata(r);
                    return decisao.grava;
                },
                oque, erro, false);
            if (a.rc != 0 || !perguntar) break;
            pergunta = false;
            if (EstornoRegistrado(chave.empresa, chave.nsu, chave.mmdd) != 0)
                LeRegistroEstorno(chave.empresa, chave.nsu, chave.mmdd, &c->Registro,
                                  c->Complementar, 1, nullptr);
        }
        if (a.rc != 0) {
            c->Desfecho = RegistroAusenteLog(chave.empresa, chave.nsu, chave.mmdd, a.rc) != 0
                              ? DESFECHO_DECISAO_SEM_REGISTRO
                              : DESFECHO_DECISAO_ILEGIVEL;
            return;
        }
        if (!decisao.grava && !decisao.cancelamento) c->Desfecho = DESFECHO_DECISAO_ESTADO;
        gravado = a.gravado;
        if (decisao.estorna) RegistraEstornoDevido(&c->Registro, &c->Empresa);
        const RegistroTrn& r = c->Registro;
        if (decisao.ativa_cupom) ReimprCupomKorvo_AtivaLinha(r.ReferenciaHost, r.Data, r.Empresa);
        if (decisao.cancelamento) TrataConfirmacaoCancelamento(c);
    }
    if (decisao.estorna) dispara_estorno(c);
    // The file took this write: it passed its check, and what waited for it goes now, written
    // by their writer, off this worker's path.
    if (gravado) retidas().pede();
}

// The record of the retry header set to the state of a message given up.
void desiste_registro(const CabecalhoRetry* cabecalho, uint8_t tipo) {
    const IdentificacaoRetry& id = cabecalho->Id;
    if (tipo != TIPO_MSG_ADVICE) {
        AbandonaEstorno(id.Empresa, id.Nsu, id.Data, TRN_ESTADO_CANCELAMENTO_DESFEITO,
                        "Erro GravaLog - Reenvio");
        return;
    }
    MudaEstadoRegistro(id.Empresa, id.Nsu, id.Data, TRN_ESTADO_ADVICE_DESISTIDO,
                       "Advice abandonado", "Erro GravaLog - Reenvio");
}

// A reversal the retry folder could not take (full at its cap, the mechanism down, a write that
// failed) is not dropped: the operator is told through the message file, and it waits in the
// pending-reversal file, whose scan resends it, counts its sends and in the end gives it up.
// A key that cannot name a retry file cannot name a pending entry either; it is only reported.
// A pending entry whose write failed is reported as not kept.
void guarda_em_pendencias(const RegistroRetry& pedido, int32_t rc, const char* texto) {
    // As a retry file's first attempt, the entry's first send waits one interval.
    const bool guardado =
        rc != RETRY_ERRO_CHAVE &&
        AdicionaPendenciaRegistro(pedido.Empresa, pedido.Nsu, pedido.Data, BK_Time64()) != 0;
    AlertaKorvessa("AdicionaMecanismoRetry", __LINE__,
                   "[retry] Desfazimento %s: [NSU %s | Empresa %s | Data %s | Erro %d | "
                   "Mensagem %s]",
                   guardado ? "mantido em pendencias" : "nao guardado", pedido.Nsu, pedido.Empresa,
                   pedido.Data, rc, texto);
}

}  // namespace

const char* TextoDesfechoDecisao(int32_t desfecho) {
    switch (desfecho) {
        case DESFECHO_DECISAO_FEITA:
            return "feita";
        case DESFECHO_DECISAO_SEM_CHAVE:
            return "pedido sem data e NSU";
        case DESFECHO_DECISAO_SEM_EMPRESA:
            return "empresa desconhecida";
        case DESFECHO_DECISAO_SEM_REGISTRO:
            return "registro inexistente";
        case DESFECHO_DECISAO_ILEGIVEL:
            return "registro nao pode ser lido";
        case DESFECHO_DECISAO_ESTADO:
            return "o estado do registro nao aceita a decisao";
        default:
            return "desfecho desconhecido";
    }
}

void TrataConfirmacaoPdv(ContextoTrn* contexto) {
    trata_pedido_registro(
        contexto,
        [contexto](RegistroTrn& r) {
            Decisao d;
            if (TrnEhCompra(r.TipoTransacao) && !aguarda_confirmacao(r)) return d;
            if (TrnEhCancelamento(r.TipoTransacao)) {
                d.cancelamento = true;
                return d;
            }
            le_registradores_chip(contexto);
            r.Estado = TRN_ESTADO_FINALIZADA;
            d.grava = true;
            d.ativa_cupom = true;
            return d;
        },
        "Erro GravaLog - TrataConfirmacaoPdv[1]", "Confirmacao", true);
}

void TrataNaoConfirmacaoPdv(ContextoTrn* contexto) {
    trata_pedido_registro(
        contexto,
        [contexto](RegistroTrn& r) {
            if (!aguarda_confirmacao(r)) return Decisao{};
            le_registradores_chip(contexto);
            return nao_confirma(r, TRN_ESTADO_COMPRA_ESTORNADA);
        },
        "Erro GravaLog - TrataNaoConfirmacaoPdv", "Nao confirmacao", false);
}

void TrataConfirmacaoPendencia(ContextoTrn* contexto) {
    trata_pedido_registro(
        contexto,
        [](RegistroTrn& r) {
            Decisao d;
            if (!aguarda_confirmacao(r) && r.Estado != TRN_ESTADO_ADVICE_DESISTIDO) return d;
            if (TrnEhCancelamento(r.TipoTransacao)) {
                d.cancelamento = true;
                return d;
            }
            r.Estado = TRN_ESTADO_PENDENTE_CONFIRMADA;
            d.grava = true;
            return d;
        },
        "Erro GravaLog - TrataConfirmacaoPendencia[1]", "Confirmacao de pendencia", true);
}

void TrataNaoConfirmacaoPendencia(ContextoTrn* contexto) {
    trata_pedido_registro(
        contexto,
        [](RegistroTrn& r) {
            if (!aguarda_confirmacao(r) && r.Estado != TRN_ESTADO_CANCELAMENTO_DESFEITO)
                return Decisao{};
            return nao_confirma(r, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA);
        },
        "Erro GravaLog - TrataNaoConfirmacaoPendencia", "Nao confirmacao de pendencia", false);
}

void TrataConfirmacaoCancelamento(ContextoTrn* contexto) {
    const RegistroTrn& cancelamento = contexto->Registro;
    const ChaveTrn propria = chave_registro(cancelamento);
    // The original date is DDMMYYYY: the purchase's journal day is its month and day.
    ChaveTrn chave{};
    ZV_StrCopy(chave.empresa, sizeof chave.empresa, cancelamento.Empresa);
    std::memcpy(chave.mmdd, cancelamento.DataOriginal + 2, 2);
    std::memcpy(chave.mmdd + 2, cancelamento.DataOriginal, 2);
    ZV_StrCopy(chave.nsu, sizeof chave.nsu, cancelamento.NsuOriginal);
    // The purchase's amount, for the cancellation record, when the purchase was read.
    char valor_compra[sizeof cancelamento.ValorOriginal] = {};
    bool compra_lida = false;
    {
        TravaTrn trava(chave);
        RegistroTrn compra{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        const Alteracao a = altera_registro(
            chave, &compra, complementar,
            [&](RegistroTrn& p, uint8_t*) {
                p.Estado = std::strcmp(p.Valor, cancelamento.Valor) == 0
                               ? TRN_ESTADO_CANCELADA
                               : TRN_ESTADO_CANCELADA_PARCIAL;
                return true;
            },
            "Cancelamento confirmado", "Erro GravaLog - TrataConfirmacaoCancelamento[1]", false);
        compra_lida = a.rc == 0;
        if (compra_lida) {
            ZV_StrCopy(valor_compra, sizeof valor_compra, compra.Valor);
            ReimprCupomKorvo_DesativaLinha(compra.ReferenciaHost, compra.Data, compra.Empresa);
        }
        ZV_MemZero(&compra, sizeof compra);
        ZV_MemZero(complementar, sizeof complementar);
    }
    // The cancellation record is closed on what it is now for this process, in one hold of the
    // journal files, after the purchase: held changes are written in the order they were held.
    altera_registro(
        propria, &contexto->Registro, contexto->Complementar,
        [&](RegistroTrn& r, uint8_t*) {
            r.Estado = TRN_ESTADO_FINALIZADA;
            if (compra_lida) ZV_StrCopy(r.ValorOriginal, sizeof r.ValorOriginal, valor_compra);
            return true;
        },
        "Confirmacao de cancelamento", "Erro GravaLog - TrataConfirmacaoCancelamento[2]", false);
}

int32_t ConsomeFilaDesfaz(void*) {
    uint8_t cabecalho[TAM_ITEM_DESFAZ];
    // Until the queue is closed, also once the process is asked to end: the undos the PDV
    // workers queued are finished (the end closes this queue after the PDV workers ended).
    for (;;) {
        const int32_t rc = RetiraFila(&Modulo().FilaDesfaz, cabecalho, -1);
        if (rc == ZV_EINTR) break;  // the queue is closed: the process is stopping
        if (rc != 0) continue;
        ContextoTrn* contexto = AlocaContexto();
        if (contexto == nullptr) {
            RegistraAudit("Falha na memoria ao tratar desfazimento.");
            continue;
        }
        contexto->MensagemPdv = cabecalho;
        contexto->TamanhoMensagem = TAM_ITEM_DESFAZ;
        ExtraiCabecalhoPdv(contexto);
        TrataDesfazimentoPdv(contexto);
        contexto->MensagemPdv = nullptr;  // the worker's own buffer
        LiberaContexto(contexto);
    }
    return 0;
}

int32_t PedidoComEscritaRetida(const uint8_t* mensagem, uint16_t tamanho) {
    // The record's key as the handlers take it (ExtraiCabecalhoPdv, chave_do_corpo).
    if (mensagem == nullptr || tamanho < CABECALHO_PDV_TAMANHO + 10) return 0;
    const CabecalhoPdv h = LeCabecalhoPdv(mensagem);
    char empresa[sizeof h.Empresa + 1] = {};
    std::memcpy(empresa, h.Empresa, sizeof h.Empresa);
    const char* corpo = reinterpret_cast<const char*>(mensagem) + CABECALHO_PDV_TAMANHO;
    ChaveTrn chave{};
    std::memcpy(chave.mmdd, corpo, 4);
    std::memcpy(chave.nsu, corpo + 4, 6);
    ZV_StrCopy(chave.empresa, sizeof chave.empresa, empresa);
    EscritasRetidas::Escrita retida{};
    const bool tem = retidas().busca(chave, &retida);
    ZV_MemZero(&retida, sizeof retida);
    return tem ? 1 : 0;
}

int32_t TentaEscritasRetidas(int32_t ja) {
    return tenta_retidas(ja != 0);
}

int32_t GravaEscritasRetidas(void*) {
    retidas().para(false);
    while (FimSolicitado() == 0 && !retidas().parado()) {
        constexpr int32_t kEsperaMs = 1000;
        tenta_retidas(retidas().espera(kEsperaMs));
    }
    return 0;
}

int32_t AguardaEscritasRetidas(int32_t espera_ms) {
    const int64_t fim = ZV_ClockNowMs() + espera_ms;
    for (;;) {
        const int32_t restantes = tenta_retidas(true);
        const int64_t resta = fim - ZV_ClockNowMs();
        if (restantes == 0 || resta <= 0) return restantes;
        constexpr int64_t kPausaMs = 200;
        ZV_Sleep(static_cast<int32_t>(std::min(resta, kPausaMs)));
    }
}

void DizEscritasRetidasPerdidas() {
    std::vector<EscritasRetidas::Escrita> perdidas = retidas().retira_todas();
    for (auto& e : perdidas) {
        diz_retida("Escrita retida nao gravada ao encerrar", e, true);
        ZV_MemZero(&e, sizeof e);
    }
}

void EncerraEscritasRetidas() {
    retidas().para(true);
    tenta_retidas(true);
    DizEscritasRetidasPerdidas();
}

void TrataDesfazimentoPdv(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    char empresa[9];
    char terminal[9];
    ZV_StrCopy(empresa, sizeof empresa, r.Empresa);
    ZV_StrCopy(terminal, sizeof terminal, r.Terminal);
    const uint8_t sequencia = r.Sequencia;
    if (ObtemEmpresa(empresa, &contexto->Empresa) == 0) return;
    if (BuscaTrnTerminal(empresa, terminal, kDiasBusca, &r, contexto->Complementar) == 0) {
        RespondePdv(RESPOSTA_PDV_RECUSADA, "Trn nao existe", "FF", &r, contexto->Complementar);
        return;
    }
    bool gravado = false;
    {
        const ChaveTrn chave = chave_registro(r);
        TravaTrn trava(chave);
        // The record as it is now (a confirmation may have closed it since the search), changed
        // in the same hold of the journal files.
        bool em_andamento = false;
        bool recusado = false;
        const Alteracao a = altera_registro(
            chave, &r, contexto->Complementar,
            [&](RegistroTrn& atual, uint8_t*) {
                if (atual.Estado == TRN_ESTADO_EM_ANDAMENTO) {
                    em_andamento = true;
                    return false;
                }
                if (static_cast<uint8_t>(atual.Sequencia + 1) != sequencia ||
                    !aguarda_confirmacao(atual)) {
                    recusado = true;
                    return false;
                }
                if (TrnEhCompra(atual.TipoTransacao))
                    atual.Estado = TRN_ESTADO_COMPRA_ESTORNADA;
                else if (TrnEhCancelamento(atual.TipoTransacao))
                    atual.Estado = TRN_ESTADO_CANCELAMENTO_DESFEITO;
                else
                    atual.Estado = TRN_ESTADO_DESFEITA;
                return true;
            },
            "Desfazimento", "Erro GravaLog - TrataDesfazimentoPdv", false);
        const int32_t rc = a.rc;
        if (rc != 0 || recusado) {
            RespondePdv(RESPOSTA_PDV_RECUSADA, "Trn nao existe", "FF", &r, contexto->Complementar);
            return;
        }
        if (em_andamento) return;
        gravado = a.gravado;
        RegistraEstornoDevido(&r, &contexto->Empresa);
    }
    RespondePdv(RESPOSTA_PDV_ACEITA, nullptr, nullptr, &r, contexto->Complementar);
    // The file took this write: it passed its check, and what waited for it goes now, written
    // by their writer, off this worker's path.
    if (gravado) retidas().pede();
    // On a pool task: the one undo worker does not hold the next undo for the exchange.
    if (!TrnEhCancelamento(r.TipoTransacao)) DisparaDesfazimentoHost(&r, contexto->Complementar);
}

namespace {

// The reversal of a purchase record at the host, in this thread or (em_tarefa) on a pool task.
void envia_desfazimento(const RegistroTrn* registro, const uint8_t* complementar, bool em_tarefa) {
    if (!TrnEhCompra(registro->TipoTransacao)) return;
    ContextoTrn* contexto = AlocaContexto();
    if (contexto == nullptr) {
        RegistraAudit("Falha na memoria ao tratar desfazimento.");
        return;
    }
    if (ObtemEmpresa(registro->Empresa, &contexto->Empresa) != 0) {
        contexto->TipoMensagem = TIPO_MSG_ESTORNO;
        contexto->Registro = *registro;
        std::memcpy(contexto->Complementar, complementar, TRN_TAM_COMPLEMENTAR);
        // The host-reply worker handles the answer: the result is not needed here. A task that
        // cannot start leaves the exchange to this thread: the reversal is not put off.
        if (!em_tarefa || DisparaTrataMsgHost(contexto) != 0) EnviaRecebeMsgHost(contexto);
    }
    LiberaContexto(contexto);
}

}  // namespace

void EnviaDesfazimentoHost(const RegistroTrn* registro, const uint8_t* complementar) {
    envia_desfazimento(registro, complementar, false);
}

void DisparaDesfazimentoHost(const RegistroTrn* registro, const uint8_t* complementar) {
    envia_desfazimento(registro, complementar, true);
}

void TrataComunicacaoHostErro(const uint8_t* mensagem_pdv, RegistroTrn* registro,
                              uint8_t* complementar, const char* texto_resposta,
                              DadosPedido* dados) {
    const char* display =
        texto_resposta != nullptr && texto_resposta[0] != '\0' ? texto_resposta : kServicoIndisp;
    const ChaveTrn chave = chave_registro(*registro);
    if (TrnEhCompra(registro->TipoTransacao)) {
        {
            TravaTrn trava(chave);
            registro->Estado = TRN_ESTADO_ESTORNADA_NA_PARTIDA;
            regrava_registro(registro, complementar, "Falha na troca com o host",
                             "Erro GravaLog - TrataComunicacaoHostErro [1]", false);
            RegistraEstornoDevido(registro, nullptr);
        }
        RespondePdvIndisp(mensagem_pdv, display, dados);
        // The host may have approved it before the exchange failed. On a pool task: the
        // host-reply worker that runs this does not wait out a slow host's time-out while the
        // answers behind it wait.
        DisparaDesfazimentoHost(registro, complementar);
        return;
    }
    {
        TravaTrn trava(chave);
        if (TrnEhCancelamento(registro->TipoTransacao)) {
            registro->Estado = TRN_ESTADO_CANCELAMENTO_DESFEITO;
            regrava_registro(registro, complementar, "Falha na troca com o host",
                             "Erro GravaLog - TrataComunicacaoHostErro [3]", false);
        } else {
            registro->Estado = TRN_ESTADO_FALHA;
            regrava_registro(registro, complementar, "Falha na troca com o host",
                             "Erro GravaLog - TrataComunicacaoHostErro [2]", false);
        }
    }
    RespondePdvIndisp(mensagem_pdv, display, nullptr);
}

int32_t AdicionaMecanismoRetry(uint8_t tipo_mensagem, RegistroTrn* registro,
                               EmpresaModulo* empresa) {
    uint16_t ciclo[2] = {};
    uint16_t tentativas[2] = {};
    LeParametrosRetry(ciclo, tentativas);
    RegistroRetry pedido{};
    ZV_StrCopy(pedido.Empresa, sizeof pedido.Empresa, registro->Empresa);
    ZV_StrCopy(pedido.Nsu, sizeof pedido.Nsu, registro->Nsu);
    ZV_StrCopy(pedido.Data, sizeof pedido.Data, registro->Data);
    pedido.IntervaloCurto = IntervaloCurtoRetry(empresa);
    // One record of an owed message, whoever asks: the look and the write under the record's
    // lock, so two callers never both find nothing and both write.
    const TravaTrn trava(chave_de(pedido.Empresa, pedido.Data, pedido.Nsu));
    if (tipo_mensagem == TIPO_MSG_ESTORNO
            ? EstornoRegistrado(pedido.Empresa, pedido.Nsu, pedido.Data) != 0
            : ExisteArquivoRetry(pedido.Empresa, pedido.Nsu, pedido.Data) != 0) {
        // Recorded before its exchange began (a retry file, or the module's own pending entry
        // of this record when the folder was full): that record keeps its schedule and stays
        // the only sender. An entry from outside, of another day's record of the same NSU, or
        // one the pending pass leaves alone, is no record of this one.
        LogKorvessa("AdicionaMecanismoRetry", __LINE__,
                    "[retry] Transacao ja em processo: [NSU %s | Empresa %s | Data %s]", pedido.Nsu,
                    pedido.Empresa, pedido.Data);
        return RETRY_OK;
    }
    const uint8_t mensagem[1] = {tipo_mensagem};
    char texto[TAM_TEXTO_RETRY] = {};
    const int32_t rc = AdicionaRetry(mensagem, sizeof mensagem, &pedido, 0, texto);
    if (rc == RETRY_OK)
        LogKorvessa("AdicionaMecanismoRetry", __LINE__,
                    "[retry] Transacao em processo: [NSU %s | Empresa %s | Data %s | Tentativas "
                    "%d | Intervalo %ds]",
                    pedido.Nsu, pedido.Empresa, pedido.Data, tentativas[1] * ciclo[1],
                    pedido.IntervaloCurto);
    else
        LogKorvessa("AdicionaMecanismoRetry", __LINE__,
                    "[retry] Falha na transacao: [NSU %s | Empresa %s | Data %s | Erro %d | "
                    "Mensagem %s]",
                    pedido.Nsu, pedido.Empresa, pedido.Data, rc, texto);
    if (rc != RETRY_OK && tipo_mensagem == TIPO_MSG_ESTORNO) guarda_em_pendencias(pedido, rc, texto);
    return rc;
}

int32_t Reenvio(uint8_t* mensagem, uint32_t tamanho, const CabecalhoRetry* cabecalho,
                uint16_t restantes) {
    const IdentificacaoRetry& id = cabecalho->Id;
    ContextoTrn* contexto = AlocaContexto();
    if (contexto == nullptr) {
        RegistraAudit("Falha na memoria ao tratar retry.");
        return 1;
    }
    if (ObtemEmpresa(id.Empresa, &contexto->Empresa) == 0) {
        LogKorvessa("Reenvio", __LINE__, "[retry] Nao foi possivel obter os dados da empresa %.8s",
                    id.Empresa);
        LiberaContexto(contexto);
        return 1;
    }
    // The module writes two kinds of retry file: a reversal (99) and an advice (3). A file that
    // reads as anything else (damaged, or its key made anew) is said unreadable and taken as
    // the reversal, the only kind the module owes for a purchase; for another record it is an
    // advice. A damaged file's byte may read 3 as well: an advice of a purchase is taken only
    // for a purchase that awaits its advice (87, 88), and any other purchase's advice is said
    // unreadable and taken as the reversal, which its state then tells whether it owes.
    const uint8_t tipo_arquivo = tamanho > 0 ? mensagem[0] : uint8_t{TIPO_MSG_ESTORNO};
    uint8_t tipo = tipo_arquivo;
    bool tipo_conhecido = tipo == TIPO_MSG_ESTORNO || tipo == TIPO_MSG_ADVICE;
    bool lido = false;
    bool devido = true;
    int32_t retido = 0;
    {
        // The record as it is now for this process, under its lock: a reversal the host took
        // since the file was written is not sent again. The file carries the reversal: a
        // purchase still awaiting confirmation lost its undo's change.
        const TravaTrn trava(chave_de(id.Empresa, id.Data, id.Nsu));
        if (tipo != TIPO_MSG_ESTORNO) {
            RegistroTrn r{};
            uint8_t c[TRN_TAM_COMPLEMENTAR] = {};
            if (LeRegistroEstorno(id.Empresa, id.Nsu, id.Data, &r, c, 0, nullptr) == 0) {
                const bool compra = TrnEhCompra(r.TipoTransacao);
                const bool aguarda_advice = r.Estado == TRN_ESTADO_ADVICE_APROVADA ||
                                            r.Estado == TRN_ESTADO_ADVICE_PENDENTE;
                if (tipo == TIPO_MSG_ADVICE && compra && !aguarda_advice) tipo_conhecido = false;
                if (!tipo_conhecido)
                    tipo = compra ? uint8_t{TIPO_MSG_ESTORNO} : uint8_t{TIPO_MSG_ADVICE};
            }
            ZV_MemZero(&r, sizeof r);
            ZV_MemZero(c, sizeof c);
        }
        lido = LeRegistroEstorno(id.Empresa, id.Nsu, id.Data, &contexto->Registro,
                                 contexto->Complementar, tipo == TIPO_MSG_ESTORNO ? 1 : 0,
                                 &retido) == 0;
        devido = lido && (tipo != TIPO_MSG_ESTORNO || DeveEstorno(&contexto->Registro));
    }
    if (!tipo_conhecido)
        AlertaKorvessa("Reenvio", __LINE__,
                       "[retry] Arquivo de retry ilegivel (tipo %u): [NSU %s | Empresa %s | Data "
                       "%s]",
                       static_cast<unsigned>(tipo_arquivo), id.Nsu, id.Empresa, id.Data);
    if (!lido) {
        LogKorvessa("Reenvio", __LINE__,
                    "[retry] Nao foi possivel encontrar na log a transacao: [NSU %s | Empresa %s "
                    "| Data %s]",
                    id.Nsu, id.Empresa, id.Data);
        LiberaContexto(contexto);
        return 1;
    }
    if (!devido) {
        LiberaContexto(contexto);
        // The state that settles it is not on disk yet: the file stays until it is.
        if (retido != 0) return 0;
        LogKorvessa("Reenvio", __LINE__,
                    "[retry] Transacao concluida: [NSU %s | Empresa %s | Data %s]", id.Nsu,
                    id.Empresa, id.Data);
        return 2;
    }
    contexto->TipoMensagem = tipo;
    contexto->Reenvio = 1;
    const int32_t resultado = EnviaRecebeMsgHost(contexto);
    // The reply text and response code are set before the context is handed on; the worker
    // does not change them.
    char texto[TAM_TEXTO_RESPOSTA];
    ZV_StrCopy(texto, sizeof texto, contexto->TextoResposta);
    // A reversal the host answered without taking it is tried again, and given up at the last.
    const bool falhou = tipo == TIPO_MSG_ESTORNO
                            ? resultado != 0 || !EstornoTomado(&contexto->Registro, texto)
                            : resultado != 0;
    LiberaContexto(contexto);

    if (falhou && restantes == 1) {
        desiste_registro(cabecalho, tipo);
        LogKorvessa("Reenvio", __LINE__,
                    "[retry] Falha na comunicacao com host na ultima tentativa; estado da "
                    "transacao alterado para ADM: [NSU %s | Empresa %s | Data %s]",
                    id.Nsu, id.Empresa, id.Data);
    }
    if (tipo == TIPO_MSG_ESTORNO &&
        (std::strncmp(texto, "TECH", 4) == 0 || std::strncmp(texto, "DECL", 4) == 0)) {
        LogKorvessa("Reenvio", __LINE__,
                    "[retry] Transacao de desfazimento negada; entrando em novo processo: [NSU "
                    "%s | Empresa %s | Data %s]",
                    id.Nsu, id.Empresa, id.Data);
        return 1;
    }
    if (!falhou) {
        // Taken while the record has a held change: the state that settles it is held behind
        // that change, and the file stays until it is on disk.
        if (tipo == TIPO_MSG_ESTORNO && AssentaEstornoTomado(id.Empresa, id.Nsu, id.Data) != 0)
            return 0;
        LogKorvessa("Reenvio", __LINE__,
                    "[retry] Transacao concluida: [NSU %s | Empresa %s | Data %s]", id.Nsu,
                    id.Empresa, id.Data);
        return 2;
    }
    LogKorvessa("Reenvio", __LINE__,
                "[retry] Transacao entrando em novo processo: [NSU %s | Empresa %s | Data %s]",
                id.Nsu, id.Empresa, id.Data);
    return 1;
}

void MrFuncErro(const IdentificacaoRetry* id, const char* texto, int32_t codigo) {
    LogKorvessa("MrFuncErro", __LINE__, "Retry Nsu[%s] Empresa[%s] Data[%s] Msg[%s] err[%d]",
                id->Nsu, id->Empresa, id->Data, texto != nullptr ? texto : "NULL", codigo);
}

bool InicializaRetryModulo() {
    EstadoModulo& m = Modulo();
    return InicializaRetry(m.NumeroModulo, m.MutexRetry, Reenvio, MrFuncErro) == 1;
}

uint16_t IntervaloCurtoRetry(const EmpresaModulo* empresa) {
    if (empresa == nullptr || empresa->Configuracao == nullptr ||
        empresa->Configuracao->registro == nullptr)
        return 0;
    return empresa->Configuracao->registro->reg_oper.timeout_operador;
}

bool EstornoTomado(const RegistroTrn* registro, const char* texto_resposta) {
    return std::strcmp(registro->CodigoResposta, "00") == 0 &&
           std::strncmp(texto_resposta, "TECH", 4) != 0 &&
           std::strncmp(texto_resposta, "DECL", 4) != 0;
}

bool DeveEstorno(const RegistroTrn* registro) {
    if (!TrnEhCompra(registro->TipoTransacao)) return false;
    return registro->Estado == TRN_ESTADO_COMPRA_ESTORNADA ||
           registro->Estado == TRN_ESTADO_PENDENTE_NAO_CONFIRMADA ||
           registro->Estado == TRN_ESTADO_ESTORNADA_NA_PARTIDA;
}

void RegistraEstornoDevido(RegistroTrn* registro, EmpresaModulo* empresa) {
    if (!TrnEhCompra(registro->TipoTransacao)) return;
    if (empresa != nullptr) {
        AdicionaMecanismoRetry(TIPO_MSG_ESTORNO, registro, empresa);
        return;
    }
    EmpresaModulo propria{};
    ObtemEmpresa(registro->Empresa, &propria);
    AdicionaMecanismoRetry(TIPO_MSG_ESTORNO, registro, &propria);
    LiberaCopiaEmpresa(&propria);
}

uint8_t EstadoEstornoTomado(uint8_t estado) {
    switch (estado) {
        case TRN_ESTADO_COMPRA_ESTORNADA: return TRN_ESTADO_DESFEITA;
        case TRN_ESTADO_PENDENTE_NAO_CONFIRMADA: return TRN_ESTADO_PENDENTE_ESTORNADA;
        case TRN_ESTADO_ESTORNADA_NA_PARTIDA: return TRN_ESTADO_FALHA;
        default: return estado;
    }
}

int32_t LeRegistroEstorno(const char* empresa, const char* nsu, const char* mmdd,
                          RegistroTrn* registro, uint8_t* complementar, int32_t carrega,
                          int32_t* retido) {
    const ChaveTrn chave = chave_de(empresa, mmdd, nsu);
    const int32_t rc = LeLog(empresa, registro, complementar, nsu, mmdd);
    EscritasRetidas::Escrita e{};
    bool tem = rc == 0 && retidas().busca(chave, &e);
    if (tem) {
        *registro = e.registro;
        std::memcpy(complementar, e.complementar, TRN_TAM_COMPLEMENTAR);
    } else if (rc == 0 && carrega != 0 && TrnEhCompra(registro->TipoTransacao) &&
               aguarda_confirmacao(*registro)) {
        // Its reversal is recorded, so it was undone (129, an undo) by a change that never
        // reached the disk (the process ended while the day file refused it): it owes that
        // reversal, and is never confirmable again.
        const uint8_t antes = registro->Estado;
        altera_registro(
            chave, registro, complementar,
            [](RegistroTrn& r, uint8_t*) {
                if (!TrnEhCompra(r.TipoTransacao) || !aguarda_confirmacao(r)) return false;
                r.Estado = TRN_ESTADO_COMPRA_ESTORNADA;
                return true;
            },
            "Desfazimento retomado", "Erro GravaLog - LeRegistroEstorno", false);
        AlertaKorvessa("LeRegistroEstorno", __LINE__,
                       "Desfazimento nao gravado retomado: [Empresa %s | NSU %s | Data %s | "
                       "Estado %d para %d]",
                       chave.empresa, chave.nsu, chave.mmdd, antes, registro->Estado);
        tem = retidas().busca(chave, &e);
    }
    if (retido != nullptr) *retido = tem ? 1 : 0;
    return rc;
}

int32_t EstornoRegistrado(const char* empresa, const char* nsu, const char* mmdd) {
    // Only what the module writes for a reversal it owes and what sends it: an entry
    // "<company>_<NSU>" comes from outside, and a finished or confirmable record does not owe
    // its reversal for it; an own entry the pending pass leaves alone sends nothing.
    return ExisteArquivoRetry(empresa, nsu, mmdd) != 0 ||
                   ExistePendenciaPropria(empresa, nsu, mmdd) != 0
               ? 1
               : 0;
}

int32_t AssentaEstornoTomado(const char* empresa, const char* nsu, const char* mmdd) {
    const ChaveTrn chave = chave_de(empresa, mmdd, nsu);
    TravaTrn trava(chave);
    EscritasRetidas::Escrita e{};
    // The state that settles the reversal is set here whether or not the host-reply worker
    // has set it yet (it may not have come to the answer): written, or held when the file
    // refuses it, before what carries the reversal may go. A record settled already is left.
    RegistroTrn r{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    const Alteracao a = altera_registro(
        chave, &r, complementar,
        [](RegistroTrn& atual, uint8_t*) {
            if (!DeveEstorno(&atual)) return false;
            atual.Estado = EstadoEstornoTomado(atual.Estado);
            return true;
        },
        "Desfazimento tomado", "Erro GravaLog - AssentaEstornoTomado", true);
    ZV_MemZero(&r, sizeof r);
    ZV_MemZero(complementar, sizeof complementar);
    // Written (or settled before): the caller removes what carries the reversal.
    if (a.rc != 0 && a.rc != 1) return 1;
    return retidas().busca(chave, &e) ? 1 : 0;
}

int32_t RegravaEstorno(const RegistroTrn* registro, const uint8_t* complementar,
                       const char* erro, int32_t tomado) {
    const ChaveTrn chave = chave_registro(*registro);
    TravaTrn trava(chave);
    const Alteracao a =
        regrava_registro(registro, complementar, "Resposta do desfazimento", erro, tomado != 0);
    // What recorded the reversal as owed goes once the record says on disk that it was taken.
    if (a.gravado && tomado != 0) quita_estorno(chave);
    return a.gravado ? 0 : a.rc != 0 ? a.rc : ZV_EIO;
}

void QuitaEstornoDevido(const RegistroTrn* registro) {
    RemovePendenciasRegistro(registro->Empresa, registro->Nsu, registro->Data);
    DescartaRetry(registro->Empresa, registro->Nsu, registro->Data);
}

void AbandonaEstorno(const char* empresa, const char* nsu, const char* mmdd, uint8_t estado,
                     const char* erro) {
    const ChaveTrn chave = chave_de(empresa, mmdd, nsu);
    RegistroTrn registro{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    char valor[48] = {};
    {
        TravaTrn trava(chave);
        const Alteracao a = altera_registro(
            chave, &registro, complementar,
            [estado](RegistroTrn& r, uint8_t*) {
                r.Estado = estado;
                return true;
            },
            "Desfazimento abandonado", erro, false);
        if (a.rc == 0) FormataValor(registro.Valor, valor, sizeof valor);
    }
    ZV_MemZero(&registro, sizeof registro);
    ZV_MemZero(complementar, sizeof complementar);
    AlertaKorvessa("AbandonaEstorno", __LINE__,
                   "[retry] Desfazimento abandonado: [Empresa %s | NSU %s | Data %s | Valor %s]",
                   chave.empresa, chave.nsu, chave.mmdd, valor);
}

namespace {

// RegravaRegistro's and MudaEstadoRegistro's result for the change's course; a change written
// has the held changes tried (the file passed its check).
int32_t conclui_regravacao(const Alteracao& a) {
    if (a.gravado) retidas().pede();
    return a.gravado ? 0 : a.retido ? 1 : a.rc == 1 ? ZV_ENOENT : a.rc != 0 ? a.rc : ZV_EIO;
}

}  // namespace

int32_t RegravaRegistro(const RegistroTrn* registro, const uint8_t* complementar,
                        const char* oque, const char* erro) {
    return conclui_regravacao(regrava_registro(registro, complementar, oque, erro, false));
}

namespace {

// MudaEstadoRegistro, and with pendente only for a record that awaits confirmation as this
// process has it (2 when it does not: nothing written or held).
int32_t muda_estado(const char* empresa, const char* nsu, const char* mmdd, uint8_t estado,
                    bool pendente, const char* oque, const char* erro) {
    const ChaveTrn chave = chave_de(empresa, mmdd, nsu);
    RegistroTrn registro{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    Alteracao a;
    bool deixado = false;
    {
        TravaTrn trava(chave);
        a = altera_registro(
            chave, &registro, complementar,
            [&](RegistroTrn& r, uint8_t*) {
                deixado = pendente && !aguarda_confirmacao(r);
                if (deixado) return false;
                r.Estado = estado;
                return true;
            },
            oque, erro, false);
    }
    ZV_MemZero(&registro, sizeof registro);
    ZV_MemZero(complementar, sizeof complementar);
    return a.rc == 0 && deixado ? 2 : conclui_regravacao(a);
}

}  // namespace

int32_t MudaEstadoRegistro(const char* empresa, const char* nsu, const char* mmdd,
                           uint8_t estado, const char* oque, const char* erro) {
    return muda_estado(empresa, nsu, mmdd, estado, false, oque, erro);
}

int32_t MudaEstadoPendente(const char* empresa, const char* nsu, const char* mmdd,
                           uint8_t estado, const char* oque, const char* erro) {
    return muda_estado(empresa, nsu, mmdd, estado, true, oque, erro);
}
