// PIN-block keys: key block, PIN key check, session key and translation.
#include "framework/pinkeys.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/bklog.h"
#include "framework/provisioning.h"
#include "runtime/cipher.h"
#include "runtime/criptorandom.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scramblers.h"

namespace {

constexpr const char* kContext = "zvpr/senha";
// The opened block is 2048 bytes, provisioned as 16 lines block01 to block16 of 128 bytes; the
// offsets below are byte positions in it.
constexpr uint32_t kBlockSize = 2048;
constexpr uint32_t kLineSize = 128;
constexpr uint32_t kKekAt = 680;
constexpr uint32_t kPinKeyAt = 1264;
constexpr uint32_t kFixedSessionAt = 456;
constexpr uint32_t kFixedSessionModule = 55;

// Everything below is written under g_lock by the set-up (on the main thread at start) and only
// read afterwards.
std::mutex g_lock;
bool g_block_open = false;
uint8_t g_block[kBlockSize];
bool g_session_ready = false;
uint8_t g_session[10];    // session key, then its two check letters
char g_session_text[17];  // session key enciphered under the PIN key, in hex

// Wipes an 8-byte DES key or block on every return path.
struct Wiped8 {
    uint8_t bytes[8] = {};
    ~Wiped8() { ZV_MemZero(bytes, sizeof bytes); }
};

int32_t open_block_locked() {
    // Opened at most once. A failed attempt leaves it closed, so the next call tries again.
    if (g_block_open) return ZV_OK;
    uint8_t sealed[kBlockSize];
    uint8_t key[16];
    uint8_t iv[16];
    int32_t result = ZV_ProvisionGetBytes("pin-keys", "unseal-key", key, sizeof key);
    if (result == ZV_OK) result = ZV_ProvisionGetBytes("pin-keys", "unseal-iv", iv, sizeof iv);
    // Stops at the first setting that fails and returns its result.
    for (uint32_t line = 0; result == ZV_OK && line < kBlockSize / kLineSize; ++line) {
        char name[16];
        std::snprintf(name, sizeof name, "block%02u", line + 1);
        result = ZV_ProvisionGetBytes("pin-keys", name, sealed + line * kLineSize, kLineSize);
    }
    if (result == ZV_OK) {
        // AES-CBC with the provisioned key and IV opens all 2048 bytes in one call.
        ZV_AesCrypt(1, ZV_AES_CBC, sealed, kBlockSize, key, sizeof key, iv, g_block);
        g_block_open = true;
    } else {
        BK_Log(nullptr, 30, kContext, "AbreBlocoChaves", __FILE__, __LINE__,
               "the PIN key block is not provisioned");
    }
    // The sealed copy, key and IV are wiped whether or not the block opened.
    ZV_MemZero(sealed, sizeof sealed);
    ZV_MemZero(key, sizeof key);
    ZV_MemZero(iv, sizeof iv);
    return result;
}

// Sets or clears bit 3 so that the byte holds an even number of 1 bits.
uint8_t even_parity(uint8_t byte) {
    // Example: 0x07 has three 1 bits, so bit 3 is set, giving 0x0F; 0x0B loses bit 3 and stays
    // 0x03, already even.
    byte = static_cast<uint8_t>(byte & ~0x08);
    return (__builtin_popcount(byte) & 1) != 0 ? static_cast<uint8_t>(byte | 0x08) : byte;
}

// Checks the PIN key: 0, -3 or -2.
int32_t check_pin_key(const uint8_t* pin_key) {
    uint8_t zeros[8] = {};
    Wiped8 check;
    // The check value is DES of eight zero bytes under the key. Only its first 3 bytes are
    // compared, first with the current key's value, then with the previous key's.
    ZV_DesEcb(0, zeros, pin_key, check.bytes);
    uint8_t expected[3];
    if (ZV_ProvisionGetBytes("pin-keys", "check-value1", expected, 3) == ZV_OK &&
        std::memcmp(check.bytes, expected, 3) == 0)
        return CHAVES_SENHA_OK;
    if (ZV_ProvisionGetBytes("pin-keys", "check-value2", expected, 3) == ZV_OK &&
        std::memcmp(check.bytes, expected, 3) == 0)
        return CHAVES_SENHA_OLD_KEY;
    return CHAVES_SENHA_KEY_CHECK;
}

int32_t prepare_locked(uint32_t module) {
    // Any earlier session is dropped first, so a failure below leaves no session key.
    g_session_ready = false;
    ZV_MemZero(g_session, sizeof g_session);
    ZV_MemZero(g_session_text, sizeof g_session_text);
    // A block that cannot be opened is reported as a key check failure.
    if (open_block_locked() != ZV_OK) return CHAVES_SENHA_KEY_CHECK;

    Wiped8 pin_key;
    // The PIN key is the 8 bytes at 1264 deciphered under the key at 680.
    ZV_DesEcb(1, g_block + kPinKeyAt, g_block + kKekAt, pin_key.bytes);
    const int32_t result = check_pin_key(pin_key.bytes);
    // A key that matches only the previous check value still gets a session key; its result is
    // returned at the end.
    if (result == CHAVES_SENHA_KEY_CHECK) {
        BK_Log(nullptr, 30, kContext, "PreparaChavesSenha", __FILE__, __LINE__,
               "the PIN key fails its check: no session key, PIN blocks are not translated");
        return result;
    }

    // Module 55 takes a fixed session key from the block instead of a random one.
    if (module == kFixedSessionModule) {
        std::memcpy(g_session, g_block + kFixedSessionAt, 8);
    } else {
        ZV_CriptoRandom(g_session, 8);
        for (int i = 0; i < 8; ++i) g_session[i] = even_parity(g_session[i]);
    }
    Wiped8 enciphered;
    ZV_DesEcb(0, g_session, pin_key.bytes, enciphered.bytes);
    // The session key, DES-enciphered under the PIN key, becomes 16 hex digits, and its two check
    // letters go into bytes 8 and 9 of g_session.
    ExpandeHexa(g_session_text, enciphered.bytes, 8);
    ChecaLetrasChave(g_session_text, reinterpret_cast<char*>(g_session + 8));
    g_session_ready = true;
    return result;
}

}  // namespace

int32_t AbreBlocoChaves() {
    std::lock_guard<std::mutex> lock(g_lock);
    return open_block_locked();
}

int32_t PreparaChavesSenha(uint32_t module) {
    std::lock_guard<std::mutex> lock(g_lock);
    return prepare_locked(module);
}

int32_t InicializaChavesSenha(uint32_t module) {
    // Gives 1 only for the current PIN key; the previous key gives 0 even though a session key was
    // prepared.
    return PreparaChavesSenha(module) == CHAVES_SENHA_OK ? 1 : 0;
}

int32_t ChecaLetrasChave(const char* key_text, char* check) {
    uint8_t weights[4];
    // Without provisioned weights, check is left as it is and 0 is returned.
    if (ZV_ProvisionGetBytes("pin-keys", "letter-weights", weights, sizeof weights) != ZV_OK)
        return 0;
    uint8_t a = 0;
    // The 16 characters are taken in 4 groups of 4. Each counts by its low 4 bits ('7' is 7, 'A'
    // is 1), and the running byte a carries into the next group through weights[3], wrapping mod
    // 256.
    for (int group = 0; group < 4; ++group) {
        const char* c = key_text + 4 * group;
        a = static_cast<uint8_t>(weights[0] * (c[0] & 15) + weights[1] * (c[1] & 15) +
                                 weights[2] * (c[2] & 15) + (c[3] & 15) + weights[3] * a);
    }
    // Each half of a becomes a letter from a to p: a = 0x3C gives d and m.
    const char letters[2] = {static_cast<char>('a' + (a >> 4)), static_cast<char>('a' + (a & 15))};
    // Returns 1 when check already held these letters; they are written either way.
    const int32_t same = check[0] == letters[0] && check[1] == letters[1] ? 1 : 0;
    check[0] = letters[0];
    check[1] = letters[1];
    return same;
}

int32_t TraduzBlocoSenha(const void* record, const uint8_t* pin_block, uint8_t* output) {
    Wiped8 session, clear;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The session key is copied under the lock, and deciphering runs outside it.
        if (!g_session_ready) return CHAVES_SENHA_KEY_CHECK;
        std::memcpy(session.bytes, g_session, 8);
    }
    ZV_DesEcb(1, pin_block, session.bytes, clear.bytes);
    // A deciphered block whose first byte lies outside 4..8 is refused before any output is
    // written.
    if (clear.bytes[0] < 4 || clear.bytes[0] > 8) return CHAVES_SENHA_BAD_PIN_BLOCK;
    // The 16-byte working key is read from offset 16 of record.
    const auto* working_key = static_cast<const uint8_t*>(record) + 16;
    ZV_DesEcbKeyLen(0, clear.bytes, working_key, 16, output);
    return CHAVES_SENHA_OK;
}

int32_t PegaChaveSessao(uint8_t* record, char* text) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_session_ready) return CHAVES_SENHA_KEY_CHECK;
    // Ten bytes are copied: the session key and its two check letters. Either pointer may be NULL.
    if (record != nullptr) std::memcpy(record, g_session, sizeof g_session);
    if (text != nullptr) std::memcpy(text, g_session_text, sizeof g_session_text);
    return CHAVES_SENHA_OK;
}

void ChavesSenhaTestReset() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_block_open = false;
    ZV_MemZero(g_block, sizeof g_block);
    g_session_ready = false;
    ZV_MemZero(g_session, sizeof g_session);
    ZV_MemZero(g_session_text, sizeof g_session_text);
}
