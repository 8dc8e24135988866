/*
 * Tests a byte buffer whose data is a window that starts at start inside a block of size bytes.
 * The buffer can wrap caller memory, flagged ZUR_BUFFER_EXTERNAL, and leaves that memory for an
 * allocated block once growth no longer fits. Secure buffers, the default unless ZUR_WRAP_PLAIN is
 * given, zero every byte the data vacates. Fixed buffers refuse to grow but may still compact
 * inside their block. Growth sizes follow ZUR_BufferGrowth, and Release frees only owned blocks.
 */
#include "framework/zur_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/errors.h"
#include "zur_support.h"

namespace {

using zurtest::Text;

// Returns the whole block, including bytes outside the data window, so tests can check what was
// zeroed there.
std::string Block(const ZUR_Buffer& b) {
    return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

// Owned buffer holding `text` at offset 0 of its block.
ZUR_Buffer Owned(const std::string& text, bool secure = true) {
    ZUR_Buffer b;
    ZUR_BufferWrap(&b, nullptr, 0, 0, secure ? 0u : ZUR_WRAP_PLAIN);
    EXPECT_EQ(ZUR_BufferAppend(&b, text.data(), static_cast<uint32_t>(text.size())), ZV_OK);
    return b;
}

// The caller's block has 10 bytes with 4 in use. Six more fit in place, but seven do not, so the
// data moves to a block of 4 + 8 = 12 and the external flag is dropped.
TEST(ZurBuffer, WrappedSecureBlockGrowsInPlaceOrMovesAndZeroesCallerBytes) {
    struct Case {
        uint32_t append;
        bool secure;
        bool moves;
        uint32_t size_after;
    };
    // 4 + growth(6 free, 7 needed) = 12 when the data must move.
    const Case cases[] = {{6, true, false, 10}, {7, true, true, 12}, {7, false, true, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "append " << c.append << " secure " << c.secure);
        char caller[10] = {'A', 'B', 'C', 'D'};
        ZUR_Buffer b;
        ZUR_BufferWrap(&b, caller, sizeof(caller), 4, c.secure ? 0u : ZUR_WRAP_PLAIN);
        const std::string tail(c.append, 'x');
        ASSERT_EQ(ZUR_BufferAppend(&b, tail.data(), c.append), ZV_OK);
        EXPECT_EQ(Text(b), "ABCD" + tail);
        EXPECT_EQ(b.size, c.size_after);
        EXPECT_EQ(b.data != reinterpret_cast<uint8_t*>(caller), c.moves);
        EXPECT_EQ((b.flags & ZUR_BUFFER_EXTERNAL) == 0, c.moves);
        if (c.moves) {
            // Only a secure buffer zeroes the 4 bytes it left behind in the caller's block.
            EXPECT_EQ(std::memcmp(caller, c.secure ? "\0\0\0\0" : "ABCD", 4), 0);
        }
        ZUR_BufferRelease(&b);
    }
}

TEST(ZurBuffer, FixedBufferRefusesGrowthButStillCompacts) {
    char caller[8] = {'A', 'B', 'C', 'D', 'E', 'F'};
    ZUR_Buffer b;
    ZUR_BufferWrap(&b, caller, sizeof(caller), 6, ZUR_WRAP_FIXED);
    // A refused append changes nothing, neither the data nor the block.
    EXPECT_EQ(ZUR_BufferAppend(&b, "123", 3), ZV_ENOBUFS);
    EXPECT_EQ(Text(b), "ABCDEF");
    EXPECT_EQ(b.data, reinterpret_cast<uint8_t*>(caller));

    // With slack in front, the same append fits after compaction inside the caller's block.
    ASSERT_EQ(ZUR_BufferReserve(&b, 2, 2, 0, 0), ZV_OK);
    EXPECT_EQ(b.start, 2u);
    // The block is full from offset 2 to 8, so the append first moves the data back to offset 0 in
    // the same caller block.
    EXPECT_EQ(ZUR_BufferAppend(&b, "12", 2), ZV_OK);
    EXPECT_EQ(Text(b), "ABCDEF12");
    EXPECT_EQ(b.data, reinterpret_cast<uint8_t*>(caller));
}

TEST(ZurBuffer, EraseClosesTheGapAndRejectsBadRanges) {
    struct Case {
        uint32_t offset;
        uint32_t n;
        int32_t rc;
        const char* after;
    };
    // offset + n past the length, or an offset past the length, gives ZV_EINVAL and leaves the
    // text unchanged. Erasing 0 bytes, or erasing up to the very end, is accepted.
    const Case cases[] = {
        {3, 2, ZV_OK, "ABCFG"},   {3, 6, ZV_EINVAL, "ABCDEFG"}, {0, 0, ZV_OK, "ABCDEFG"},
        {5, 2, ZV_OK, "ABCDE"},   {0, 7, ZV_OK, ""},            {6, 2, ZV_EINVAL, "ABCDEFG"},
        {8, 0, ZV_EINVAL, "ABCDEFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.n);
        ZUR_Buffer b = Owned("ABCDEFG");
        EXPECT_EQ(ZUR_BufferErase(&b, c.offset, c.n), c.rc);
        EXPECT_EQ(Text(b), c.after);
        ZUR_BufferRelease(&b);
    }
}

TEST(ZurBuffer, EraseNearTheEndMovesTheFrontAndZeroesWhatItVacated) {
    std::string text;
    // Printable, varied bytes, so any misplaced byte shows in the comparison.
    for (int i = 0; i < 100; ++i) text += static_cast<char>('!' + i % 90);
    ZUR_Buffer b = Owned(text);
    // 70 bytes in front, 25 behind: the front part moves up by 5.
    ASSERT_EQ(ZUR_BufferErase(&b, 70, 5), ZV_OK);
    EXPECT_EQ(b.start, 5u);
    EXPECT_EQ(Text(b), text.substr(0, 70) + text.substr(75));
    EXPECT_EQ(Block(b).substr(0, 5), std::string(5, '\0'));
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, SecureBufferZeroesErasedBytesEvenWhenFewBytesFollowThem) {
    ZUR_Buffer b = Owned("ABCDEFG");
    // Nothing follows the erased bytes, so nothing moves, yet they are still zeroed.
    ASSERT_EQ(ZUR_BufferErase(&b, 4, 3), ZV_OK);
    EXPECT_EQ(Block(b).substr(0, 7), std::string("ABCD\0\0\0", 7));
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, TakeCopiesFromTheFrontAndSecureBuffersZeroTheVacatedTail) {
    struct Case {
        bool secure;
        const char* block;
    };
    const Case cases[] = {{true, "CDEFG\0\0"}, {false, "CDEFGFG"}};
    for (const auto& c : cases) {
        ZUR_Buffer b = Owned("ABCDEFG", c.secure);
        char out[4] = {};
        uint32_t got = 0;
        // The remaining bytes move down to offset 0 and start stays 0. A plain buffer leaves the
        // stale "FG" copy behind, while a secure one zeroes it.
        ASSERT_EQ(ZUR_BufferTake(&b, &got, out, 2), ZV_OK);
        EXPECT_EQ(got, 2u);
        EXPECT_EQ(std::string(out, 2), "AB");
        EXPECT_EQ(b.start, 0u);
        EXPECT_EQ(Text(b), "CDEFG");
        EXPECT_EQ(Block(b).substr(0, 7), std::string(c.block, 7));
        ZUR_BufferRelease(&b);
    }
    ZUR_Buffer b = Owned("AB");
    char out[4];
    // A null count pointer is refused. Peek copies only what is there, reports 2 and consumes
    // nothing.
    EXPECT_EQ(ZUR_BufferTake(&b, nullptr, out, 2), ZV_EINVAL);
    uint32_t got = 9;
    EXPECT_EQ(ZUR_BufferPeek(&b, &got, out, 4), ZV_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(Text(b), "AB");
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, EmptyBufferGivesEmptyTextsNeverNull) {
    ZUR_Buffer b;
    ZUR_BufferInit(&b);
    // Even with no block, the data accessor gives a pointer to a zero byte, and the free pointer
    // is not null.
    ASSERT_NE(ZUR_BufferData(&b), nullptr);
    EXPECT_EQ(*ZUR_BufferData(&b), 0);
    EXPECT_EQ(ZUR_BufferDataAddr(&b), reinterpret_cast<uintptr_t>(ZUR_BufferData(&b)));
    EXPECT_EQ(ZUR_BufferDataLen(&b), 0u);
    ASSERT_NE(ZUR_BufferFreePtr(&b), nullptr);
    EXPECT_EQ(ZUR_BufferFreeLen(&b), 0u);
    // Committing more bytes than are free is refused, while committing 0 always succeeds.
    EXPECT_EQ(ZUR_BufferCommit(&b, 1), ZV_ENOBUFS);
    EXPECT_EQ(ZUR_BufferCommit(&b, 0), ZV_OK);
}

TEST(ZurBuffer, GrowthRule) {
    struct Case {
        uint32_t current, needed, result;
    };
    // Examples: growth(0,10) is 16, growth(32,10) is 40, growth(16,1) is 24, and growth(0,0) stays
    // 0.
    const Case cases[] = {{0, 10, 16}, {32, 10, 40}, {64, 80, 80}, {0, 0, 0}, {8, 9, 16},
                          {16, 1, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZUR_BufferGrowth(c.current, c.needed), c.result)
            << c.current << "," << c.needed;
    }
    // An empty owned buffer asked for 10 bytes gets a block of 16.
    ZUR_Buffer b = Owned("0123456789");
    EXPECT_EQ(b.size, 16u);
    // Needing 10 more with 6 free: the block becomes data + growth(6, 10) = 10 + 16.
    ASSERT_EQ(ZUR_BufferAppend(&b, "abcdefghij", 10), ZV_OK);
    EXPECT_EQ(b.size, 26u);
    EXPECT_EQ(Text(b), "0123456789abcdefghij");
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, ReserveCompactsToTheSlackAndZeroesVacatedBytes) {
    ZUR_Buffer b = Owned("ABCDEFGH");   // block of 8
    // The second append outgrows the 8-byte block, so a larger one is allocated.
    ASSERT_EQ(ZUR_BufferAppend(&b, "IJ", 2), ZV_OK);
    const uint32_t size = b.size;
    ASSERT_GE(size, 14u);
    // The block is big enough, so the data moves to offset 4 in place and size does not change.
    // The 4 bytes it vacated are zeroed.
    ASSERT_EQ(ZUR_BufferReserve(&b, 4, 4, 0, 0), ZV_OK);
    EXPECT_EQ(b.size, size);
    EXPECT_EQ(b.start, 4u);
    EXPECT_EQ(Text(b), "ABCDEFGHIJ");
    EXPECT_EQ(Block(b).substr(0, 4), std::string(4, '\0'));
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, ReserveRefusesNegativeAmounts) {
    ZUR_Buffer b;
    ZUR_BufferInit(&b);
    // 0x80000000 + 0x80000000 and 8 + 0xFFFFFFF0 overflow 32 bits, so both requests fail before
    // anything is allocated.
    EXPECT_EQ(ZUR_BufferReserve(&b, 0, 0, 0x80000000u, 0x80000000u), ZV_ENOMEM);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(ZUR_BufferReserve(&b, 0, 0, 8, 0xFFFFFFF0u), ZV_ENOMEM);
    EXPECT_EQ(b.data, nullptr);
}

TEST(ZurBuffer, EnsureGrowsTheFrontSlackByTheGrowthRule) {
    ZUR_Buffer b = Owned("abc");
    ASSERT_EQ(ZUR_BufferEnsure(&b, 10, 1), ZV_OK);
    // start 0 < slack 10: new start growth(0, 10) = 16.
    EXPECT_EQ(b.start, 16u);
    EXPECT_EQ(Text(b), "abc");
    EXPECT_GE(ZUR_BufferFreeLen(&b), 1u);
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, AppendItemsKeepsOrder) {
    ZUR_Buffer b;
    ZUR_BufferInit(&b);
    // A null item of length 0 adds nothing, and the order of the pieces is kept.
    const ZUR_BufferItem items[] = {{"ab", 2}, {nullptr, 0}, {"cde", 3}};
    ASSERT_EQ(ZUR_BufferAppendItems(&b, items, 3), ZV_OK);
    ASSERT_EQ(ZUR_BufferAppend2(&b, "f", 1, "gh", 2), ZV_OK);
    EXPECT_EQ(Text(b), "abcdefgh");
    // Reset empties the data but keeps the block.
    ZUR_BufferReset(&b);
    EXPECT_EQ(ZUR_BufferDataLen(&b), 0u);
    EXPECT_NE(b.data, nullptr);
    ZUR_BufferRelease(&b);
}

TEST(ZurBuffer, ReleaseFreesOwnedBlocksAndLeavesExternalOnes) {
    char caller[4] = {'x', 'y'};
    ZUR_Buffer b;
    ZUR_BufferWrap(&b, caller, 4, 2, ZUR_WRAP_PLAIN);
    const ZUR_Buffer before = b;
    ZUR_BufferRelease(&b);
    // Releasing an external buffer leaves every byte of the struct unchanged.
    EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);

    ZUR_Buffer owned = Owned("abc", false);
    ZUR_BufferRelease(&owned);
    // Releasing an owned buffer frees the block and clears data and size, keeping only the plain
    // flag.
    EXPECT_EQ(owned.data, nullptr);
    EXPECT_EQ(owned.size, 0u);
    EXPECT_EQ(owned.flags, static_cast<uint32_t>(ZUR_BUFFER_PLAIN));
}

TEST(ZurBuffer, SetSecureMovesAnOwnedBlockKeepingDataAndOffset) {
    ZUR_Buffer b = Owned("ABCDEFG");
    ASSERT_EQ(ZUR_BufferReserve(&b, 3, 3, 0, 0), ZV_OK);
    const uint32_t size = b.size;
    // Switching an owned buffer to plain keeps its size, its start and its text.
    ASSERT_EQ(ZUR_BufferSetSecure(&b, 0), ZV_OK);
    EXPECT_TRUE(b.flags & ZUR_BUFFER_PLAIN);
    EXPECT_EQ(b.size, size);
    EXPECT_EQ(b.start, 3u);
    EXPECT_EQ(Text(b), "ABCDEFG");
    ASSERT_EQ(ZUR_BufferSetSecure(&b, 1), ZV_OK);
    EXPECT_FALSE(b.flags & ZUR_BUFFER_PLAIN);
    ZUR_BufferRelease(&b);

    ZUR_Buffer empty;
    ZUR_BufferInit(&empty);
    // An empty buffer only changes its flag and allocates nothing.
    ASSERT_EQ(ZUR_BufferSetSecure(&empty, 0), ZV_OK);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.flags, static_cast<uint32_t>(ZUR_BUFFER_PLAIN));
}

TEST(ZurBuffer, SwapExchangesEverything) {
    ZUR_Buffer a = Owned("one");
    ZUR_Buffer b = Owned("two", false);
    // The flags travel with the data.
    ZUR_BufferSwap(&a, &b);
    EXPECT_EQ(Text(a), "two");
    EXPECT_TRUE(a.flags & ZUR_BUFFER_PLAIN);
    EXPECT_EQ(Text(b), "one");
    ZUR_BufferRelease(&a);
    ZUR_BufferRelease(&b);
}

}  // namespace
