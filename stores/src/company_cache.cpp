// Company caches over three named-entry registries.
#include "stores/company_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "framework/bkini.h"
#include "framework/cabecalho_pdv.h"
#include "framework/korvo_path.h"
#include "framework/registry.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

// Company entry: the code as name in the first 16 bytes, the caller's record from byte 16.
constexpr uint32_t kCompanyRecordAt = 16;
// Company-and-number entry: the key in the first 40 bytes, the record from byte 40.
constexpr uint32_t kNumberRecordAt = 40;
// Held-message entry: the key in the first 52 bytes, then the pointer to the message copy.
constexpr uint32_t kMessagePointerAt = 52;
// Each held-message entry holds the 52-byte key area followed by one raw char pointer to the
// message copy.
constexpr uint32_t kMessageEntrySize = kMessagePointerAt + sizeof(char*);
// A key may have at most 51 characters, so that it and its terminating NUL fit before the pointer
// at byte 52.
constexpr size_t kLongestMessageKey = kMessagePointerAt - 1;

// The three registries are set only by InicializaCacheEmpresas, once all three were created; until
// then each public call sees nullptr.
ZV_Registry* g_companies = nullptr;
ZV_Registry* g_messages = nullptr;
ZV_Registry* g_numbers = nullptr;
// The release callbacks are loaded when an entry is released, not at creation, so
// ConfiguraEmpresasOciosas may set them after the registries exist.
std::atomic<EmpresaLiberaFn> g_company_release{nullptr};
std::atomic<EmpresaLiberaFn> g_number_release{nullptr};
// Idle limit in minutes; 0 turns expiry off.
std::atomic<int32_t> g_idle_minutes{0};

unsigned char* bytes_of(void* p) { return static_cast<unsigned char*>(p); }

// Hands the callback the caller's record, not the entry, so the callback never sees the 16-byte
// key area.
void release_company(void* entry) {
    if (EmpresaLiberaFn release = g_company_release.load()) release(bytes_of(entry) + kCompanyRecordAt);
}

void release_number(void* entry) {
    if (EmpresaLiberaFn release = g_number_release.load()) release(bytes_of(entry) + kNumberRecordAt);
}

// Reads through memcpy because byte 52 need not be aligned for a pointer.
char* message_of(const void* entry) {
    char* message = nullptr;
    std::memcpy(&message, static_cast<const unsigned char*>(entry) + kMessagePointerAt,
                sizeof message);
    return message;
}

void set_message(void* entry, char* message) {
    std::memcpy(bytes_of(entry) + kMessagePointerAt, &message, sizeof message);
}

// A held message leaves with its entry: its copy goes too, unless it was handed out before.
void release_message(void* entry) {
    // take_message clears the pointer before removing its entry, so the copy handed to a caller is
    // not freed here.
    ZV_MemFree(message_of(entry));
    set_message(entry, nullptr);
}

// Company key: at most 8 characters (NULL as empty), upper case.
struct CompanyKey {
    // Eight characters plus the NUL; ZV_StrCopy bounded by sizeof text keeps at most 8.
    char text[9];
    explicit CompanyKey(const char* company) {
        ZV_StrCopy(text, sizeof text, company != nullptr ? company : "");
        ZV_StrUpper(text);
    }
};

// Company-and-number key "%.8s%08d", upper case.
struct NumberKey {
    // Eight code characters, eight digits and the NUL; for example "abc" and 42 give
    // "ABC00000042", with no padding after a short code.
    char text[17];
    NumberKey(const char* company, int32_t number) {
        ZV_StrPrintf(text, sizeof text, "%.8s%08d", company != nullptr ? company : "", number);
        ZV_StrUpper(text);
    }
};

// Length of a PDV message: the header plus its data length (the caller hands a whole message).
int32_t message_length(const void* message) {
    // Passes UINT32_MAX as the available size, so no buffer bound is applied to the length read
    // from the header.
    return static_cast<int32_t>(
        CabecalhoPdvTamanhoMensagem(static_cast<const uint8_t*>(message), UINT32_MAX));
}

const char* terminal_of(const void* message) {
    // Both fields are read with %.8s, so at most 8 bytes are taken from each.
    return static_cast<const char*>(message) + CABECALHO_PDV_TERMINAL;
}
const char* company_of(const void* message) {
    return static_cast<const char*>(message) + CABECALHO_PDV_EMPRESA;
}

// Key texts of the held-message store; the longer forms are cut later by GuardaMsg's check.
struct MessageKey {
    // Sized for the longest text_key; the 25-byte writes below need at most 16 or 24 characters
    // plus the NUL.
    char text[300];
};

MessageKey company_terminal_key(const char* company, const char* terminal) {
    MessageKey key{};
    // An empty terminal leaves just the upper-cased company, which RetiraMsgEmpresa uses as a
    // prefix over all of that company's terminals.
    ZV_StrPrintf(key.text, 25, "%.8s%.8s", company, terminal);
    ZV_StrUpper(key.text);
    return key;
}

MessageKey company_number_terminal_key(const char* company, int32_t number, const char* terminal) {
    MessageKey key{};
    ZV_StrPrintf(key.text, 25, "%.8s%08d%.8s", company, number, terminal);
    ZV_StrUpper(key.text);
    return key;
}

MessageKey text_key(const char* text, int32_t length, const char* second, int32_t flag) {
    MessageKey key{};
    // The text is not upper-cased; for example flag 1, "pedido", length 3 and "t1" give "C-pedt1".
    ZV_StrPrintf(key.text, sizeof key.text, "%c-%.*s%.8s", flag != 0 ? 'C' : 'T',
                 static_cast<int>(length), text != nullptr ? text : "",
                 second != nullptr ? second : "");
    return key;
}

// Turns the walk's ZV_FINISHED into 0.
int32_t walk_result(int32_t result) { return result == ZV_FINISHED ? 0 : result; }

// Gets (held) the entry of name and answers its record, or NULL.
void* hold_record(ZV_Registry* registry, const char* name, uint32_t record_at) {
    if (registry == nullptr) return nullptr;
    // Creates the entry when it is missing and leaves it held; the caller must pass the record
    // back to give_back with the same offset.
    void* entry = ZV_RegistryGetOrCreate(&registry, name);
    return entry != nullptr ? bytes_of(entry) + record_at : nullptr;
}

void give_back(void* record, uint32_t record_at) {
    // Steps back from the record to the entry start, so record_at must match the one used when the
    // record was taken.
    if (record != nullptr) ZV_RegistryRelease(bytes_of(record) - record_at);
}

void* peek_record(ZV_Registry* registry, const char* name, uint32_t record_at) {
    // Like hold_record, this may create the entry, but it gives the hold straight back, leaving
    // none for the caller to release.
    void* record = hold_record(registry, name, record_at);
    give_back(record, record_at);
    return record;
}

int32_t remove_entry(ZV_Registry* registry, const char* name) {
    return ZV_RegistryRemove(&registry, name);
}

// A walk over the entries of one registry with a record-and-key callback.
struct RecordWalk {
    VarreEmpresaFn callback;
    void* user;
    uint32_t record_at;
};

int32_t visit_record(ZV_Registry**, void* user, int32_t, void* entry) {
    auto* walk = static_cast<RecordWalk*>(user);
    // Each entry begins with its NUL-terminated name, which is passed on as the key.
    return walk->callback(bytes_of(entry) + walk->record_at, static_cast<const char*>(entry),
                          walk->user);
}

int32_t walk_records(ZV_Registry* registry, const char* prefix, VarreEmpresaFn callback,
                     void* user, uint32_t record_at) {
    RecordWalk walk{callback, user, record_at};
    return walk_result(ZV_RegistryForEach(&registry, prefix, visit_record, 1, &walk));
}

void destroy(ZV_Registry*& registry) {
    if (registry != nullptr) ZV_RegistryDestroy(&registry);
}

}  // namespace

int32_t InicializaCacheEmpresas(int32_t record_size, int32_t second_size, int32_t /*number*/) {
    ZV_Registry* companies = nullptr;
    ZV_Registry* messages = nullptr;
    ZV_Registry* numbers = nullptr;
    // Company entries get record_size + 17 bytes and number entries second_size + 41, so each has
    // room for its key area and the caller's record.
    int32_t result = ZV_RegistryCreate(&companies, static_cast<uint32_t>(record_size) + 17,
                                       release_company);
    if (result == 0) result = ZV_RegistryCreate(&messages, kMessageEntrySize, release_message);
    if (result == 0)
        result = ZV_RegistryCreate(&numbers, static_cast<uint32_t>(second_size) + 41,
                                   release_number);
    // On any failure the registries already made are destroyed and the globals stay untouched;
    // numbers is created last, so it never needs destroying here.
    if (result != 0) {
        destroy(messages);
        destroy(companies);
        return result;
    }
    g_companies = companies;
    g_messages = messages;
    g_numbers = numbers;
    return 0;
}

int32_t ConfiguraEmpresasOciosas(EmpresaLiberaFn company_release, EmpresaLiberaFn second_release) {
    g_company_release = company_release;
    g_number_release = second_release;
    const int32_t minutes = BK_IniGetInt("Geral", "LiberaEmpresasOciosas", 0,
                                         BK_KorvoPath("/korvo/./config/korvocfg.ini"));
    // Zero or negative disables expiry; other values are clamped to 10..1440, so 5 becomes 10, 30
    // stays 30 and 3000 becomes 1440.
    g_idle_minutes = minutes <= 0 ? 0 : std::clamp(minutes, 10, 1440);
    return 0;
}

int32_t ExpiraEmpresasOciosas() {
    const int32_t minutes = g_idle_minutes;
    if (minutes == 0 || g_companies == nullptr) return 0;
    // Only the company registry expires; the limit goes to seconds in 64 bits, for example 30
    // minutes gives 1800.
    return ZV_RegistryExpire(&g_companies, static_cast<int64_t>(minutes) * 60);
}

void* PegaEmpresaCache(const char* company) {
    // The record stays held until LiberaEmpresaCache gives it back.
    return hold_record(g_companies, CompanyKey(company).text, kCompanyRecordAt);
}

void LiberaEmpresaCache(void* record) { give_back(record, kCompanyRecordAt); }

void* ObtemEmpresaCache(const char* company) {
    return peek_record(g_companies, CompanyKey(company).text, kCompanyRecordAt);
}

int32_t VarreEmpresasCache(VarreEmpresaFn callback, void* user) {
    return walk_records(g_companies, nullptr, callback, user, kCompanyRecordAt);
}

int32_t RemoveEmpresaCache(const char* company) {
    return remove_entry(g_companies, CompanyKey(company).text);
}

void* PegaEmpresaNumCache(const char* key) { return hold_record(g_numbers, key, kNumberRecordAt); }

void LiberaEmpresaNumCache(void* record) { give_back(record, kNumberRecordAt); }

void* ObtemEmpresaNumCache(const char* key) { return peek_record(g_numbers, key, kNumberRecordAt); }

void* ObtemEmpresaNumCacheCod(const char* company, int32_t number) {
    return ObtemEmpresaNumCache(NumberKey(company, number).text);
}

int32_t VarreEmpresasNumCache(VarreEmpresaFn callback, void* user) {
    return walk_records(g_numbers, nullptr, callback, user, kNumberRecordAt);
}

namespace {

struct NumberWalk {
    VarreNumeroEmpresaFn callback;
    void* user;
};

int32_t visit_number(ZV_Registry**, void* user, int32_t, void* entry) {
    auto* walk = static_cast<NumberWalk*>(user);
    const char* key = static_cast<const char*>(entry);
    const size_t length = std::strlen(key);
    // The last 8 characters are the number and up to 8 before them are the code; "ABC00000042"
    // gives "ABC" and 42.
    const size_t code_length = length > 8 ? std::min<size_t>(length - 8, 8) : 0;
    char company[9] = {};
    std::memcpy(company, key, code_length);
    const int32_t number =
        length >= 8 ? static_cast<int32_t>(ZV_StrToInt64N(key + length - 8, 8)) : 0;
    return walk->callback(bytes_of(entry) + kNumberRecordAt, company, number, walk->user);
}

}  // namespace

int32_t VarreNumerosEmpresaCache(VarreNumeroEmpresaFn callback, const char* company, void* user) {
    NumberWalk walk{callback, user};
    // The upper-cased company acts as a prefix, so the walk only sees that company's numbers.
    return walk_result(
        ZV_RegistryForEach(&g_numbers, CompanyKey(company).text, visit_number, 1, &walk));
}

int32_t RemoveEmpresaNumCache(const char* key) { return remove_entry(g_numbers, key); }

int32_t RemoveEmpresaNumCacheCod(const char* company, int32_t number) {
    return RemoveEmpresaNumCache(NumberKey(company, number).text);
}

int32_t GuardaMsg(const void* message, int32_t length, const char* key) {
    // A longer key would run into the entry's message pointer.
    if (key == nullptr || std::strlen(key) > kLongestMessageKey || length < 0) return ZV_ENOMEM;
    void* entry = g_messages != nullptr ? ZV_RegistryGetOrCreate(&g_messages, key) : nullptr;
    if (entry == nullptr) return ZV_ENOMEM;
    // Reallocating the existing pointer lets a second store under the same key reuse and overwrite
    // the earlier copy.
    auto* copy = static_cast<char*>(
        ZV_MemRealloc(message_of(entry), static_cast<uint32_t>(length) + 1));
    int32_t result = ZV_ENOMEM;
    if (copy != nullptr) {
        std::memcpy(copy, message, static_cast<size_t>(length));
        // One extra byte holds a NUL after the message, so a zero length still yields a valid
        // one-byte copy.
        copy[length] = '\0';
        set_message(entry, copy);
        result = 0;
    }
    // The hold taken by GetOrCreate is released on both success and failure.
    ZV_RegistryRelease(entry);
    return result;
}

int32_t GuardaMsgEmpresaTerminal(const void* message) {
    return GuardaMsg(message, message_length(message),
                     company_terminal_key(company_of(message), terminal_of(message)).text);
}

int32_t GuardaMsgEmpresaNumTerminal(const void* message, int32_t number) {
    return GuardaMsg(
        message, message_length(message),
        company_number_terminal_key(company_of(message), number, terminal_of(message)).text);
}

int32_t GuardaMsgChave(const void* message, const char* key) {
    return GuardaMsg(message, message_length(message), key);
}

int32_t GuardaMsgTexto(const void* message, const char* text, int32_t length, const char* second,
                       int32_t flag) {
    return GuardaMsg(message, message_length(message), text_key(text, length, second, flag).text);
}

namespace {

int32_t take_message(ZV_Registry** registry, void* user, int32_t, void* entry) {
    *static_cast<char**>(user) = message_of(entry);
    set_message(entry, nullptr);
    ZV_RegistryRemove(registry, static_cast<const char*>(entry));
    return ZV_CONTINUE;
}

}  // namespace

int32_t RetiraMsg(char** out, const char* prefix) {
    *out = nullptr;
    if (g_messages == nullptr) return 0;
    // The walk's result is returned as it stands, without the ZV_FINISHED mapping the other walks
    // apply.
    return ZV_RegistryForEach(&g_messages, prefix, take_message, 1, out);
}

int32_t RetiraMsgEmpresa(char** out, const char* company) {
    return RetiraMsg(out, company_terminal_key(company != nullptr ? company : "", "").text);
}

int32_t RetiraMsgEmpresaNum(char** out, const char* company, int32_t number) {
    return RetiraMsg(
        out, company_number_terminal_key(company != nullptr ? company : "", number, "").text);
}

int32_t RetiraMsgChave(char** out, const char* key) { return RetiraMsg(out, key); }

int32_t RetiraMsgTexto(char** out, const char* text, int32_t length, const char* second,
                       int32_t flag) {
    return RetiraMsg(out, text_key(text, length, second, flag).text);
}

int32_t ExisteMsgChave(const char* key) {
    if (g_messages == nullptr || key == nullptr) return ZV_ENODATA;
    // Uses ZV_RegistryGet rather than GetOrCreate, so a missing key is not created; the hold is
    // released at once.
    void* entry = ZV_RegistryGet(&g_messages, key);
    if (entry == nullptr) return ZV_ENODATA;
    ZV_RegistryRelease(entry);
    return 0;
}

namespace {

struct MessageWalk {
    VarreMsgFn callback;
    void* user;
};

int32_t visit_message(ZV_Registry** registry, void* user, int32_t, void* entry) {
    auto* walk = static_cast<MessageWalk*>(user);
    const int32_t result =
        walk->callback(message_of(entry), static_cast<const char*>(entry), walk->user);
    // A callback answer of ZV_EUCLEAN drops the entry and frees its copy, and the walk is given 0;
    // any other answer passes back unchanged.
    if (result == ZV_EUCLEAN) {
        release_message(entry);
        ZV_RegistryRemove(registry, static_cast<const char*>(entry));
        return 0;
    }
    return result;
}

}  // namespace

int32_t VarreMsgs(VarreMsgFn callback, const char* prefix, void* user) {
    if (g_messages == nullptr) return 0;
    // The prefix is cut to 48 characters and upper-cased before matching.
    char cut[49];
    ZV_StrCopy(cut, sizeof cut, prefix != nullptr ? prefix : "");
    ZV_StrUpper(cut);
    MessageWalk walk{callback, user};
    return walk_result(ZV_RegistryForEach(&g_messages, cut, visit_message, 1, &walk));
}

void CacheEmpresasResetForTest() {
    // Destroys the registries in the reverse of their creation order and clears the callbacks and
    // idle limit, so the next test starts with nothing configured.
    destroy(g_numbers);
    destroy(g_messages);
    destroy(g_companies);
    g_company_release = nullptr;
    g_number_release = nullptr;
    g_idle_minutes = 0;
}
