// Per-thread audit mask lists.
#include "framework/auditmask.h"

#include <cstring>

#include "framework/once_guard.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/thread.h"

namespace {

// Guards creating the keys once and deleting them in FinalizaMascarasAudit.
ZV_OnceState g_keys_state = ZV_ONCE_STOPPED;
// One thread-local key per slot, all created together on first use.
ZV_TLSKEY* g_keys[SLOTS_MASCARAS_AUDIT] = {};

// Lists of the threads that cannot register a release at their end, one per slot.
ListaMascarasAudit g_shared[SLOTS_MASCARAS_AUDIT] = {};

int32_t create_keys(void*) {
    for (int32_t slot = 0; slot < SLOTS_MASCARAS_AUDIT; ++slot) {
        // On failure the keys made so far are deleted, so no slot is left half-made.
        if (int32_t result = ZV_TlsKeyCreate(&g_keys[slot], nullptr); result != ZV_OK) {
            for (int32_t made = 0; made < slot; ++made) ZV_TlsKeyDelete(&g_keys[made]);
            return result;
        }
    }
    return ZV_OK;
}

int32_t delete_keys(void*) {
    for (int32_t slot = 0; slot < SLOTS_MASCARAS_AUDIT; ++slot) {
        // Skips keys that were never created.
        if (g_keys[slot] == nullptr) continue;
        if (int32_t result = ZV_TlsKeyDelete(&g_keys[slot]); result != ZV_OK) return result;
    }
    return ZV_OK;
}

// End-of-thread release. A pooled thread may go on running tasks after its cleanups ran, so the
// thread's key stops pointing at the list before it is freed.
void release_list(void* list) {
    for (ZV_TLSKEY* key : g_keys) {
        void* value = nullptr;
        // Clears only keys that still point at this list.
        if (key != nullptr && ZV_TlsGet(key, &value) == ZV_OK && value == list)
            ZV_TlsSet(key, nullptr);
    }
    ZV_MemFree(list);
}

// The calling thread's list of the slot, made on its first use (ObtemListaMascarasAudit).
int32_t ObtemListaMascarasAudit(int32_t slot, ListaMascarasAudit** list) {
    *list = nullptr;
    // Each call first makes sure the keys exist, then returns the thread's list, making one if
    // needed.
    if (slot < 0 || slot >= SLOTS_MASCARAS_AUDIT) return ZV_EINVAL;
    if (int32_t result = ZV_OnceStart(&g_keys_state, create_keys, nullptr); result != ZV_OK)
        return result;
    void* value = nullptr;
    ZV_TlsGet(g_keys[slot], &value);
    if (value != nullptr) {
        *list = static_cast<ListaMascarasAudit*>(value);
        return ZV_OK;
    }
    auto* fresh = static_cast<ListaMascarasAudit*>(ZV_MemMalloc(sizeof(ListaMascarasAudit)));
    if (fresh == nullptr) return ZV_ENOMEM;
    // Without a registered release the list would leak at the thread's end. Such threads use the
    // slot's shared list instead, which all of them share.
    if (ZV_ThreadCleanupPush(release_list, fresh, 0) != ZV_OK) {
        ZV_MemFree(fresh);
        fresh = &g_shared[slot];
    }
    if (int32_t result = ZV_TlsSet(g_keys[slot], fresh); result != ZV_OK) {
        // A list whose release is registered stays with the thread until it ends.
        return result;
    }
    *list = fresh;
    return ZV_OK;
}

}  // namespace

int32_t LimpaMascarasAudit(int32_t slot) {
    ListaMascarasAudit* list;
    if (int32_t result = ObtemListaMascarasAudit(slot, &list); result != ZV_OK) return result;
    // Clears the pairs; the base stays as it was.
    list->quantidade = 0;
    return ZV_OK;
}

int32_t DefineBaseMascarasAudit(int32_t slot, int16_t base) {
    ListaMascarasAudit* list;
    if (int32_t result = ObtemListaMascarasAudit(slot, &list); result != ZV_OK) return result;
    list->base = base;
    return ZV_OK;
}

int32_t AdicionaMascaraAudit(int32_t slot, uint16_t offset, uint16_t length) {
    ListaMascarasAudit* list;
    if (int32_t result = ObtemListaMascarasAudit(slot, &list); result != ZV_OK) return result;
    // Pairs beyond MAX_MASCARAS_AUDIT are dropped without an error.
    if (list->quantidade < MAX_MASCARAS_AUDIT) list->pares[list->quantidade++] = {offset, length};
    return ZV_OK;
}

int32_t CopiaMascarasAudit(int32_t slot, ListaMascarasAudit* out) {
    if (out == nullptr) return ZV_EINVAL;
    ListaMascarasAudit* list;
    if (int32_t result = ObtemListaMascarasAudit(slot, &list); result != ZV_OK) {
        std::memset(out, 0, sizeof(*out));
        return result;
    }
    *out = *list;
    for (uint32_t i = 0; i < out->quantidade; ++i)
        out->pares[i].offset = static_cast<uint16_t>(out->pares[i].offset + out->base);
    return ZV_OK;
}

int32_t MascaraCamposAudit(uint8_t* buffer, uint32_t length, const ParMascaraAudit* pairs,
                           uint32_t count) {
    // pairs must not be NULL even when count is 0.
    if (pairs == nullptr || (buffer == nullptr && count != 0)) return ZV_EINVAL;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = pairs[i].offset;
        const uint32_t size = pairs[i].length;
        // A pair reaching past the buffer is skipped whole, not cut. Example: length 20, offset
        // 15, size 8 gives 23 > 20, so it is skipped. Both values are 16-bit, so the sum cannot
        // overflow 32 bits.
        if (size == 0 || offset + size > length) continue;
        std::memset(buffer + offset, '*', size);
    }
    return ZV_OK;
}

int32_t FinalizaMascarasAudit() { return ZV_OnceStop(&g_keys_state, delete_keys, nullptr); }
