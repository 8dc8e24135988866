// Local data protection: the key files of a module and the field cipher.
#include "framework/dataprotect.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "keys/durable_file.h"
#include "framework/bklog.h"
#include "framework/korvo_path.h"
#include "framework/provisioning.h"
#include "runtime/byteorder.h"
#include "runtime/cipher.h"
#include "runtime/criptorandom.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/md5.h"
#include "runtime/memory.h"

namespace {

constexpr const char* kContext = "zvpr/cripdados";
// Every key here is one AES-128 block: the KEK, K1, K2 and the data key are all 16 bytes, so each
// seal or unseal is a single ECB block.
constexpr uint32_t kKeySize = 16;
// Module numbers run 0 to 999, so the %03u in the key file names always gives three digits;
// cipher_field refuses anything higher.
constexpr uint32_t kMaxModule = 999;

// The process's key record. Written under g_lock only.
struct KeyState {
    // Root folder that holds etc/K1.nnn.bin and etc/K2.nnn.bin; it is kept across calls that pass
    // no root.
    std::string root;
    uint32_t module = 0;
    bool ready = false;
    // The data key is held only XORed with mask; cipher_field recombines the two into a KeyBuffer
    // for each call.
    uint8_t masked_key[kKeySize] = {};
    uint8_t mask[kKeySize] = {};
};

std::mutex g_lock;
KeyState g_state;

// Wipes a key buffer when it goes out of scope.
struct KeyBuffer {
    uint8_t bytes[kKeySize] = {};
    ~KeyBuffer() { ZV_MemZero(bytes, sizeof bytes); }
};

// Logs at level 30 under kContext and names ZVCripDadosInicializa as the function, whichever step
// failed.
void fail(const std::string& message) {
    BK_Log(nullptr, 30, kContext, "ZVCripDadosInicializa", __FILE__, __LINE__, message.c_str());
}

// The key-encryption key of K1: MD5 of text1, text2, text3, text2 again and text4.
bool key_encryption_key(uint8_t* kek) {
    // The order, with text2 repeated, is part of the derivation: changing it gives another KEK,
    // and existing K1 files no longer open. With the provisioned exact lengths 22, 6, 22, 6 and
    // 41, the hash covers 97 bytes.
    const char* keys[] = {"text1", "text2", "text3", "text2", "text4"};
    char text[64];
    ZV_MD5_CTX md5;
    ZV_Md5Init(&md5);
    bool ok = true;
    for (const char* key : keys) {
        if (ZV_ProvisionGetText("data-protection", key, text, sizeof text) != ZV_OK) {
            ok = false;
            break;
        }
        ZV_Md5Update(&md5, text, static_cast<uint32_t>(std::strlen(text)));
    }
    // The hash is finalised even after a failed read, and the result is then zeroed, so callers
    // get either a full KEK and true or zeros and false.
    ZV_MemZero(text, sizeof text);
    ZV_Md5Final(kek, &md5);
    if (!ok) {
        ZV_MemZero(kek, kKeySize);
        fail("the texts of the key files are not provisioned: the keys cannot be loaded");
    }
    return ok;
}

// What a key file holds.
enum class FileState { kAbsent, kPresent, kShort, kUnreadable };

// Reads the first 16 bytes of a key file.
FileState read_key_file(const std::string& path, uint8_t* bytes) {
    // Absent is kept apart from unreadable, because only the absence of both files lets
    // load_data_key create new keys.
    if (!ZV_PathExists(path.c_str())) return FileState::kAbsent;
    ZV_FILE* file = nullptr;
    if (ZV_FileOpen(&file, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, nullptr) != ZV_OK)
        return FileState::kUnreadable;
    size_t total = 0;
    int32_t result = ZV_OK;
    // Reads loop until 16 bytes arrive. An end of file (count 0) stops with result still ZV_OK,
    // which gives kShort. Bytes past the 16th are never read, so a longer file counts as present.
    while (total < kKeySize) {
        size_t count = 0;
        result = ZV_FileRead(&file, &count, bytes + total, kKeySize - total);
        if (result != ZV_OK || count == 0) break;
        total += count;
    }
    ZV_FileClose(&file);
    if (result != ZV_OK) return FileState::kUnreadable;
    return total == kKeySize ? FileState::kPresent : FileState::kShort;
}

const char* describe(FileState state) {
    switch (state) {
        case FileState::kAbsent:
            return "is missing";
        case FileState::kShort:
            return "is shorter than 16 bytes";
        case FileState::kUnreadable:
            return "cannot be read";
        case FileState::kPresent:
            break;
    }
    return "is present";
}

// Creates K1 and then K2 for a module that has neither. A K1 whose K2 cannot be written is
// removed again: nothing can have been enciphered under a pair that was never complete.
bool create_keys(const std::string& k1_path, const std::string& k2_path, const uint8_t* kek,
                 uint8_t* data_key) {
    // KeyBuffer wipes the clear K1 and the sealed copy on every return path.
    KeyBuffer k1, sealed;
    ZV_CriptoRandom(k1.bytes, kKeySize);
    ZV_AesCrypt(0, ZV_AES_ECB, k1.bytes, kKeySize, kek, kKeySize, nullptr, sealed.bytes);
    // zv_file_write_new refuses an existing path, so a K1 that another process wrote in the
    // meantime is not overwritten; that case fails here.
    if (zv_file_write_new(k1_path.c_str(), sealed.bytes, kKeySize, 0600) != ZV_OK) {
        fail("key file " + k1_path + " cannot be created");
        return false;
    }
    uint8_t seed[128];
    ZV_CriptoRandom(seed, sizeof seed);
    // The data key is the MD5 of 128 random bytes and is sealed under the clear K1 into K2, not
    // under the KEK.
    ZV_Md5(data_key, seed, sizeof seed);
    ZV_MemZero(seed, sizeof seed);
    ZV_AesCrypt(0, ZV_AES_ECB, data_key, kKeySize, k1.bytes, kKeySize, nullptr, sealed.bytes);
    if (zv_file_write_new(k2_path.c_str(), sealed.bytes, kKeySize, 0600) != ZV_OK) {
        ZV_PathUnlink(k1_path.c_str());
        // data_key is zeroed so the caller never holds a key that has no files behind it.
        ZV_MemZero(data_key, kKeySize);
        fail("key file " + k2_path + " cannot be created");
        return false;
    }
    return true;
}

// Loads (or, on the first start, creates) the data key of the module into data_key.
bool load_data_key(const std::string& root, uint32_t module, uint8_t* data_key) {
    char name[32];
    // Module 7 under root /r gives /r/etc/K1.007.bin and /r/etc/K2.007.bin.
    std::snprintf(name, sizeof name, "/etc/K1.%03u.bin", module);
    const std::string k1_path = root + name;
    std::snprintf(name, sizeof name, "/etc/K2.%03u.bin", module);
    const std::string k2_path = root + name;

    KeyBuffer kek, k1_sealed, k2_sealed, k1;
    if (!key_encryption_key(kek.bytes)) return false;
    const FileState k1_state = read_key_file(k1_path, k1_sealed.bytes);
    const FileState k2_state = read_key_file(k2_path, k2_sealed.bytes);
    if (k1_state == FileState::kAbsent && k2_state == FileState::kAbsent)
        return create_keys(k1_path, k2_path, kek.bytes, data_key);
    if (k1_state != FileState::kPresent || k2_state != FileState::kPresent) {
        const bool k1_bad = k1_state != FileState::kPresent;
        fail("key file " + (k1_bad ? k1_path : k2_path) + " " +
             describe(k1_bad ? k1_state : k2_state) +
             ": the keys are not loaded and not replaced, since data enciphered under them "
             "would be lost; restore the key files of this module");
        return false;
    }
    // Unsealing runs the chain backwards: the KEK opens K1, then the clear K1 opens K2 into the
    // data key. Nothing here checks the result, so a changed provisioning text gives a different
    // data key rather than an error.
    ZV_AesCrypt(1, ZV_AES_ECB, k1_sealed.bytes, kKeySize, kek.bytes, kKeySize, nullptr, k1.bytes);
    ZV_AesCrypt(1, ZV_AES_ECB, k2_sealed.bytes, kKeySize, k1.bytes, kKeySize, nullptr, data_key);
    return true;
}

// ZVCripDadosInicializa under g_lock.
int32_t initialise_locked(const char* root, uint32_t module) {
    // A non-empty root replaces the stored one. NULL or empty keeps it, and the default path is
    // taken only while none is stored.
    if (root != nullptr && root[0] != '\0') {
        g_state.root = root;
    } else if (g_state.root.empty()) {
        g_state.root = BK_KorvoPath("/Korvo/.");
    }
    // Switching module forgets the previous key, so it is never used for the new module's fields.
    if (module != g_state.module) {
        g_state.module = module;
        g_state.ready = false;
        ZV_MemZero(g_state.masked_key, kKeySize);
    }
    // Once ready, later calls return at once without reading the files again.
    if (module > kMaxModule || g_state.ready) return 0;
    // A fresh mask is drawn on every load attempt.
    ZV_CriptoRandom(g_state.mask, kKeySize);
    KeyBuffer data_key;
    // A failure leaves ready false, so the next call tries the files again.
    if (!load_data_key(g_state.root, module, data_key.bytes)) return 1;
    for (uint32_t i = 0; i < kKeySize; ++i)
        g_state.masked_key[i] = data_key.bytes[i] ^ g_state.mask[i];
    g_state.ready = true;
    return 0;
}

// Lowers only A to Z and always copies exactly 8 bytes, so text must have 8 readable bytes; each
// text fills a fixed 8-byte slot of the IV input.
void lower_ascii(uint8_t* bytes, const char* text) {
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        bytes[i] = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
    }
}

int32_t cipher_field(void* output, const void* input, uint32_t length, const char* first,
                     const char* second, uint32_t module, uint8_t tag) {
    // Checked before the lock is taken, since modules above 999 have no key files.
    if (module > kMaxModule) return 1;
    KeyBuffer key;
    {
        // The key is unmasked under the lock into a local KeyBuffer, and the cipher then runs
        // without holding the lock.
        std::lock_guard<std::mutex> lock(g_lock);
        // The module's key is loaded on demand; a module other than the last one switches the
        // stored key.
        const int32_t result = initialise_locked(nullptr, module);
        if (result != 0) return result;
        for (uint32_t i = 0; i < kKeySize; ++i)
            key.bytes[i] = g_state.masked_key[i] ^ g_state.mask[i];
    }

    // IV: MD5 of the two texts lowered, the module's low 8 bits (32-bit LE) and the tag.
    uint8_t iv_input[21];
    lower_ascii(iv_input, first);
    lower_ascii(iv_input + 8, second);
    // Module 300 contributes 44 (300 & 0xFF), written as bytes 2C 00 00 00.
    ZV_PutLe32(iv_input + 16, module & 0xFF);
    iv_input[20] = tag;
    uint8_t iv[16];
    ZV_Md5(iv, iv_input, sizeof iv_input);
    ZV_MemZero(iv_input, sizeof iv_input);

    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    if (length <= 16) {
        ZV_AesCrypt(0, ZV_AES_OFB, in, length, key.bytes, kKeySize, iv, out);
    } else {
        // Example: length 37 gives whole 32. The 5 tail bytes are copied unchanged, then the last
        // 16 bytes, out[21..37), are XORed once more with an OFB keystream, so the tail is covered
        // without padding.
        const uint32_t whole = length & ~15u;
        ZV_AesCrypt(0, ZV_AES_OFB, in, whole, key.bytes, kKeySize, iv, out);
        if (whole != length) {
            std::memmove(out + whole, in + whole, length - whole);
            ZV_AesCrypt(0, ZV_AES_OFB, out + length - 16, 16, key.bytes, kKeySize, iv,
                        out + length - 16);
        }
    }
    ZV_MemZero(iv, sizeof iv);
    return 0;
}

}  // namespace

// Takes the same lock as the field routines, so a root or module set here is seen by their next
// call.
int32_t ZVCripDadosInicializa(const char* root, uint32_t module) {
    std::lock_guard<std::mutex> lock(g_lock);
    return initialise_locked(root, module);
}

// Zeros key and mask, then resets root, module and ready, so the next call loads again from the
// default root.
void ZVCripDadosResetForTest() {
    std::lock_guard<std::mutex> lock(g_lock);
    ZV_MemZero(g_state.masked_key, kKeySize);
    ZV_MemZero(g_state.mask, kKeySize);
    g_state = KeyState{};
}

int32_t ZVCripDadosCifraCampo(void* output, const void* input, uint32_t length, const char* first,
                              const char* second, uint32_t module, uint8_t tag) {
    // Enciphering and deciphering share one routine. Every step only XORs with a keystream fixed
    // by key and IV, and XOR passes cancel in any order, so the same call also undoes the extra
    // tail pass.
    return cipher_field(output, input, length, first, second, module, tag);
}

int32_t ZVCripDadosDecifraCampo(void* output, const void* input, uint32_t length, const char* first,
                                const char* second, uint32_t module, uint8_t tag) {
    return cipher_field(output, input, length, first, second, module, tag);
}
