// PDV message masking: key state, callback slots and the keystream.
#include "framework/pdvmask.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "framework/provisioning.h"
#include "runtime/byteorder.h"
#include "runtime/cipher.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/md5.h"
#include "runtime/memory.h"

namespace {

constexpr uint32_t kStateSize = 256;
constexpr uint32_t kMaterialSize = 32;
constexpr uint32_t kMinValueLength = 20;

// Key block layout.
constexpr uint32_t kBlockSize = 54;
constexpr int64_t kMarker = 7283;
constexpr uint32_t kMaterialAt = 4;
constexpr uint32_t kCheckAAt = 36;
constexpr uint32_t kCheckBAt = 44;
constexpr uint32_t kEndMarkerAt = 52;
constexpr uint32_t kCheckSize = 8;

// The key state is written once, under g_arm_lock, before g_armed is set (release); readers
// test g_armed (acquire) first and then only read it.
std::mutex g_arm_lock;
std::atomic<bool> g_armed{false};
uint8_t g_state[kStateSize];

std::atomic<BK_CemCallback> g_mask_slot{nullptr};
std::atomic<BK_CemCallback> g_unmask_slot{nullptr};
// Taken by every installer through both stores: a caller that finds the filter being installed
// waits until both slots hold it, so none is told the key is ready while a slot is still empty
// (an unmasking through the empty one would read the message as zeros).
std::mutex g_slot_lock;
std::atomic<void (*)()> g_between_slots{nullptr};

// Installs the filter in both slots when the mask slot is empty; returns once both hold one.
void install_filter() {
    std::lock_guard<std::mutex> lock(g_slot_lock);
    if (g_mask_slot.load() != nullptr) return;
    g_unmask_slot.store(&BK_CemFiltro);
    if (void (*hook)() = g_between_slots.load()) hook();
    g_mask_slot.store(&BK_CemFiltro);
}

int32_t through_slot(const std::atomic<BK_CemCallback>& slot, void* buffer, int32_t length) {
    BK_CemCallback callback = slot.load();
    if (callback != nullptr) return callback(buffer, length);
    if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
    return 0;
}

int32_t arm_locked() {
    uint8_t state[kStateSize];
    const int32_t result = BK_CemDerivaChave(state);
    if (result == BK_CEM_OK) {
        std::memcpy(g_state, state, kStateSize);
        g_armed.store(true, std::memory_order_release);
    }
    ZV_MemZero(state, sizeof state);
    return result;
}

}  // namespace

int32_t BK_CemDerivaChave(uint8_t* state) {
    char* value = nullptr;
    if (ZV_EnvGetDup(&value, BK_CEM_VARIABLE) != ZV_OK) return BK_CEM_NO_VARIABLE;
    const auto length = static_cast<uint32_t>(std::strlen(value));
    int32_t result = BK_CEM_OK;
    uint8_t block[kBlockSize];
    uint8_t material[kMaterialSize];
    // A block this user may not read (not of the PDV key's group) is told apart from a missing
    // or damaged one: the cure is the group, not a new block; a missing one the switch has not
    // made yet.
    const int32_t lido = length < kMinValueLength
                             ? ZV_OK
                             : ZV_ProvisionGetBytes("pdv-mask", "key-block", block, sizeof block);
    if (length < kMinValueLength) {
        result = BK_CEM_SHORT_VALUE;
    } else if (lido == ZV_EACCES || lido == ZV_EPERM) {
        result = BK_CEM_NO_ACCESS;
    } else if (lido == ZV_ENOENT) {
        result = BK_CEM_NO_KEY_FILE;
    } else if (lido != ZV_OK || BK_CemAbreBloco(block, sizeof block, material) != BK_CEM_OK) {
        result = BK_CEM_BAD_BLOCK;
    } else {
        BK_CemDerivaEstado(value, length, material, state);
    }
    ZV_MemZero(block, sizeof block);
    ZV_MemZero(material, sizeof material);
    ZV_MemFree(value);
    return result;
}

int32_t BK_CemAbreBloco(const void* block, uint32_t length, uint8_t* material) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    if (length != kBlockSize || ZV_GetLeSignMag(2, bytes) != kMarker ||
        ZV_GetLeSignMag(2, bytes + 2) != kMaterialSize ||
        ZV_GetLeSignMag(2, bytes + kEndMarkerAt) != -kMarker)
        return BK_CEM_BAD_BLOCK;
    uint8_t digest[16];
    ZV_Md5(digest, bytes + kMaterialAt, kMaterialSize);
    if (std::memcmp(digest, bytes + kCheckAAt, kCheckSize) != 0) return BK_CEM_BAD_BLOCK;
    ZV_Md5(digest, bytes, kCheckBAt);
    if (std::memcmp(digest, bytes + kCheckBAt, kCheckSize) != 0) return BK_CEM_BAD_BLOCK;
    std::memcpy(material, bytes + kMaterialAt, kMaterialSize);
    return BK_CEM_OK;
}

void BK_CemMontaBloco(const uint8_t* material, uint8_t* block) {
    ZV_PutLe16(block, static_cast<uint16_t>(kMarker));
    ZV_PutLe16(block + 2, static_cast<uint16_t>(kMaterialSize));
    std::memcpy(block + kMaterialAt, material, kMaterialSize);
    uint8_t digest[16];
    ZV_Md5(digest, material, kMaterialSize);
    std::memcpy(block + kCheckAAt, digest, kCheckSize);
    ZV_Md5(digest, block, kCheckBAt);
    std::memcpy(block + kCheckBAt, digest, kCheckSize);
    // Sign and magnitude: the top bit of the high byte is the sign.
    ZV_PutLe16(block + kEndMarkerAt, static_cast<uint16_t>(0x8000 | kMarker));
}

void BK_CemDerivaEstado(const char* value, uint32_t length, const uint8_t* material,
                        uint8_t* state) {
    ZV_MD5_CTX md5;
    ZV_Md5Init(&md5);
    ZV_Md5Update(&md5, value, length);
    ZV_Md5Update(&md5, material, kMaterialSize);
    ZV_Md5Final(state, &md5);
    for (uint32_t k = 1; k < kStateSize / 16; ++k) ZV_Md5(state + 16 * k, state, 16 * k);
}

int32_t BK_CemArma() {
    if (g_armed.load(std::memory_order_acquire)) return BK_CEM_OK;
    std::lock_guard<std::mutex> lock(g_arm_lock);
    if (g_armed.load(std::memory_order_acquire)) return BK_CEM_OK;
    return arm_locked();
}

int32_t BK_CemInicializa() {
    const int32_t result = BK_CemArma();
    if (result == BK_CEM_OK) install_filter();
    return result;
}

int32_t BK_CemMascara(void* buffer, int32_t length) {
    return through_slot(g_mask_slot, buffer, length);
}

int32_t BK_CemDesmascara(void* buffer, int32_t length) {
    return through_slot(g_unmask_slot, buffer, length);
}

int32_t BK_CemFiltro(void* buffer, int32_t length) {
    if (!g_armed.load(std::memory_order_acquire)) {
        const int32_t result = BK_CemArma();
        if (result != BK_CEM_OK) {
            if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
            return result;
        }
        install_filter();
    }
    return BK_CemAplicaFluxo(length, buffer);
}

int32_t BK_CemAplicaFluxo(int32_t length, void* buffer) {
    if (length <= 0) return BK_CEM_OK;
    if (!g_armed.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, static_cast<size_t>(length));
        return BK_CEM_NOT_ARMED;
    }
    return BK_CemAplicaFluxoEstado(g_state, length, buffer);
}

int32_t BK_CemAplicaFluxoEstado(const uint8_t* state, int32_t length, void* buffer) {
    if (length <= 0) return BK_CEM_OK;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const auto whole = static_cast<uint32_t>(length) & ~15u;
    if (whole != 0) ZV_AesCrypt(0, ZV_AES_OFB, bytes, whole, state, 32, state, bytes);
    for (uint32_t i = whole; i < static_cast<uint32_t>(length); ++i) bytes[i] ^= state[i - whole];
    return BK_CEM_OK;
}

void BK_CemTestReset() {
    std::lock_guard<std::mutex> lock(g_arm_lock);
    std::lock_guard<std::mutex> slots(g_slot_lock);
    g_armed.store(false);
    ZV_MemZero(g_state, sizeof g_state);
    g_mask_slot = nullptr;
    g_unmask_slot = nullptr;
}

void BK_CemTestEntreSlots(void (*hook)()) {
    g_between_slots.store(hook);
}
