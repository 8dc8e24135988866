// Front-end message files.
#include "networks/msgfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/fsidentity.h"
#include "runtime/path.h"
#include "framework/secureini.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/audit.h"

namespace {

constexpr const char kFolder[] = "/korvo/./tmp";
constexpr const char kSlotFormat[] = "/korvo/./tmp/arq_%04d.msg";
constexpr const char kUnknownSender[] = "Desconhecido";
constexpr uint32_t kTempRandom = 6;
constexpr size_t kNameSize = 64;
constexpr size_t kPathSize = 300;
constexpr int32_t kMaxModuleNumber = 999999999;
// Written by the service alone, whatever the umask: the group's front-ends read the messages.
constexpr uint32_t kFileMode = 0640;
// The messages kept in memory while every slot is held by entries this process may not set
// aside, and how often the slots are tried again for them.
constexpr size_t kRetidasMax = 64;
constexpr int32_t kNovaTentativaMs = 250;

using Registro = std::array<uint8_t, ARQ_MENSAGEM_TAMANHO>;

ZV_ONCE g_start = ZV_ONCE_INIT;
char g_sender[kNameSize] = "Desconhecido";

// Run once before the first file: the folder and the sender name.
void IniciaArqMensagens() {
    ZV_DirCreateMode(BK_KorvoPath(kFolder), 1, KORVO_PASTA_PARTILHADA);
    const int32_t module = BasicoModulo();
    char fallback[kNameSize];
    if (BasicoNomeModulo()[0] != '\0')
        ZV_StrCopy(fallback, sizeof(fallback), BasicoNomeModulo());
    else if (module >= 0 && module <= kMaxModuleNumber)
        ZV_StrPrintf(fallback, sizeof(fallback), "%03d", module);
    else
        ZV_StrCopy(fallback, sizeof(fallback), kUnknownSender);
    BK_RedeNomeCurto(module, fallback, g_sender, sizeof(g_sender));
}

// The 264 bytes of one file: both fields cut to their width and padded with zero bytes.
void fill_record(Registro& record, const char* text) {
    record.fill(0);
    std::memcpy(record.data(), g_sender, ZV_StrLenN(g_sender, ARQ_MENSAGEM_REMETENTE));
    std::memcpy(record.data() + ARQ_MENSAGEM_REMETENTE, text,
                ZV_StrLenN(text, ARQ_MENSAGEM_TEXTO));
}

// What one attempt to place a message met: whether any slot was held by an entry this process
// may not set aside (another user's, in a folder this process may not move it from; a mount
// point; or, where the system refuses openat2, any entry of another user, which cannot be looked
// at safely there), and which slots (to name who holds them when that is told).
struct Ocupacao {
    bool alheia = false;
    std::vector<uint32_t> slots;
};

// The accounts that hold the slots, looked at without asking anything of a file system mounted
// there (ZV_HolderBeneath): "do usuario 1001 (nome): N nome(s), M montagem(ns)" for each of up
// to kNomeados accounts, then how many more accounts and how many slots' holders are unknown.
constexpr size_t kNomeados = 4;
std::string quem_ocupa(const std::vector<uint32_t>& slots) {
    const int pasta = open(BK_KorvoPath(kFolder), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0) return "de dono desconhecido";
    std::map<uint32_t, std::pair<size_t, size_t>> contas;   // uid: {slots, mounts}
    size_t sem_dono = 0;
    for (uint32_t slot : slots) {
        char nome[kNameSize];
        ZV_StrPrintf(nome, sizeof nome, "arq_%04u.msg", slot);
        uint32_t dono = 0;
        int montagem = 0;
        const int32_t rc = ZV_HolderBeneath(pasta, nome, &dono, &montagem);
        if (rc == ZV_ENOENT) continue;   // gone meanwhile
        if (rc != ZV_OK) {
            ++sem_dono;
            continue;
        }
        auto& [quantos, montagens] = contas[dono];
        ++quantos;
        montagens += static_cast<size_t>(montagem);
    }
    close(pasta);
    std::string texto;
    size_t nomeados = 0;
    for (const auto& [dono, conta] : contas) {
        if (nomeados == kNomeados) {
            texto += " e de mais " + std::to_string(contas.size() - kNomeados) + " usuario(s)";
            break;
        }
        char quem[160];
        ZV_PathOwnerText(dono, quem, sizeof quem);
        texto += std::string(nomeados++ == 0 ? "do " : ", do ") + quem + ": " +
                 std::to_string(conta.first) + " nome(s)";
        if (conta.second > 0) texto += ", " + std::to_string(conta.second) + " montagem(ns)";
    }
    if (sem_dono > 0)
        texto += std::string(texto.empty() ? "" : "; ") + std::to_string(sem_dono) +
                 " de dono desconhecido";
    return texto;
}

// Writes the text as an audit record (type NUL); whether the audit took it (a process's first
// messages may come before its audit can be written).
bool audita(const char* texto) {
    TRACE_GRAVAAUDIT record{TRACE_TAG_GRAVAAUDIT, nullptr, reinterpret_cast<const uint8_t*>(texto),
                            static_cast<int32_t>(std::strlen(texto)), '\0', nullptr, 0};
    return GravaAudit(&record) == ZV_OK;
}

// Where the count of tell_slots_held goes once its interval is over: the system log and the
// audit, never the message file whose slots are held.
void diz_ao_administrador(const OrigemMensagem*, const char* texto) {
    RegistraSistema(texto);
    audita(texto);
}

// When the audit last took the note that every slot is held (BK_Time64), if it ever did: the
// note goes to the audit once an interval as to the system log, and is tried again at each
// attempt until the audit takes it.
std::mutex g_nota_trava;
bool g_nota_auditada = false;
int64_t g_nota_quando = 0;

// Says where the operator and the administrator still see it, the system log and the audit (once
// an interval, with its count: ResumoRepeticao), that slots are held by entries of another user
// this process may not set aside, and names who holds them; retidas: the messages kept meanwhile
// (none: a message still found a slot).
void tell_slots_held(const Ocupacao& ocupacao, size_t retidas) {
    char text[kPathSize + 256];
    if (retidas == 0)
        ZV_StrPrintf(text, sizeof(text),
                     "Arquivos de mensagem de outro usuario em %s nao podem ser postos de lado",
                     BK_KorvoPath(kFolder));
    else
        ZV_StrPrintf(text, sizeof(text),
                     "Arquivos de mensagem em %s todos ocupados por entradas de outro usuario que "
                     "nao podem ser postas de lado: as mensagens ao operador esperam na memoria "
                     "(ate %zu) e sao escritas quando um lugar se libera",
                     BK_KorvoPath(kFolder), kRetidasMax);
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, "", "GravaArqMensagem", "msgfile", retidas == 0 ? 1 : 2);
    TextoMensagem line;
    const bool dizer = ResumoRepeticao(&origin, text, &line, diz_ao_administrador) != 0;
    const int64_t agora = BK_Time64();
    bool auditar = dizer;
    if (retidas > 0) {
        std::lock_guard<std::mutex> guarda(g_nota_trava);
        auditar = auditar || !g_nota_auditada || agora < g_nota_quando ||
                  agora - g_nota_quando >= RESUMO_INTERVALO_S;
    }
    if (!dizer && !auditar) return;
    const std::string quem = quem_ocupa(ocupacao.slots);
    const std::string completo =
        std::string(dizer ? line.text : text) + (quem.empty() ? "" : "; ") + quem;
    if (dizer) RegistraSistema(completo.c_str());
    if (auditar && audita(completo.c_str()) && retidas > 0) {
        std::lock_guard<std::mutex> guarda(g_nota_trava);
        g_nota_auditada = true;
        g_nota_quando = agora;
    }
}

// What the slot names hold now, each looked at beneath the folder's descriptor only (no link
// followed, no mount crossed: a mount point is never asked anything; where the system refuses
// openat2, ZV_StatNoOpenat2's look, which asks no file system either): the slots a message may
// go to, lowest first (a free name, or one held by anything but a message of ours, which
// place_in_slot sets aside or passes over), and how many of the names hold anything, whoever
// made it and whatever it is. A message of ours is what ZV_PathPlaceOwn leaves alone: a regular
// file of this user or root with one link. So a message that finds every slot holding one of
// ours costs the 100 looks alone, never a try at each slot, and whatever else the shared folder
// holds (any member may fill it) is never listed.
struct Slots {
    std::vector<uint32_t> abertos;
    uint32_t tomados = 0;
};
Slots olha_slots() {
    Slots slots;
    const int pasta = open(BK_KorvoPath(kFolder), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pasta < 0) {
        // Nothing is known: every slot is tried, and the members' share counts as taken.
        for (uint32_t slot = 0; slot < ARQ_MENSAGEM_SLOTS; ++slot) slots.abertos.push_back(slot);
        slots.tomados = ARQ_MENSAGEM_SLOTS;
        return slots;
    }
    const uid_t usuario = ZV_FsIdentityUid();
    for (uint32_t slot = 0; slot < ARQ_MENSAGEM_SLOTS; ++slot) {
        char nome[kNameSize];
        ZV_StrPrintf(nome, sizeof nome, "arq_%04u.msg", slot);
        struct stat visto{};
        int32_t rc = ZV_StatBeneath(pasta, nome, &visto);
        if (rc == ZV_ENOSYS) rc = ZV_StatNoOpenat2(pasta, nome, &visto);
        if (rc == ZV_ENOENT) {
            slots.abertos.push_back(slot);
            continue;
        }
        ++slots.tomados;
        const bool nossa = rc == ZV_OK && S_ISREG(visto.st_mode) && visto.st_nlink == 1 &&
                           (visto.st_uid == 0 || visto.st_uid == usuario);
        if (!nossa) slots.abertos.push_back(slot);
    }
    close(pasta);
    return slots;
}

// Puts the temporary file in the first free slot of abertos; ZV_EEXIST when every one holds a
// message of ours or is held. A slot that another user's entry holds is no message of ours: it
// is set aside and the slot taken, or, where this process may not move it, passed over and noted
// in *ocupacao. A slot whose name is a mount point (another user's file system, whose server may
// never answer) is passed over untouched (ZV_PathPlaceOwn looks at the name beneath the folder's
// descriptor only) and noted the same way.
int32_t place_in_slot(const char* temporary, const std::vector<uint32_t>& abertos,
                      Ocupacao* ocupacao) {
    int32_t result = ZV_EEXIST;
    for (size_t i = 0; i < abertos.size() && result != ZV_OK; ++i) {
        const uint32_t slot = abertos[i];
        char name[kPathSize];
        ZV_StrPrintf(name, sizeof(name), kSlotFormat, static_cast<int>(slot));
        const int32_t placed = ZV_PathPlaceOwn(temporary, BK_KorvoPath(name), nullptr, 0, nullptr);
        if (placed == ZV_EPERM || placed == ZV_EACCES || placed == ZV_EXDEV ||
            placed == ZV_ENOSYS) {
            ocupacao->alheia = true;
            ocupacao->slots.push_back(slot);
            continue;
        }
        if (placed == ZV_OK || result == ZV_EEXIST) result = placed;
    }
    return result;
}

// Writes the 264 bytes as one message file in a slot: GravaArqMensagem's result. A member's
// line (de_membro) goes only while its share of the slots is not taken, else ZV_ENOSPC.
int32_t escreve(const Registro& content, bool de_membro, Ocupacao* ocupacao) {
    const Slots slots = olha_slots();
    if (de_membro && slots.tomados >= ARQ_MENSAGEM_SLOTS_MEMBROS) return ZV_ENOSPC;
    // Every slot holds a message of ours (the front-end has not taken them): nothing to try.
    if (slots.abertos.empty()) return ZV_EEXIST;
    char temporary[kPathSize];
    ZV_FILE* file = nullptr;
    ZV_FILE_ATTR* attributes = nullptr;
    int32_t created = ZV_FileAttrCreate(&attributes);
    if (created != ZV_OK) return created;
    ZV_FileAttrSetPermissions(attributes, kFileMode);
    created = ZV_FileCreateTemp(&file, attributes, temporary, sizeof(temporary),
                                BK_KorvoPath(kFolder), nullptr, "arq_", kTempRandom, ".tmp");
    ZV_FileAttrDestroy(&attributes);
    if (created != ZV_OK) return created;

    size_t written = 0;
    int32_t result = ZV_FileWrite(&file, &written, content.data(), content.size());
    if (result == ZV_OK && written != content.size()) result = ZV_EFAULT;
    const int32_t closed = ZV_FileClose(&file);
    if (result == ZV_OK) result = closed;
    if (result == ZV_OK) result = place_in_slot(temporary, slots.abertos, ocupacao);
    if (result == ZV_OK) return ZV_OK;
    const int32_t removed = ZV_PathUnlink(temporary);
    return removed != ZV_OK ? removed : result;
}

// The messages kept while every slot is held by entries this process may not set aside, oldest
// first, and the thread that writes them as slots free. Lock order: this lock is never held
// while anything is told (the audit's writer, the system log, the summary's lock may each post a
// message of their own).
struct Retidas {
    std::mutex trava;
    std::condition_variable mudou;
    std::deque<Registro> fila;
    uint64_t perdidas = 0;   // the oldest ones dropped at the bound (each said in the system log)
    ZV_THREAD* tarefa = nullptr;
    bool rodando = false;    // the thread runs (it ends once the queue is empty)
    bool parar = false;
};
// Never destroyed: a writer may run while the process ends.
Retidas& retidas() {
    static Retidas* r = new Retidas;
    return *r;
}
// Set while this thread holds the lock of the kept messages: a message posted meanwhile from
// inside the write (a failure traced to the message file) is written at once, never kept.
thread_local bool t_na_trava = false;
struct NaTrava {
    NaTrava() { t_na_trava = true; }
    ~NaTrava() { t_na_trava = false; }
    NaTrava(const NaTrava&) = delete;
    NaTrava& operator=(const NaTrava&) = delete;
};

Registro registro_de(const char* text) {
    Registro content{};
    fill_record(content, text);
    return content;
}

std::string texto_de(const Registro& content) {
    const auto* text = reinterpret_cast<const char*>(content.data() + ARQ_MENSAGEM_REMETENTE);
    return std::string(text, ZV_StrLenN(text, ARQ_MENSAGEM_TEXTO));
}

// A message not kept: said in the system log, so that the administrator has it.
void diz_perdida(const Registro& content, const char* porque) {
    const std::string text = "Mensagem ao operador " + std::string(porque) + ": " +
                             texto_de(content);
    RegistraSistema(text.c_str());
}

// Writes what is kept, oldest first, while slots take them (the lock held); *ocupacao: what the
// last attempt met.
void escreve_retidas(Retidas& r, Ocupacao* ocupacao) {
    if (r.perdidas > 0) {
        char text[160];
        ZV_StrPrintf(text, sizeof text,
                     "%llu mensagem(ns) ao operador perdida(s) enquanto os arquivos de mensagem "
                     "estavam ocupados (ditas no log do sistema)",
                     static_cast<unsigned long long>(r.perdidas));
        *ocupacao = Ocupacao{};
        if (escreve(registro_de(text), false, ocupacao) != ZV_OK && ocupacao->alheia) return;
        r.perdidas = 0;
    }
    while (!r.fila.empty()) {
        *ocupacao = Ocupacao{};
        if (escreve(r.fila.front(), false, ocupacao) != ZV_OK && ocupacao->alheia) return;
        // Written, or refused for a cause of its own (the front-end leaves its slots full, a
        // failed write): it goes, as a message met by such a cause always went.
        r.fila.pop_front();
        r.mudou.notify_all();
    }
}

// The thread that tries the slots again every kNovaTentativaMs while messages are kept, and
// ends once none is.
int32_t tenta_retidas(void*) {
    Retidas& r = retidas();
    std::unique_lock<std::mutex> guarda(r.trava);
    while (!r.parar && (!r.fila.empty() || r.perdidas > 0)) {
        r.mudou.wait_for(guarda, std::chrono::milliseconds(kNovaTentativaMs),
                         [&r] { return r.parar; });
        if (r.parar) break;
        Ocupacao ocupacao;
        {
            const NaTrava na_trava;
            escreve_retidas(r, &ocupacao);
        }
        const size_t restam = r.fila.size();
        if (restam > 0 && ocupacao.alheia) {
            guarda.unlock();
            tell_slots_held(ocupacao, restam);
            guarda.lock();
        }
    }
    r.rodando = false;
    r.mudou.notify_all();
    return 0;
}

// A message that goes to the system log, said once the lock of the kept messages is let go.
struct Perdida {
    Registro content{};
    const char* porque = nullptr;   // NULL: none
};

// Keeps the message (the lock held): at the bound the oldest kept is dropped into *perdida, for
// the system log. Starts the thread that writes them when none runs (the one that ended is
// joined first).
void retem(Retidas& r, const Registro& content, Perdida* perdida) {
    if (r.fila.size() >= kRetidasMax) {
        *perdida = {r.fila.front(), "nao escrita (arquivos de mensagem ocupados)"};
        r.fila.pop_front();
        ++r.perdidas;
    }
    r.fila.push_back(content);
    if (r.rodando || r.parar) return;
    if (r.tarefa != nullptr) ZV_ThreadJoin(&r.tarefa, nullptr);
    r.rodando = ZV_ThreadInit(&r.tarefa, tenta_retidas, nullptr, nullptr) == ZV_OK;
}

}  // namespace

int32_t GravaArqMensagemTrace(ZV_TRACEREC* record) {
    return GravaArqMensagem(reinterpret_cast<const TRACE_ESCREVEMENSAGEM*>(record));
}

int32_t GravaAuditTrace(ZV_TRACEREC* record) {
    return GravaAudit(reinterpret_cast<const TRACE_GRAVAAUDIT*>(record));
}

int32_t GravaArqMensagem(const TRACE_ESCREVEMENSAGEM* record) {
    if (record == nullptr) return ZV_EINVAL;
    ZV_Once(IniciaArqMensagens, &g_start);
    const Registro content = registro_de(record->text != nullptr ? record->text : "");
    const bool de_membro = record->classe == MENSAGEM_DE_MEMBRO;
    Ocupacao ocupacao;
    if (t_na_trava) return escreve(content, de_membro, &ocupacao);
    Retidas& r = retidas();
    int32_t result = ZV_OK;
    size_t restam = 0;
    Perdida perdida;
    bool encerrando = false;   // refused after EncerraArqMensagens began
    {
        std::lock_guard<std::mutex> guarda(r.trava);
        const NaTrava na_trava;
        if (de_membro) {
            // Never kept: the memory holds the program's own lines while the slots are held.
            result = r.fila.empty() && r.perdidas == 0 ? escreve(content, true, &ocupacao)
                                                       : ZV_ENOSPC;
            if (result == ZV_EEXIST && ocupacao.alheia) result = ZV_ENOSPC;
        } else if (!r.fila.empty() || r.perdidas > 0) {
            // Others wait for a slot: this one goes after them, and the slots are tried again now.
            if (r.parar) {
                perdida = {content, "nao escrita (encerramento)"};
                encerrando = true;
                result = ZV_EAGAIN;
            } else {
                retem(r, content, &perdida);
                escreve_retidas(r, &ocupacao);
                restam = r.fila.size();
                result = restam == 0 ? ZV_OK : ZV_EAGAIN;
            }
        } else {
            result = escreve(content, false, &ocupacao);
            if (result == ZV_EEXIST && ocupacao.alheia) {
                if (r.parar) {
                    perdida = {content, "nao escrita (encerramento)"};
                    encerrando = true;
                } else {
                    retem(r, content, &perdida);
                    restam = r.fila.size();
                    result = ZV_EAGAIN;
                }
            }
        }
    }
    // Told with the lock let go (its order: nothing is told under it). A message refused at the
    // end is said alone.
    if (perdida.porque != nullptr) diz_perdida(perdida.content, perdida.porque);
    if (ocupacao.alheia && !encerrando) tell_slots_held(ocupacao, restam);
    return result;
}

int32_t EncerraArqMensagens(int32_t espera_ms) {
    Retidas& r = retidas();
    std::unique_lock<std::mutex> guarda(r.trava);
    r.mudou.wait_for(guarda, std::chrono::milliseconds(espera_ms < 0 ? 0 : espera_ms),
                     [&r] { return r.fila.empty() && r.perdidas == 0; });
    r.parar = true;
    r.mudou.notify_all();
    ZV_THREAD* tarefa = r.tarefa;
    r.tarefa = nullptr;
    guarda.unlock();
    if (tarefa != nullptr) ZV_ThreadJoin(&tarefa, nullptr);
    guarda.lock();
    std::deque<Registro> restantes;
    restantes.swap(r.fila);
    r.perdidas = 0;
    r.parar = false;
    guarda.unlock();
    for (const Registro& content : restantes)
        diz_perdida(content, "nao escrita (arquivos de mensagem ocupados ao encerrar)");
    return static_cast<int32_t>(restantes.size());
}

namespace {

// Hands the writers to the trace sink, after the sink registered itself and before the runtime's
// own start-up.
__attribute__((constructor(106))) void zv_message_files_startup() {
    DefineDestinosTraceSink(GravaAuditTrace, GravaArqMensagemTrace);
}

}  // namespace
