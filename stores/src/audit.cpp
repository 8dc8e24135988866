// Audit files.
#include "stores/audit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/bklog.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "framework/strutil.h"
#include "runtime/auditcipher.h"
#include "runtime/byteorder.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/file.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/fileutil.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"

const char AUDIT_DIRETORIO_PADRAO[] = "/korvo/./audit";

namespace {

constexpr const char kContext[] = "AUDIT";
constexpr const char kIniPath[] = "/korvo/./config/audit.ini";
constexpr int32_t kLogLevel = 20;
constexpr size_t kFolderSize = 260;
constexpr int32_t kMaxModule = 999;
constexpr int64_t kRetrySeconds = 300;
constexpr int64_t kFlushSeconds = 10;
constexpr int32_t kStateCheckEvery = 1000;
constexpr size_t kHeaderSize = 11;       // length word, time text, type
constexpr size_t kTimeSize = 8;
constexpr uint32_t kMaxRecord = 0xFFFF;  // bytes after the length word
constexpr size_t kLocationSize = 255;
// Audit files are the writer's alone. They hold the clear bytes of the messages exchanged with
// the PDVs, and those beside the masked bytes a member sent give the masking keystream away:
// no member of the root's group may read them, only the writer's user and root.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersBits = 077;

struct EstadoAudit {
    char folder[kFolderSize];
    char day[5];                 // "MMDD" of the open file
    ZV_FILE* file;
    int32_t open;
    int64_t last_attempt;        // calendar seconds of the last file creation attempt
    int64_t last_flush;
    int32_t counter;             // records since the last state check
    ZV_MUTEX* lock;
    ZV_ONCE once;
    int32_t estado = 1;          // the state word set by AjustaAudit; nothing reads it
};

EstadoAudit g_audit = {};

void log_failure(const char* function, int32_t line, const char* message) {
    BK_Log(nullptr, kLogLevel, kContext, function, __FILE__, line, message);
}

struct tm local_time(int64_t now) {
    struct tm broken{};
    BK_LocalTime64(now, &broken);
    return broken;
}

// Two decimal digits of a field of a broken-down time. The record's texts are written digit by
// digit: they are built for every audit record.
char* dois_digitos(char* out, int32_t value) {
    return ZV_StrPutDecimal(out, static_cast<uint32_t>(value), 2);
}

void day_stamp(char (&out)[5], const struct tm& when) {
    *dois_digitos(dois_digitos(out, when.tm_mon + 1), when.tm_mday) = '\0';
}

// "HH:MM:SS" and a NUL.
void hora_texto(char (&out)[kTimeSize + 1], const struct tm& when) {
    char* at = dois_digitos(out, when.tm_hour);
    *at++ = ':';
    at = dois_digitos(at, when.tm_min);
    *at++ = ':';
    *dois_digitos(at, when.tm_sec) = '\0';
}

// folder may be the current audit folder itself, so the setting is read aside first.
void ConfiguraDiretorioAudit(const char* folder) {
    char configured[kFolderSize];
    ZV_InifileGetString("Geral", "DiretorioAudit", "", configured, sizeof(configured),
                        BK_KorvoPath(kIniPath));
    if (configured[0] != '\0')
        ZV_StrCopy(g_audit.folder, sizeof(g_audit.folder), configured);
    else if (folder != g_audit.folder)
        ZV_StrCopy(g_audit.folder, sizeof(g_audit.folder), folder);
}

int32_t VerificaEstadoAudit() {
    const char* ini = BK_KorvoPath(kIniPath);
    const int32_t fallback = ZV_InifileGetInt("Geral", "EstadoPadraoAudit", 1, ini);
    char key[16];
    ZV_StrPrintf(key, sizeof(key), "%d", BasicoModulo());
    return ZV_InifileGetInt("ControleAudit", key, fallback, ini) == 0 ? ZV_EACCES : ZV_OK;
}

void close_file() {
    if (g_audit.file != nullptr) ZV_FileClose(&g_audit.file);
    g_audit.open = 0;
}

// The once set-up: the audit lock, then the audit folder.
void zv_startup_module() {
    if (ZV_MutexCreate(&g_audit.lock, 0) != ZV_OK) {
        log_failure("zv_startup_module", __LINE__, "Nao conseguiu criar semaforo de audit.");
        return;
    }
    ConfiguraDiretorioAudit(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO));
}

// Runs the set-up once and takes the audit lock; ZV_ENOLCK when the lock could not be made.
int32_t lock_audit() {
    ZV_Once(zv_startup_module, &g_audit.once);
    if (g_audit.lock == nullptr) return ZV_ENOLCK;
    return ZV_MutexLock(g_audit.lock);
}

void unlock_audit() { ZV_MutexUnlock(g_audit.lock); }

// Creates the folder with its parents when it is missing. No other program writes audit files,
// so the folder is the service's alone (0750): no member can make a name in it that the writer
// would meet (a link, a FIFO, a mount whose server never answers). A folder of ours that an
// earlier installation left writable by the group loses that (on the folder itself, never
// through a link), and the operator learns it once; one that cannot be made ours (another
// user's, or root's open to others) is said at each new file, and the guarded names below
// still never follow a link or cross a mount there.
void make_folder(const char* folder) {
    ZV_DirCreateMode(folder, 1, KORVO_PASTA_PRIVADA);
    // No folder (or a link under its name): the open of the file says what is wrong.
    struct stat before {};
    if (lstat(folder, &before) != 0 || !S_ISDIR(before.st_mode)) return;
    const bool shared = (before.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const int32_t own = ZV_DirEnsureOwn(folder, KORVO_PASTA_PRIVADA);
    if (own == ZV_OK && !shared) return;
    const TextoMensagem text =
        own == ZV_OK
            ? FormataTextoMensagem("Audit: a pasta %s podia ser escrita pelo grupo; agora so o "
                                   "servico escreve.",
                                   folder)
            : FormataTextoMensagem("Audit: a pasta %s nao pode ser so do servico (%d).",
                                   folder, static_cast<int>(own));
    EscreveMensagem(kContext, "CriaHandleAudit", __FILE__, __LINE__, text.text);
}

// No audit file could be opened: audit stays off until the next attempt. The operator learns it
// at once, in the message file and, since nothing of the day is recorded meanwhile, on
// standard error and in the system log too.
void report_refused(const char* name, int32_t result) {
    const TextoMensagem text = FormataTextoMensagem(
        "Audit desligado: arquivo %s recusado (%d); nova tentativa em %d segundos.", name,
        static_cast<int>(result), static_cast<int>(kRetrySeconds));
    EscreveMensagem(kContext, "CriaHandleAudit", __FILE__, __LINE__, text.text);
    AlertaSistema(text.text);
}

constexpr int32_t kMinutesOfDay = 24 * 60;

// Whether a failed open of an audit file name says that an entry the writer may not set aside
// holds the name (a mount point, ZV_EXDEV; one it may not move, ZV_EPERM; one that came back each
// round, ZV_EBUSY; a link or one of root's of another kind), rather than that the folder refuses
// every name.
bool name_held(int32_t result) {
    return result == ZV_EXDEV || result == ZV_EPERM || result == ZV_EBUSY ||
           result == ZV_EEXIST || result == ZV_ELOOP;
}

// The audit went on under another name than the one of its minute, which an entry it could not
// set aside holds: said in the message file and in the system log.
void report_moved(const char* held, int32_t result, const char* name) {
    const TextoMensagem text = FormataTextoMensagem(
        "Audit: %s esta tomado por uma entrada que o servico nao pode por de lado (%d%s); o audit "
        "segue em %s.",
        held, static_cast<int>(result),
        result == ZV_EXDEV ? ", ponto de montagem de outro sistema de arquivos" : "", name);
    EscreveMensagem(kContext, "CriaHandleAudit", __FILE__, __LINE__, text.text);
    AlertaSistema(text.text);
}

// The audit file's attributes: a file this writer makes is its own, readable by the group.
ZV_FILE_ATTR* file_attributes() {
    ZV_FILE_ATTR* attributes = nullptr;
    if (ZV_FileAttrCreate(&attributes) != ZV_OK) return nullptr;
    ZV_FileAttrSetPermissions(attributes, kFileMode);
    return attributes;
}

int32_t failure(const char* function, int error) {
    return zv_failure_libc(kContext, function, error, __FILE__, __LINE__);
}

// Takes from the open file descriptor fd, a regular file of ours, every bit of its group and of
// others (a file made while audit files were readable by the group); *changed says whether
// there was something to take. 0, ZV_EACCES for another user's file or no regular file, or the
// traced failure.
int32_t close_to_others(int fd, bool* changed) {
    *changed = false;
    struct stat status{};
    if (fstat(fd, &status) != 0) return failure("fstat", errno);
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) return ZV_EACCES;
    if ((status.st_mode & kOthersBits) == 0) return ZV_OK;
    if (fchmod(fd, status.st_mode & 07777 & ~kOthersBits) != 0) return failure("fchmod", errno);
    *changed = true;
    return ZV_OK;
}

// "MMDDHHMM.NNN": the name of an audit file.
bool audit_file_name(const char* name) {
    return std::strlen(name) == 12 && ZV_StrIsDigitsN(name, 8) != 0 && name[8] == '.' &&
           ZV_StrIsDigitsN(name + 9, 3) != 0;
}

// Older audit files of ours in the folder that the group may still read lose that, at every
// new file (the start, a new day): the masking keystream stays the same across runs, so an old
// record gives it away as well as a new one. The folder is listed from its descriptor; an entry
// the listing gives as anything but a regular file is passed over by its type alone, and each
// file is opened beneath the folder (ZV_OpenBeneathAny: no link followed, no mount crossed, so a
// mount point under an audit file's name is never asked anything, with or without openat2) and
// changed on its descriptor; another user's file is left as it is. The operator learns how many
// were closed.
void close_older_files(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0) close(fd);
        return;
    }
    int32_t closed = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!audit_file_name(entry->d_name)) continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        int file = -1;
        if (ZV_OpenBeneathAny(dirfd(listing), entry->d_name,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, &file) != ZV_OK)
            continue;
        bool changed = false;
        if (close_to_others(file, &changed) == ZV_OK && changed) ++closed;
        close(file);
    }
    closedir(listing);
    if (closed == 0) return;
    const TextoMensagem text = FormataTextoMensagem(
        "Audit: %d arquivo(s) de %s podia(m) ser lido(s) pelo grupo; agora so o servico le.",
        static_cast<int>(closed), folder);
    EscreveMensagem(kContext, "CriaHandleAudit", __FILE__, __LINE__, text.text);
}

// ZV_EXDEV when the entry under the audit file name is a mount point (looked at beneath its
// folder's descriptor only, ZV_StatBeneath; where openat2 is refused, without asking any file
// system, ZV_StatNoOpenat2), else ZV_OK: whatever else is there (nothing, a link, a FIFO, a
// folder it cannot open) the guarded open decides.
int32_t mount_under_name(const char* name) {
    char folder[kFolderSize + 32];
    char base[64];
    if (ZV_PathSplit(folder, sizeof(folder), base, sizeof(base), name) != ZV_OK) return ZV_OK;
    const int at = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return ZV_OK;
    struct stat entry {};
    int32_t rc = ZV_StatBeneath(at, base, &entry);
    if (rc == ZV_ENOSYS) rc = ZV_StatNoOpenat2(at, base, &entry);
    close(at);
    return rc == ZV_EXDEV ? ZV_EXDEV : ZV_OK;
}

// Opens the audit file name for appending. The folder is shared and the name predictable: the
// open is guarded (a new file of ours, or one of ours already there). Another user's entry
// under the name (a FIFO, a link, a file) does not switch audit off: a new file of ours is made
// under a name nobody can foresee and put in its place in one step, and the entry found there
// is set aside and named in the message file.
int32_t open_file(const char* name) {
    // A mount point under the name (another user's file system, whose server may never answer)
    // is neither opened nor moved: ZV_EXDEV, and the caller takes the next name.
    if (const int32_t beneath = mount_under_name(name); beneath != ZV_OK) return beneath;
    ZV_FILE_ATTR* attributes = file_attributes();
    if (attributes == nullptr) return ZV_ENOMEM;
    int32_t opened = ZV_FileOpen(&g_audit.file, name, ZV_OPEN_WRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED,
                                 attributes);
    if (opened == ZV_OK) {
        ZV_FileAttrDestroy(&attributes);
        // A file of ours already under the name may be from when the group could read them.
        bool changed = false;
        const int32_t closed = close_to_others(g_audit.file->handle, &changed);
        if (closed != ZV_OK) close_file();
        return closed;
    }
    char temporary[kFolderSize + 48];
    char base[32];
    ZV_PathSplit(nullptr, 0, base, sizeof(base), name);
    ZV_StrPrintfAppend(std::strlen(base), base, sizeof(base), ".");
    const int32_t created = ZV_FileCreateTemp(&g_audit.file, attributes, temporary,
                                              sizeof(temporary), g_audit.folder, nullptr, base,
                                              0, ".novo");
    ZV_FileAttrDestroy(&attributes);
    if (created != ZV_OK) return opened;
    char aside[kFolderSize + 64];
    uint32_t owner = 0;
    const int32_t placed = ZV_PathPlaceOwn(temporary, name, aside, sizeof(aside), &owner);
    if (placed != ZV_OK) {
        close_file();
        ZV_PathUnlink(temporary);
        return placed == ZV_EEXIST ? opened : placed;
    }
    if (aside[0] != '\0') {
        char who[128];
        const TextoMensagem text =
            FormataTextoMensagem("Audit: %s era do %s; posto de lado em %s.", name,
                                 ZV_PathOwnerText(owner, who, sizeof who), aside);
        EscreveMensagem(kContext, "CriaHandleAudit", __FILE__, __LINE__, text.text);
    }
    return ZV_OK;
}

// The count bytes at text are all digits (or blanks too, when asked).
bool all_digits(const uint8_t* text, size_t count, bool blanks_too) {
    const char* chars = reinterpret_cast<const char*>(text);
    return (blanks_too ? ZV_StrIsInSetN(chars, "0123456789 ", count)
                       : ZV_StrIsDigitsN(chars, count)) != 0;
}

// Track data of a type-'3' text of length L: scans run over positions 10 to L - 15.
void mask_tracks(uint8_t* text, int64_t length) {
    const int64_t last = length - 15;
    // Track 2: the six digits before the separator's last four card digits, and six characters
    // of the discretionary data.
    for (int64_t p = 10; p <= last; ++p) {
        if (text[p] != '=' || !all_digits(text + p - 10, 6, false)) continue;
        std::memset(text + p - 10, '*', 6);
        std::memset(text + p + 8, '*', 6);
        break;
    }
    // Track 1: the middle card digits, then half of the name between the two separators.
    for (int64_t p = 10; p <= last; ++p) {
        if (text[p] != '^' || !all_digits(text + p - 6, 6, true)) continue;
        std::memset(text + p - 10, '*', 6);
        for (int64_t q = p + 1; q <= last; ++q) {
            if (text[q] != '^') continue;
            const int64_t between = q - p - 1;
            std::memset(text + q - 3 * (between / 4), 'n', static_cast<size_t>(between / 2));
            break;
        }
        break;
    }
}

}  // namespace

void InicializaAudit() { InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO)); }

int32_t InicializaAuditDiretorio(const char* folder) {
    if (int32_t result = lock_audit(); result != ZV_OK) return result;
    const int32_t result = CriaHandleAudit(folder);
    unlock_audit();
    return result;
}

int32_t CriaHandleAudit(const char* folder) {
    const int32_t module = BasicoModulo();
    if (module < 0 || module > kMaxModule) return ZV_EINVAL;
    close_file();
    ConfiguraDiretorioAudit(folder);
    const int32_t state = module != 0 ? VerificaEstadoAudit() : ZV_OK;
    const int64_t now = BK_Time64();
    g_audit.last_attempt = now;
    if (state != ZV_OK) return state;

    make_folder(g_audit.folder);
    close_older_files(g_audit.folder);
    const struct tm when = local_time(now);
    day_stamp(g_audit.day, when);
    char name[kFolderSize + 32];
    int32_t minute = when.tm_hour * 60 + when.tm_min;
    ZV_StrPrintf(name, sizeof(name), "%s/%s%02d%02d.%03d", g_audit.folder, g_audit.day,
                 minute / 60, minute % 60, module);
    int32_t opened = open_file(name);
    // Another user's entry holds the name and cannot be set aside (a mount point, an entry in a
    // sticky folder of another user): the audit takes the next free name of the day at once
    // (the following minutes'), and the operator learns which, rather than staying off.
    if (name_held(opened)) {
        const int32_t held = opened;
        char first[sizeof(name)];
        ZV_StrCopy(first, sizeof(first), name);
        while (name_held(opened) && ++minute < kMinutesOfDay) {
            ZV_StrPrintf(name, sizeof(name), "%s/%s%02d%02d.%03d", g_audit.folder, g_audit.day,
                         minute / 60, minute % 60, module);
            opened = open_file(name);
        }
        if (opened == ZV_OK) report_moved(first, held, name);
    }
    if (opened != ZV_OK) {
        log_failure("CriaHandleAudit", __LINE__, "Nao conseguiu criar arquivo de audit.");
        report_refused(name, opened);
        return opened;
    }
    if (int32_t result = ZV_FileSeek(&g_audit.file, nullptr, 0, 2); result != ZV_OK) {
        close_file();
        log_failure("CriaHandleAudit", __LINE__, "Nao conseguiu reposicionar arquivo de audit.");
        return result;
    }
    g_audit.open = 1;
    g_audit.counter = 0;
    return ZV_OK;
}

namespace {

// One record built, masked and enciphered for the second now, ready to be written.
struct RegistroAudit {
    int64_t now = 0;
    struct tm when {};
    uint8_t* bytes = nullptr;  // wiped on release: it held the clear text until it was enciphered
    size_t size = 0;

    RegistroAudit() = default;
    RegistroAudit(const RegistroAudit&) = delete;
    RegistroAudit& operator=(const RegistroAudit&) = delete;
    ~RegistroAudit() { ZV_MemFree(bytes); }
};

// Builds the record of the text for the second now; it touches no state of the audit file, so
// it needs no lock. 0 or ZV_ENOMEM.
int32_t monta_registro(RegistroAudit* r, int64_t now, char type, const uint8_t* text,
                       int32_t length, const ParMascaraAudit* pairs, int32_t count,
                       const ZV_TRACEREC* trace) {
    ZV_MemFree(r->bytes);
    r->bytes = nullptr;
    r->now = now;
    r->when = local_time(now);
    // A record of type 0 ends with a blank and its origin.
    char location[kLocationSize + 1] = "";
    size_t location_length = 0;
    if (type == '\0') {
        const size_t origin = FormataOrigemTrace(location + 1, kLocationSize, trace);
        if (origin > 0) {
            location[0] = ' ';
            location_length = origin + 1;
        }
    }
    // The length word counts 16 bits: a longer text is cut so the record stays framed.
    size_t text_length = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t room = kMaxRecord - (kHeaderSize - 2) - location_length;
    if (text_length > room) text_length = room;
    const size_t size = kHeaderSize + text_length + location_length;

    auto* record = static_cast<uint8_t*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (record == nullptr) return ZV_ENOMEM;
    char time_text[kTimeSize + 1];
    hora_texto(time_text, r->when);
    ZV_PutLe16(record, static_cast<uint16_t>(size - 2));
    std::memcpy(record + 2, time_text, kTimeSize);
    record[10] = static_cast<uint8_t>(type);
    uint8_t* body = record + kHeaderSize;
    if (text_length > 0) std::memcpy(body, text, text_length);
    if (pairs != nullptr && count > 0)
        MascaraCamposAudit(body, static_cast<uint32_t>(text_length), pairs,
                           static_cast<uint32_t>(count));
    std::memcpy(body + text_length, location, location_length);
    if (type == '3') mask_tracks(body, static_cast<int64_t>(text_length));
    CriptografaRegistroAudit(body, static_cast<int32_t>(size - kHeaderSize),
                             reinterpret_cast<const uint8_t*>(time_text));
    r->bytes = record;
    r->size = size;
    return ZV_OK;
}

// Writes a record built for the current second (one built in an earlier second is built again
// first), starting a new file when none is open (at most every 300 s) or the day changed.
// Under the audit lock.
int32_t grava_registro(RegistroAudit* r, char type, const uint8_t* text, int32_t length,
                       const ParMascaraAudit* pairs, int32_t count, const ZV_TRACEREC* trace) {
    const int64_t now = BK_Time64();
    if (!g_audit.open) {
        // A clock that went back does not hold the retry off.
        const int64_t since = now - g_audit.last_attempt;
        if (since >= 0 && since < kRetrySeconds) return ZV_ETIMEDOUT;
        if (int32_t result = CriaHandleAudit(g_audit.folder); result != ZV_OK) return result;
    } else if (BasicoModulo() != 0 && ++g_audit.counter >= kStateCheckEvery) {
        g_audit.counter = 0;
        if (int32_t state = VerificaEstadoAudit(); state != ZV_OK) {
            close_file();
            return state;
        }
    }
    if (r->bytes == nullptr || r->now != now) {
        if (monta_registro(r, now, type, text, length, pairs, count, trace) != ZV_OK) {
            log_failure("GravacaoRegistro", __LINE__, "Sem memoria.");
            return ZV_ENOMEM;
        }
    }
    char today[5];
    day_stamp(today, r->when);
    if (std::strcmp(today, g_audit.day) != 0) {
        if (int32_t result = CriaHandleAudit(g_audit.folder); result != ZV_OK) return result;
    }

    size_t written = 0;
    int32_t result = ZV_FileWrite(&g_audit.file, &written, r->bytes, r->size);
    if (result == ZV_OK && written != r->size) result = ZV_EFAULT;
    if (now - g_audit.last_flush >= kFlushSeconds || now < g_audit.last_flush) {
        ZV_FileFlush(&g_audit.file);
        g_audit.last_flush = now;
    }
    return result;
}

}  // namespace

int32_t GravaAudit(const TRACE_GRAVAAUDIT* record) {
    if (record == nullptr) return ZV_EINVAL;
    // Built, masked and enciphered before the lock, so writers hold it only for the write.
    RegistroAudit pronto;
    monta_registro(&pronto, BK_Time64(), record->type, record->data, record->length,
                   record->masks, record->mask_count, record->next);
    if (int32_t result = lock_audit(); result != ZV_OK) return result;
    const int32_t result = grava_registro(&pronto, record->type, record->data, record->length,
                                          record->masks, record->mask_count, record->next);
    unlock_audit();
    return result;
}

int32_t GravacaoRegistro(char type, const uint8_t* text, int32_t length,
                         const ParMascaraAudit* pairs, int32_t count, const ZV_TRACEREC* trace) {
    RegistroAudit registro;
    return grava_registro(&registro, type, text, length, pairs, count, trace);
}

int32_t FechaAuditProtegido() {
    if (int32_t result = lock_audit(); result != ZV_OK) return result;
    close_file();
    unlock_audit();
    return ZV_OK;
}

int32_t FinalizaAudit() { return FechaAuditProtegido(); }

int32_t AjustaAudit(int32_t valor) {
    if (int32_t result = lock_audit(); result != ZV_OK) return result;
    g_audit.estado = valor;
    return ZV_MutexUnlock(g_audit.lock);
}

int32_t EstadoAjustadoAudit() {
    if (int32_t result = lock_audit(); result != ZV_OK) return 0;
    const int32_t valor = g_audit.estado;
    unlock_audit();
    return valor;
}

int32_t MascaraCamposAuditProtegido(uint8_t* buffer, uint32_t length,
                                    const ParMascaraAudit* pairs, uint32_t count) {
    if (int32_t result = lock_audit(); result != ZV_OK) return result;
    const int32_t result = MascaraCamposAudit(buffer, length, pairs, count);
    unlock_audit();
    return result;
}
