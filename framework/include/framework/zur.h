// The ZUR context: a message-framing engine over any byte transport.
//
// A context turns a transport behind two callbacks (raw read, raw write) into one that moves whole
// messages, optionally with key-value metadata, a handshake that agrees on a protocol and
// enciphering by pluggable crypto modules (framework/zur_handshake.h). The context owns its
// buffers; its user plugs in the transport and, per mode, the framing (frame finder, frame
// encoder, frame decoder, body builder). A context is a record embedded by its user, zeroed
// before ZUR_Init; the user's own record may begin with it so that callbacks can reach the rest.
//
// Lifecycle: zeroed -> ZUR_Init (state 1) -> ZUR_Handshake (state 2, ready) -> reads and writes
// -> ZUR_Free (zeroed again).
#pragma once

#include <cstdint>

#include "framework/zur_buffer.h"
#include "framework/zur_codes.h"
#include "framework/zur_meta.h"
#include "runtime/trace.h"

struct ZUR_Context;
struct ZUR_Module;
struct ZUR_Lock;

// Raw read: reads what the transport has into buffer (size bytes); 0 with *length, ZV_EAGAIN
// when nothing is there yet, or a failure.
typedef int32_t (*ZUR_ReadFn)(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer,
                              uint32_t size);
// Raw write: 0 with *length written, ZV_EAGAIN when it would block, or a failure.
typedef int32_t (*ZUR_WriteFn)(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                               uint32_t size);
// Frame finder: looks at the received bytes; 0 with the frame information, ZV_EAGAIN with
// frame->needed, or a failure.
typedef int32_t (*ZUR_FrameFn)(ZUR_Context* ctx, void* info, ZUR_FrameInfo* frame,
                               const uint8_t* bytes, uint32_t length);
// Frame encoder: appends the frame of the body to the output.
typedef int32_t (*ZUR_EncodeFn)(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                                ZUR_Buffer* body);
// Frame decoder: turns a found frame (bytes from its first byte) into the message in the output,
// may fill user and protocol meta, and may update frame->payload and frame->msgsize (the engine
// reports msgsize as the message length; a frame whose payload offset and msgsize are both 0
// and that brought no user meta delivers no message).
typedef int32_t (*ZUR_DecodeFn)(ZUR_Context* ctx, void* info, ZUR_Buffer* output,
                                ZUR_Buffer* user_meta, ZUR_Buffer* proto_meta,
                                ZUR_FrameInfo* frame, const uint8_t* bytes);
// Body builder: appends the body made of the message (or NULL), the user meta (or NULL) and the
// protocol meta (or NULL) to the output.
typedef int32_t (*ZUR_BodyFn)(ZUR_Context* ctx, void* info, void* unused, ZUR_Buffer* output,
                              ZUR_Buffer* message, ZUR_Buffer* user_meta,
                              ZUR_Buffer* proto_meta);

// Modes (ZUR_Init).
enum : uint32_t {
    ZUR_MODE_RAW = 90,         // 'Z': raw or stream reads, no framing of its own
    ZUR_MODE_FRAMED = 92,      // '\\': ZUR frame header around each message
    ZUR_MODE_SECTIONS = 94,    // '^': ZUR frames with sectioned bodies, handshake by role
    ZUR_MODE_USER_OFFER = 96,  // '`': user framing; offers on request, accepts a legacy peer
    ZUR_MODE_USER_BOTH = 98,   // 'b': user framing; handshake by role, offers the legacy protocol
    ZUR_MODE_USER_LEGACY = 100,  // 'd': user framing; a passive side answers with the legacy offer
};

// Parts of the version word (ZUR_Init).
enum : uint32_t {
    ZUR_ROLE_MASK = 0xF000,
    ZUR_ROLE_NONE = 0x0000,
    ZUR_ROLE_ACTIVE = 0x3000,
    ZUR_ROLE_PASSIVE = 0x5000,
    ZUR_VERSION_STREAM_FILL = 5,   // mode 90: stream read that fills the whole buffer
    ZUR_VERSION_STREAM_SOME = 6,   // mode 90: stream read that returns as soon as bytes came
};

// Flags of ZUR_Read.
enum : uint32_t {
    ZUR_READ_PEEK = 0x1,       // the frame (or, in stream reads, the bytes) stays buffered;
                               // a frame without a message is consumed all the same
    ZUR_READ_KEEP = 0x2,       // an oversized message stays buffered: ZUR_ETOOBIG
    ZUR_READ_METAONLY = 0x4,   // ZUR_EMETAONLY after a frame that held only protocol meta
};

// Frame traces: head record context "ZUR", level ZUR_GetTraceLevel() (50 unless changed).
struct ZUR_TRACEMSG_FRAME {
    const char* tag;        // "ZUR_TraceMessage_Frame"
    ZV_TRACEREC* next;
    ZUR_Context* context;
    void* info;             // per-call information of the read or write
    int32_t direction;      // 0 in, 1 out
    const uint8_t* bytes;
    uint32_t length;
};

struct ZUR_TRACEMSG_READCALLBACK {
    const char* tag;        // "ZUR_TraceMessage_ReadCallback"
    ZV_TRACEREC* next;
    ZUR_Context* context;
    void* info;
    int32_t failure;        // the raw read's result
    const uint8_t* bytes;   // bytes buffered so far
    uint32_t length;
    uint32_t needed;        // bytes the frame finder asked for
};

struct ZUR_Context {
    uint32_t magic;         // bytes "@ZUR" in memory once initialised
    ZUR_ReadFn read;
    ZUR_WriteFn write;
    ZUR_FrameFn frame;
    ZUR_EncodeFn encode;
    ZUR_DecodeFn decode;
    ZUR_BodyFn body;
    ZUR_Lock* lock;         // NULL unless locking is on
    ZUR_Module* module;     // the crypto module chosen by the handshake, or NULL
    ZUR_Module* modules;    // registered crypto modules, in registration order
    uint32_t user_data;
    uint32_t maxlen;        // largest length a frame header may announce
    uint32_t priority_pending;
    ZUR_Buffer recv;        // raw bytes read and not yet consumed
    ZUR_Buffer deciphered;  // deciphered message
    ZUR_Buffer send;        // frame bytes not yet written
    ZUR_Buffer scratch;     // frame building
    ZUR_Buffer proto_recv;  // protocol meta received
    ZUR_Buffer proto_send;  // protocol meta to send
    uint32_t frames_read_lo, frames_read_hi;
    uint32_t frames_written_lo, frames_written_hi;
    uint32_t mode;
    uint32_t state;         // 1 initialised, 2 ready
    uint32_t role;          // bits 12-15 of the version word
    uint32_t version;       // low byte of the version word
    uint32_t version_mid;   // bits 8-11 of the version word (stored only)
    uint32_t hs_flags;      // bit 0: the local offer is out and not yet answered
};

// --- set-up ----------------------------------------------------------------------------------

// Zeroes the whole context. Returns 0.
int32_t ZUR_Clear(ZUR_Context* ctx);

// 0 for a zeroed context, the state (1, 2) for a valid one, 100 for NULL or garbage.
int32_t ZUR_State(const ZUR_Context* ctx);

// Initialises (or initialises again) a zeroed or valid context: magic, state 1, role and version
// from the version word, the mode's default callbacks into empty slots, maximum length 4194304
// when unset. ZV_EINVAL for NULL or garbage. The mode is not checked here: an unknown mode makes
// every later read, write and handshake give ZV_EINVAL.
int32_t ZUR_Init(ZUR_Context* ctx, uint32_t mode, uint32_t version_word);

// Fill one callback slot; ZV_EINVAL for a context without the magic.
int32_t ZUR_SetReadCallback(ZUR_Context* ctx, ZUR_ReadFn fn);
int32_t ZUR_SetWriteCallback(ZUR_Context* ctx, ZUR_WriteFn fn);
int32_t ZUR_SetFrameCallback(ZUR_Context* ctx, ZUR_FrameFn fn);
int32_t ZUR_SetDecodeCallback(ZUR_Context* ctx, ZUR_DecodeFn fn);
int32_t ZUR_SetEncodeCallback(ZUR_Context* ctx, ZUR_EncodeFn fn);
int32_t ZUR_SetBodyCallback(ZUR_Context* ctx, ZUR_BodyFn fn);

// ZV_EINVAL for a context without the magic.
int32_t ZUR_SetMaxLength(ZUR_Context* ctx, uint32_t length);
int32_t ZUR_SetUserData(ZUR_Context* ctx, uint32_t value);
// The user data; 0 for a context without the magic.
uint32_t ZUR_GetUserData(const ZUR_Context* ctx);

// Makes the receive, send and scratch buffers secure (1) or plain (0); the first failure.
int32_t ZUR_SetSecureBuffers(ZUR_Context* ctx, int32_t secure);

// on: allocates the lock record and creates its mutex and condition (ZV_ENOMEM or their failure;
// the record is then freed); one reader and one writer may then work at once. off: destroys and
// frees it (ZV_EINVAL when the destroy fails). Switching to the mode already set does nothing.
int32_t ZUR_SetLocking(ZUR_Context* ctx, int32_t on);

// Locking off, the six buffers released, every module unregistered, the context zeroed. 0;
// ZV_EINVAL for NULL or garbage.
int32_t ZUR_Free(ZUR_Context* ctx);

// State 1 only (else ZV_EINVAL): appends bytes taken from the transport to the receive buffer.
// Mode 92 then answers ZV_EBADMSG when the buffered bytes do not start with the frame header,
// ZV_EAGAIN while fewer than 12 are buffered, else 0; other modes 0.
int32_t ZUR_Feed(ZUR_Context* ctx, const void* bytes, uint32_t length);

// Appends the items to the send buffer without framing; they leave with the next flush.
// *length (when not NULL) gets the bytes added.
int32_t ZUR_QueueRaw(ZUR_Context* ctx, uint32_t* length, const ZUR_BufferItem* items,
                     uint32_t count);

// Tags of the frame trace records.
const char* ZUR_TraceTagFrame();
const char* ZUR_TraceTagReadCallback();

// Process-wide level of the frame traces (50 unless changed).
void ZUR_SetTraceLevel(int32_t level);
int32_t ZUR_GetTraceLevel();

// --- transfer --------------------------------------------------------------------------------

// Reads one message into buffer (size bytes); needs state 2 (else ZV_EINVAL). *length is always
// written (0 first) and gets the message length, also with ZUR_ETRUNCATED (message lost) and
// ZUR_ETOOBIG (kept, with ZUR_READ_KEEP). user_meta (modes 94-100, or NULL) receives the
// sender's user meta. Transport failures come back as the raw read gave them (ZV_EAGAIN when
// nothing more has arrived: call again later); a frame the finder rejects stays buffered, and so
// does one it asks (needed) or sizes beyond the maximum length and 64 KiB (ZV_EBADMSG).
int32_t ZUR_Read(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer, uint32_t size,
                 ZUR_Buffer* user_meta, uint32_t flags);

// Writes one message; needs state 2 and flags 0 (else ZV_EINVAL). NULL data means no message
// (only user meta, or just a flush of bytes left by an earlier write); non-NULL data of length 0
// is an empty message. *length (when not NULL) gets the message length once the frame is built
// and flushed or left for the next flush (the transport would block); a transport failure is
// returned and leaves the unsent bytes in the send buffer.
int32_t ZUR_Write(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                  uint32_t size, ZUR_Buffer* user_meta, uint32_t flags);

