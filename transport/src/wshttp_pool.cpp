/*
 * Keeps a fixed number of client connections for reuse, each slot holding a socket, its TLS
 * context and the time it was last returned. WS_PoolGet lends an unexpired idle slot and marks it
 * in use. WS_PoolPut returns a connection to its own slot or to a free one, and WS_PoolRemove
 * forgets one. These calls and the reaper thread all work on the slots under the pool's mutex. The
 * reaper takes slots idle longer than tempoDeVida seconds and closes them once the mutex is
 * released, and WS_PoolDestroy stops the reaper before closing whatever is left.
 */
#include "transport/wshttp_pool.h"

#include <vector>

#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"
#include "transport/wsclock.h"
#include "transport/wsconnection.h"
#include "transport/wslog.h"
#include "transport/wstransport.h"

struct WS_POOL_SLOT {
    int32_t socket;  // -1: free
    WS_TLS_CONTEXT* tls;
    int64_t lastReturn;  // whole monotonic seconds of the last return to the pool
    int32_t inUse;
};

struct WS_POOL {
    int32_t stop;  // set under the mutex; the reaper ends at its next pass
    ZV_MUTEX* mutex;
    int32_t mutexCreated;
    ZV_THREAD* thread;
    int32_t threadRunning;
    // Seconds a returned connection may stay idle: with 30, one returned at second 100 is still
    // lent at 130 and can be reaped from 131 on.
    int32_t tempoDeVida;
    int32_t maxCnxs;
    WS_POOL_SLOT** slots;
};

namespace {

struct Idle {
    int32_t socket;
    WS_TLS_CONTEXT* tls;
};

// Builds a zeroed WS_CONNECTION that holds just the socket and the TLS context, so
// WS_CloseConnection closes both.
void Close(const Idle& idle) {
    WS_CONNECTION connection{};
    connection.socket = idle.socket;
    connection.tls = idle.tls;
    WS_CloseConnection(&connection);
}

void ClearSlot(WS_POOL_SLOT* slot) {
    slot->socket = -1;
    slot->tls = nullptr;
    slot->inUse = 0;
    slot->lastReturn = 0;
}

int32_t Reaper(void* argument) {
    auto* pool = static_cast<WS_POOL*>(argument);
    std::vector<Idle> expired;
    for (;;) {
        ZV_Sleep(WS_POOL_REAPER_MS);
        const int64_t now = WS_ClockSeconds();
        {
            ZV_MutexHold hold(pool->mutex);
            // stop is checked only after each sleep, so the join in WS_PoolDestroy can wait up to
            // one WS_POOL_REAPER_MS period.
            if (pool->stop != 0) break;
            for (int32_t i = 0; i < pool->maxCnxs; ++i) {
                WS_POOL_SLOT* slot = pool->slots[i];
                if (slot->socket >= 0 && slot->inUse == 0 &&
                    now - slot->lastReturn > pool->tempoDeVida) {
                    expired.push_back({slot->socket, slot->tls});
                    // Clearing the slot under the mutex means WS_PoolGet can no longer lend this
                    // socket while it is being closed.
                    ClearSlot(slot);
                }
            }
        }
        // Closing happens after the mutex is released, so pool callers do not wait on network
        // shutdown.
        for (const Idle& idle : expired) {
            WS_Log(WS_LEVEL_DEBUG, WS_TAG_WEBSVC,
                   "Socket <%d> desconectado do Pool Http por inatividade.", idle.socket);
            Close(idle);
        }
        expired.clear();
    }
    return 0;
}

}  // namespace

int32_t WS_PoolCreate(WS_POOL** out, int32_t max_connections, int32_t tempo_de_vida) {
    *out = nullptr;
    auto* pool = static_cast<WS_POOL*>(ZV_MemMalloc(sizeof(WS_POOL)));
    if (pool == nullptr) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro ao alocar memoria para Pool Http");
        return 0;
    }
    pool->tempoDeVida = tempo_de_vida;
    // A negative count becomes 0; the pool then holds no slots, so WS_PoolGet always returns 0 and
    // WS_PoolPut always refuses.
    pool->maxCnxs = max_connections > 0 ? max_connections : 0;
    if (ZV_MutexCreate(&pool->mutex, 0) != 0) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro ao criar Mutex para Pool Http");
        // Each failure path hands the partly built pool to WS_PoolDestroy, which checks
        // mutexCreated, threadRunning and the slot pointers to decide what to release.
        WS_PoolDestroy(&pool);
        return 0;
    }
    pool->mutexCreated = 1;
    pool->slots = static_cast<WS_POOL_SLOT**>(
        ZV_MemMalloc(static_cast<uint32_t>(sizeof(WS_POOL_SLOT*) * (pool->maxCnxs + 1))));
    if (pool->slots == nullptr) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro ao alocar memoria para Conexoes do Pool Http");
        WS_PoolDestroy(&pool);
        return 0;
    }
    for (int32_t i = 0; i < pool->maxCnxs; ++i) {
        pool->slots[i] = static_cast<WS_POOL_SLOT*>(ZV_MemMalloc(sizeof(WS_POOL_SLOT)));
        if (pool->slots[i] == nullptr) {
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
                   "Erro ao alocar memoria para Conexao <%d> do Pool Http", i);
            WS_PoolDestroy(&pool);
            return 0;
        }
        ClearSlot(pool->slots[i]);
    }
    if (ZV_ThreadInit(&pool->thread, &Reaper, pool, nullptr) != 0) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC,
               "Erro ao criar thread de gerenciamento do Pool Http");
        WS_PoolDestroy(&pool);
        return 0;
    }
    pool->threadRunning = 1;
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_WEBSVC,
           "Pool de conexoes criado com sucesso. MaxCnxs=<%d> TempoDeVida=<%d>", max_connections,
           tempo_de_vida);
    *out = pool;
    return 1;
}

void WS_PoolDestroy(WS_POOL** handle) {
    WS_POOL* pool = *handle;
    if (pool == nullptr) return;
    // The reaper is told to stop under the mutex and joined before the mutex is destroyed, because
    // it takes that mutex on every pass.
    if (pool->mutexCreated != 0 && pool->threadRunning != 0) {
        {
            ZV_MutexHold hold(pool->mutex);
            pool->stop = 1;
        }
        const int32_t rc = ZV_ThreadJoin(&pool->thread, nullptr);
        if (rc != 0)
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro %d ao encerrar thread para Pool Http.",
                   rc);
        pool->threadRunning = 0;
    }
    if (pool->mutexCreated != 0) {
        const int32_t rc = ZV_MutexDestroy(&pool->mutex);
        if (rc != 0)
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_WEBSVC, "Erro %d ao destruir mutex para Pool Http.",
                   rc);
    }
    if (pool->slots != nullptr) {
        for (int32_t i = 0; i < pool->maxCnxs; ++i) {
            WS_POOL_SLOT* slot = pool->slots[i];
            if (slot == nullptr) continue;
            // Idle connections would otherwise stay open with their TLS state for ever.
            if (slot->socket >= 0) Close({slot->socket, slot->tls});
            ZV_MemFree(slot);
        }
        ZV_MemFree(pool->slots);
    }
    ZV_MemFree(pool);
    *handle = nullptr;
}

int32_t WS_PoolGet(WS_POOL* pool, int32_t* socket, WS_TLS_CONTEXT** tls) {
    const int64_t now = WS_ClockSeconds();
    ZV_MutexHold hold(pool->mutex);
    for (int32_t i = 0; i < pool->maxCnxs; ++i) {
        WS_POOL_SLOT* slot = pool->slots[i];
        // A slot is lent only if it has been idle at most tempoDeVida seconds, the bound beyond
        // which the reaper closes it, so an expired connection still waiting for the reaper is not
        // handed out.
        if (slot->socket > 0 && slot->inUse == 0 && now - slot->lastReturn <= pool->tempoDeVida) {
            slot->inUse = 1;
            *socket = slot->socket;
            *tls = slot->tls;
            return 1;
        }
    }
    return 0;
}

int32_t WS_PoolPut(WS_POOL* pool, int32_t socket, WS_TLS_CONTEXT* tls) {
    const int64_t now = WS_ClockSeconds();
    ZV_MutexHold hold(pool->mutex);
    WS_POOL_SLOT* chosen = nullptr;
    // A socket that already has a slot, such as one lent by WS_PoolGet, goes back to that slot;
    // otherwise the first free slot takes it. When every slot holds another socket, nothing is
    // stored and 0 is returned.
    for (int32_t i = 0; i < pool->maxCnxs && chosen == nullptr; ++i) {
        if (pool->slots[i]->socket == socket) chosen = pool->slots[i];
    }
    for (int32_t i = 0; i < pool->maxCnxs && chosen == nullptr; ++i) {
        if (pool->slots[i]->socket == -1) chosen = pool->slots[i];
    }
    if (chosen == nullptr) return 0;
    chosen->socket = socket;
    chosen->tls = tls;
    chosen->inUse = 0;
    chosen->lastReturn = now;
    return 1;
}

void WS_PoolRemove(WS_POOL* pool, int32_t socket) {
    ZV_MutexHold hold(pool->mutex);
    for (int32_t i = 0; i < pool->maxCnxs; ++i) {
        // The slot is cleared without closing the socket or its TLS context.
        if (pool->slots[i]->socket == socket) ClearSlot(pool->slots[i]);
    }
}
