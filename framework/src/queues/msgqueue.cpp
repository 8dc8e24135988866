// Message queues: the queue record over its ZUR context, create and open, reads with their
// out-of-band, oversize and wake results, writes and out-of-band writes.
#include "framework/msgqueue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "framework/mailslot_frame.h"
#include "framework/zur_handshake.h"
#include "queues/msgqueue_internal.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Transport and framing chosen by the flags.
void DeriveFlags(ZV_MsgQueue* q, uint32_t flags) {
    q->pipe = (flags & ZV_MSGQUEUE_MAILSLOT) == 0;
    if (!q->pipe) {
        const uint32_t tagged = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
        const uint32_t split = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_WRSPLIT;
        const uint32_t join = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_RDJOIN;
        q->tagged = (flags & tagged) == tagged;
        q->split = !q->tagged && (flags & split) == split;
        q->join = !q->tagged && (flags & join) == join;
    }
    q->stream_read = q->pipe && (flags & ZV_MSGQUEUE_NOSTREAM) == 0 &&
                     (flags & ZV_MSGQUEUE_STREAM) != 0;
    q->service_only = (flags & ZV_MSGQUEUE_SERVICE) != 0;
}

// Sets up the ZUR context in mode 92 with the queue's callbacks, secure buffers, ready state.
int32_t BindZur(ZV_MsgQueue* q) {
    ZUR_Context* ctx = &q->zur;
    ZUR_Clear(ctx);
    ZUR_BufferInit(&q->spill);
    int32_t rc = ZUR_Init(ctx, ZUR_MODE_FRAMED, 0);
    if (rc == ZV_OK && q->pipe) {
        ZUR_SetReadCallback(ctx, MsgQueuePipeRead);
        ZUR_SetWriteCallback(ctx, MsgQueuePipeWrite);
    } else if (rc == ZV_OK) {
        ZUR_SetReadCallback(ctx, MsgQueueMailslotRead);
        ZUR_SetWriteCallback(ctx, MsgQueueMailslotWrite);
        ZUR_SetFrameCallback(ctx, q->tagged ? ZV_MsgQueueTaggedFind : ZV_MsgQueueLegacyFind);
        ZUR_SetEncodeCallback(ctx, q->tagged ? ZV_MsgQueueTaggedEncode : ZV_MsgQueueLegacySplit);
        ZUR_SetDecodeCallback(ctx, q->tagged ? ZV_MsgQueueTaggedDecode : ZV_MsgQueueLegacyJoin);
    }
    if (rc == ZV_OK) rc = ZUR_SetSecureBuffers(ctx, 1);
    if (rc == ZV_OK) rc = ZUR_Handshake(ctx, nullptr, 0);
    if (rc != ZV_OK) {
        ZUR_Free(ctx);
        return rc;
    }
    q->maxrecv = ZV_MSGQUEUE_CHUNK;
    q->maxsend = ZV_MSGQUEUE_CHUNK;
    q->scan_pos = 0;
    q->pending_type = 0;
    q->final_offset = 0;
    return ZV_OK;
}

// Frees a record and everything it holds; the first failure met.
int32_t Release(ZV_MsgQueue* q) {
    const int32_t rc = MsgQueueCloseSockets(q);
    ZUR_Free(&q->zur);
    ZUR_BufferRelease(&q->spill);
    ZV_MemFree(q);
    return rc;
}

// The steps both sides share: the record, the name, the flags, the ZUR binding, then the
// side's sockets.
int32_t Make(ZV_MsgQueue** queue, const char* name, uint32_t flags, int32_t side) {
    if (queue == nullptr) return ZV_EINVAL;
    *queue = nullptr;
    auto* q = static_cast<ZV_MsgQueue*>(ZV_MemMalloc(sizeof(ZV_MsgQueue)));
    if (q == nullptr) return ZV_ENOMEM;
    q->fd = q->conn_fd = q->wake_fd = -1;
    q->side = side;
    DeriveFlags(q, flags);
    int32_t rc = MsgQueueSetPath(q, name);
    if (rc != ZV_OK) {
        ZV_MemFree(q);
        return rc;
    }
    rc = BindZur(q);
    if (rc != ZV_OK) {
        ZUR_BufferRelease(&q->spill);
        ZV_MemFree(q);
        return rc;
    }
    if (side == kMsgQueueReader) {
        q->has_wake = 1;
        rc = MsgQueueListen(q);
    } else {
        q->oob_capable = q->tagged;
        rc = MsgQueueConnect(q);
    }
    if (rc != ZV_OK) {
        Release(q);
        return rc;
    }
    *queue = q;
    return ZV_OK;
}

// Hands out the next piece of a message kept in the spill buffer (stream reads).
int32_t TakeSpill(ZV_MsgQueue* q, void* buffer, uint32_t size, uint32_t* length) {
    if (!q->stream_read) {
        ZUR_BufferReset(&q->spill);
        return ZV_OK;
    }
    ZUR_BufferTake(&q->spill, length, buffer, size);
    return ZUR_BufferDataLen(&q->spill) != 0 ? ZV_EMSGSIZE : ZV_OK;
}

// A message longer than the read buffer stayed in ZUR (stream reads): it moves to the spill
// buffer and its first piece goes to the caller.
int32_t SpillMessage(ZV_MsgQueue* q, MsgQueueInfo* info, void* buffer, uint32_t size,
                     uint32_t message_length, uint32_t* length) {
    ZUR_BufferReset(&q->spill);
    int32_t rc = ZUR_BufferEnsure(&q->spill, 0, message_length);
    uint32_t got = 0;
    if (rc == ZV_OK) {
        rc = ZUR_Read(&q->zur, info, &got, ZUR_BufferFreePtr(&q->spill), message_length,
                      nullptr, 0);
    }
    if (rc != ZV_OK) return rc;
    ZUR_BufferCommit(&q->spill, got);
    return TakeSpill(q, buffer, size, length);
}

// One message out through ZUR with the out-of-band kind for the encoder.
int32_t WriteMessage(ZV_MsgQueue* q, const void* data, uint32_t length, int32_t kind) {
    if (q->renew) {
        const int32_t rc = MsgQueueRenewWriter(q);
        if (rc != ZV_OK) return rc;
        q->renew = 0;
    }
    MsgQueueInfo info{0, kind};
    q->last_write = ZV_OK;
    q->chunks_sent = 0;
    const int32_t rc = ZUR_Write(&q->zur, &info, nullptr, data, length, nullptr, 0);
    if (rc == ZV_OK) return ZV_OK;
    // What did not go out is dropped rather than sent in front of the next message, and a
    // message that went out in part is cut off from the next by a new socket.
    ZUR_BufferReset(&q->zur.send);
    if (q->chunks_sent != 0 && !q->pipe) q->renew = 1;
    return q->last_write != ZV_OK ? q->last_write : rc;
}

}  // namespace

int32_t ZV_MsgQueueCreate(ZV_MsgQueue** queue, const char* name, uint32_t flags) {
    return Make(queue, name, flags, kMsgQueueReader);
}

int32_t ZV_MsgQueueOpen(ZV_MsgQueue** queue, const char* name, uint32_t flags) {
    return Make(queue, name, flags, kMsgQueueWriter);
}

int32_t ZV_MsgQueueNameOwner(const char* name, uint32_t flags, uint32_t* uid) {
    if (uid == nullptr) return ZV_EINVAL;
    ZV_MsgQueue probe{};
    probe.pipe = (flags & ZV_MSGQUEUE_MAILSLOT) == 0;
    if (const int32_t rc = MsgQueueSetPath(&probe, name); rc != ZV_OK) return rc;
    // Beneath the queue's folder: a mount point under the name is never asked (ZV_EXDEV).
    struct stat held{};
    if (const int32_t rc = MsgQueueLookBeneath(probe.path, &held); rc != ZV_OK) return rc;
    *uid = held.st_uid;
    return ZV_OK;
}

int32_t ZV_MsgQueueWriterCurrent(const ZV_MsgQueue* queue) {
    if (queue == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueWriter) return ZV_EOPNOTSUPP;
    struct stat now{};
    // Beneath the queue's folder: a link or a mount another user put at the name (a front-end's
    // folder is its user's) is never followed nor asked, and is no reader's socket.
    if (queue->peer_inode == 0 || MsgQueueLookBeneath(queue->path, &now) != ZV_OK)
        return ZV_ESTALE;
    return static_cast<uint64_t>(now.st_dev) == queue->peer_device &&
                   static_cast<uint64_t>(now.st_ino) == queue->peer_inode &&
                   MsgQueueChangeNs(now) == queue->peer_change_ns
               ? ZV_OK
               : ZV_ESTALE;
}

int32_t ZV_MsgQueueClose(ZV_MsgQueue* queue) {
    if (queue == nullptr) return ZV_EINVAL;
    return Release(queue);
}

namespace {

// A read of ZV_MsgQueueRead; without wait, ZV_EAGAIN where that read would wait.
int32_t read_message(ZV_MsgQueue* queue, void* buffer, uint32_t size, uint32_t* length, bool wait) {
    uint32_t ignored = 0;
    if (length == nullptr) length = &ignored;
    *length = 0;
    if (queue == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    if (ZUR_BufferDataLen(&queue->spill) != 0) return TakeSpill(queue, buffer, size, length);
    const uint32_t flags = queue->stream_read ? uint32_t{ZUR_READ_KEEP} : 0u;
    for (;;) {
        MsgQueueInfo info{0, kMsgQueueKindOrdinary};
        const int32_t rc = ZUR_Read(&queue->zur, &info, length, buffer, size, nullptr, flags);
        switch (rc) {
            case ZV_OK:
                if (info.kind == kMsgQueueKindAnuncio) return ZV_NEGREQUEST;
                if (info.kind == kMsgQueueKindResposta) continue;
                return ZV_OK;
            case ZV_EAGAIN: {
                if (!wait) return ZV_EAGAIN;
                const int32_t woken = MsgQueueWait(queue);
                if (woken != ZV_OK) return woken;
                continue;
            }
            case ZUR_ETRUNCATED:
                *length = size;
                return ZV_EMSGSIZE;
            case ZUR_ETOOBIG:
                return SpillMessage(queue, &info, buffer, size, *length, length);
            case ZV_EBADMSG:
                if (queue->tagged) MsgQueueDropBroken(queue);
                return rc;
            default:
                return rc;
        }
    }
}

}  // namespace

int32_t ZV_MsgQueueRead(ZV_MsgQueue* queue, void* buffer, uint32_t size, uint32_t* length) {
    return read_message(queue, buffer, size, length, true);
}

int32_t ZV_MsgQueueReadNow(ZV_MsgQueue* queue, void* buffer, uint32_t size, uint32_t* length) {
    return read_message(queue, buffer, size, length, false);
}

int32_t ZV_MsgQueueWrite(ZV_MsgQueue* queue, const void* data, uint32_t length) {
    if (queue == nullptr || (data == nullptr && length != 0)) return ZV_EINVAL;
    if (queue->side != kMsgQueueWriter) return ZV_EOPNOTSUPP;
    return WriteMessage(queue, data, length, kMsgQueueKindOrdinary);
}

int32_t ZV_MsgQueueWriteOob(ZV_MsgQueue* queue, const void* data, uint32_t length, int32_t kind) {
    if (queue == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueWriter) return ZV_EOPNOTSUPP;
    if (kind != ZV_MSGQUEUE_OOB_ANUNCIO && kind != ZV_MSGQUEUE_OOB_RESPOSTA) return ZV_EINVAL;
    if (!queue->oob_capable) return ZV_ENOSYS;
    // ZUR takes NULL data for "no message": an empty one needs a real address.
    static const uint8_t kEmpty = 0;
    if (data == nullptr || length == 0) {
        data = &kEmpty;
        length = 0;
    }
    return WriteMessage(queue, data, length,
                        kind == ZV_MSGQUEUE_OOB_ANUNCIO ? kMsgQueueKindAnuncio
                                                        : kMsgQueueKindResposta);
}

int32_t ZV_MsgQueueWakeup(ZV_MsgQueue* queue) {
    if (queue == nullptr) return ZV_EINVAL;
    if (!queue->has_wake) return ZV_ENOSYS;
    return MsgQueueSignalWake(queue);
}

int32_t ZV_MsgQueueShutdown(ZV_MsgQueue* queue, uint32_t limit) {
    if (queue == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    if (queue->pipe) return ZV_ENOSYS;
    return MsgQueueStopTaking(queue, limit);
}

int32_t ZV_MsgQueueAcceptGroup(ZV_MsgQueue* queue, uint32_t gid) {
    if (queue == nullptr || gid == static_cast<uint32_t>(-1)) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    MsgQueueAcceptGroup(queue, gid);
    return ZV_OK;
}

int32_t ZV_MsgQueueAcceptGroupFrom(ZV_MsgQueue* queue, int32_t (*source)(uint32_t* gid)) {
    if (queue == nullptr || source == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    MsgQueueAcceptGroupFrom(queue, source);
    return ZV_OK;
}

int32_t ZV_MsgQueueFolderOutsiders(ZV_MsgQueue* queue, uint32_t* gid, char* text, size_t size) {
    if (queue == nullptr || gid == nullptr || text == nullptr || size == 0) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    return MsgQueueFolderOutsiders(queue, gid, text, size);
}

int32_t ZV_MsgQueueFolderMend(const char* folder, uint32_t service, uint32_t* old_mode,
                              uint32_t* gid, char* text, size_t size) {
    if (folder == nullptr || old_mode == nullptr || gid == nullptr || text == nullptr || size == 0)
        return ZV_EINVAL;
    return MsgQueueFolderMend(folder, static_cast<uid_t>(service), old_mode, gid, text, size);
}

int32_t ZV_MsgQueueRefusedSender(const ZV_MsgQueue* queue, uint32_t* uid) {
    if (queue == nullptr || uid == nullptr) return ZV_EINVAL;
    if (queue->side != kMsgQueueReader) return ZV_EOPNOTSUPP;
    *uid = queue->refused_uid;
    return ZV_OK;
}
