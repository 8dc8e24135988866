// ZUR wire formats: the frame header and the bracketed meta records.
//
// Frame: FE FF, "[ZV-ZUR01]", the body length B in decimal, '[', the body, ']' (14 + digits + B
// bytes). Meta record: L '[' T '(' tag ')' value ']', where T is the tag's length and L the length
// of everything between the brackets. A meta block is zero or more records back to back; a value
// may itself be a block (a container record). Every decimal length is at most 4194304.
//
// Lengths of tags, values and blocks given as ZUR_META_MEASURE mean a NUL-terminated text that is
// measured.
#pragma once

#include <cstdint>

#include "framework/zur_buffer.h"
#include "framework/zur_codes.h"

struct ZUR_Context;

enum : uint32_t {
    ZUR_META_MAXLEN = 4194304,       // largest decimal length of the formats
    ZUR_META_MEASURE = 2147483647,   // "measure the NUL-terminated text"
    ZUR_HEADER_LEN = 12,             // FE FF "[ZV-ZUR01]"
};

// Frame information and parser state that a frame finder hands the engine, kept by the caller
// while bytes arrive.
struct ZUR_FrameInfo {
    uint32_t framesize;   // bytes the unit occupies from its first byte (frame or record size)
    uint32_t payload;     // offset of the payload (body) from the first byte
    uint32_t msgsize;     // payload length
    uint32_t needed;      // bytes needed before the finder can decide (with ZV_EAGAIN)
    uint32_t state;       // parser state: 0 start, 1 header, 2 length, 3 closing byte
};

// One parsed meta record; offsets are from the start of the block.
struct ZUR_MetaRecord {
    uint32_t start;
    uint32_t length;
    uint32_t tag;
    uint32_t tag_length;
    uint32_t value;
    uint32_t value_length;
};

// --- frames ----------------------------------------------------------------------------------

// ZUR_ENOHEADER when the first min(length, 12) bytes differ from the frame header, ZV_EAGAIN
// when they match but fewer than 12 are there, 0 when all 12 match.
int32_t ZUR_HeaderCheck(const uint8_t* bytes, uint32_t length);

// Frame finder: parses a frame against the context's maximum length (4194304 without a valid
// context). 0 with framesize, payload offset and msgsize; ZV_EAGAIN with `needed`; ZUR_ENOHEADER
// for bytes that are no ZUR frame; ZV_EBADMSG for a malformed one.
int32_t ZUR_FrameSize(ZUR_Context* ctx, void* info, ZUR_FrameInfo* frame, const uint8_t* bytes,
                      uint32_t length);

// Frame encoder: appends the header, the body length, '[', the body and ']' to the output.
int32_t ZUR_EncodeHeader(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                         ZUR_Buffer* body);

// Body builder: appends the record u (user meta, when given), the record m (the message, when
// given) and the protocol meta block (when given), in that order, with one reservation.
int32_t ZUR_EncodeSections(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                           ZUR_Buffer* message, ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta);

// Frame decoder of sectioned bodies: the m value goes to the output (through ZUR_DecodePlain),
// the u value replaces *user_meta (when given), other records are added to *proto_meta (when
// given). ZV_EEXIST for a second m or u or a repeated protocol tag; parse errors passed on. A
// body without m delivers an empty payload (payload offset and msgsize 0).
int32_t ZUR_DecodeSections(ZUR_Context* ctx, void* info, ZUR_Buffer* output,
                           ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta, ZUR_FrameInfo* frame,
                           const uint8_t* bytes);

// Frame decoder of plain bodies: copies the msgsize payload bytes into the output, which grows
// as needed; an output that may not grow takes what fits and the result is ZUR_ETRUNCATED.
int32_t ZUR_DecodePlain(ZUR_Context* ctx, void* info, ZUR_Buffer* output, ZUR_Buffer* user_meta,
                        ZUR_Buffer* proto_meta, ZUR_FrameInfo* frame, const uint8_t* bytes);

// --- meta blocks -----------------------------------------------------------------------------

// Parses the record at *position of a raw block: 0 with the record and *position moved past it;
// ZV_FINISHED when *position is the block's end; ZV_EINVAL beyond it; ZV_EBADMSG for a
// malformed record; ZV_EAGAIN when the record runs past the block's end.
int32_t ZUR_MetaNext(uint32_t* position, ZUR_MetaRecord* record, const uint8_t* block,
                     uint32_t block_length);

// The first record with the tag: 0 with its value (a pointer into the buffer); ZV_ENOENT (outs
// NULL and 0) when there is none; a parse error.
int32_t ZUR_MetaGet(const ZUR_Buffer* b, const uint8_t** value, uint32_t* value_length,
                    const void* tag, uint32_t tag_length);

// The record with the tag inside the value of the container record; ZV_ENOENT when either is
// missing.
int32_t ZUR_MetaGetSub(const ZUR_Buffer* b, const uint8_t** value, uint32_t* value_length,
                       const void* tag, uint32_t tag_length, const void* container,
                       uint32_t container_length);

// One pass over a raw block: each (values[i], value_lengths[i]) is NULL and 0 first and takes the
// value of the last record whose tag is tags[i]. 0 at the end of the block or a parse error.
int32_t ZUR_MetaGetMany(const uint8_t** values, uint32_t* value_lengths,
                        const void* const* tags, const uint32_t* tag_lengths, uint32_t count,
                        const uint8_t* block, uint32_t block_length);

// Appends a record. ZV_EINVAL when the tag or value is longer than 4194304; ZV_EEXIST when the
// tag is present (or its lookup fails otherwise than with ZV_ENOENT); buffer failures.
int32_t ZUR_MetaAdd(ZUR_Buffer* b, const void* tag, uint32_t tag_length, const void* value,
                    uint32_t value_length);

// Appends count records after one reservation, without looking for existing tags. A NULL
// values[i] reserves the value's room (zero-filled) inside the record and stores its address in
// values[i] for the caller to fill. ZV_EINVAL when a tag or value is too long.
int32_t ZUR_MetaAddMany(ZUR_Buffer* b, const void** values, const uint32_t* value_lengths,
                        const void* const* tags, const uint32_t* tag_lengths, uint32_t count);

// Adds a record inside the value of the container record, creating the container when missing;
// the container is rebuilt at the end of the block. ZV_EEXIST when the inner tag is present.
int32_t ZUR_MetaAddSubValue(ZUR_Buffer* b, const void* container, uint32_t container_length,
                            const void* tag, uint32_t tag_length, const void* value,
                            uint32_t value_length);

// Removes the first record with the tag; ZV_ENOENT when none.
int32_t ZUR_MetaRemove(ZUR_Buffer* b, const void* tag, uint32_t tag_length);

// Removes the inner record of the container, which is rebuilt at the end of the block;
// ZV_ENOENT when the container or the inner record is missing.
int32_t ZUR_MetaRemoveSub(ZUR_Buffer* b, const void* container, uint32_t container_length,
                          const void* tag, uint32_t tag_length);

// Replaces the buffer's content with a copy of the block (which must not lie inside the buffer)
// after checking that it is a complete sequence of records. A parse error leaves the buffer
// unchanged; a failure to make room leaves it empty.
int32_t ZUR_MetaSet(ZUR_Buffer* b, const void* block, uint32_t block_length);
