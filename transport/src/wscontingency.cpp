/*
 * Sends one HTTP request over a list of fallback addresses. WS_ContingencyCreate splits a
 * '|'-separated text into slots, gives each slot an optional connection pool, and copies the
 * error-code lists. WS_HttpDispatchBy then tries the request on the addresses in circular order
 * for a set number of passes, skipping blocked ones. A failure code found in the blocking list
 * blocks that address for blockSeconds. A code found in the no-switch list ends the pass at that
 * address. The set's mutex guards the starting index and each slot's block state, which concurrent
 * requests share.
 */
#include "transport/wscontingency.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "transport/wsclock.h"
#include "transport/wshttp_pool.h"
#include "transport/wslog.h"
#include "transport/wstransport.h"
#include "wshttp_internal.h"

// address points into the set's text, where each '|' has been overwritten with a NUL; blocked and
// blockedSince are read and written only under the set's mutex.
struct WS_CONTINGENCY_SLOT {
    const char* address;   // a piece of the set's copy of the address text
    int64_t blockedSince;  // whole monotonic seconds
    int32_t blocked;
    WS_POOL* pool;  // NULL: no pool
};

// blocking codes block the address that returned them; noSwitch codes make the next pass start
// again at that address; a nonzero rotation advances the starting address once per request.
struct WS_CONTINGENCY_LISTS {
    int32_t* blocking;
    int32_t blockingCount;
    int32_t* noSwitch;
    int32_t noSwitchCount;
    int32_t rotation;
};

// current is the index the next request starts from and is guarded by mutex; mutexCreated tells
// WS_ContingencyDestroy whether there is a mutex to destroy.
struct WS_CONTINGENCY {
    uint32_t count;
    int32_t passes;
    int64_t blockSeconds;
    ZV_MUTEX* mutex;
    int32_t mutexCreated;
    WS_CONTINGENCY_LISTS* lists;
    char* text;
    WS_CONTINGENCY_SLOT* slots;
    uint32_t current;
};

namespace {

// The blocking list used when the configuration supplies none.
constexpr int32_t kDefaultBlocking[] = {2408, 2503, 2504, -107, -116, -27624};

// Longest URL an attempt composes, without its NUL.
constexpr size_t kUrlMax = 511;

// A copy of count codes (count 0: NULL). Returns false when memory fails.
bool CopyList(const int32_t* codes, int32_t count, int32_t** list) {
    *list = nullptr;
    // A count of zero or below leaves the list NULL and still succeeds.
    if (count <= 0) return true;
    *list = static_cast<int32_t*>(ZV_MemMalloc(static_cast<uint32_t>(sizeof(int32_t) * count)));
    if (*list == nullptr) return false;
    std::memcpy(*list, codes, sizeof(int32_t) * count);
    return true;
}

bool Contains(const int32_t* list, int32_t count, int32_t code) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] == code) return true;
    }
    return false;
}

// step tells in the log which allocation failed; the partly built set, or NULL, is then destroyed.
void MemoryFailure(WS_CONTINGENCY* set, size_t step) {
    WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro ao alocar memoria para Contingencia Http [%zu]",
           step);
    WS_ContingencyDestroy(set);
}

// Whether the address may be tried now; a block older than the blocking time ends here.
bool Usable(WS_CONTINGENCY* set, WS_CONTINGENCY_SLOT* slot) {
    // The clock is read before the lock is taken, so the clock call stays outside the mutex.
    // Example: blockSeconds 60 and blocked at second 100: at 160 the address is still blocked,
    // because 60 is not greater than 60; at 161 it is unblocked.
    const int64_t now = WS_ClockSeconds();
    ZV_MutexHold hold(set->mutex);
    if (slot->blocked == 0) return true;
    if (now - slot->blockedSince > set->blockSeconds) {
        slot->blocked = 0;
        return true;
    }
    return false;
}

// Applies the error lists to a failed attempt; true when the pass ends at this address.
bool WS_ContingencyOnError(WS_CONTINGENCY* set, WS_CONTINGENCY_SLOT* slot, const char* url,
                           int32_t result) {
    const WS_CONTINGENCY_LISTS* lists = set->lists;
    // A code may appear in both lists: it then blocks the address and also ends the pass.
    if (Contains(lists->blocking, lists->blockingCount, result)) {
        const int64_t now = WS_ClockSeconds();
        {
            ZV_MutexHold hold(set->mutex);
            slot->blockedSince = now;
            slot->blocked = 1;
        }
        WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX,
               "Bloqueando acesso a URL %s devido a erro configurado como nao permitido.", url);
    }
    if (Contains(lists->noSwitch, lists->noSwitchCount, result)) {
        WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX,
               "URL %s com erro configurado para nao trocar de canal.", url);
        return true;
    }
    return false;
}

}  // namespace

int32_t WS_ContingencyCreate(WS_CONTINGENCY** out, int32_t passes, int32_t block_seconds,
                             const char* addresses, const WS_CONTINGENCY_CONFIG* config) {
    // Any set already in *out is destroyed first, so a failed create leaves *out NULL.
    if (*out != nullptr) {
        WS_ContingencyDestroy(*out);
        *out = nullptr;
    }
    auto* set = static_cast<WS_CONTINGENCY*>(ZV_MemMalloc(sizeof(WS_CONTINGENCY)));
    if (set == nullptr) {
        MemoryFailure(nullptr, 0);
        return 0;
    }
    // Passes below 1 become 1, and a non-positive block time becomes the default.
    set->passes = passes > 0 ? passes : 1;
    set->blockSeconds = block_seconds > 0 ? block_seconds : WS_BLOCK_SECONDS_DEFAULT;

    // A text of separators only names no address either.
    const size_t length = addresses != nullptr ? std::strlen(addresses) : 0;
    // Example: for "||", strspn gives 2, which equals the length, so the text is rejected.
    if (length == 0 || std::strspn(addresses, "|") == length) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Nao foram fornecedias URLs de contingencia");
        WS_ContingencyDestroy(set);
        return 0;
    }
    set->text = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(length + 1)));
    if (set->text == nullptr) {
        MemoryFailure(set, 1);
        return 0;
    }
    std::memcpy(set->text, addresses, length + 1);
    // A '|' adds a slot only when something follows it. "a|b|" yields 2 slots, while "|a" yields 2
    // slots whose first address is empty.
    uint32_t count = 1;
    for (size_t i = 0; i < length; ++i) {
        if (set->text[i] == '|' && i + 1 < length) ++count;
    }
    set->slots = static_cast<WS_CONTINGENCY_SLOT*>(
        ZV_MemMalloc(static_cast<uint32_t>(sizeof(WS_CONTINGENCY_SLOT) * count)));
    if (set->slots == nullptr) {
        MemoryFailure(set, 2);
        return 0;
    }
    set->count = count;
    char* piece = set->text;
    // Each bar found is cut to a NUL and the next piece starts after it; the last slot takes the
    // rest of the text, including a trailing cut bar.
    for (uint32_t i = 0; i < count; ++i) {
        set->slots[i].address = piece;
        char* bar = std::strchr(piece, '|');
        if (bar != nullptr) {
            *bar = '\0';
            piece = bar + 1;
        }
    }

    // A pool that fails to be created is only logged, and the set is still built.
    if (config != nullptr && config->poolEnabled != 0) {
        for (uint32_t i = 0; i < count; ++i) {
            if (WS_PoolCreate(&set->slots[i].pool, config->maxCnxs, config->tempoDeVida) == 0) {
                WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
                       "Aviso: falha ao criar pool de conexoes <%zu> para Contingencia Http",
                       static_cast<size_t>(i));
            }
        }
    }

    set->lists = static_cast<WS_CONTINGENCY_LISTS*>(ZV_MemMalloc(sizeof(WS_CONTINGENCY_LISTS)));
    if (set->lists == nullptr) {
        MemoryFailure(set, 3);
        return 0;
    }
    // The configured blocking list is used only when it is non-NULL and has a positive count;
    // otherwise the built-in codes apply.
    const bool ownBlocking =
        config != nullptr && config->blockingList != nullptr && config->blockingCount > 0;
    const int32_t* blocking = ownBlocking ? config->blockingList : kDefaultBlocking;
    const int32_t blockingCount =
        ownBlocking ? config->blockingCount : static_cast<int32_t>(std::size(kDefaultBlocking));
    if (!CopyList(blocking, blockingCount, &set->lists->blocking)) {
        MemoryFailure(set, 4);
        return 0;
    }
    set->lists->blockingCount = blockingCount;
    if (config != nullptr && config->noSwitchList != nullptr && config->noSwitchCount > 0) {
        if (!CopyList(config->noSwitchList, config->noSwitchCount, &set->lists->noSwitch)) {
            MemoryFailure(set, 5);
            return 0;
        }
        set->lists->noSwitchCount = config->noSwitchCount;
    }
    // Without a config, rotation is on.
    set->lists->rotation = config != nullptr ? config->rotation : 1;

    // The mutex is created last, and mutexCreated is set only after it succeeds, so destroying a
    // half-built set never touches a mutex that was not made.
    if (ZV_MutexCreate(&set->mutex, 0) != 0) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro ao criar mutex para Contingencia HTTP.");
        WS_ContingencyDestroy(set);
        return 0;
    }
    set->mutexCreated = 1;
    WS_Log(WS_LEVEL_STARTUP, WS_TAG_WEBSVC, "Dados de contingencia inicializados");
    *out = set;
    return 1;
}

// Each part is checked before it is freed, so a set that stopped at any step of create can be
// passed here.
void WS_ContingencyDestroy(WS_CONTINGENCY* set) {
    if (set == nullptr) return;
    if (set->slots != nullptr) {
        for (uint32_t i = 0; i < set->count; ++i) WS_PoolDestroy(&set->slots[i].pool);
        ZV_MemFree(set->slots);
    }
    if (set->lists != nullptr) {
        ZV_MemFree(set->lists->blocking);
        ZV_MemFree(set->lists->noSwitch);
        ZV_MemFree(set->lists);
    }
    if (set->mutexCreated != 0) ZV_MutexDestroy(&set->mutex);
    ZV_MemFree(set->text);
    ZV_MemFree(set);
}

uint32_t WS_ContingencyCount(const WS_CONTINGENCY* set) {
    return set != nullptr ? set->count : 0;
}

// The deadline comes from the settings' receive timeout, or from the default timeout when that is
// zero.
int32_t WS_HttpDispatch(int32_t method, const char* path, const WS_HTTP_BODY* body,
                        WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings) {
    return WS_HttpDispatchBy(method, path, body, response, settings, WS_HttpDeadline(*settings));
}

int32_t WS_HttpDispatchBy(int32_t method, const char* path, const WS_HTTP_BODY* body,
                          WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings,
                          uint64_t deadline) {
    // Without a set, path is used as the whole URL for a single attempt with no pool.
    WS_CONTINGENCY* set = settings->contingency;
    if (set == nullptr) {
        int32_t sent = 0;
        return WS_HttpExecuteBy(method, path, body, response, settings, nullptr, deadline, &sent);
    }
    const uint32_t count = set->count;
    const bool rotation = set->lists->rotation != 0;
    // One deadline for the request over every address it is tried on.
    uint32_t start = 0;
    {
        // With rotation on, each request starts one address after the previous request's start.
        // Example: with count 3 and start 2, current becomes 0.
        ZV_MutexHold hold(set->mutex);
        start = set->current;
        if (rotation) set->current = (start + 1) % count;
    }

    // result stays 1 until the first attempt replaces it.
    int32_t result = 1;
    bool attempted = false;
    for (int32_t pass = 0; pass < set->passes; ++pass) {
        bool tried = false;
        uint32_t next = start;
        for (uint32_t step = 0; step < count; ++step) {
            // The index wraps around from start. Example: start 2 and count 3 visit indexes 2, 0,
            // 1.
            const uint32_t index = (start + step) % count;
            WS_CONTINGENCY_SLOT* slot = &set->slots[index];
            if (!Usable(set, slot)) continue;
            // No time is left for another address: the last attempt's failure stands.
            if (attempted && WS_DeadlinePassed(deadline) != 0) return result;
            // The previous attempt's body and head would otherwise leak when the next attempt
            // resets the response.
            if (attempted) {
                // The failure of the previous attempt is not passed on: drop what it handed over.
                ZV_MemFree(response->body);
                ZV_MemFree(response->head);
            }
            tried = true;
            attempted = true;
            char url[kUrlMax + 1];
            if (path != nullptr) {
                std::snprintf(url, sizeof url, "%s%s%s", slot->address, path[0] == '/' ? "" : "/",
                              path);
            } else {
                std::snprintf(url, sizeof url, "%s", slot->address);
            }
            int32_t sent = 0;
            result = WS_HttpExecuteBy(method, url, body, response, settings, slot->pool, deadline,
                                      &sent);
            if (settings->attemptCallback != nullptr) {
                settings->attemptCallback(settings->callbackArgument,
                                          WS_ATTEMPT{index, url, result});
            }
            // Without rotation, the address that succeeded becomes the next request's starting
            // point.
            if (result == 0) {
                if (!rotation) {
                    ZV_MutexHold hold(set->mutex);
                    set->current = index;
                }
                return 0;
            }
            // The error lists are applied before the idempotency check, so even a request that
            // cannot be resent still blocks its address.
            const bool noSwitch = WS_ContingencyOnError(set, slot, url, result);
            // The host may have taken a request once a byte of it left: one that must not be
            // sent twice goes to no other address, and not again to this one.
            if (sent != 0 && !WS_HttpIdempotent(method)) return result;
            // The remaining addresses of this pass are skipped, and the next pass starts at this
            // address.
            if (noSwitch) {
                next = index;
                break;
            }
        }
        // tried is false only when every slot was blocked and still within its block time.
        if (!tried) {
            // Every address is blocked: unblock them all and start again from the first; a
            // pass that tried nothing does not count.
            ZV_MutexHold hold(set->mutex);
            for (uint32_t i = 0; i < count; ++i) set->slots[i].blocked = 0;
            next = 0;
            // Decrementing pass makes this unblocking round not count against passes; after it,
            // the next pass starts at slot 0.
            --pass;
        }
        // After a pass with no no-switch code, next is still start, so every pass begins at the
        // same address.
        start = next;
    }
    // When all passes are used up, the last attempt's failure is returned.
    return result;
}
