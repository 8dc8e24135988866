// Secure INI files: scrambled INI texts read in memory, and the network labels of linkset.bin.
#include "framework/secureini.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/handle.h"
#include "framework/korvo_path.h"
#include "framework/provisioning.h"
#include "keys/ini_table.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Largest secure file read.
constexpr uint32_t kMaxFileSize = 16u << 20;

// Mode of a written secure file: read by every program of the root, written by its writer alone.
constexpr uint32_t kSecureFileMode = 0644;

// Owns a buffer from the runtime's allocator, which wipes it on release.
struct Buffer {
    char* bytes = nullptr;
    ~Buffer() { ZV_MemFree(bytes); }
};

// Reads the whole file at path into text (length bytes). False when it cannot be read.
bool read_whole(Buffer& text, uint32_t& length, const char* path) {
    int32_t result = ZV_OK;
    text.bytes = static_cast<char*>(ZV_FileReadAll(&result, &length, path, kMaxFileSize));
    return text.bytes != nullptr;
}

// The parsed text behind a valid handle, or NULL.
ZvIniTable* table_of(void* handle) {
    if (!HANDLEUTIL_Checa(handle)) return nullptr;
    return *static_cast<ZvIniTable**>(handle);
}

// Opens one of the known files with its provisioned key.
int32_t open_known(void** handle, const char* folder, const char* name, const char* key_name) {
    char key[64];
    if (ZV_ProvisionGetText("secure-ini", key_name, key, sizeof key) != ZV_OK) {
        *handle = nullptr;
        return 0;
    }
    const int32_t result = BK_IniSegAbre(BK_KorvoPath(folder), name, key, handle);
    ZV_MemZero(key, sizeof key);
    return result;
}

// One look-up in linkset.bin: section, key "%03d" of the network.
struct Lookup {
    int32_t network;
    const char* fallback;
    char* output;
    uint32_t size;
    bool label;  // BK_RedeLabel's two reads, else BK_RedeNomeCurto's one
    bool opened;
};

void look_up(void** handle, void* user) {
    auto* lookup = static_cast<Lookup*>(user);
    if (handle == nullptr) return;
    lookup->opened = true;
    char key[16];
    std::snprintf(key, sizeof key, "%03d", lookup->network);
    if (lookup->label) {
        if (BK_IniSegLeString("LABEL", key, "", lookup->output, lookup->size, *handle) != 0) return;
        BK_IniSegLeString("IFS", key, lookup->fallback, lookup->output, lookup->size, *handle);
    } else {
        BK_IniSegLeString("nomecurtoimutavel", key, lookup->fallback, lookup->output, lookup->size,
                          *handle);
    }
}

void network_text(int32_t network, const char* fallback, char* output, uint32_t size, bool label) {
    if (output == nullptr || size == 0) return;
    output[0] = '\0';
    Lookup lookup{network, fallback, output, size, label, false};
    BK_LinksetCnfConsulta(look_up, &lookup);
    if (!lookup.opened || output[0] == '\0') ZV_StrCopy(output, size, fallback);
}

// The process that last removed the leftover plain files: each process (a forked one too) does
// it once, on its first open.
std::atomic<pid_t> g_tidied_by{0};

}  // namespace

int32_t BK_IniSegAbre(const char* folder, const char* name, const char* key, void** handle) {
    char* path = ZV_PathJoinDup(folder, name);
    if (path == nullptr) return 0;
    const int32_t result = BK_IniSegAbreTemp(handle, path, key);
    ZV_MemFree(path);
    return result;
}

int32_t BK_IniSegAbreTemp(void** handle, const char* path, const char* key) {
    *handle = nullptr;
    const pid_t self = getpid();
    if (g_tidied_by.exchange(self) != self) BK_IniSegApagaTemps("./");

    uint32_t length = 0;
    Buffer text;
    if (!read_whole(text, length, path)) return 0;
    BK_IniSegDesembaralha(text.bytes, length, key);

    auto* table = new (std::nothrow) ZvIniTable;
    if (table == nullptr) return 0;
    // A text that does not parse whole keeps the lines before the fault, as the INI interface
    // reads such a file.
    table->parse_text(text.bytes, length);
    void* tagged = HANDLEUTIL_Aloca(sizeof(ZvIniTable*));
    if (tagged == nullptr) {
        delete table;
        return 0;
    }
    *static_cast<ZvIniTable**>(tagged) = table;
    *handle = tagged;
    return 1;
}

uint32_t BK_IniSegLeString(const char* section, const char* key, const char* fallback, char* output,
                           uint32_t size, void* handle) {
    if (output == nullptr || size == 0) return 0;
    const ZvIniTable* table = table_of(handle);
    const std::string* value = table != nullptr ? table->find(section, key) : nullptr;
    ZV_StrCopy(output, size, value != nullptr ? value->c_str() : fallback);
    return static_cast<uint32_t>(std::strlen(output));
}

uint32_t BK_IniSegLeSecoes(char* output, uint32_t size, void* handle) {
    const ZvIniTable* table = table_of(handle);
    if (table == nullptr) {
        if (output != nullptr && size > 0) output[0] = '\0';
        if (output != nullptr && size > 1) output[1] = '\0';
        return 0;
    }
    return table->list_sections(output, size);
}

void BK_IniSegFecha(void** handle) {
    if (*handle != nullptr) {
        delete table_of(*handle);
        HANDLEUTIL_Desaloca(*handle);
    }
    *handle = nullptr;
}

void BK_IniSegApagaTemps(const char* folder) {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "%s*", BK_INISEG_TEMP_PREFIX);
    ZV_DIR* listing = nullptr;
    if (ZV_DirOpenPattern(&listing, folder, ZV_DIR_WILDCARD, pattern) != ZV_OK) return;
    ZV_STAT entry{};
    while (ZV_DirReadNext(listing, &entry, ZV_STAT_NAME | ZV_STAT_TYPE) == ZV_OK) {
        char* path = ZV_StrAllocPrintf("%s%s", folder, entry.name);
        if (path != nullptr) ZV_PathUnlink(path);
        ZV_MemFree(path);
    }
    ZV_DirClose(&listing);
}

int32_t BK_IniSegGravaArquivo(const char* source, const char* destination, const char* key) {
    uint32_t length = 0;
    Buffer text;
    if (!read_whole(text, length, source)) return 0;
    BK_IniSegEmbaralha(text.bytes, length, key);
    // A new file beside the destination, renamed over it: a link planted under the name is
    // replaced, never written through, and the file is only ever written by its writer.
    return ZV_FileReplaceContentsMode(destination, text.bytes, length, "iniseg",
                                      kSecureFileMode) == ZV_OK
               ? 1
               : 0;
}

int32_t BK_LinksetCnfAbre(void** handle) {
    return open_known(handle, "/korvo/./aplic.win", "linkset.bin", "linkset");
}

int32_t BK_CardZVCnfAbre(void** handle) {
    return open_known(handle, "/korvo/./config", "CardZV.bin", "cardzv");
}

int32_t BK_DeParaProdCnfAbre(void** handle) {
    return open_known(handle, "/korvo/./config", "de_para_duredavez.bin", "depara");
}

void BK_LinksetCnfConsulta(BK_LinksetCnfCallback callback, void* user) {
    void* handle = nullptr;
    if (BK_LinksetCnfAbre(&handle) == 0) {
        callback(nullptr, user);
        return;
    }
    callback(&handle, user);
    BK_IniSegFecha(&handle);
}

void BK_RedeLabel(int32_t network, const char* fallback, char* output, uint32_t size) {
    network_text(network, fallback, output, size, true);
}

void BK_RedeNomeCurto(int32_t network, const char* fallback, char* output, uint32_t size) {
    network_text(network, fallback, output, size, false);
}
