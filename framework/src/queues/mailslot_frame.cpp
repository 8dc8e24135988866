// Mailslot framing: the tagged and legacy chunk encoders, finders and decoders of the message
// queues, and the two framing decisions the reader's transport needs.
#include "framework/mailslot_frame.h"

#include <algorithm>
#include <cstring>

#include "queues/msgqueue_internal.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"

namespace {

constexpr uint8_t kTag[3] = {0xFE, 0xFF, 0xFD};
constexpr uint8_t kContinuation[2] = {0xFF, 0xFF};
constexpr uint32_t kTaggedHeader = 4;    // tag and type
constexpr uint32_t kLegacyHeader = 2;    // FF FF
constexpr uint32_t kRecordHeader = 4;    // big-endian length of a received chunk
// Payload offset the decoders report: non-zero, so that ZUR counts an empty message as one.
constexpr uint32_t kDecodedPayload = 4;

uint32_t RecordLength(const uint8_t* record) {
    uint32_t n = 0;
    ZV_GetBe32(&n, record);
    return n;
}

bool HasTag(const uint8_t* chunk, uint32_t n) {
    return n >= kTaggedHeader && std::memcmp(chunk, kTag, sizeof(kTag)) == 0;
}

bool StartsContinuation(const uint8_t* chunk, uint32_t n) {
    return n >= kLegacyHeader && std::memcmp(chunk, kContinuation, kLegacyHeader) == 0;
}

// Payload bytes of a tagged chunk of n bytes (the finder lets only whole headers through).
uint32_t Payload(uint32_t n) { return n > kTaggedHeader ? n - kTaggedHeader : 0; }

int32_t Kind(void* info) {
    return info != nullptr ? static_cast<MsgQueueInfo*>(info)->kind : kMsgQueueKindOrdinary;
}

// The length n of the record at the scan position. ZV_EAGAIN with the bytes needed while fewer
// than 4 bytes follow the position (room for one more whole mailslot message behind what is
// held) or while the record is not whole.
int32_t RecordAtScan(const ZV_MsgQueue* q, ZUR_FrameInfo* frame, const uint8_t* bytes,
                     uint32_t length, uint32_t* n) {
    const uint32_t pos = q->scan_pos;
    if (pos > length || length - pos < kRecordHeader) {
        frame->needed = length + q->maxrecv + 5;
        return ZV_EAGAIN;
    }
    *n = RecordLength(bytes + pos);
    if (length - pos - kRecordHeader < *n) {
        frame->needed = pos + kRecordHeader + *n;
        return ZV_EAGAIN;
    }
    return ZV_OK;
}

// What a finder makes of one chunk.
enum class Step {
    More,     // the message goes on
    End,      // the chunk ends the message
    Broken,   // the chunk breaks the framing
};

// Walks the records from the saved scan position, asking classify(chunk, n) about each, until
// a chunk ends the message (0 with the frame information; the scan starts afresh with the next
// record), breaks the framing (ZV_EBADMSG; the scan state stays) or more bytes are needed.
template <typename Classify>
int32_t FindMessage(ZV_MsgQueue* q, ZUR_FrameInfo* frame, const uint8_t* bytes, uint32_t length,
                    Classify classify) {
    for (;;) {
        const uint32_t pos = q->scan_pos;
        uint32_t n = 0;
        const int32_t rc = RecordAtScan(q, frame, bytes, length, &n);
        if (rc != ZV_OK) return rc;
        q->final_offset = pos + kRecordHeader;
        const uint32_t end = pos + kRecordHeader + n;
        switch (classify(bytes + q->final_offset, n)) {
            case Step::Broken:
                return ZV_EBADMSG;
            case Step::End:
                frame->framesize = end;
                frame->msgsize = end;
                frame->payload = 0;
                q->scan_pos = 0;
                q->pending_type = 0;
                return ZV_OK;
            case Step::More:
                q->scan_pos = end;
                break;
        }
    }
}

// Calls f(offset of the record's data, record length) for each record of the frame's bytes.
template <typename F>
void ForEachRecord(const ZUR_FrameInfo* frame, const uint8_t* bytes, F f) {
    uint32_t pos = 0;
    while (frame->framesize - pos >= kRecordHeader) {
        const uint32_t n = std::min(RecordLength(bytes + pos), frame->framesize - pos - kRecordHeader);
        f(pos + kRecordHeader, n);
        pos += kRecordHeader + n;
    }
}

}  // namespace

// --- tagged ------------------------------------------------------------------------------------

int32_t ZV_MsgQueueTaggedEncode(ZUR_Context* ctx, void* info, void*, ZUR_Buffer* output,
                                ZUR_Buffer* body) {
    const ZV_MsgQueue* q = MsgQueueOf(ctx);
    uint8_t last;
    switch (Kind(info)) {
        case kMsgQueueKindOrdinary: last = ZV_MSGQUEUE_CHUNK_LAST; break;
        case kMsgQueueKindAnuncio: last = ZV_MSGQUEUE_CHUNK_ANUNCIO; break;
        case kMsgQueueKindResposta: last = ZV_MSGQUEUE_CHUNK_RESPOSTA; break;
        default: return ZV_EINVAL;
    }
    const uint8_t* data = ZUR_BufferData(body);
    uint32_t rest = ZUR_BufferDataLen(body);
    const uint32_t per_chunk = q->maxsend - kTaggedHeader;
    const uint64_t chunks = rest / per_chunk + 1;
    const uint64_t total = rest + chunks * kTaggedHeader;
    if (total > UINT32_MAX) return ZV_ENOMEM;
    int32_t rc = ZUR_BufferEnsure(output, 0, static_cast<uint32_t>(total));
    const uint8_t more[kTaggedHeader] = {kTag[0], kTag[1], kTag[2], ZV_MSGQUEUE_CHUNK_MORE};
    while (rc == ZV_OK && rest > per_chunk) {
        rc = ZUR_BufferAppend2(output, more, kTaggedHeader, data, per_chunk);
        data += per_chunk;
        rest -= per_chunk;
    }
    const uint8_t end[kTaggedHeader] = {kTag[0], kTag[1], kTag[2], last};
    if (rc == ZV_OK) rc = ZUR_BufferAppend2(output, end, kTaggedHeader, data, rest);
    return rc;
}

int32_t ZV_MsgQueueTaggedFind(ZUR_Context* ctx, void*, ZUR_FrameInfo* frame, const uint8_t* bytes,
                              uint32_t length) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    return FindMessage(q, frame, bytes, length, [q](const uint8_t* chunk, uint32_t n) {
        if (!HasTag(chunk, n)) return Step::Broken;
        switch (chunk[3]) {
            case ZV_MSGQUEUE_CHUNK_MORE:
                q->pending_type = ZV_MSGQUEUE_CHUNK_MORE;
                return Step::More;
            case ZV_MSGQUEUE_CHUNK_LAST:
            case ZV_MSGQUEUE_CHUNK_ANUNCIO:
            case ZV_MSGQUEUE_CHUNK_RESPOSTA:
                return Step::End;
            default:
                return Step::Broken;
        }
    });
}

int32_t ZV_MsgQueueTaggedDecode(ZUR_Context*, void* info, ZUR_Buffer* output, ZUR_Buffer*,
                                ZUR_Buffer*, ZUR_FrameInfo* frame, const uint8_t* bytes) {
    uint32_t total = 0;
    ForEachRecord(frame, bytes, [&](uint32_t, uint32_t n) { total += Payload(n); });
    int32_t rc = ZUR_BufferEnsure(output, 0, total);
    int32_t kind = kMsgQueueKindOrdinary;
    ForEachRecord(frame, bytes, [&](uint32_t at, uint32_t n) {
        const uint8_t type = bytes[at + 3];
        kind = type == ZV_MSGQUEUE_CHUNK_ANUNCIO    ? kMsgQueueKindAnuncio
               : type == ZV_MSGQUEUE_CHUNK_RESPOSTA ? kMsgQueueKindResposta
                                                    : kMsgQueueKindOrdinary;
        if (rc == ZV_OK) rc = ZUR_BufferAppend(output, bytes + at + kTaggedHeader, Payload(n));
    });
    if (rc != ZV_OK) return rc;
    if (info != nullptr) static_cast<MsgQueueInfo*>(info)->kind = kind;
    frame->msgsize = total;
    frame->payload = kDecodedPayload;
    return ZV_OK;
}

// --- legacy ------------------------------------------------------------------------------------

int32_t ZV_MsgQueueLegacySplit(ZUR_Context* ctx, void*, void*, ZUR_Buffer* output,
                               ZUR_Buffer* body) {
    const ZV_MsgQueue* q = MsgQueueOf(ctx);
    const uint8_t* data = ZUR_BufferData(body);
    const uint32_t length = ZUR_BufferDataLen(body);
    const uint32_t chunk = q->maxsend;
    if (chunk == 0 || length <= chunk) return ZUR_BufferAppend(output, data, length);
    if (!q->split) return ZUR_ETOOBIG;
    const uint32_t per_chunk = chunk - kLegacyHeader;
    int32_t rc = ZUR_BufferEnsure(output, 0, length + kLegacyHeader * ((length - 3) / per_chunk));
    uint32_t pos = kLegacyHeader;
    while (rc == ZV_OK && pos + per_chunk < length) {
        rc = ZUR_BufferAppend2(output, kContinuation, kLegacyHeader, data + pos, per_chunk);
        pos += per_chunk;
    }
    if (rc == ZV_OK) rc = ZUR_BufferAppend2(output, data, kLegacyHeader, data + pos, length - pos);
    return rc;
}

int32_t ZV_MsgQueueLegacyFind(ZUR_Context* ctx, void*, ZUR_FrameInfo* frame, const uint8_t* bytes,
                              uint32_t length) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    return FindMessage(q, frame, bytes, length, [q](const uint8_t* chunk, uint32_t n) {
        return q->join && StartsContinuation(chunk, n) ? Step::More : Step::End;
    });
}

int32_t ZV_MsgQueueLegacyJoin(ZUR_Context*, void*, ZUR_Buffer* output, ZUR_Buffer*, ZUR_Buffer*,
                              ZUR_FrameInfo* frame, const uint8_t* bytes) {
    uint32_t records = 0;
    uint32_t last_at = 0;
    uint32_t last_n = 0;
    uint32_t total = 0;
    ForEachRecord(frame, bytes, [&](uint32_t at, uint32_t n) {
        ++records;
        last_at = at;
        last_n = n;
        total += n > kLegacyHeader ? n - kLegacyHeader : 0;
    });
    const uint32_t lead = std::min(last_n, kLegacyHeader);
    int32_t rc = ZUR_BufferEnsure(output, 0, total + lead);
    if (rc == ZV_OK && records == 1 && last_n <= kLegacyHeader) {
        rc = ZUR_BufferAppend(output, bytes + last_at, last_n);
    } else if (rc == ZV_OK) {
        rc = ZUR_BufferAppend(output, bytes + last_at, lead);
        ForEachRecord(frame, bytes, [&](uint32_t at, uint32_t n) {
            if (rc == ZV_OK && n > kLegacyHeader) {
                rc = ZUR_BufferAppend(output, bytes + at + kLegacyHeader, n - kLegacyHeader);
            }
        });
    }
    if (rc != ZV_OK) return rc;
    frame->msgsize = records == 1 && last_n <= kLegacyHeader ? last_n : total + lead;
    frame->payload = kDecodedPayload;
    return ZV_OK;
}

// --- decisions for the reader's transport --------------------------------------------------------

bool MsgQueueChunkContinues(const ZV_MsgQueue* q, const uint8_t* chunk, uint32_t n) {
    if (q->tagged) return HasTag(chunk, n) && chunk[3] == ZV_MSGQUEUE_CHUNK_MORE;
    return q->join && StartsContinuation(chunk, n);
}

void MsgQueueDropBroken(ZV_MsgQueue* q) {
    ZUR_Buffer* recv = &q->zur.recv;
    const uint32_t held = ZUR_BufferDataLen(recv);
    uint32_t drop = std::min(q->scan_pos, held);
    if (held - drop >= kRecordHeader) {
        const uint64_t end = uint64_t{drop} + kRecordHeader + RecordLength(ZUR_BufferData(recv) + drop);
        drop = static_cast<uint32_t>(std::min<uint64_t>(end, held));
    } else {
        drop = held;
    }
    ZUR_BufferErase(recv, 0, drop);
    q->scan_pos = 0;
    q->pending_type = 0;
    q->final_offset = 0;
}
