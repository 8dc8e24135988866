// DLE STX/ETX frames: escapes, check digits and the frame built in place.
#include "transport/dleframe.h"

#include "runtime/errors.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The bytes ZV_FrameEscape replaces by three bytes; 0x8D is 0x0D with its high bit set.
bool is_escaped(uint8_t byte) { return byte == 0x0D || byte == 0x10 || byte == 0x8D; }

// Value of a hex digit of either case; -1 for any other byte.
int hex_value(uint8_t digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

}  // namespace

// XOR of every byte, written as two upper-case hex digits. NULL bytes or a length of 0 or less
// give "00". For example, 0x41 and 0x42 give 0x03, so '0' and '3'.
void ZV_FrameLrc(const uint8_t* bytes, int32_t length, char* high, char* low) {
    uint8_t lrc = 0;
    for (int32_t i = 0; bytes != nullptr && i < length; ++i) lrc ^= bytes[i];
    *high = kHex[lrc >> 4];
    *low = kHex[lrc & 0x0F];
}

// Returns the grown count or ZV_FRAME_NO_ROOM. Bytes are left unchanged when the escaped text
// would pass capacity, and the 64-bit count cannot overflow.
int32_t ZV_FrameEscape(uint8_t* bytes, int32_t count, int32_t capacity) {
    if (count < 0 || (bytes == nullptr && count > 0)) return ZV_FRAME_NO_ROOM;
    int64_t escaped = count;
    for (int32_t i = 0; i < count; ++i) {
        if (is_escaped(bytes[i])) escaped += 2;
    }
    if (escaped > capacity) return ZV_FRAME_NO_ROOM;

    // From the end backwards, so each byte moves once to its final place.
    int64_t out = escaped;
    // Since out is always at least i + 1, a write never overwrites a byte not yet read.
    for (int32_t i = count; i-- > 0;) {
        const uint8_t byte = bytes[i];
        if (is_escaped(byte)) {
            bytes[--out] = static_cast<uint8_t>(kHex[byte & 0x0F]);
            bytes[--out] = static_cast<uint8_t>(kHex[byte >> 4]);
            bytes[--out] = ZV_FRAME_DLE;
        } else {
            bytes[--out] = byte;
        }
    }
    return static_cast<int32_t>(escaped);
}

// Undoes ZV_FrameEscape in place. A DLE without two hex digits after it ends the text, and
// everything from it on is dropped. For example, DLE '0' 'D' becomes 0x0D. Returns the count kept.
int32_t ZV_FrameUnescape(uint8_t* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0) return 0;
    int32_t out = 0;
    for (int32_t i = 0; i < length;) {
        if (bytes[i] != ZV_FRAME_DLE) {
            bytes[out++] = bytes[i++];
            continue;
        }
        if (length - i < 3) break;
        const int high = hex_value(bytes[i + 1]);
        const int low = hex_value(bytes[i + 2]);
        if (high < 0 || low < 0) break;
        bytes[out++] = static_cast<uint8_t>(high << 4 | low);
        i += 3;
    }
    return out;
}

int32_t ZV_FrameBuild(uint8_t* buffer, int32_t* length, int32_t capacity) {
    if (buffer == nullptr || length == nullptr || *length < 0) return ZV_EINVAL;
    // Room for the escaped body is the capacity less the opening DLE STX and the trailer. The
    // unescaped length must fit it before escaping is tried.
    const int64_t room = int64_t{capacity} - 2 - ZV_FRAME_TRAILER;
    if (room < *length) return ZV_ENOSPC;
    uint8_t* body = buffer + 2;
    const int32_t escaped =
        ZV_FrameEscape(body, *length, static_cast<int32_t>(room > INT32_MAX ? INT32_MAX : room));
    if (escaped < 0) return ZV_ENOSPC;

    buffer[0] = ZV_FRAME_DLE;
    buffer[1] = ZV_FRAME_STX;
    body[escaped] = ZV_FRAME_DLE;
    body[escaped + 1] = ZV_FRAME_ETX;
    char high;
    char low;
    // The check digits cover the escaped body and its DLE ETX, but not the opening DLE STX.
    ZV_FrameLrc(body, escaped + 2, &high, &low);
    body[escaped + 2] = static_cast<uint8_t>(high);
    body[escaped + 3] = static_cast<uint8_t>(low);
    body[escaped + 4] = ZV_FRAME_CR;
    *length = escaped + ZV_FRAME_OVERHEAD;
    return ZV_OK;
}
