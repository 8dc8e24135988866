// What the ZUR engine's files share: the context lock and the engine steps that the handshake
// runs with the lock already held.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/zur.h"
#include "runtime/condition.h"
#include "runtime/mutex.h"

// Lock record of a context with locking on: one mutex, one condition, and a busy flag for each
// half so that one reader and one writer can work at once.
struct ZUR_Lock {
    ZV_MUTEX mutex;
    ZV_COND cond;
    int32_t waiters;
    int32_t reading;
    int32_t writing;
};

// Flags of the framed write.
enum : uint32_t {
    ZUR_WRITE_RETRY = 0x1,      // retry at once a flush that would block (handshake sends)
    ZUR_WRITE_PRIORITY = 0x2,   // priority write (no caller uses it)
};

// True when the context carries the magic.
bool ZurValid(const ZUR_Context* ctx);

// True for the six modes the engine knows.
bool ZurKnownMode(uint32_t mode);

// Context lock for the duration of a public call; a no-op without locking. 0 or the lock's
// failure, with nothing held then; after 0 the call makes a ZurHold, which gives it up.
int32_t ZurLock(ZUR_Context* ctx);

// Takes over the context lock that a successful ZurLock took and gives it up at its end.
class ZurHold {
public:
    explicit ZurHold(ZUR_Context* ctx) {
        if (ctx->lock != nullptr) hold_.emplace(&ctx->lock->mutex, ZV_MUTEX_ADOPT);
    }

private:
    std::optional<ZV_MutexHold> hold_;   // empty without locking
};

// Framed write of a message (data NULL: none) with user and protocol meta (NULL: none); the lock
// is held by the caller.
int32_t ZurFramedWrite(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                       uint32_t size, ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta,
                       uint32_t write_flags);

// Sends the context's protocol meta to send as a meta-only frame (retrying a write that would
// block); the lock is held by the caller.
int32_t ZurSendProtoMeta(ZUR_Context* ctx, void* info);

// The handshake wait: reads frames until one brings protocol meta (processed on the way); a
// frame that delivers a message gives ZV_EBADMSG. The lock is held by the caller.
int32_t ZurHandshakeWait(ZUR_Context* ctx, void* info);
