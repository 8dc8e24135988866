// Mailslot framing: how a mailslot queue (framework/msgqueue.h) cuts a message into chunks of at
// most 16384 bytes and how its reader finds, checks and joins them again.
//
// Tagged chunks (queue flags 0x41): FE FF FD, a type byte, then 0 to 16380 payload bytes. Type
// FB: more chunks follow; FA: last chunk of an ordinary message; FC: last chunk of an
// out-of-band announcement; FD: last chunk of an out-of-band answer. A message is zero or more
// full FB chunks and one last chunk; an empty message is the single chunk FE FF FD FA.
//
// Legacy chunks (writer flags 5, reader flags 3): a message of at most 16384 bytes is one chunk,
// unmarked. A longer message of L bytes becomes continuation chunks of 16384 bytes (FF FF, then
// 16382 message bytes from offset 2, 2 + 16382, ... while the slice ends before L) and one last
// chunk (message bytes 0 and 1, then the rest from where the continuation chunks stopped).
//
// The raw mailslot read stores each chunk in ZUR's receive buffer as a record: its length as an
// unsigned 32-bit big-endian number, then its bytes. The finders walk these records and keep
// their place between calls in the queue record; the decoders join the payloads.
//
// The six callbacks have the ZUR callback shapes (framework/zur.h); the queue installs them and
// ZUR_Read / ZUR_Write call them with the queue's per-call information. They expect the
// context to be the first member of a mailslot queue record.
#pragma once

#include <cstdint>

#include "framework/zur.h"

// Tag bytes and chunk types of the tagged framing.
enum : uint8_t {
    ZV_MSGQUEUE_CHUNK_LAST = 0xFA,     // last chunk of an ordinary message
    ZV_MSGQUEUE_CHUNK_MORE = 0xFB,     // more chunks follow
    ZV_MSGQUEUE_CHUNK_ANUNCIO = 0xFC,  // last chunk of an out-of-band announcement
    ZV_MSGQUEUE_CHUNK_RESPOSTA = 0xFD, // last chunk of an out-of-band answer
};

// Appends the tagged chunks of the message in body to output; the per-call information's
// out-of-band kind picks the last chunk's type (0 FA, 1 FC, 2 FD, else ZV_EINVAL).
int32_t ZV_MsgQueueTaggedEncode(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                                ZUR_Buffer* body);

// Finds the end of the next tagged message in the records from the saved scan position. 0 with
// the frame information (frame and message size: the offset past its last record); ZV_EAGAIN
// with the bytes needed (room for one more whole chunk); ZV_EBADMSG for a record shorter than
// 4 bytes, without the tag, or with a type that may not follow the previous one (nothing is
// consumed and the scan state stays as it was).
int32_t ZV_MsgQueueTaggedFind(ZUR_Context* ctx, void* info, ZUR_FrameInfo* frame,
                              const uint8_t* bytes, uint32_t length);

// Appends the payloads of the frame's records to output and reports the out-of-band kind of the
// last one (1 FC, 2 FD, else 0) in the per-call information. The payload offset becomes 4, so
// that an empty message still counts as a message.
int32_t ZV_MsgQueueTaggedDecode(ZUR_Context* ctx, void* info, ZUR_Buffer* output,
                                ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta,
                                ZUR_FrameInfo* frame, const uint8_t* bytes);

// Appends the legacy chunks of the message in body to output. ZUR_ETOOBIG (nothing appended)
// when the message is longer than one chunk and the queue does not split.
int32_t ZV_MsgQueueLegacySplit(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                               ZUR_Buffer* body);

// Finds the end of the next legacy message: with joining, records starting FF FF continue it;
// without, every record is a message. 0 with the frame information, or ZV_EAGAIN with the bytes
// needed.
int32_t ZV_MsgQueueLegacyFind(ZUR_Context* ctx, void* info, ZUR_FrameInfo* frame,
                              const uint8_t* bytes, uint32_t length);

// Rebuilds the legacy message of the frame's records into output: the first two bytes of the
// last record, then every record's bytes after its first two (a single record of at most 2
// bytes is output as it is). The payload offset becomes 4, as for the tagged decoder.
int32_t ZV_MsgQueueLegacyJoin(ZUR_Context* ctx, void* info, ZUR_Buffer* output,
                              ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta,
                              ZUR_FrameInfo* frame, const uint8_t* bytes);
