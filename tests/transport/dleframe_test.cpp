/*
 * Tests the DLE framing routines by their results alone. Escaping rewrites CR (0x0D), DLE (0x10)
 * and 0x8D in place as DLE plus two upper-case hex digits. Unescaping reverses that and stops at
 * the first damaged escape, and the LRC is an exclusive-or printed as two digits. Building takes a
 * body laid at offset 2 and wraps it in place as DLE STX, the escaped body, DLE ETX, the LRC
 * digits and CR, updating the length through a pointer. Buffers carry a canary byte past their
 * capacity, and failures must leave buffer and length untouched.
 */
#include "transport/dleframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/errors.h"
#include "support/test_hex.h"

namespace {

using testhex::Bytes;

// Escapes body in a buffer of capacity bytes (guarded by a canary byte after it); the escaped
// bytes, or empty with *rc the result when it failed.
std::vector<uint8_t> escape(const std::vector<uint8_t>& body, int32_t capacity, int32_t* rc) {
    // One byte beyond the capacity holds the 0xEE canary; the call is told only the capacity, so a
    // changed last byte means it wrote out of bounds.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
    std::copy(body.begin(), body.end(), buffer.begin());
    *rc = ZV_FrameEscape(buffer.data(), static_cast<int32_t>(body.size()), capacity);
    EXPECT_EQ(buffer.back(), 0xEE) << "written past the capacity";
    if (*rc < 0) {
        // A failed escape must leave the body bytes exactly as they were.
        EXPECT_TRUE(std::equal(body.begin(), body.end(), buffer.begin())) << "changed on failure";
        return {};
    }
    // On success rc is the escaped length, so the first rc bytes of the buffer are the result.
    return {buffer.begin(), buffer.begin() + *rc};
}

TEST(DleFrame, EscapesTheThreeBytesAsDleAndTwoDigits) {
    struct Case {
        const char* what;
        const char* body;
        int32_t spare;  // capacity beyond the body
        int32_t rc;
        const char* escaped;
    };
    // Each escape grows the body by two bytes: 41 0D 42 with 2 spare becomes 5 bytes, while 1
    // spare is too little; two CRs need 4 spare, so 2 fails.
    const Case cases[] = {
        {"CR", "41 0D 42", 2, 5, "41 10 30 44 42"},
        {"DLE and 8D", "10 8D", 4, 6, "10 31 30 10 38 44"},
        {"other control bytes stay", "02 03 0A 8C 8E FF 00", 0, 7, "02 03 0A 8C 8E FF 00"},
        {"empty", "", 0, 0, ""},
        {"one byte short of the escapes", "41 0D 42", 1, ZV_FRAME_NO_ROOM, ""},
        {"no room for the second escape", "0D 0D", 2, ZV_FRAME_NO_ROOM, ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> body = Bytes(c.body);
        int32_t rc = 0;
        const std::vector<uint8_t> out =
            escape(body, static_cast<int32_t>(body.size()) + c.spare, &rc);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(out, Bytes(c.escaped)) << c.what;
    }
    uint8_t byte = 0x0D;
    // A negative length is rejected with the same code as too little room.
    EXPECT_EQ(ZV_FrameEscape(&byte, -1, 10), ZV_FRAME_NO_ROOM);
    // A null buffer fails unless there is nothing to escape, in which case the result is 0.
    EXPECT_EQ(ZV_FrameEscape(nullptr, 1, 10), ZV_FRAME_NO_ROOM);
    EXPECT_EQ(ZV_FrameEscape(nullptr, 0, 0), 0);
}

TEST(DleFrame, UnescapeUndoesEscapesAndStopsAtADamagedOne) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    // Unescaping keeps only what came before the first DLE not followed by two hex digits, so a
    // trailing or broken escape truncates rather than errors; the digits may be in either case.
    const Case cases[] = {
        {"escaped CR", Bytes("41 10 30 44 42"), "41 0D 42"},
        {"lower-case digits", {0x10, '8', 'd', 0x10, '1', '0'}, "8D 10"},
        {"any byte may be escaped", {0x10, '4', '1', 0x10, '0', '0'}, "41 00"},
        {"plain bytes", Bytes("01 02 03 0D"), "01 02 03 0D"},
        {"DLE at the end", Bytes("41 10"), "41"},
        {"DLE with one character", {0x41, 0x10, '0'}, "41"},
        {"DLE with two characters ends it exactly", {0x41, 0x10, '0', 'D'}, "41 0D"},
        {"digits that are not hex", {0x41, 0x10, 'G', '0', 0x42}, "41"},
        {"a DLE as a digit", {0x41, 0x10, 0x10, '0', 0x42}, "41"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer = c.bytes;
        const int32_t n = ZV_FrameUnescape(buffer.data(), static_cast<int32_t>(buffer.size()));
        // The result is a count of bytes at the front of the buffer, which is rewritten in place.
        ASSERT_GE(n, 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), Bytes(c.expected))
            << c.what;
    }
    uint8_t byte = 0x41;
    // A negative length or a null buffer yields zero bytes rather than an error.
    EXPECT_EQ(ZV_FrameUnescape(&byte, -5), 0);
    EXPECT_EQ(ZV_FrameUnescape(nullptr, 3), 0);
}

TEST(DleFrame, LrcIsTheExclusiveOrInUpperCaseDigits) {
    struct Case {
        const char* bytes;
        char high;
        char low;
    };
    // First case traced: 41^42 = 03, ^10 = 13, ^03 = 10, giving '1' '0'; an empty input gives
    // "00".
    for (const Case& c : {Case{"41 42 10 03", '1', '0'}, Case{"", '0', '0'},
                          Case{"FA", 'F', 'A'}, Case{"5A A5 00", 'F', 'F'}}) {
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        char high = '?';
        char low = '?';
        ZV_FrameLrc(bytes.data(), static_cast<int32_t>(bytes.size()), &high, &low);
        EXPECT_EQ(high, c.high) << c.bytes;
        EXPECT_EQ(low, c.low) << c.bytes;
    }
}

TEST(DleFrame, BuiltFramesHaveTheirBytes) {
    struct Case {
        const char* what;
        const char* body;
        int32_t capacity;  // 0: exactly the frame's length
        int32_t rc;
        const char* frame;
    };
    // Each frame is the escaped body plus 7 framing bytes; the empty body's LRC is 10^03 = 0x13,
    // printed as 31 33.
    const Case cases[] = {
        // DLE STX, 41 DLE "0" "D" 42, DLE ETX, LRC of 41 10 30 44 42 10 03 = 0x74, CR.
        {"escaped CR", "41 0D 42", 0, ZV_OK, "10 02 41 10 30 44 42 10 03 37 34 0D"},
        {"empty body", "", 0, ZV_OK, "10 02 10 03 31 33 0D"},
        {"plain body", "31 32", 0, ZV_OK, "10 02 31 32 10 03 31 30 0D"},
        {"one byte short", "41 0D 42", 11, ZV_ENOSPC, ""},
        {"no room for the trailer", "41", 7, ZV_ENOSPC, ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> body = Bytes(c.body);
        const std::vector<uint8_t> frame = Bytes(c.frame);
        // A capacity of 0 in a case means the exact frame length, so the success cases also show
        // that no spare byte is needed.
        const int32_t capacity =
            c.capacity > 0 ? c.capacity : static_cast<int32_t>(frame.size());
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
        // The body starts at offset 2, leaving room for DLE STX in front of it.
        std::copy(body.begin(), body.end(), buffer.begin() + 2);
        const std::vector<uint8_t> before = buffer;
        int32_t length = static_cast<int32_t>(body.size());
        EXPECT_EQ(ZV_FrameBuild(buffer.data(), &length, capacity), c.rc) << c.what;
        EXPECT_EQ(buffer.back(), 0xEE) << c.what << ": written past the capacity";
        if (c.rc == ZV_OK) {
            EXPECT_EQ(length, static_cast<int32_t>(frame.size())) << c.what;
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), frame)
                << c.what;
        } else {
            // A failed build must leave the length at the body's size and every buffer byte, the
            // canary included, as it was.
            EXPECT_EQ(length, static_cast<int32_t>(body.size())) << c.what;
            EXPECT_EQ(buffer, before) << c.what;
        }
    }
    int32_t length = 1;
    uint8_t buffer[16] = {};
    // A null buffer, a null length or a negative length is an invalid argument, reported with a
    // code other than ZV_ENOSPC.
    EXPECT_EQ(ZV_FrameBuild(nullptr, &length, 16), ZV_EINVAL);
    EXPECT_EQ(ZV_FrameBuild(buffer, nullptr, 16), ZV_EINVAL);
    length = -1;
    EXPECT_EQ(ZV_FrameBuild(buffer, &length, 16), ZV_EINVAL);
}

// Random bodies, rich in the escaped bytes, survive a frame: no bare CR or DLE inside it, the
// LRC checks, and unescaping the body gives it back.
TEST(DleFrame, RandomBodiesSurviveTheFrame) {
    std::mt19937 random(20261212);
    const uint8_t pool[] = {0x0D, 0x10, 0x8D, 0x02, 0x03, 0x41, 0x00, 0xFF};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> body(random() % 300);
        for (uint8_t& b : body) {
            b = random() % 2 ? pool[random() % sizeof pool] : static_cast<uint8_t>(random());
        }
        // Each body byte escapes to at most three, so three times the body plus the framing
        // overhead always fits.
        const int32_t capacity = static_cast<int32_t>(3 * body.size() + ZV_FRAME_OVERHEAD);
        std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
        std::copy(body.begin(), body.end(), buffer.begin() + 2);
        int32_t length = static_cast<int32_t>(body.size());
        ASSERT_EQ(ZV_FrameBuild(buffer.data(), &length, capacity), ZV_OK) << round;

        // The framing overhead is fixed, so subtracting it from the frame length leaves the
        // escaped body's length.
        const int32_t escaped = length - ZV_FRAME_OVERHEAD;
        ASSERT_EQ(buffer[0], ZV_FRAME_DLE);
        ASSERT_EQ(buffer[1], ZV_FRAME_STX);
        ASSERT_EQ(buffer[length - 1], ZV_FRAME_CR);
        // Only 0x0D and 0x8D are checked here, because a DLE still appears as the first byte of
        // every escape.
        for (int32_t i = 2; i < 2 + escaped; ++i) {
            ASSERT_NE(buffer[i], 0x0D) << round;
            ASSERT_NE(buffer[i], 0x8D) << round;
        }
        char high;
        char low;
        // The LRC covers the escaped body and the DLE ETX after it, but not the leading DLE STX.
        ZV_FrameLrc(buffer.data() + 2, escaped + 2, &high, &low);
        ASSERT_EQ(buffer[length - 3], high);
        ASSERT_EQ(buffer[length - 2], low);

        // Unescaping the body region in place must give back exactly the original body.
        const int32_t n = ZV_FrameUnescape(buffer.data() + 2, escaped);
        ASSERT_EQ(std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + n), body) << round;
    }
}

// Random bytes, rich in DLE and digits, never make the unescaped text longer than its input.
TEST(DleFrame, RandomBytesNeverUnescapeLonger) {
    std::mt19937 random(51);
    const uint8_t pool[] = {0x10, '0', '9', 'A', 'f', 'G', 0x0D};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 64);
        for (uint8_t& b : bytes) {
            b = random() % 4 ? pool[random() % sizeof pool] : static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> buffer = bytes;
        // Asks the vector to drop spare capacity, so that its storage ends at its last byte and
        // any read past the given length leaves the allocation.
        buffer.shrink_to_fit();
        const int32_t n = ZV_FrameUnescape(buffer.data(), static_cast<int32_t>(buffer.size()));
        ASSERT_GE(n, 0);
        // An escape turns three bytes into one and plain bytes are copied one for one, so the
        // count stays within the input length.
        ASSERT_LE(n, static_cast<int32_t>(bytes.size()));
    }
}

}  // namespace
