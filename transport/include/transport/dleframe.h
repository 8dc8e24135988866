// DLE STX/ETX frames of serial-style peers, beside the TCP library: the frame built in place,
// its check digits, and the escapes of a body undone.
//
// Frame: DLE STX, the escaped body, DLE ETX, the LRC as two upper-case hex digits (high nibble
// first) and CR. The LRC is the exclusive-or of every byte from the first escaped body byte to
// the ETX inclusive. In the body the bytes 0x0D, 0x10 and 0x8D are escaped as DLE and the byte's
// value in two upper-case hex digits (0x0D gives DLE "0D"), so no CR and no DLE of the body
// reaches the wire as it stands.
//
// The routines work in the caller's buffer and take its capacity, so they never write past it;
// none allocates or keeps state, and any number of threads may use them on different buffers.
#pragma once

#include <cstdint>

enum : uint8_t {
    ZV_FRAME_DLE = 0x10,
    ZV_FRAME_STX = 0x02,
    ZV_FRAME_ETX = 0x03,
    ZV_FRAME_CR = 0x0D,
};

// Bytes a frame adds to its escaped body: DLE STX before it; DLE ETX, two digits and CR after.
constexpr int32_t ZV_FRAME_OVERHEAD = 7;
// Bytes after the body that ZV_FrameBuild fills: DLE ETX, the two digits and CR.
constexpr int32_t ZV_FRAME_TRAILER = 5;
// Result of ZV_FrameEscape when the escapes would not fit.
constexpr int32_t ZV_FRAME_NO_ROOM = -1;

// The LRC of length bytes as two upper-case hex digits into *high and *low.
void ZV_FrameLrc(const uint8_t* bytes, int32_t length, char* high, char* low);

// Escapes the count bytes at bytes in place, in a buffer of capacity bytes, and returns the new
// length; ZV_FRAME_NO_ROOM, with the buffer unchanged, when the escaped bytes (count + 2 for
// each escaped byte) would exceed capacity or count is negative.
int32_t ZV_FrameEscape(uint8_t* bytes, int32_t count, int32_t capacity);

// Undoes the escapes of length bytes in place and returns the new length: a DLE and the two hex
// digits after it (either case) become that byte; other bytes stay. The result stops before a
// DLE that lacks two following characters or whose two characters are not hex digits, so a cut
// or damaged body never yields made-up bytes. A negative length gives 0.
int32_t ZV_FrameUnescape(uint8_t* bytes, int32_t length);

// Builds a frame in place in a buffer of capacity bytes that holds the body of *length bytes
// from offset 2: escapes the body, writes DLE STX at offset 0 and after the escaped body DLE
// ETX, the LRC digits and CR, and sets *length to the frame's length (escaped length + 7).
// ZV_EINVAL for a NULL argument or a negative length; ZV_ENOSPC, with the buffer and *length
// unchanged, when the frame would exceed capacity. Else 0.
int32_t ZV_FrameBuild(uint8_t* buffer, int32_t* length, int32_t capacity);
