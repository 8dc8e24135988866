/*
 * Tests a buffered byte stream that sits between callers and an owner's read and write callbacks.
 * Fake plays the owner: it serves reads from one string and appends writes to another, logs each
 * call's size, and can report an interruption, a short write or a failure. Stream wires a Fake and
 * a buffer of the chosen size through ZV_BStreamInit, and its helpers pass calls through. The
 * tests pin the position and count fields. After writes, position stays at the buffer size and
 * count holds the pending bytes. After reads, position is the offset of the unread bytes, which
 * end at the buffer end. The tests also cover when bytes bypass the buffer, what survives a failed
 * write, and how line reads split at CR, LF and CRLF.
 */
#include "runtime/bstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace {

// Owner of a stream under test: reads come from `source`, writes go to `sink`; every callback
// call is logged by its size, and failures can be injected.
struct Fake {
    std::string source;
    // Offset in `source` of the next byte to deliver.
    size_t read_at = 0;
    size_t max_read = SIZE_MAX;          // bytes a read call delivers at most
    std::string sink;
    std::vector<size_t> reads;           // size asked of each read call
    std::vector<size_t> writes;          // size handed to each write call
    int eintr_writes = 0;                // next write calls that report ZV_EINTR
    int ok_writes_left = -1;             // write calls that succeed before failing (-1: all)
    size_t short_write = SIZE_MAX;       // bytes a write call takes at most
    // Result returned once `ok_writes_left` reaches 0.
    int32_t failure = ZV_ENOSPC;

    // Never fails. At the end of `source` it reports a count of 0, which the stream treats as end
    // of data.
    static int32_t read(void* owner, size_t* count, void* buffer, size_t size) {
        auto* f = static_cast<Fake*>(owner);
        f->reads.push_back(size);
        // Delivers the smallest of the request, the `max_read` cap and what is left of `source`.
        size_t n = std::min({size, f->max_read, f->source.size() - f->read_at});
        std::memcpy(buffer, f->source.data() + f->read_at, n);
        f->read_at += n;
        *count = n;
        return ZV_OK;
    }
    static int32_t write(void* owner, size_t* count, const void* data, size_t size) {
        auto* f = static_cast<Fake*>(owner);
        f->writes.push_back(size);
        // Interruptions are checked first; they use up neither an allowed success nor any bytes.
        if (f->eintr_writes > 0) {
            --f->eintr_writes;
            return ZV_EINTR;
        }
        if (f->ok_writes_left == 0) return f->failure;
        // -1 never counts down, so every write succeeds.
        if (f->ok_writes_left > 0) --f->ok_writes_left;
        size_t n = std::min(size, f->short_write);
        f->sink.append(static_cast<const char*>(data), n);
        *count = n;
        return ZV_OK;
    }
};

struct Stream {
    Fake fake;
    std::vector<unsigned char> buffer;
    // Zeroed before ZV_BStreamInit fills it.
    ZV_BSTREAM s{};
    explicit Stream(size_t size, std::string source = {}) : buffer(size) {
        fake.source = std::move(source);
        ZV_BStreamInit(&s, buffer.data(), size, Fake::read, Fake::write, &fake);
    }
    int32_t write(const std::string& text, size_t* count = nullptr) {
        size_t n = 0;
        int32_t rc = ZV_BStreamWrite(&s, &n, text.data(), text.size());
        if (count) *count = n;
        return rc;
    }
    std::string line(size_t size, int32_t* rc = nullptr) {
        // The buffer has one byte more than `size`, filled with 'Z', and `n` starts at 99. The
        // check below passes only when the call sets `n` and writes a NUL right after the line.
        std::vector<char> out(size + 1, 'Z');
        size_t n = 99;
        int32_t r = ZV_BStreamReadLine(&s, &n, out.data(), size);
        if (rc) *rc = r;
        EXPECT_EQ(out[n], '\0');
        return std::string(out.data(), n);
    }
};

TEST(BStream, InitIsEmpty) {
    Stream t(16);
    // An empty stream has position equal to the buffer size and count 0.
    EXPECT_EQ(t.s.position, 16u);
    EXPECT_EQ(t.s.count, 0u);
}

TEST(BStream, SmallWritesStayPendingUntilFlush) {
    Stream t(16);
    size_t n = 0;
    EXPECT_EQ(t.write("hello", &n), ZV_OK);
    EXPECT_EQ(n, 5u);
    // A write that fits in the buffer does not reach the owner.
    EXPECT_TRUE(t.fake.writes.empty());
    EXPECT_EQ(t.s.count, 5u);
    EXPECT_EQ(t.s.position, 16u);
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
    EXPECT_EQ(t.fake.sink, "hello");
    EXPECT_EQ(t.s.count, 0u);
}

TEST(BStream, PendingThenLargeWriteGoesOutInOneDirectPiece) {
    Stream t(16);
    ASSERT_EQ(t.write("12345"), ZV_OK);
    size_t n = 0;
    const std::string big(40, 'x');
    EXPECT_EQ(t.write(big, &n), ZV_OK);
    EXPECT_EQ(n, 40u);
    // The 5 pending bytes go out in their own call first. The 40 bytes then go out in a single
    // direct call and nothing is buffered.
    EXPECT_EQ(t.fake.writes, (std::vector<size_t>{5, 40}));
    EXPECT_EQ(t.fake.sink, "12345" + big);
    EXPECT_EQ(t.s.count, 0u);
}

TEST(BStream, DirectWritesGoInPiecesAndBufferTheRest) {
    struct Case {
        size_t buffer;
        size_t size;
        std::vector<size_t> writes;
        size_t pending;
    } cases[] = {
        {16, 16, {}, 16},                     // fits exactly: buffered
        {16, 17, {17}, 0},                    // one byte over: direct
        {16, 8192 + 10, {8192}, 10},          // a full piece, the rest buffered
        {16, 2 * 8192 + 20, {8192, 8192, 20}, 0},
        {10000, 25000, {10000, 10000}, 5000}, // pieces of the buffer size when larger
    };
    // A write larger than the buffer goes straight to the owner in pieces of the larger of the
    // buffer size and 8192, and a tail that fits the buffer is kept. For example, 25000 bytes with
    // a 10000-byte buffer give pieces of 10000 and 10000, and the last 5000 are buffered. With a
    // 16-byte buffer, a tail of 20 bytes is written out instead.
    for (const auto& c : cases) {
        Stream t(c.buffer);
        const std::string data(c.size, 'q');
        size_t n = 0;
        ASSERT_EQ(t.write(data, &n), ZV_OK);
        EXPECT_EQ(n, c.size);
        EXPECT_EQ(t.fake.writes, c.writes) << c.buffer << "/" << c.size;
        EXPECT_EQ(t.s.count, c.pending) << c.buffer << "/" << c.size;
        ASSERT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
        EXPECT_EQ(t.fake.sink, data);
    }
}

TEST(BStream, WriteOutRepeatsInterruptedAndShortWrites) {
    Stream t(8);
    ASSERT_EQ(t.write("abcdef"), ZV_OK);
    t.fake.eintr_writes = 2;
    t.fake.short_write = 4;
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
    EXPECT_EQ(t.fake.sink, "abcdef");
    // Two interrupted calls are repeated with the same 6 bytes. A short write then takes 4, and
    // the remaining 2 go in one more call.
    EXPECT_EQ(t.fake.writes, (std::vector<size_t>{6, 6, 6, 2}));
}

TEST(BStream, FailedFlushKeepsTheBytesNotWritten) {
    Stream t(16);
    ASSERT_EQ(t.write("abcdefgh"), ZV_OK);
    t.fake.short_write = 3;
    t.fake.ok_writes_left = 1;
    // One short write of 3 bytes succeeds, then the owner fails. The flush reports that failure.
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_ENOSPC);
    EXPECT_EQ(t.fake.sink, "abc");
    EXPECT_EQ(t.s.count, 5u);               // still writing, "defgh" pending
    EXPECT_EQ(t.s.position, 16u);
    // A second failing flush keeps the same 5 bytes. A successful one then sends "defgh" after
    // "abc".
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_ENOSPC);  // still failing: nothing dropped
    EXPECT_EQ(t.s.count, 5u);
    t.fake.ok_writes_left = -1;
    t.fake.short_write = SIZE_MAX;
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
    EXPECT_EQ(t.fake.sink, "abcdefgh");
}

TEST(BStream, FailedLargeWriteKeepsPendingBytesAndTakesNothing) {
    Stream t(16);
    ASSERT_EQ(t.write("12345"), ZV_OK);
    t.fake.ok_writes_left = 0;
    size_t n = 99;
    // The pending bytes cannot go out, so the large write fails before taking any of its 40 bytes.
    // Only the earlier 5 remain to flush.
    EXPECT_EQ(t.write(std::string(40, 'x'), &n), ZV_ENOSPC);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(t.s.count, 5u);
    t.fake.ok_writes_left = -1;
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
    EXPECT_EQ(t.fake.sink, "12345");
}

TEST(BStream, FailedDirectPieceReportsWhatWasTaken) {
    Stream t(16);
    t.fake.ok_writes_left = 1;
    size_t n = 0;
    EXPECT_EQ(t.write(std::string(2 * 8192 + 4, 'x'), &n), ZV_ENOSPC);
    // The first 8192-byte piece went out before the second failed, and `n` reports it as taken.
    EXPECT_EQ(n, 8192u);
    EXPECT_EQ(t.fake.sink.size(), 8192u);
}

TEST(BStream, ReadFillsAndServesFromTheBuffer) {
    Stream t(8, "abcdefghijk");
    char out[4];
    size_t n = 0;
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 3), ZV_OK);
    EXPECT_EQ(std::string(out, n), "abc");
    // A 3-byte read fills the whole 8-byte buffer with one call, then serves from it.
    EXPECT_EQ(t.fake.reads, (std::vector<size_t>{8}));
    EXPECT_EQ(t.s.count, 5u);
    EXPECT_EQ(t.s.position, 3u);
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 4), ZV_OK);
    EXPECT_EQ(std::string(out, n), "defg");
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 4), ZV_OK);  // one byte left: no refill
    EXPECT_EQ(std::string(out, n), "h");
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 4), ZV_OK);
    // The refill brings only "ijk", placed at the buffer end. After serving them, position is back
    // at 8 with nothing held.
    EXPECT_EQ(std::string(out, n), "ijk");
    EXPECT_EQ(t.s.position, 8u);
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 4), ZV_OK);
    // At end of source a read succeeds with 0 bytes.
    EXPECT_EQ(n, 0u);
}

TEST(BStream, ShortFillLandsAtTheBufferEnd) {
    Stream t(8, "xyz");
    char out[2];
    size_t n = 0;
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 2), ZV_OK);
    EXPECT_EQ(std::string(out, n), "xy");
    EXPECT_EQ(t.s.position, 7u);
    EXPECT_EQ(t.s.count, 1u);
    // The 3 bytes filled land at offsets 5..7, so the byte left over sits at offset 7.
    EXPECT_EQ(t.buffer[7], 'z');
}

TEST(BStream, LargeReadOnEmptyStreamGoesDirect) {
    Stream t(8, std::string(20, 'r'));
    char out[20];
    size_t n = 0;
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 20), ZV_OK);
    EXPECT_EQ(n, 20u);
    // On an empty stream, a read larger than the buffer goes to the owner directly and buffers
    // nothing.
    EXPECT_EQ(t.fake.reads, (std::vector<size_t>{20}));
    EXPECT_EQ(t.s.count, 0u);
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 0), ZV_OK);
    EXPECT_EQ(n, 0u);
}

TEST(BStream, ReadAfterWritesWritesThePendingBytesFirst) {
    Stream t(8, "data");
    ASSERT_EQ(t.write("out"), ZV_OK);
    char out[8];
    size_t n = 0;
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 2), ZV_OK);
    // Pending write bytes are written out before the owner is asked to read.
    EXPECT_EQ(t.fake.sink, "out");
    EXPECT_EQ(std::string(out, n), "da");
}

TEST(BStream, WriteWhileHoldingReadAheadAsksTheOwnerToReposition) {
    Stream t(8, "abcdef");
    char out[2];
    size_t n = 0;
    ASSERT_EQ(ZV_BStreamRead(&t.s, &n, out, 2), ZV_OK);
    // The 4 read-ahead bytes are still held, so the write is refused and takes nothing. Discarding
    // them lets writes through again.
    EXPECT_EQ(t.write("x", &n), ZV_ERROR_BUFFER_POSITION);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(t.s.count, 4u);
    ZV_BStreamDiscard(&t.s);
    EXPECT_EQ(t.write("x"), ZV_OK);
}

TEST(BStream, DiscardDropsPendingBytes) {
    Stream t(8);
    ASSERT_EQ(t.write("abc"), ZV_OK);
    // Reset drops the pending bytes, so the next flush has nothing to write.
    EXPECT_EQ(ZV_BStreamReset(&t.s), ZV_OK);
    EXPECT_EQ(ZV_BStreamFlush(&t.s), ZV_OK);
    EXPECT_TRUE(t.fake.writes.empty());
}

TEST(BStream, ReadLineBreaks) {
    struct Case {
        const char* input;
        size_t buffer;
        size_t line_size;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", 16, 32, {"ab\r\n", "cd"}},
        {"ab\rc", 16, 32, {"ab\r", "c"}},
        {"ab\ncd\n", 16, 32, {"ab\n", "cd\n"}},
        {"ab\r\ncd", 3, 32, {"ab\r\n", "cd"}},        // the line feed comes in the next fill
        {"abcdefghij\n", 4, 32, {"abcdefghij\n"}},   // a line over several fills
        {"abcdef\n", 16, 4, {"abc", "def", "\n"}},    // room for 3 bytes and the NUL
        {"ab\r\n", 16, 4, {"ab\r", "\n"}},           // no room left for the line feed
        {"\n\n", 16, 8, {"\n", "\n"}},
    };
    for (const auto& c : cases) {
        Stream t(c.buffer, c.input);
        for (const auto& expected : c.lines) {
            int32_t rc = -1;
            EXPECT_EQ(t.line(c.line_size, &rc), expected) << c.input;
            EXPECT_EQ(rc, ZV_OK);
        }
        // Once the input is used up, a line read returns an empty string.
        EXPECT_EQ(t.line(c.line_size), "") << c.input;
    }
}

TEST(BStream, ReadLineOfSizeZeroIsInvalid) {
    Stream t(8, "x");
    char out[1];
    size_t n = 0;
    // A size of 0 leaves no room even for the NUL.
    EXPECT_EQ(ZV_BStreamReadLine(&t.s, &n, out, 0), ZV_EINVAL);
}

}  // namespace
