// ZUR frame header and meta records: the bracket parser, the frame codecs and the operations on
// meta blocks.
#include "framework/zur_meta.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "framework/zur.h"
#include "runtime/errors.h"
#include "runtime/text.h"
#include "zur/zur_internal.h"

namespace {

// The 12-byte frame header. ZUR_HeaderCheck compares as much of it as has arrived.
const uint8_t kHeader[ZUR_HEADER_LEN] = {0xFE, 0xFF, '[', 'Z', 'V', '-', 'Z', 'U', 'R', '0', '1', ']'};

// The longest length field the parser looks through for the opening character.
constexpr uint32_t kMaxField = 30;

// ZUR_META_MEASURE as a length means "measure with strlen", with a null text counting as 0. Any
// other length is returned as given.
uint32_t Measure(const void* text, uint32_t length) {
    if (length != ZUR_META_MEASURE) return length;
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(static_cast<const char*>(text)));
}

// A decimal length field: the whole field must convert and be at most `max`.
bool ReadLength(const uint8_t* field, uint32_t length, uint32_t max, uint32_t* value) {
    // An empty field fails, and so does a value above max: "12" with max 10 is refused.
    if (length == 0) return false;
    uint32_t v = 0;
    if (ZV_StrToULong(&v, reinterpret_cast<const char*>(field), length, 10) != ZV_OK) {
        return false;
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// Parses one bracketed unit: a prefix of `prefix` bytes (the frame header, or nothing), a decimal
// length, `open`, that many payload bytes, `close`. The state is written on 0 and ZV_EAGAIN only.
int32_t ParseUnit(const uint8_t* bytes, uint32_t n, uint32_t prefix, uint8_t open, uint8_t close,
                  uint32_t max, ZUR_FrameInfo* state) {
    // Example with prefix 12: the bytes "<header>5[hello]" find '[' at 13 and read length 5 from
    // byte 12. That gives size 13+2+5 = 20, payload 14 and msgsize 5, and byte 19 must be ']'.
    if (prefix != 0) {
        // A header mismatch is reported at any length, while a header that is still arriving
        // passes on.
        if (ZUR_HeaderCheck(bytes, n) == ZUR_ENOHEADER) return ZUR_ENOHEADER;
        // Not one byte past the prefix has arrived yet, so the smallest unit is asked for: one
        // digit and the opening character.
        if (n < prefix + 1) {
            state->state = 1;
            state->needed = prefix + 2;
            return ZV_EAGAIN;
        }
    }
    const uint32_t limit = std::min(n, prefix + kMaxField);
    const uint8_t* found =
        static_cast<const uint8_t*>(std::memchr(bytes + prefix, open, limit - prefix));
    uint32_t value = 0;
    // No opening character within kMaxField bytes after the prefix: the unit is malformed if more
    // bytes than that are present; otherwise the bytes so far must already read as the length.
    if (found == nullptr) {
        if (n > prefix + kMaxField) return ZV_EBADMSG;
        if (!ReadLength(bytes + prefix, n - prefix, max, &value)) return ZV_EBADMSG;
        // The estimate counts only one digit, so it is a lower bound. "12" with no prefix asks for
        // 14 bytes, while "12[...]" takes 15; a later parse with more bytes finds the opening
        // character and gives the exact size.
        const uint64_t needed = static_cast<uint64_t>(prefix) + 2 + value;
        state->state = 2;
        state->needed = static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX));
        return ZV_EAGAIN;
    }
    const auto at = static_cast<uint32_t>(found - bytes);
    // The length field runs from the prefix to the opening character, so an empty field, as in
    // "[x]", is malformed.
    if (!ReadLength(bytes + prefix, at - prefix, max, &value)) return ZV_EBADMSG;
    const uint64_t size = static_cast<uint64_t>(at) + 2 + value;
    // at+2+value is summed in 64 bits, so a length near UINT32_MAX is refused rather than
    // wrapping.
    if (size > UINT32_MAX) return ZV_EBADMSG;
    // State 3: the whole layout is known, and only the rest of the payload and the closing
    // character are missing.
    if (n < size) {
        state->state = 3;
        state->framesize = static_cast<uint32_t>(size);
        state->payload = at + 1;
        state->msgsize = value;
        state->needed = static_cast<uint32_t>(size);
        return ZV_EAGAIN;
    }
    // The closing character is checked only once the whole unit is present.
    if (bytes[size - 1] != close) return ZV_EBADMSG;
    state->state = 0;
    state->framesize = static_cast<uint32_t>(size);
    state->payload = at + 1;
    state->msgsize = value;
    state->needed = 0;
    return ZV_OK;
}

// Text of "<number><suffix>" into out (at least 12 bytes); returns its length.
uint32_t FormatNumber(char* out, uint32_t value, char suffix) {
    // A uint32_t has at most 10 decimal digits, so the number and the suffix take at most 11
    // bytes.
    char* end = std::to_chars(out, out + 11, value).ptr;
    *end++ = suffix;
    return static_cast<uint32_t>(end - out);
}

// Counts decimal digits, with 0 counting as one.
uint32_t Digits(uint32_t value) {
    uint32_t d = 1;
    while (value >= 10) {
        value /= 10;
        ++d;
    }
    return d;
}

// The record header "L[T(" for a tag and a value of the given lengths; returns its length.
uint32_t RecordHeader(char out[24], uint32_t tag_length, uint32_t value_length) {
    // L counts everything between '[' and ']': T's digits, '(', the tag, ')' and the value.
    // Example: tag "proto" (5) with an empty value gives 1+2+5+0 = 8, the header "8[5(" and the
    // record "8[5(proto)]".
    const uint32_t inner = Digits(tag_length) + 2 + tag_length + value_length;
    uint32_t n = FormatNumber(out, inner, '[');
    n += FormatNumber(out + n, tag_length, '(');
    return n;
}

// An empty tag matches only records with an empty tag.
bool TagIs(const uint8_t* block, const ZUR_MetaRecord& r, const void* tag, uint32_t tag_length) {
    return r.tag_length == tag_length &&
           (tag_length == 0 || std::memcmp(block + r.tag, tag, tag_length) == 0);
}

// Calls visit(record) for each record of a raw block while it answers ZV_CONTINUE. ZV_FINISHED
// at the end of the block, a parse error, or what visit answered instead.
template <typename Visit>
int32_t WalkBlock(const uint8_t* block, uint32_t length, Visit visit) {
    uint32_t position = 0;
    ZUR_MetaRecord record;
    for (;;) {
        int32_t rc = ZUR_MetaNext(&position, &record, block, length);
        // visit runs only on a parsed record, so ZV_FINISHED and parse errors end the walk
        // unchanged. Any visit answer other than ZV_CONTINUE, ZV_OK included, also stops it.
        if (rc == ZV_OK) rc = visit(record);
        if (rc != ZV_CONTINUE) return rc;
    }
}

// First record of a raw block with the tag: 0, ZV_ENOENT or a parse error.
int32_t FindRecord(const uint8_t* block, uint32_t length, const void* tag, uint32_t tag_length,
                   ZUR_MetaRecord* record) {
    // The walk stops at the first match, so a parse error after it goes unnoticed.
    const int32_t rc = WalkBlock(block, length, [&](const ZUR_MetaRecord& r) {
        if (!TagIs(block, r, tag, tag_length)) return static_cast<int32_t>(ZV_CONTINUE);
        *record = r;
        return static_cast<int32_t>(ZV_OK);
    });
    return rc == ZV_FINISHED ? static_cast<int32_t>(ZV_ENOENT) : rc;
}

// 0 when the raw block is a complete sequence of records, else the parse error.
int32_t ValidateBlock(const uint8_t* block, uint32_t length) {
    // An empty block has no records and is valid.
    const int32_t rc = WalkBlock(block, length, [](const ZUR_MetaRecord&) {
        return static_cast<int32_t>(ZV_CONTINUE);
    });
    return rc == ZV_FINISHED ? static_cast<int32_t>(ZV_OK) : rc;
}

// Copies the value of the container record into `temp` as a block; the container's presence is
// reported as for ZUR_MetaGet.
int32_t LoadContainer(const ZUR_Buffer* b, ZUR_Buffer* temp, const void* container,
                      uint32_t container_length) {
    const uint8_t* value = nullptr;
    uint32_t value_length = 0;
    // The copy goes through ZUR_MetaSet, so a container whose value is not a valid record sequence
    // fails with that parse error.
    int32_t rc = ZUR_MetaGet(b, &value, &value_length, container, container_length);
    if (rc != ZV_OK) return rc;
    return ZUR_MetaSet(temp, value, value_length);
}

// Puts the container back, at the end of the block, with `temp` as its value.
int32_t StoreContainer(ZUR_Buffer* b, const ZUR_Buffer* temp, const void* container,
                       uint32_t container_length) {
    const uint32_t length = ZUR_BufferDataLen(temp);
    // Refused before the old container goes, so that an over-long block loses nothing.
    if (length > ZUR_META_MAXLEN) return ZV_EINVAL;
    // Removing and then re-adding moves the container to the end of the block, after the other
    // records.
    int32_t rc = ZUR_MetaRemove(b, container, container_length);
    if (rc != ZV_OK) return rc;
    return ZUR_MetaAdd(b, container, container_length, ZUR_BufferData(temp), length);
}

}  // namespace

// --- frames ----------------------------------------------------------------------------------

int32_t ZUR_HeaderCheck(const uint8_t* bytes, uint32_t length) {
    // Empty input gives ZV_EAGAIN. A mismatch in any byte present gives ZUR_ENOHEADER, even before
    // the whole header has arrived.
    const uint32_t n = std::min<uint32_t>(length, ZUR_HEADER_LEN);
    if (n != 0 && std::memcmp(bytes, kHeader, n) != 0) return ZUR_ENOHEADER;
    return n < ZUR_HEADER_LEN ? ZV_EAGAIN : ZV_OK;
}

int32_t ZUR_FrameSize(ZUR_Context* ctx, void* /*info*/, ZUR_FrameInfo* frame,
                      const uint8_t* bytes, uint32_t length) {
    // A context that is invalid or sets no maxlen falls back to ZUR_META_MAXLEN as the longest
    // body. On ZV_EAGAIN, frame->needed tells the caller how many bytes to gather.
    const uint32_t max = ZurValid(ctx) && ctx->maxlen != 0 ? ctx->maxlen : ZUR_META_MAXLEN;
    return ParseUnit(bytes, length, ZUR_HEADER_LEN, '[', ']', max, frame);
}

// The frame is the header, the body length in decimal, '[', the body and ']', which is the form
// ZUR_FrameSize parses.
int32_t ZUR_EncodeHeader(ZUR_Context* /*ctx*/, void* /*info*/, void* /*unused*/,
                         ZUR_Buffer* output, ZUR_Buffer* body) {
    char length[12];
    const uint32_t body_length = ZUR_BufferDataLen(body);
    const ZUR_BufferItem items[] = {
        {kHeader, ZUR_HEADER_LEN},
        {length, FormatNumber(length, body_length, '[')},
        {ZUR_BufferData(body), body_length},
        {"]", 1},
    };
    return ZUR_BufferAppendItems(output, items, 4);
}

// The body holds an optional "u" record with the user meta, then an optional "m" record with the
// message, then the protocol meta's records appended as they are. Example: the message "hi"
// becomes "6[1(m)hi]", since 1+2+1+2 = 6. Eleven items fit two five-part records plus the protocol
// meta.
int32_t ZUR_EncodeSections(ZUR_Context* /*ctx*/, void* /*info*/, void* /*unused*/,
                           ZUR_Buffer* output, ZUR_Buffer* message, ZUR_Buffer* user_meta,
                           ZUR_Buffer* proto_meta) {
    char user_header[24];
    char message_header[24];
    ZUR_BufferItem items[11];
    uint32_t count = 0;
    const auto add_record = [&](char* header, const char* tag, const ZUR_Buffer* value) {
        const uint32_t value_length = ZUR_BufferDataLen(value);
        items[count++] = {header, RecordHeader(header, 1, value_length)};
        items[count++] = {tag, 1};
        items[count++] = {")", 1};
        items[count++] = {ZUR_BufferData(value), value_length};
        items[count++] = {"]", 1};
    };
    if (user_meta != nullptr) add_record(user_header, "u", user_meta);
    if (message != nullptr) add_record(message_header, "m", message);
    if (proto_meta != nullptr) {
        items[count++] = {ZUR_BufferData(proto_meta), ZUR_BufferDataLen(proto_meta)};
    }
    return ZUR_BufferAppendItems(output, items, count);
}

// Each "m" or "u" record may appear only once, or the result is ZV_EEXIST. The user meta is copied
// into user_meta or, if there is none, only validated. Every other record goes into proto_meta
// when one is given and is dropped otherwise.
int32_t ZUR_DecodeSections(ZUR_Context* ctx, void* info, ZUR_Buffer* output,
                           ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta, ZUR_FrameInfo* frame,
                           const uint8_t* bytes) {
    // proto_meta is not reset, so its existing records stay, and ZUR_MetaAdd refuses a peer tag
    // that it already holds.
    if (user_meta != nullptr) ZUR_BufferReset(user_meta);
    const uint8_t* body = bytes + frame->payload;
    const uint32_t body_length = frame->msgsize;
    bool have_message = false;
    bool have_user = false;
    uint32_t message_offset = 0;
    uint32_t message_length = 0;
    const int32_t rc = WalkBlock(body, body_length, [&](const ZUR_MetaRecord& r) -> int32_t {
        int32_t result = ZV_OK;
        if (TagIs(body, r, "m", 1)) {
            if (have_message) return ZV_EEXIST;
            have_message = true;
            // Record offsets are relative to the body, so frame->payload is added to make them
            // relative to bytes, as ZUR_DecodePlain reads them.
            message_offset = frame->payload + r.value;
            message_length = r.value_length;
        } else if (TagIs(body, r, "u", 1)) {
            if (have_user) return ZV_EEXIST;
            have_user = true;
            result = user_meta != nullptr
                         ? ZUR_MetaSet(user_meta, body + r.value, r.value_length)
                         : ValidateBlock(body + r.value, r.value_length);
        } else if (proto_meta != nullptr) {
            result = ZUR_MetaAdd(proto_meta, body + r.tag, r.tag_length, body + r.value,
                                 r.value_length);
        }
        return result == ZV_OK ? static_cast<int32_t>(ZV_CONTINUE) : result;
    });
    if (rc != ZV_FINISHED) return rc;
    // frame is rewritten to point at the message value. Without an "m" record, msgsize is 0 and
    // nothing is appended.
    frame->payload = have_message ? message_offset : 0;
    frame->msgsize = have_message ? message_length : 0;
    return ZUR_DecodePlain(ctx, info, output, user_meta, proto_meta, frame, bytes);
}

int32_t ZUR_DecodePlain(ZUR_Context* /*ctx*/, void* /*info*/, ZUR_Buffer* output,
                        ZUR_Buffer* /*user_meta*/, ZUR_Buffer* /*proto_meta*/,
                        ZUR_FrameInfo* frame, const uint8_t* bytes) {
    const uint8_t* payload = bytes + frame->payload;
    const int32_t rc = ZUR_BufferAppend(output, payload, frame->msgsize);
    // On ZV_ENOBUFS the part that fits in the free space is copied and committed, and
    // ZUR_ETRUNCATED tells the caller that the rest was left out. Any other result is returned as
    // is.
    if (rc != ZV_ENOBUFS) return rc;
    const uint32_t fits = std::min(ZUR_BufferFreeLen(output), frame->msgsize);
    if (fits != 0) std::memcpy(ZUR_BufferFreePtr(output), payload, fits);
    ZUR_BufferCommit(output, fits);
    return ZUR_ETRUNCATED;
}

// --- meta blocks -----------------------------------------------------------------------------

int32_t ZUR_MetaNext(uint32_t* position, ZUR_MetaRecord* record, const uint8_t* block,
                     uint32_t block_length) {
    // A position exactly at the end ends the walk, and a position past the end gives ZV_EINVAL.
    const uint32_t at = *position;
    if (at == block_length) return ZV_FINISHED;
    if (at > block_length) return ZV_EINVAL;
    ZUR_FrameInfo outer{};
    // A block that ends inside a record yields ZV_EAGAIN here, not ZV_EBADMSG.
    int32_t rc = ParseUnit(block + at, block_length - at, 0, '[', ']', ZUR_META_MAXLEN, &outer);
    if (rc != ZV_OK) return rc;
    // The record's payload holds "T(tag)value": the tag unit must close inside it.
    ZUR_FrameInfo inner{};
    // The record itself is complete, so any failure of the tag unit, ZV_EAGAIN included, means the
    // record is malformed.
    rc = ParseUnit(block + at + outer.payload, outer.msgsize, 0, '(', ')', ZUR_META_MAXLEN,
                   &inner);
    if (rc != ZV_OK) return ZV_EBADMSG;
    // Example: "8[5(proto)]" at 0 has outer framesize 11, payload 2 and msgsize 8. The inner
    // "5(proto)" has framesize 8 and payload 2, so the tag is at 4 with length 5 and the value at
    // 10 with length 0.
    record->start = at;
    record->length = outer.framesize;
    record->tag = at + outer.payload + inner.payload;
    record->tag_length = inner.msgsize;
    record->value = at + outer.payload + inner.framesize;
    record->value_length = outer.msgsize - inner.framesize;
    *position = at + outer.framesize;
    return ZV_OK;
}

// The outputs are cleared first. On success they point into b's own data, at the first record with
// the tag.
int32_t ZUR_MetaGet(const ZUR_Buffer* b, const uint8_t** value, uint32_t* value_length,
                    const void* tag, uint32_t tag_length) {
    *value = nullptr;
    *value_length = 0;
    const uint8_t* block = ZUR_BufferData(b);
    ZUR_MetaRecord r;
    const int32_t rc =
        FindRecord(block, ZUR_BufferDataLen(b), tag, Measure(tag, tag_length), &r);
    if (rc != ZV_OK) return rc;
    *value = block + r.value;
    *value_length = r.value_length;
    return ZV_OK;
}

int32_t ZUR_MetaGetSub(const ZUR_Buffer* b, const uint8_t** value, uint32_t* value_length,
                       const void* tag, uint32_t tag_length, const void* container,
                       uint32_t container_length) {
    // The container is looked up first, then the tag among the records of the container's value.
    const uint8_t* inner_block = nullptr;
    uint32_t inner_length = 0;
    int32_t rc = ZUR_MetaGet(b, &inner_block, &inner_length, container, container_length);
    *value = nullptr;
    *value_length = 0;
    if (rc != ZV_OK) return rc;
    ZUR_MetaRecord r;
    rc = FindRecord(inner_block, inner_length, tag, Measure(tag, tag_length), &r);
    if (rc != ZV_OK) return rc;
    *value = inner_block + r.value;
    *value_length = r.value_length;
    return ZV_OK;
}

// One walk serves all tags, and every tag a record matches is filled. A tag that appears in
// several records ends with the last one, unlike in ZUR_MetaGet. Tags not found stay null with
// length 0, and on a parse error the values found before it stay set.
int32_t ZUR_MetaGetMany(const uint8_t** values, uint32_t* value_lengths,
                        const void* const* tags, const uint32_t* tag_lengths, uint32_t count,
                        const uint8_t* block, uint32_t block_length) {
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = nullptr;
        value_lengths[i] = 0;
    }
    const int32_t rc = WalkBlock(block, block_length, [&](const ZUR_MetaRecord& r) {
        for (uint32_t i = 0; i < count; ++i) {
            if (TagIs(block, r, tags[i], Measure(tags[i], tag_lengths[i]))) {
                values[i] = block + r.value;
                value_lengths[i] = r.value_length;
            }
        }
        return static_cast<int32_t>(ZV_CONTINUE);
    });
    return rc == ZV_FINISHED ? static_cast<int32_t>(ZV_OK) : rc;
}

int32_t ZUR_MetaAdd(ZUR_Buffer* b, const void* tag, uint32_t tag_length, const void* value,
                    uint32_t value_length) {
    tag_length = Measure(tag, tag_length);
    value_length = Measure(value, value_length);
    if (tag_length > ZUR_META_MAXLEN || value_length > ZUR_META_MAXLEN) return ZV_EINVAL;
    const uint8_t* found = nullptr;
    uint32_t found_length = 0;
    // Any lookup result other than ZV_ENOENT, including a parse error in the existing block, gives
    // ZV_EEXIST.
    if (ZUR_MetaGet(b, &found, &found_length, tag, tag_length) != ZV_ENOENT) return ZV_EEXIST;
    char header[24];
    const ZUR_BufferItem items[] = {
        {header, RecordHeader(header, tag_length, value_length)},
        {tag, tag_length},
        {")", 1},
        {value, value_length},
        {"]", 1},
    };
    // The new record goes at the end of the block.
    return ZUR_BufferAppendItems(b, items, 5);
}

// Space for all records is reserved first, then each record is written straight into the free
// space. A null value with a length gets that many zero bytes, and their address is placed in
// values[i] for the caller to fill. No tag is checked against the block or the other tags.
int32_t ZUR_MetaAddMany(ZUR_Buffer* b, const void** values, const uint32_t* value_lengths,
                        const void* const* tags, const uint32_t* tag_lengths, uint32_t count) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = Measure(tags[i], tag_lengths[i]);
        const uint32_t v = values[i] == nullptr && value_lengths[i] == ZUR_META_MEASURE
                               ? value_lengths[i]
                               : Measure(values[i], value_lengths[i]);
        if (t > ZUR_META_MAXLEN || v > ZUR_META_MAXLEN) return ZV_EINVAL;
        // A record's size is the digits of L, '[', the digits of the tag length, '(', the tag,
        // ')', the value and ']', which is Digits(L)+Digits(t)+4+t+v.
        total += Digits(Digits(t) + 2 + t + v) + Digits(t) + 4 + t + v;
    }
    // A total above INT32_MAX fails with ZV_ENOMEM before anything is reserved.
    if (total > static_cast<uint64_t>(INT32_MAX)) return ZV_ENOMEM;
    int32_t rc = ZUR_BufferEnsure(b, 0, static_cast<uint32_t>(total));
    if (rc != ZV_OK) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = Measure(tags[i], tag_lengths[i]);
        const uint32_t v = Measure(values[i], value_lengths[i]);
        char header[24];
        const uint32_t h = RecordHeader(header, t, v);
        uint8_t* p = ZUR_BufferFreePtr(b);
        std::memcpy(p, header, h);
        p += h;
        if (t != 0) std::memcpy(p, tags[i], t);
        p += t;
        *p++ = ')';
        if (values[i] == nullptr) {
            std::memset(p, 0, v);
            values[i] = p;
        } else if (v != 0) {
            std::memcpy(p, values[i], v);
        }
        p += v;
        *p++ = ']';
        // The committed length matches the per-record size reserved above.
        ZUR_BufferCommit(b, h + t + v + 2);
    }
    return ZV_OK;
}

int32_t ZUR_MetaAddSubValue(ZUR_Buffer* b, const void* container, uint32_t container_length,
                            const void* tag, uint32_t tag_length, const void* value,
                            uint32_t value_length) {
    // The container's records are edited in a separate buffer, and every path releases it.
    container_length = Measure(container, container_length);
    ZUR_Buffer temp;
    ZUR_BufferInit(&temp);
    int32_t rc = LoadContainer(b, &temp, container, container_length);
    // With no container yet, a new one is built holding just the one record.
    if (rc == ZV_ENOENT) {
        rc = ZUR_MetaAdd(&temp, tag, tag_length, value, value_length);
        if (rc == ZV_OK) {
            rc = ZUR_MetaAdd(b, container, container_length, ZUR_BufferData(&temp),
                             ZUR_BufferDataLen(&temp));
        }
        ZUR_BufferRelease(&temp);
        return rc;
    }
    // A tag that is already in the container fails here with ZV_EEXIST, before b is touched.
    if (rc == ZV_OK) rc = ZUR_MetaAdd(&temp, tag, tag_length, value, value_length);
    if (rc == ZV_OK) {
        const uint8_t* old_value = nullptr;
        uint32_t old_length = 0;
        ZUR_MetaGet(b, &old_value, &old_length, container, container_length);
        const uint32_t grown = ZUR_BufferDataLen(&temp) + 7;
        // The room is reserved in b before StoreContainer removes the old container.
        rc = ZUR_BufferEnsure(b, 0, grown > old_length ? grown - old_length : 0);
    }
    if (rc == ZV_OK) rc = StoreContainer(b, &temp, container, container_length);
    ZUR_BufferRelease(&temp);
    return rc;
}

// Only the first record with the tag is removed, and the result is ZV_ENOENT if there is none.
int32_t ZUR_MetaRemove(ZUR_Buffer* b, const void* tag, uint32_t tag_length) {
    ZUR_MetaRecord r;
    const int32_t rc = FindRecord(ZUR_BufferData(b), ZUR_BufferDataLen(b), tag,
                                  Measure(tag, tag_length), &r);
    if (rc != ZV_OK) return rc;
    return ZUR_BufferErase(b, r.start, r.length);
}

// A missing container or tag gives ZV_ENOENT with b unchanged. On success the container moves to
// the end of the block.
int32_t ZUR_MetaRemoveSub(ZUR_Buffer* b, const void* container, uint32_t container_length,
                          const void* tag, uint32_t tag_length) {
    container_length = Measure(container, container_length);
    ZUR_Buffer temp;
    ZUR_BufferInit(&temp);
    int32_t rc = LoadContainer(b, &temp, container, container_length);
    if (rc == ZV_OK) rc = ZUR_MetaRemove(&temp, tag, tag_length);
    if (rc == ZV_OK) rc = StoreContainer(b, &temp, container, container_length);
    ZUR_BufferRelease(&temp);
    return rc;
}

int32_t ZUR_MetaSet(ZUR_Buffer* b, const void* block, uint32_t block_length) {
    block_length = Measure(block, block_length);
    // Validation comes before the reset, so an invalid block leaves b as it was.
    const int32_t rc = ValidateBlock(static_cast<const uint8_t*>(block), block_length);
    if (rc != ZV_OK) return rc;
    ZUR_BufferReset(b);
    return ZUR_BufferAppend(b, block, block_length);
}
