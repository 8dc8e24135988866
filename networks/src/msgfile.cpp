// Front-end message files.
#include "networks/msgfile.h"

#include <cstring>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modulo.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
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
void fill_record(uint8_t (&record)[ARQ_MENSAGEM_TAMANHO], const char* text) {
    std::memset(record, 0, sizeof(record));
    std::memcpy(record, g_sender, ZV_StrLenN(g_sender, ARQ_MENSAGEM_REMETENTE));
    std::memcpy(record + ARQ_MENSAGEM_REMETENTE, text, ZV_StrLenN(text, ARQ_MENSAGEM_TEXTO));
}

// Says in the system log (once an interval, with its count: ResumoRepeticao) that slots are
// held by entries of another user that this process may not move: in a sticky folder of another
// user (a front-end's tmp) only that user or root may, so the installation must keep others out.
void tell_slots_held() {
    char text[kPathSize + 128];
    ZV_StrPrintf(text, sizeof(text),
                 "Arquivos de mensagem de outro usuario em %s nao podem ser postos de lado",
                 BK_KorvoPath(kFolder));
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, "", "GravaArqMensagem", "msgfile", __LINE__);
    TextoMensagem line;
    if (ResumoRepeticao(&origin, text, &line) != 0) RegistraSistema(line.text);
}

// Puts the temporary file in the first free slot; ZV_EEXIST when every slot holds a message of
// ours. A slot that another user's entry holds is no message of ours: it is set aside and the
// slot taken, or, where this process may not move it, passed over and said (tell_slots_held).
// A slot whose name is a mount point (another user's file system, whose server may never
// answer) is passed over untouched (ZV_PathPlaceOwn looks at the name beneath the folder's
// descriptor only) and said the same way.
int32_t place_in_slot(const char* temporary) {
    int32_t result = ZV_EEXIST;
    bool held = false;
    for (uint32_t slot = 0; slot < ARQ_MENSAGEM_SLOTS && result != ZV_OK; ++slot) {
        char name[kPathSize];
        ZV_StrPrintf(name, sizeof(name), kSlotFormat, static_cast<int>(slot));
        const int32_t placed = ZV_PathPlaceOwn(temporary, BK_KorvoPath(name), nullptr, 0, nullptr);
        held = held || placed == ZV_EPERM || placed == ZV_EACCES || placed == ZV_EXDEV;
        if (placed == ZV_OK || result == ZV_EEXIST) result = placed;
    }
    if (held) tell_slots_held();
    return result;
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

    uint8_t content[ARQ_MENSAGEM_TAMANHO];
    fill_record(content, record->text != nullptr ? record->text : "");
    size_t written = 0;
    int32_t result = ZV_FileWrite(&file, &written, content, sizeof(content));
    if (result == ZV_OK && written != sizeof(content)) result = ZV_EFAULT;
    const int32_t closed = ZV_FileClose(&file);
    if (result == ZV_OK) result = closed;
    if (result == ZV_OK) result = place_in_slot(temporary);
    if (result == ZV_OK) return ZV_OK;
    const int32_t removed = ZV_PathUnlink(temporary);
    return removed != ZV_OK ? removed : result;
}

namespace {

// Hands the writers to the trace sink, after the sink registered itself and before the runtime's
// own start-up.
__attribute__((constructor(106))) void zv_message_files_startup() {
    DefineDestinosTraceSink(GravaAuditTrace, GravaArqMensagemTrace);
}

}  // namespace
