// The ZUR context: set-up, the read paths (raw, stream, framed) and the framed write path.
#include "framework/zur.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "framework/zur_handshake.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zur/zur_internal.h"

// Both trace payload types must pass the record-shape check at compile time, because TraceFrame
// and TraceReadFailure hand them to ZV_TraceBuild through a ZV_TRACEREC pointer cast.
static_assert(zv_trace_record_shaped<ZUR_TRACEMSG_FRAME>() &&
              zv_trace_record_shaped<ZUR_TRACEMSG_READCALLBACK>());

namespace {

// ZUR_Init installs this when maxlen is still 0. With the slack below, frame_limit then allows
// 4194304 + 65536 = 4259840 bytes per frame.
constexpr uint32_t kDefaultMaxLength = 4194304;
// What a frame may hold beyond the length its header announces (the frame's own header and
// trailer, a finder's record headers) plus the look-ahead of one more raw read.
constexpr uint32_t kFrameSlack = 65536;
// States as ZUR_State reports them.
constexpr int32_t kStateZeroed = 0;
// ZUR_Init sets this state, and it is the only state in which ZUR_Feed accepts bytes. ZUR_Read and
// ZUR_Write refuse every state but kStateReady.
constexpr int32_t kStateInit = 1;
constexpr int32_t kStateReady = 2;
constexpr int32_t kStateInvalid = 100;  // NULL, or neither zeroed nor valid

// The starting value of g_trace_level. Every ZV_TraceBuild call in this file passes it until
// ZUR_SetTraceLevel stores another.
constexpr int32_t kDefaultTraceLevel = 50;
// A reader or writer waiting for its half of a locked context looks again at least this often.
constexpr int32_t kHalfWaitMs = 1000;

// One level for all contexts and threads. It is read on its own, with no other data tied to it, so
// relaxed ordering is enough.
std::atomic<int32_t> g_trace_level{kDefaultTraceLevel};

// The four bytes of "@ZUR" read in host byte order. Going through memcpy avoids an unaligned or
// type-punned read. ZurValid compares ctx->magic against this value.
uint32_t MagicWord() {
    uint32_t word;
    std::memcpy(&word, "@ZUR", 4);
    return word;
}

// Checks every byte of the struct, padding included. ZUR_State uses it to tell a cleared context
// (state 0) from garbage: a wrong magic word with any nonzero byte counts as invalid.
bool IsZeroed(const ZUR_Context* ctx) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(ctx);
    return std::all_of(bytes, bytes + sizeof(*ctx), [](uint8_t b) { return b == 0; });
}

// On a read, these modes first try the built-in ZUR header (ZUR_FrameSize) before the user's
// finder. On a write, they switch to the built-in header and sections when protocol meta or
// encipherment is present.
bool UserFramed(uint32_t mode) {
    return mode == ZUR_MODE_USER_OFFER || mode == ZUR_MODE_USER_BOTH ||
           mode == ZUR_MODE_USER_LEGACY;
}

// --- defaults installed by ZUR_Init ----------------------------------------------------------

int32_t DefaultRead(ZUR_Context*, void*, uint32_t* length, void*, uint32_t) {
    *length = 0;
    // ZUR_Init installs this when no read callback is set, so any read that reaches the transport
    // fails with ZV_EINVAL and zero bytes until ZUR_SetReadCallback replaces it.
    return ZV_EINVAL;
}

// The write-side default. A write that reaches the transport before ZUR_SetWriteCallback fails
// with ZV_EINVAL and reports nothing written.
int32_t DefaultWrite(ZUR_Context*, void*, uint32_t* length, const void*, uint32_t) {
    *length = 0;
    return ZV_EINVAL;
}

// The frame finder for modes other than framed and sections, unless replaced. In user modes
// read_one_frame reaches it only after ZUR_FrameSize answered ZUR_ENOHEADER.
int32_t RefuseFrame(ZUR_Context*, void*, ZUR_FrameInfo*, const uint8_t*, uint32_t) {
    return ZV_EINVAL;
}

// The default encoder for non-framed modes. User modes keep it unless protocol meta or
// encipherment makes BuildFrame switch to ZUR_EncodeHeader.
int32_t RefuseEncode(ZUR_Context*, void*, void*, ZUR_Buffer*, ZUR_Buffer*) { return ZV_EINVAL; }

// The body of the plain modes: the message itself.
int32_t MessageCopy(ZUR_Context*, void*, void*, ZUR_Buffer* output, ZUR_Buffer* message,
                    ZUR_Buffer*, ZUR_Buffer*) {
    // BuildFrame passes a null message when data is null, as for a meta-only frame. The body then
    // stays empty.
    if (message == nullptr) return ZV_OK;
    return ZUR_BufferAppend(output, ZUR_BufferData(message), ZUR_BufferDataLen(message));
}

// A 64-bit counter kept as two 32-bit halves: when lo wraps from 0xFFFFFFFF to 0, the carry goes
// into hi. The frame counters go to decipher and encipher as a frame number.
void Increment(uint32_t* lo, uint32_t* hi) {
    if (++*lo == 0) ++*hi;
}

// --- traces ----------------------------------------------------------------------------------

void TraceFrame(ZUR_Context* ctx, void* info, int32_t direction, const uint8_t* bytes,
                uint32_t length, int32_t line) {
    // Direction 0 marks a frame found by read_one_frame and 1 a frame built by BuildFrame. `line`
    // records which call site emitted the trace.
    ZV_TRACEMSG head{};
    ZUR_TRACEMSG_FRAME sub{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZUR_TraceTagFrame(), nullptr,
                  g_trace_level.load(std::memory_order_relaxed), "ZUR", __FILE__, line);
    // The text is left empty; the payload fields set below carry the content.
    head.message = "";
    sub.context = ctx;
    sub.info = info;
    sub.direction = direction;
    sub.bytes = bytes;
    sub.length = length;
    ZV_TraceDispatch(&head);
}

void TraceReadFailure(ZUR_Context* ctx, void* info, int32_t failure, uint32_t needed,
                      int32_t line) {
    ZV_TRACEMSG head{};
    ZUR_TRACEMSG_READCALLBACK sub{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZUR_TraceTagReadCallback(),
                  nullptr, g_trace_level.load(std::memory_order_relaxed), "ZUR", __FILE__,
                  line);
    head.message = "";
    sub.context = ctx;
    sub.info = info;
    sub.failure = failure;
    // The trace captures whatever the receive buffer holds at the failure, next to the size the
    // finder wanted. It shows how much of the frame had arrived.
    sub.bytes = ZUR_BufferData(&ctx->recv);
    sub.length = ZUR_BufferDataLen(&ctx->recv);
    sub.needed = needed;
    ZV_TraceDispatch(&head);
}

// --- locking ---------------------------------------------------------------------------------

// Gives the context lock up for the life of the object, for a transport callback, and takes it
// back at its end; it was held before, so failing to take it again (the process aborts) means
// the lock record is corrupt.
class Unlocked {
public:
    // Only a context with locking on has a mutex to give up. With ctx->lock null the object does
    // nothing, and callbacks simply run as they would anyway.
    explicit Unlocked(ZUR_Context* ctx) {
        if (ctx->lock != nullptr) release_.emplace(&ctx->lock->mutex);
    }

private:
    std::optional<ZV_MutexRelease> release_;   // empty without locking
};

// The reading and writing flags in ZUR_Lock are chosen by pointer-to-member, so one reader and one
// writer may run at once, but never two of either. The caller holds the mutex, and the wait
// releases it meanwhile. This is needed because the transport callbacks run unlocked: another
// thread can take the mutex during a read and would otherwise start a second read on the same recv
// buffer.
int32_t TakeHalf(ZUR_Context* ctx, int32_t ZUR_Lock::*half) {
    ZUR_Lock* lock = ctx->lock;
    if (lock == nullptr) return ZV_OK;
    while (lock->*half) {
        ++lock->waiters;
        const int32_t rc = ZV_CondWaitObj(&lock->cond, &lock->mutex, kHalfWaitMs);
        --lock->waiters;
        // A timeout only loops back to check the flag again. Any other wait error returns without
        // taking the half, so the caller must not call ReleaseHalf.
        if (rc != ZV_OK && rc != ZV_ETIMEDOUT) return rc;
    }
    lock->*half = 1;
    return ZV_OK;
}

// Readers and writers wait on the one shared condition, so a single signal could wake only a
// waiter of the other half. Broadcasting wakes all, and each one checks its own flag again.
void ReleaseHalf(ZUR_Context* ctx, int32_t ZUR_Lock::*half) {
    ZUR_Lock* lock = ctx->lock;
    if (lock == nullptr) return;
    lock->*half = 0;
    if (lock->waiters > 0) ZV_CondBroadcastObj(&lock->cond);
}

// The transport callbacks run with the context unlocked.
int32_t CallRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size) {
    *length = 0;
    // *length starts at 0, so a callback that never sets it reports nothing. It is clamped to size
    // afterwards, so an over-reporting callback cannot make a caller commit past its buffer: with
    // size 100 and a callback claiming 150, the caller sees 100.
    int32_t rc = ZV_OK;
    {
        Unlocked unlocked(ctx);
        // The guard's scope ends at the closing brace, so the mutex is held again before *length
        // and rc are used.
        rc = ctx->read(ctx, info, length, buffer, size);
    }
    *length = std::min(*length, size);
    return rc;
}

int32_t CallWrite(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                  uint32_t size) {
    *length = 0;
    int32_t rc = ZV_OK;
    {
        Unlocked unlocked(ctx);
        // Same pattern as CallRead: the callback runs unlocked and its reported count is clamped
        // to size.
        rc = ctx->write(ctx, info, length, data, size);
    }
    *length = std::min(*length, size);
    return rc;
}

// --- reads -----------------------------------------------------------------------------------

// Raw read: bytes fed earlier first, otherwise the transport straight into the caller's buffer.
int32_t RawRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size) {
    // Bytes left from ZUR_Feed are drained first, and a call never mixes them with a transport
    // read. With 10 bytes buffered and size 100, it returns 10 without touching the transport.
    int32_t rc = TakeHalf(ctx, &ZUR_Lock::reading);
    if (rc != ZV_OK) return rc;
    if (ZUR_BufferDataLen(&ctx->recv) != 0) {
        rc = ZUR_BufferTake(&ctx->recv, length, buffer, size);
    } else {
        rc = CallRead(ctx, info, length, buffer, size);
    }
    ReleaseHalf(ctx, &ZUR_Lock::reading);
    return rc;
}

// Stream read of mode 90: version 5 fills the whole buffer, version 6 returns as soon as bytes
// came. With a peek the buffered bytes stay in place and more are read behind them.
int32_t StreamRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size,
                   uint32_t flags) {
    int32_t rc = TakeHalf(ctx, &ZUR_Lock::reading);
    if (rc != ZV_OK) return rc;
    const bool peek = (flags & ZUR_READ_PEEK) != 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    for (;;) {
        // A peek erases nothing, so the bytes already copied still sit at the buffer's front, and
        // skipping them copies only the newer bytes behind. Since copied grows only by n, which is
        // at most held, it never exceeds the buffer length, and held cannot underflow.
        const uint32_t skip = peek ? copied : 0;
        const uint32_t held = ZUR_BufferDataLen(&ctx->recv) - skip;
        const uint32_t n = std::min(held, size - copied);
        if (n != 0) {
            std::memcpy(out + copied, ZUR_BufferData(&ctx->recv) + skip, n);
            if (!peek) ZUR_BufferErase(&ctx->recv, 0, n);
        }
        copied += n;
        // A full caller buffer ends the loop in both stream versions.
        if (copied == size) break;
        // In the returns-as-soon-as-bytes-came version, any round that copied something ends the
        // call. The other version keeps reading until size is met or the transport stops.
        if (ctx->version == ZUR_VERSION_STREAM_SOME && n != 0) break;
        const uint32_t rest = size - copied;
        if (ZUR_BufferFreeLen(&ctx->recv) < rest) {
            // The buffer grows to the missing amount plus half of it plus 16, capped at 32 bits:
            // with rest 100, extra is 166. Reserve first tries compacting the block in place
            // before it reallocates.
            const uint64_t grown = static_cast<uint64_t>(rest) + rest / 2 + 16;
            rc = ZUR_BufferReserve(&ctx->recv, 0, 0, rest,
                                   static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX)));
            if (rc != ZV_OK) break;
        }
        uint32_t got = 0;
        rc = CallRead(ctx, info, &got, ZUR_BufferFreePtr(&ctx->recv),
                      ZUR_BufferFreeLen(&ctx->recv));
        // On a transport error or an empty read, the loop ends. The bytes copied so far are still
        // reported in *length next to rc, so a caller can get data and an error together.
        if (rc != ZV_OK || got == 0) break;
        ZUR_BufferCommit(&ctx->recv, got);
    }
    *length = copied;
    ReleaseHalf(ctx, &ZUR_Lock::reading);
    return rc;
}

// One raw read into the receive buffer, after making room for the `needed` bytes the frame
// finder asked for. A read that brings nothing reports ZV_EAGAIN, so that a quiet transport
// never spins the caller.
int32_t Fill(ZUR_Context* ctx, void* info, uint32_t needed) {
    const uint32_t held = ZUR_BufferDataLen(&ctx->recv);
    // The bytes still missing for the finder's request: with needed 20 and held 12, at least 8
    // bytes of room are made. When enough is already held, want is 0 and the read simply uses
    // whatever room exists.
    const uint32_t want = needed > held ? needed - held : 0;
    if (ZUR_BufferFreeLen(&ctx->recv) < want) {
        const int32_t rc = ZUR_BufferEnsure(&ctx->recv, 0, want);
        if (rc != ZV_OK) return rc;
    }
    uint32_t got = 0;
    // The read fills all free room, not just `want`, so one read can bring several frames. Bytes
    // past this frame stay in recv for the next call of read_one_frame.
    const int32_t rc = CallRead(ctx, info, &got, ZUR_BufferFreePtr(&ctx->recv),
                                ZUR_BufferFreeLen(&ctx->recv));
    if (rc != ZV_OK) {
        TraceReadFailure(ctx, info, rc, needed, __LINE__);
        return rc;
    }
    // A read that succeeds with zero bytes is reported as ZV_EAGAIN.
    if (got == 0) return ZV_EAGAIN;
    return ZUR_BufferCommit(&ctx->recv, got);
}

// The most bytes a frame finder may ask for, or say a frame occupies: the finder works on bytes
// a peer sent, so a larger figure is a broken frame, not a reason to allocate.
uint32_t frame_limit(const ZUR_Context* ctx) {
    // The sum is widened to 64 bits so that a maxlen near UINT32_MAX cannot wrap, then clamped.
    // With the default maxlen the limit is 4259840.
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{ctx->maxlen} + kFrameSlack, UINT32_MAX));
}

// Finds, fills, deciphers and decodes one frame. *delivered tells whether it carried a message.
// A frame that carries no message (empty, or meta only) is consumed even by a peek: nothing of
// it is handed out, its protocol meta has been processed, and kept it would be found again by
// every later read.
int32_t read_one_frame(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer,
                     uint32_t size, ZUR_Buffer* user_meta, uint32_t flags, bool* delivered) {
    *delivered = false;
    // The finder fills this: `needed` when it answers ZV_EAGAIN, and framesize, payload and
    // msgsize when it succeeds.
    ZUR_FrameInfo frame{};
    bool zur_headed = false;
    int32_t rc;
    for (;;) {
        const uint8_t* bytes = ZUR_BufferData(&ctx->recv);
        const uint32_t held = ZUR_BufferDataLen(&ctx->recv);
        // rc starts as ZUR_ENOHEADER, so non-user modes go straight to ctx->frame. In user modes,
        // only a ZUR_ENOHEADER from ZUR_FrameSize falls through to the user's finder. zur_headed
        // records which finder matched, and that choice later decides on deciphering and decoding.
        rc = ZUR_ENOHEADER;
        if (UserFramed(ctx->mode)) {
            rc = ZUR_FrameSize(ctx, info, &frame, bytes, held);
            zur_headed = rc == ZV_OK;
        }
        if (rc == ZUR_ENOHEADER) rc = ctx->frame(ctx, info, &frame, bytes, held);
        // ZV_EAGAIN means the finder needs more bytes. Any other answer, success or error, ends
        // the search.
        if (rc != ZV_EAGAIN) break;
        // The requested size is checked before Fill can allocate for it, so a peer cannot force a
        // large buffer with a forged length.
        if (frame.needed > frame_limit(ctx)) return ZV_EBADMSG;
        rc = Fill(ctx, info, frame.needed);
        // A quiet transport returns ZV_EAGAIN to the caller. Bytes read so far stay in recv, so
        // the next call resumes the search over the same bytes.
        if (rc != ZV_OK) return rc;
    }
    if (rc != ZV_OK) return rc;
    if (frame.framesize > frame_limit(ctx)) return ZV_EBADMSG;
    // A finder may size a frame from a prefix of it. The loop reads until the whole frame is held,
    // and each Fill asks room for the full framesize.
    while (ZUR_BufferDataLen(&ctx->recv) < frame.framesize) {
        rc = Fill(ctx, info, frame.framesize);
        if (rc != ZV_OK) return rc;
    }
    // Fetched again because Fill may have moved recv to a new block.
    const uint8_t* bytes = ZUR_BufferData(&ctx->recv);
    TraceFrame(ctx, info, 0, bytes, frame.framesize, __LINE__);

    ZUR_Buffer output;
    const bool plain = (ctx->recv.flags & ZUR_BUFFER_PLAIN) != 0;
    // The decoder writes the message straight into the caller's buffer through this wrapper, with
    // no copy. Its plain flag follows recv, so the wrapper zeroes memory or not as the receive
    // buffer does.
    ZUR_BufferWrap(&output, buffer, buffer == nullptr ? 0 : size, 0, plain ? ZUR_WRAP_PLAIN : 0u);

    ZUR_Module* module = ctx->module;
    // A frame is deciphered only with a deciphering module, not in the legacy user mode, and in
    // the other user modes only if it carried the ZUR header. Frames found by the user's finder in
    // a user mode are decoded as received.
    const bool deciphers = module != nullptr && (module->flags & ZUR_MODULE_DECIPHERS) &&
                           ctx->mode != ZUR_MODE_USER_LEGACY &&
                           !(UserFramed(ctx->mode) && !zur_headed);
    ZUR_FrameInfo decoded = frame;
    const uint8_t* source = bytes;
    if (deciphers) {
        // The payload is deciphered into ctx->deciphered, with the count of frames read so far
        // given as the frame number.
        const int32_t r = module->decipher(module, &ctx->deciphered, bytes + frame.payload,
                                           frame.msgsize, ctx->frames_read_lo,
                                           ctx->frames_read_hi);
        // On success, decoding reads the plaintext from offset 0 of ctx->deciphered.
        // ZUR_PASSTHROUGH keeps the frame as received. Any other error skips decoding, but the
        // frame is still consumed below unless it is kept.
        if (r == ZV_OK) {
            source = ZUR_BufferData(&ctx->deciphered);
            decoded.payload = 0;
            decoded.msgsize = ZUR_BufferDataLen(&ctx->deciphered);
        } else if (r != ZUR_PASSTHROUGH) {
            rc = r;
        }
    }
    if (rc == ZV_OK) {
        // Reset first, so user_meta holds only this frame's meta.
        if (user_meta != nullptr) ZUR_BufferReset(user_meta);
        // ZUR-headed frames are always decoded as sections, whatever ctx->decode is. Delivery
        // needs a successful decode plus a nonzero payload offset, message bytes or user meta. A
        // frame with only protocol meta delivers nothing.
        const ZUR_DecodeFn decode = zur_headed ? ZUR_DecodeSections : ctx->decode;
        rc = decode(ctx, info, &output, user_meta, &ctx->proto_recv, &decoded, source);
        *delivered = rc == ZV_OK && (decoded.payload != 0 || decoded.msgsize != 0 ||
                                     (user_meta != nullptr && ZUR_BufferDataLen(user_meta) != 0));
    }
    // A peek keeps the frame in recv, except one that decoded cleanly and delivered nothing. Under
    // a peek, a failed decode keeps the frame too.
    bool stays = (flags & ZUR_READ_PEEK) != 0 && !(rc == ZV_OK && !*delivered);
    if (rc == ZV_OK || rc == ZUR_ETRUNCATED) {
        *length = decoded.msgsize;
        if (decoded.msgsize > size || rc == ZUR_ETRUNCATED) {
            if (flags & ZUR_READ_KEEP) {
                rc = ZUR_ETOOBIG;
                stays = true;
            } else {
                rc = ZUR_ETRUNCATED;
            }
        }
    }
    // The caller's memory is marked external, so this frees only a block the decoder had to
    // allocate.
    ZUR_BufferRelease(&output);
    if (!stays) {
        // The min keeps the erase within the held length, which ZUR_BufferErase would otherwise
        // refuse. The read counter advances only for a consumed frame, so a kept frame is
        // deciphered again later with the same frame number.
        ZUR_BufferErase(&ctx->recv, 0, std::min(frame.framesize, ZUR_BufferDataLen(&ctx->recv)));
        Increment(&ctx->frames_read_lo, &ctx->frames_read_hi);
    }
    // The plaintext is cleared after every frame, kept or not. For a secure buffer this also
    // zeroes it.
    if (deciphers) ZUR_BufferReset(&ctx->deciphered);
    return rc;
}

// Framed read: frames are read until one delivers a message; protocol meta on the way goes to
// the handshake. The handshake wait stops at the first frame with protocol meta instead.
int32_t FramedRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size,
                   ZUR_Buffer* user_meta, uint32_t flags, bool handshake_wait) {
    int32_t rc = TakeHalf(ctx, &ZUR_Lock::reading);
    if (rc != ZV_OK) return rc;
    for (;;) {
        // Cleared for each frame, so the handshake sees only this frame's protocol meta.
        ZUR_BufferReset(&ctx->proto_recv);
        bool delivered = false;
        rc = read_one_frame(ctx, info, length, buffer, size, user_meta, flags, &delivered);
        // The wait reads into a one-byte buffer: any message there is out of place.
        if (handshake_wait && delivered && rc == ZUR_ETRUNCATED) rc = ZV_EBADMSG;
        // Every error ends the loop and is returned, including ZUR_ETRUNCATED and ZUR_ETOOBIG from
        // read_one_frame.
        if (rc != ZV_OK) break;
        const bool meta = ZUR_BufferDataLen(&ctx->proto_recv) != 0;
        if (meta) {
            // Protocol meta is processed before a message carried in the same frame is returned to
            // the caller.
            rc = ZUR_ProcessHandshake(ctx, info, &ctx->proto_recv);
            if (rc != ZV_OK) break;
        }
        // While waiting for the handshake, a frame with a message is an error and a meta frame
        // ends the wait. Frames carrying neither are skipped.
        if (handshake_wait) {
            if (delivered) {
                rc = ZV_EBADMSG;
                break;
            }
            if (meta) break;
            continue;
        }
        if (delivered) break;
        // Without ZUR_READ_METAONLY, a frame with no message leads straight on to the next frame,
        // which may block in the transport. With it, the call returns ZUR_EMETAONLY after that
        // frame.
        if (flags & ZUR_READ_METAONLY) {
            rc = ZUR_EMETAONLY;
            break;
        }
    }
    ReleaseHalf(ctx, &ZUR_Lock::reading);
    return rc;
}

// --- writes ----------------------------------------------------------------------------------

// Builds one frame into `out`: body, optional encipherment, frame encoding.
int32_t BuildFrame(ZUR_Context* ctx, void* info, ZUR_Buffer* out, const void* data,
                   uint32_t size, ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta) {
    ZUR_Module* module = ctx->module;
    const bool enciphers = module != nullptr && (module->flags & ZUR_MODULE_ENCIPHERS);
    ZUR_EncodeFn encode = ctx->encode;
    ZUR_BodyFn body = ctx->body;
    // In user modes, read_one_frame deciphers only frames whose ZUR header ZUR_FrameSize
    // recognises. So protocol meta or encipherment switches the writer to ZUR's own header and
    // sections.
    if (UserFramed(ctx->mode) && (proto_meta != nullptr || enciphers)) {
        encode = ZUR_EncodeHeader;
        body = ZUR_EncodeSections;
    }
    ZUR_Buffer* scratch = &ctx->scratch;
    // The scratch buffer belongs to the whole context. Callers reach it only while holding the
    // writing half.
    ZUR_BufferReset(scratch);
    // The data is appended to `out` first, and the body function reads it from there as the
    // message while writing the body into scratch. With data null it gets no message.
    int32_t rc = data != nullptr ? ZUR_BufferAppend(out, data, size) : ZV_OK;
    if (rc == ZV_OK) {
        rc = body(ctx, info, nullptr, scratch, data != nullptr ? out : nullptr, user_meta,
                  proto_meta);
    }
    if (rc != ZV_OK) return rc;
    // Buffers are swapped instead of copied. After each step, `out` holds the latest stage and
    // scratch is reset for the next one.
    ZUR_BufferSwap(out, scratch);
    ZUR_BufferReset(scratch);
    if (enciphers) {
        // The write counter serves as the frame number. ZurFramedWrite advances it after each
        // queued frame.
        rc = module->encipher(module, scratch, ZUR_BufferData(out), ZUR_BufferDataLen(out),
                              ctx->frames_written_lo, ctx->frames_written_hi);
        if (rc == ZV_OK) ZUR_BufferSwap(out, scratch);
        ZUR_BufferReset(scratch);
        // ZUR_PASSTHROUGH leaves the body unenciphered and goes on to encoding. Any other failure
        // aborts the frame.
        if (rc != ZV_OK && rc != ZUR_PASSTHROUGH) return rc;
    }
    rc = encode(ctx, info, nullptr, scratch, out);
    if (rc != ZV_OK) return rc;
    ZUR_BufferSwap(out, scratch);
    ZUR_BufferReset(scratch);
    TraceFrame(ctx, info, 1, ZUR_BufferData(out), ZUR_BufferDataLen(out), __LINE__);
    return ZV_OK;
}

// Builds the frame behind whatever the send buffer still holds.
int32_t QueueFrame(ZUR_Context* ctx, void* info, const void* data, uint32_t size,
                   ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta) {
    // With nothing pending, the frame is built in place in ctx->send and wiped on failure, so no
    // partial frame goes out.
    if (ZUR_BufferDataLen(&ctx->send) == 0) {
        const int32_t rc = BuildFrame(ctx, info, &ctx->send, data, size, user_meta, proto_meta);
        if (rc != ZV_OK) ZUR_BufferReset(&ctx->send);
        return rc;
    }
    // With bytes still pending, the frame is built apart and appended only when complete. A
    // failure leaves the pending bytes untouched, and frames stay whole and in order.
    ZUR_Buffer temp;
    const bool plain = (ctx->send.flags & ZUR_BUFFER_PLAIN) != 0;
    ZUR_BufferWrap(&temp, nullptr, 0, 0, plain ? ZUR_WRAP_PLAIN : 0u);
    int32_t rc = BuildFrame(ctx, info, &temp, data, size, user_meta, proto_meta);
    if (rc == ZV_OK) {
        rc = ZUR_BufferAppend(&ctx->send, ZUR_BufferData(&temp), ZUR_BufferDataLen(&temp));
    }
    ZUR_BufferRelease(&temp);
    return rc;
}

// Writes the send buffer from its front until it is empty, the transport would block (ZV_EAGAIN,
// retried at once with `retry`) or fails.
int32_t Flush(ZUR_Context* ctx, void* info, bool retry) {
    while (ZUR_BufferDataLen(&ctx->send) != 0) {
        uint32_t written = 0;
        const int32_t rc = CallWrite(ctx, info, &written, ZUR_BufferData(&ctx->send),
                                     ZUR_BufferDataLen(&ctx->send));
        // Written bytes are erased from the front even when rc reports an error, so they are not
        // sent twice.
        if (written != 0) {
            ZUR_BufferErase(&ctx->send, 0, written);
            // priority_pending counts down the bytes up to the end of the last priority frame:
            // with 50 pending and 80 written, it drops to 0.
            ctx->priority_pending =
                ctx->priority_pending > written ? ctx->priority_pending - written : 0;
        }
        // With `retry`, ZV_EAGAIN loops at once without waiting.
        if (rc == ZV_EAGAIN && retry) continue;
        if (rc != ZV_OK) return rc;
        // A successful call that wrote nothing stops the loop as ZV_EAGAIN, so a stalled transport
        // cannot keep it spinning.
        if (written == 0) return ZV_EAGAIN;
    }
    return ZV_OK;
}

}  // namespace

// --- shared with the handshake ---------------------------------------------------------------

bool ZurValid(const ZUR_Context* ctx) { return ctx != nullptr && ctx->magic == MagicWord(); }

// Accepts the same modes that the switches in ZUR_Read and ZUR_Write handle.
bool ZurKnownMode(uint32_t mode) {
    return mode == ZUR_MODE_RAW || mode == ZUR_MODE_FRAMED || mode == ZUR_MODE_SECTIONS ||
           UserFramed(mode);
}

// The mutex exists only after ZUR_SetLocking turned locking on. Without it, this returns ZV_OK and
// the call goes on unguarded.
int32_t ZurLock(ZUR_Context* ctx) {
    return ctx->lock != nullptr ? ZV_MutexLockObj(&ctx->lock->mutex) : ZV_OK;
}

int32_t ZurFramedWrite(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                       uint32_t size, ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta,
                       uint32_t write_flags) {
    int32_t rc = TakeHalf(ctx, &ZUR_Lock::writing);
    if (rc != ZV_OK) return rc;
    // Empty meta buffers count as absent. That way they neither make a frame on their own nor
    // force the ZUR header in user modes.
    if (user_meta != nullptr && ZUR_BufferDataLen(user_meta) == 0) user_meta = nullptr;
    if (proto_meta != nullptr && ZUR_BufferDataLen(proto_meta) == 0) proto_meta = nullptr;
    const bool nothing = data == nullptr && user_meta == nullptr && proto_meta == nullptr;
    const bool priority = (write_flags & ZUR_WRITE_PRIORITY) != 0;
    // With no data and no meta, or with a priority write while an earlier priority frame is still
    // pending, nothing is queued and only the flush runs. Data with size 0 but a non-null pointer
    // still counts as data.
    if (!nothing && !(priority && ctx->priority_pending > 0)) {
        rc = QueueFrame(ctx, info, data, size, user_meta, proto_meta);
        if (rc == ZV_OK) {
            Increment(&ctx->frames_written_lo, &ctx->frames_written_hi);
            // A priority frame is queued behind earlier unsent bytes, so the pending count covers
            // them too: 30 unsent bytes plus a 70-byte frame gives 100.
            if (priority) ctx->priority_pending = ZUR_BufferDataLen(&ctx->send);
        }
    }
    if (rc == ZV_OK) rc = Flush(ctx, info, (write_flags & ZUR_WRITE_RETRY) != 0);
    // ZV_EAGAIN from the flush counts as success. The rest of the frame stays in ctx->send for a
    // later write to flush.
    if (rc == ZV_EAGAIN) rc = ZV_OK;
    // *length reports the whole message as taken once it is queued, not the bytes the transport
    // actually accepted.
    if (rc == ZV_OK && length != nullptr) *length = size;
    ReleaseHalf(ctx, &ZUR_Lock::writing);
    return rc;
}

int32_t ZurSendProtoMeta(ZUR_Context* ctx, void* info) {
    // Sends ctx->proto_send as a meta-only frame. With ZUR_WRITE_RETRY, the flush repeats on
    // ZV_EAGAIN until every queued byte is written or another error comes.
    return ZurFramedWrite(ctx, info, nullptr, nullptr, 0, nullptr, &ctx->proto_send,
                          ZUR_WRITE_RETRY);
}

int32_t ZurHandshakeWait(ZUR_Context* ctx, void* info) {
    // Meta-only frames never touch this byte. A frame carrying a message ends the wait with
    // ZV_EBADMSG.
    uint8_t one[1];
    uint32_t length = 0;
    return FramedRead(ctx, info, &length, one, sizeof(one), nullptr, 0, true);
}

// --- set-up ----------------------------------------------------------------------------------

int32_t ZUR_Clear(ZUR_Context* ctx) {
    // Zeroes the whole struct without freeing anything, after which ZUR_State reports state 0.
    // ZUR_Free calls it last, once the buffers, lock and modules are released.
    std::memset(static_cast<void*>(ctx), 0, sizeof(*ctx));
    return ZV_OK;
}

int32_t ZUR_State(const ZUR_Context* ctx) {
    if (ctx == nullptr) return kStateInvalid;
    // A valid context reports its stored state. Anything else is either all zero or invalid.
    if (ZurValid(ctx)) return static_cast<int32_t>(ctx->state);
    return IsZeroed(ctx) ? kStateZeroed : kStateInvalid;
}

int32_t ZUR_Init(ZUR_Context* ctx, uint32_t mode, uint32_t version_word) {
    // Both a zeroed and an already valid context are accepted. On a valid one, callbacks and
    // maxlen that are already set survive, and only null ones get defaults. The setters refuse
    // contexts that are not yet valid, so callbacks can only be set after a first ZUR_Init.
    if (ZUR_State(ctx) == kStateInvalid) return ZV_EINVAL;
    ctx->magic = MagicWord();
    ctx->state = kStateInit;
    ctx->role = version_word & ZUR_ROLE_MASK;
    // The version is bits 0 to 7, version_mid bits 8 to 11 and the role comes from ZUR_ROLE_MASK:
    // a word of 0x0306 gives version 6 and version_mid 3, plus whatever role bits it carries.
    ctx->version = version_word & 0xFF;
    ctx->version_mid = (version_word >> 8) & 0xF;
    const bool framed = mode == ZUR_MODE_FRAMED || mode == ZUR_MODE_SECTIONS;
    if (ctx->read == nullptr) ctx->read = DefaultRead;
    if (ctx->write == nullptr) ctx->write = DefaultWrite;
    // Framed and sections modes use the built-in ZUR header. Other modes refuse finding and
    // encoding until the user installs callbacks, though user modes can still use the ZUR header
    // path.
    if (ctx->frame == nullptr) ctx->frame = framed ? ZUR_FrameSize : RefuseFrame;
    if (ctx->encode == nullptr) ctx->encode = framed ? ZUR_EncodeHeader : RefuseEncode;
    if (ctx->decode == nullptr) {
        ctx->decode = mode == ZUR_MODE_SECTIONS ? ZUR_DecodeSections : ZUR_DecodePlain;
    }
    if (ctx->body == nullptr) {
        ctx->body = mode == ZUR_MODE_SECTIONS ? ZUR_EncodeSections : MessageCopy;
    }
    if (ctx->maxlen == 0) ctx->maxlen = kDefaultMaxLength;
    // The mode is stored unchecked. An unknown mode makes ZUR_Read and ZUR_Write return ZV_EINVAL.
    ctx->mode = mode;
    return ZV_OK;
}

// Each setter needs a valid context but checks no state, so it works at any time after ZUR_Init.
// Setting maxlen to 0 here is not replaced by the default, and frame_limit becomes kFrameSlack,
// 65536.
#define ZUR_SETTER(name, field, type)                  \
    int32_t name(ZUR_Context* ctx, type value) {       \
        if (!ZurValid(ctx)) return ZV_EINVAL;          \
        ctx->field = value;                            \
        return ZV_OK;                                  \
    }

ZUR_SETTER(ZUR_SetReadCallback, read, ZUR_ReadFn)
ZUR_SETTER(ZUR_SetWriteCallback, write, ZUR_WriteFn)
ZUR_SETTER(ZUR_SetFrameCallback, frame, ZUR_FrameFn)
ZUR_SETTER(ZUR_SetDecodeCallback, decode, ZUR_DecodeFn)
ZUR_SETTER(ZUR_SetEncodeCallback, encode, ZUR_EncodeFn)
ZUR_SETTER(ZUR_SetBodyCallback, body, ZUR_BodyFn)
ZUR_SETTER(ZUR_SetMaxLength, maxlen, uint32_t)
ZUR_SETTER(ZUR_SetUserData, user_data, uint32_t)

#undef ZUR_SETTER

uint32_t ZUR_GetUserData(const ZUR_Context* ctx) { return ZurValid(ctx) ? ctx->user_data : 0; }

int32_t ZUR_SetSecureBuffers(ZUR_Context* ctx, int32_t secure) {
    if (!ZurValid(ctx)) return ZV_EINVAL;
    // Converts the buffers in turn and stops at the first failure. Buffers converted before it
    // stay converted.
    for (ZUR_Buffer* b : {&ctx->recv, &ctx->send, &ctx->scratch}) {
        const int32_t rc = ZUR_BufferSetSecure(b, secure);
        if (rc != ZV_OK) return rc;
    }
    return ZV_OK;
}

int32_t ZUR_SetLocking(ZUR_Context* ctx, int32_t on) {
    if (!ZurValid(ctx)) return ZV_EINVAL;
    if (on) {
        if (ctx->lock != nullptr) return ZV_OK;
        // Turning locking on twice is a no-op. If the mutex or condition fails to initialise,
        // whatever was made is destroyed and the block freed.
        auto* lock = static_cast<ZUR_Lock*>(ZV_MemMalloc(sizeof(ZUR_Lock)));
        if (lock == nullptr) return ZV_ENOMEM;
        int32_t rc = ZV_MutexInit(&lock->mutex, 0);
        if (rc == ZV_OK) {
            rc = ZV_CondInit(&lock->cond, 0);
            if (rc != ZV_OK) ZV_MutexDestroyObj(&lock->mutex);
        }
        if (rc != ZV_OK) {
            ZV_MemFree(lock);
            return rc;
        }
        ctx->lock = lock;
        return ZV_OK;
    }
    ZUR_Lock* lock = ctx->lock;
    if (lock == nullptr) return ZV_OK;
    // On the way off, the lock is freed and detached even when a destroy call fails. That failure
    // is reported as ZV_EINVAL.
    const int32_t rc_cond = ZV_CondDestroyObj(&lock->cond);
    const int32_t rc_mutex = ZV_MutexDestroyObj(&lock->mutex);
    ZV_MemFree(lock);
    ctx->lock = nullptr;
    return rc_cond != ZV_OK || rc_mutex != ZV_OK ? ZV_EINVAL : ZV_OK;
}

int32_t ZUR_Free(ZUR_Context* ctx) {
    const int32_t state = ZUR_State(ctx);
    if (state == kStateInvalid) return ZV_EINVAL;
    if (state == kStateZeroed) return ZV_OK;
    // Locking goes off first, then every buffer is released and the modules are unregistered by
    // name until the list is empty. A zeroed context needs nothing and returns ZV_OK.
    ZUR_SetLocking(ctx, 0);
    for (ZUR_Buffer* b : {&ctx->recv, &ctx->deciphered, &ctx->send, &ctx->scratch,
                          &ctx->proto_recv, &ctx->proto_send}) {
        ZUR_BufferRelease(b);
    }
    while (ctx->modules != nullptr) ZUR_UnregisterModule(ctx, ctx->modules->name);
    return ZUR_Clear(ctx);
}

int32_t ZUR_Feed(ZUR_Context* ctx, const void* bytes, uint32_t length) {
    if (!ZurValid(ctx) || ctx->state != kStateInit) return ZV_EINVAL;
    // Fed bytes wait in recv: RawRead and StreamRead hand them out first, and read_one_frame
    // searches them for frames.
    const int32_t rc = ZUR_BufferAppend(&ctx->recv, bytes, length);
    if (rc != ZV_OK || ctx->mode != ZUR_MODE_FRAMED) return rc;
    const int32_t check =
        ZUR_HeaderCheck(ZUR_BufferData(&ctx->recv), ZUR_BufferDataLen(&ctx->recv));
    // In framed mode the accumulated bytes must start like a ZUR header. ZUR_ENOHEADER becomes
    // ZV_EBADMSG, and other checker results pass through.
    return check == ZUR_ENOHEADER ? ZV_EBADMSG : check;
}

// Appends caller bytes to ctx->send without framing, behind any queued frames. They go out with
// the next flush. Only validity is checked, not the state.
int32_t ZUR_QueueRaw(ZUR_Context* ctx, uint32_t* length, const ZUR_BufferItem* items,
                     uint32_t count) {
    if (length != nullptr) *length = 0;
    if (!ZurValid(ctx)) return ZV_EINVAL;
    int32_t rc = ZurLock(ctx);
    if (rc != ZV_OK) return rc;
    ZurHold hold(ctx);
    // The send buffer belongs to the writing half: a flush may be reading it.
    rc = TakeHalf(ctx, &ZUR_Lock::writing);
    if (rc == ZV_OK) {
        const uint32_t before = ZUR_BufferDataLen(&ctx->send);
        rc = ZUR_BufferAppendItems(&ctx->send, items, count);
        // ZUR_BufferAppendItems appends all items or none, so on failure the difference is 0.
        if (length != nullptr) *length = ZUR_BufferDataLen(&ctx->send) - before;
        ReleaseHalf(ctx, &ZUR_Lock::writing);
    }
    return rc;
}

// These fixed tags are passed to ZV_TraceBuild for the two trace kinds.
const char* ZUR_TraceTagFrame() { return "ZUR_TraceMessage_Frame"; }
const char* ZUR_TraceTagReadCallback() { return "ZUR_TraceMessage_ReadCallback"; }

void ZUR_SetTraceLevel(int32_t level) { g_trace_level.store(level, std::memory_order_relaxed); }
int32_t ZUR_GetTraceLevel() { return g_trace_level.load(std::memory_order_relaxed); }

// --- transfer --------------------------------------------------------------------------------

int32_t ZUR_Read(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size,
                 ZUR_Buffer* user_meta, uint32_t flags) {
    uint32_t ignored = 0;
    // A null length is redirected to a local, so the read paths can always write *length.
    if (length == nullptr) length = &ignored;
    *length = 0;
    if (!ZurValid(ctx) || ctx->state != kStateReady) return ZV_EINVAL;
    int32_t rc = ZurLock(ctx);
    if (rc != ZV_OK) return rc;
    ZurHold hold(ctx);
    switch (ctx->mode) {
        case ZUR_MODE_RAW:
            // The two stream versions accept read flags. Any other raw version takes no flags and
            // does a single raw read.
            if (ctx->version == ZUR_VERSION_STREAM_FILL || ctx->version == ZUR_VERSION_STREAM_SOME) {
                rc = StreamRead(ctx, info, length, buffer, size, flags);
            } else {
                rc = flags != 0 ? ZV_EINVAL : RawRead(ctx, info, length, buffer, size);
            }
            break;
        case ZUR_MODE_FRAMED:
            // Plain framed mode never hands out user meta, even if the caller passed a buffer.
            rc = FramedRead(ctx, info, length, buffer, size, nullptr, flags, false);
            break;
        case ZUR_MODE_SECTIONS:
        case ZUR_MODE_USER_OFFER:
        case ZUR_MODE_USER_BOTH:
        case ZUR_MODE_USER_LEGACY:
            rc = FramedRead(ctx, info, length, buffer, size, user_meta, flags, false);
            break;
        default:
            rc = ZV_EINVAL;
    }
    return rc;
}

int32_t ZUR_Write(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                  uint32_t size, ZUR_Buffer* user_meta, uint32_t flags) {
    if (length != nullptr) *length = 0;
    // Public writes take no flags. In this file, only ZurSendProtoMeta passes ZUR_WRITE_RETRY.
    if (!ZurValid(ctx) || ctx->state != kStateReady || flags != 0) return ZV_EINVAL;
    int32_t rc = ZurLock(ctx);
    if (rc != ZV_OK) return rc;
    ZurHold hold(ctx);
    switch (ctx->mode) {
        case ZUR_MODE_RAW: {
            // An empty raw write succeeds without calling the transport. Otherwise there is one
            // transport call, whose short count is reported in *length and neither retried nor
            // queued.
            if (data == nullptr || size == 0) break;
            rc = TakeHalf(ctx, &ZUR_Lock::writing);
            if (rc != ZV_OK) break;
            uint32_t written = 0;
            rc = CallWrite(ctx, info, &written, data, size);
            if (length != nullptr) *length = written;
            ReleaseHalf(ctx, &ZUR_Lock::writing);
            break;
        }
        case ZUR_MODE_FRAMED:
            rc = ZurFramedWrite(ctx, info, length, data, size, nullptr, nullptr, 0);
            break;
        case ZUR_MODE_SECTIONS:
        case ZUR_MODE_USER_OFFER:
        case ZUR_MODE_USER_BOTH:
        case ZUR_MODE_USER_LEGACY:
            rc = ZurFramedWrite(ctx, info, length, data, size, user_meta, nullptr, 0);
            break;
        default:
            rc = ZV_EINVAL;
    }
    return rc;
}
