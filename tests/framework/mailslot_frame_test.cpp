// Mailslot framing through real sockets: the chunks a writer puts on the wire (golden bytes)
// and what a reader makes of chunks sent to it.
#include "framework/mailslot_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/msgqueue.h"
#include "framework/zur_codes.h"
#include "queue_support.h"
#include "runtime/errors.h"
#include "support/product_root.h"

namespace {

using queuetest::MailslotPath;
using queuetest::Pattern;
using queuetest::QueueGuard;
using queuetest::RawReader;
using queuetest::RawSender;
using queuetest::ReadOne;
using queuetest::Tagged;

// Each test pairs this name with its own zvtest::ProductRoot, and MailslotPath combines the two
// into the socket path.
constexpr const char* kName = "Korvo/queues/frames";

// The chunks a writer opened with flags sends for one message (kind 0: ordinary write).
std::vector<std::string> WrittenChunks(uint32_t flags, const std::string& message, int32_t kind,
                                       int32_t* rc) {
    zvtest::ProductRoot root;
    // The raw reader is bound before the writer opens, so every datagram the write produces is
    // waiting when Drain collects it; rc carries the write's result out because ASSERT cannot be
    // used in a helper that returns a value.
    RawReader reader(MailslotPath(root, kName));
    QueueGuard writer;
    EXPECT_EQ(ZV_MsgQueueOpen(&writer.q, kName, flags), ZV_OK);
    *rc = kind == 0 ? ZV_MsgQueueWrite(writer.q, message.data(), message.size())
                    : ZV_MsgQueueWriteOob(writer.q, message.data(), message.size(), kind);
    return reader.Drain();
}

TEST(MailslotFrame, TaggedWriterCutsChunksOf16384) {
    struct Case {
        size_t length;
        int32_t kind;
        // Expected size of each chunk on the wire, its 4-byte tag included.
        std::vector<size_t> sizes;
        // Expected tag type byte of each chunk, in order.
        std::vector<uint8_t> types;
    };
    // A chunk carries a 4-byte tag and at most 16380 payload bytes, so 16381 bytes go out as 16384
    // + 5 and 32761 as 16384, 16384, 5. Every chunk but the last is 0xFB; the last is 0xFA for a
    // plain write and 0xFC or 0xFD for the two out-of-band kinds.
    const Case cases[] = {
        {0, 0, {4}, {0xFA}},
        {1, 0, {5}, {0xFA}},
        {16380, 0, {16384}, {0xFA}},
        {16381, 0, {16384, 5}, {0xFB, 0xFA}},
        {32760, 0, {16384, 16384}, {0xFB, 0xFA}},
        {32761, 0, {16384, 16384, 5}, {0xFB, 0xFB, 0xFA}},
        {0, ZV_MSGQUEUE_OOB_ANUNCIO, {4}, {0xFC}},
        {0, ZV_MSGQUEUE_OOB_RESPOSTA, {4}, {0xFD}},
        {16381, ZV_MSGQUEUE_OOB_ANUNCIO, {16384, 5}, {0xFB, 0xFC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, kind " << c.kind);
        const std::string message = Pattern(c.length, 7);
        int32_t rc = -1;
        // 0x41 is the flag set that the tagged reader tests also create their queue with.
        const auto chunks = WrittenChunks(0x41, message, c.kind, &rc);
        ASSERT_EQ(rc, ZV_OK);
        ASSERT_EQ(chunks.size(), c.sizes.size());
        std::string joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].size(), c.sizes[i]);
            // Stripping the tag from each chunk and joining the rest must give back the message
            // exactly, so no payload byte is lost or repeated at a cut.
            EXPECT_EQ(chunks[i].substr(0, 4), Tagged(c.types[i], ""));
            joined += chunks[i].substr(4);
        }
        EXPECT_EQ(joined, message);
    }
}

TEST(MailslotFrame, EmptyAnnouncementIsFourBytes) {
    // With a zero length, a null data pointer and a real one must both be accepted and produce the
    // same datagram.
    for (const void* data : {static_cast<const void*>(nullptr), static_cast<const void*>("x")}) {
        zvtest::ProductRoot root;
        RawReader reader(MailslotPath(root, kName));
        QueueGuard writer;
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWriteOob(writer.q, data, 0, ZV_MSGQUEUE_OOB_ANUNCIO), ZV_OK);
        // The datagram is the bare tag alone, the same 4 bytes the first test expects for a
        // zero-length announcement.
        EXPECT_EQ(reader.Drain(), std::vector<std::string>{"\xFE\xFF\xFD\xFC"});
    }
}

TEST(MailslotFrame, LegacyWriterSplitsWithContinuationChunks) {
    const std::string m20000 = Pattern(20000, 3);
    const std::string m16385 = Pattern(16385, 4);
    const std::string m100 = Pattern(100, 5);
    struct Case {
        const std::string* message;
        std::vector<std::string> chunks;
    };
    // Over 16384 bytes the legacy writer makes two chunks: the first has FF FF in place of the
    // message's first two bytes and then bytes 2 to 16383; the second has those two displaced
    // bytes and then everything from byte 16384. For 20000 bytes that is 16384 and 2 + 3616 =
    // 3618; for 16385 it is 16384 and 2 + 1 = 3; 100 bytes go out unchanged.
    const Case cases[] = {
        {&m20000, {"\xFF\xFF" + m20000.substr(2, 16382), m20000.substr(0, 2) + m20000.substr(16384)}},
        {&m16385, {"\xFF\xFF" + m16385.substr(2, 16382), m16385.substr(0, 2) + m16385.substr(16384)}},
        {&m100, {m100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message->size());
        int32_t rc = -1;
        // Flags 5 give this untagged two-chunk form.
        const auto chunks = WrittenChunks(5, *c.message, 0, &rc);
        ASSERT_EQ(rc, ZV_OK);
        EXPECT_EQ(chunks, c.chunks);
    }
    // The sizes the format promises: 20000 bytes go out as 16384 and 3618.
    EXPECT_EQ(cases[0].chunks[0].size(), 16384u);
    EXPECT_EQ(cases[0].chunks[1].size(), 3618u);
    EXPECT_EQ(cases[1].chunks[1].size(), 3u);
}

TEST(MailslotFrame, PlainMailslotRefusesALongMessage) {
    // With neither flag set a long message is neither tagged nor split, so 17000 bytes, over the
    // 16384 one chunk holds, fail with ZUR_ETOOBIG and nothing reaches the socket.
    for (uint32_t flags : {0x01u, 0x03u}) {
        int32_t rc = -1;
        const auto chunks = WrittenChunks(flags, Pattern(17000, 1), 0, &rc);
        EXPECT_EQ(rc, ZUR_ETOOBIG);
        EXPECT_TRUE(chunks.empty());
    }
}

// Chunks sent by one writer, and the reads that follow.
struct ReaderCase {
    // Label that SCOPED_TRACE shows when a case fails.
    const char* what;
    // Datagrams sent in order through one raw sender.
    std::vector<std::string> chunks;
    struct Read {
        int32_t rc;
        std::string bytes;
    };
    // Expected results of successive reads; a case may list fewer reads than messages sent.
    std::vector<Read> reads;
};

void RunReaderCases(uint32_t flags, const std::vector<ReaderCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own root, queue and sender.
        zvtest::ProductRoot root;
        QueueGuard reader;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, flags), ZV_OK);
        RawSender sender(MailslotPath(root, kName));
        for (const auto& chunk : c.chunks) sender.Send(chunk);
        for (const auto& expected : c.reads) {
            const auto got = ReadOne(reader.q);
            EXPECT_EQ(got.rc, expected.rc);
            // Failed reads have no defined bytes, so content is compared only for ZV_OK and for
            // ZV_NEGREQUEST, which still returns the joined payload.
            if (expected.rc == ZV_OK || expected.rc == ZV_NEGREQUEST) {
                EXPECT_EQ(got.bytes, expected.bytes);
            }
        }
    }
}

TEST(MailslotFrame, TaggedReaderJoinsAndChecksChunks) {
    const std::string big = Pattern(16380, 9);
    // An FB run ended by FC reads as ZV_NEGREQUEST with the joined bytes, and a lone FD chunk
    // yields no read at all. A bad header, an unknown type such as F0, a 3-byte datagram or an
    // empty one each give one ZV_EBADMSG that also discards any pending FB bytes, and the next
    // message reads normally.
    RunReaderCases(0x41, {
        {"FB FB FA", {Tagged(0xFB, big), Tagged(0xFB, big), Tagged(0xFA, "end")},
         {{ZV_OK, big + big + "end"}}},
        {"FA alone", {Tagged(0xFA, "one"), Tagged(0xFA, "")}, {{ZV_OK, "one"}, {ZV_OK, ""}}},
        {"FB then FC", {Tagged(0xFB, "ab"), Tagged(0xFC, "cd"), Tagged(0xFA, "x")},
         {{ZV_NEGREQUEST, "abcd"}, {ZV_OK, "x"}}},
        {"answer dropped", {Tagged(0xFD, ""), Tagged(0xFA, "after")}, {{ZV_OK, "after"}}},
        {"broken tag", {Tagged(0xFB, "ab"), "\xFE\xFF\xFE\xFAzz", Tagged(0xFA, "good")},
         {{ZV_EBADMSG, ""}, {ZV_OK, "good"}}},
        {"unknown type", {Tagged(0xF0, "ab"), Tagged(0xFA, "good")},
         {{ZV_EBADMSG, ""}, {ZV_OK, "good"}}},
        {"three bytes", {"\xFE\xFF\xFD", Tagged(0xFA, "good")}, {{ZV_EBADMSG, ""}, {ZV_OK, "good"}}},
        {"empty datagram", {"", Tagged(0xFA, "good")}, {{ZV_EBADMSG, ""}, {ZV_OK, "good"}}},
    });
}

TEST(MailslotFrame, LegacyReaderJoinsContinuationChunks) {
    const std::string m = Pattern(20000, 3);
    // first and last are the two chunks the legacy writer makes for m, so joining must put the
    // displaced two bytes back in front and return m exactly.
    const std::string first = "\xFF\xFF" + m.substr(2, 16382);
    const std::string last = m.substr(0, 2) + m.substr(16384);
    RunReaderCases(3, {
        {"split message", {first, last, "next"}, {{ZV_OK, m}, {ZV_OK, "next"}}},
        {"short messages", {"a", "", "bc"}, {{ZV_OK, "a"}, {ZV_OK, ""}, {ZV_OK, "bc"}}},
        // An unsplit message that starts FF FF is taken for a continuation chunk.
        {"FF FF waits", {"\xFF\xFFxy", "ABcd"}, {{ZV_OK, "ABxycd"}}},
    });
    // Flags 1 do not join, so the same two chunks come back as two messages, FF FF included.
    RunReaderCases(1, {
        {"no joining", {first, last}, {{ZV_OK, first}, {ZV_OK, last}}},
    });
}

TEST(MailslotFrame, OversizedDatagramIsDropped) {
    const std::string good = Tagged(0xFA, "ok");
    // The first datagram, 16385 bytes, is over the chunk size; the second is a 70004-byte FB chunk
    // whose later FB and FA chunks are discarded with it, so the reads give two ZV_EMSGSIZE and
    // then the good message.
    RunReaderCases(0x41, {
        // The rest of a message whose chunk was too long goes too, up to its last chunk.
        {"tagged", {std::string(16385, 'x'), Tagged(0xFB, std::string(70000, 'y')),
                    Tagged(0xFB, "more"), Tagged(0xFA, "tail"), good},
         {{ZV_EMSGSIZE, ""}, {ZV_EMSGSIZE, ""}, {ZV_OK, "ok"}}},
    });
    // In the legacy form the oversized FF FF chunk takes the next datagram, tail, as its
    // continuation, and both are dropped.
    RunReaderCases(0x03, {
        {"legacy", {std::string(16385, 'x'), "\xFF\xFF" + std::string(70000, 'y'), "tail", "ok"},
         {{ZV_EMSGSIZE, ""}, {ZV_EMSGSIZE, ""}, {ZV_OK, "ok"}}},
    });
}

TEST(MailslotFrame, GatheringStopsAtItsBound) {
    zvtest::ProductRoot root;
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    const std::string payload = Pattern(16380, 2);
    // The sends run on their own thread so they can go on while the reads below consume the
    // datagrams.
    std::thread writer([&] {
        RawSender sender(MailslotPath(root, kName));
        // The expected results show this message is dropped once it passes ZV_MSGQUEUE_MAX_GATHER:
        // its final chunk yields one ZV_EMSGSIZE, and the message after it reads intact.
        const size_t chunks = ZV_MSGQUEUE_MAX_GATHER / 16384 + 2;
        for (size_t i = 0; i < chunks; ++i) sender.Send(Tagged(0xFB, payload));
        sender.Send(Tagged(0xFA, "tail"));
        sender.Send(Tagged(0xFA, "next"));
    });
    const auto dropped = ReadOne(reader.q);
    const auto next = ReadOne(reader.q);
    writer.join();
    EXPECT_EQ(dropped.rc, ZV_EMSGSIZE);
    EXPECT_EQ(next.rc, ZV_OK);
    EXPECT_EQ(next.bytes, "next");
}

// One local process can write from any number of socket names: the unfinished messages held at
// once are bounded in number and in bytes, and the oldest one is dropped to stay within both.
TEST(MailslotFrame, GatheringOfAllWritersIsBoundedByDroppingTheOldest) {
    struct Case {
        const char* name;
        size_t writers;
        size_t chunks;     // continuing chunks of each writer
        size_t payload;    // bytes of each
    };
    // kFull is a full chunk's payload; the second case uses just enough writers, each holding 48
    // chunks of kFull + 4 wire bytes, to pass ZV_MSGQUEUE_MAX_GATHER_TOTAL by at most one writer's
    // share.
    constexpr size_t kFull = 16380;
    constexpr size_t kChunks = 48;
    const Case cases[] = {
        {"one writer more than the count", ZV_MSGQUEUE_MAX_GATHER_WRITERS + 1, 1, 5},
        {"bytes past the total", ZV_MSGQUEUE_MAX_GATHER_TOTAL / (kChunks * (kFull + 4)) + 1,
         kChunks, kFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ProductRoot root;
        QueueGuard reader;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
        // Rebuilds all that writer w sends: its chunks' payloads in order, then the final "end".
        auto message = [&](size_t w) {
            std::string whole;
            const std::string piece = Pattern(c.payload, static_cast<uint32_t>(w));
            for (size_t i = 0; i < c.chunks; ++i) whole += piece;
            return whole + "end";
        };
        std::thread writer([&] {
            std::vector<std::unique_ptr<RawSender>> senders;
            for (size_t w = 0; w < c.writers; ++w) {
                senders.push_back(std::make_unique<RawSender>(MailslotPath(root, kName)));
                const std::string chunk =
                    Tagged(0xFB, Pattern(c.payload, static_cast<uint32_t>(w)));
                for (size_t i = 0; i < c.chunks; ++i) senders.back()->Send(chunk);
            }
            // Only writers 0, 1 and the last finish; writer 0, the oldest, must already have been
            // dropped, so its final chunk reads as ZV_EMSGSIZE while writer 1 and the newest read
            // whole.
            for (size_t w : {size_t{0}, size_t{1}, c.writers - 1})
                senders[w]->Send(Tagged(0xFA, "end"));
        });
        // 1u << 21 is 2097152, above the 48 × 16380 + 3 = 786243 bytes of a message in the second
        // case.
        const auto oldest = ReadOne(reader.q, 1u << 21);
        const auto second = ReadOne(reader.q, 1u << 21);
        const auto newest = ReadOne(reader.q, 1u << 21);
        writer.join();
        EXPECT_EQ(oldest.rc, ZV_EMSGSIZE);
        EXPECT_EQ(second.rc, ZV_OK);
        // EXPECT_TRUE on == keeps a failure from printing strings of up to 786243 bytes; only the
        // length read is shown.
        EXPECT_TRUE(second.bytes == message(1)) << second.length << " bytes";
        EXPECT_EQ(newest.rc, ZV_OK);
        EXPECT_TRUE(newest.bytes == message(c.writers - 1)) << newest.length << " bytes";
    }
}

TEST(MailslotFrame, ChunksOfTwoWritersAreGatheredApart) {
    zvtest::ProductRoot root;
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    RawSender a(MailslotPath(root, kName));
    RawSender b(MailslotPath(root, kName));
    a.Send(Tagged(0xFB, "a1"));
    b.Send(Tagged(0xFB, "b1"));
    a.Send(Tagged(0xFB, "a2"));
    b.Send(Tagged(0xFA, "b2"));
    a.Send(Tagged(0xFA, "a3"));
    // Each sender's chunks are gathered apart, so b's message completes first and is read first
    // even though a began earlier.
    const auto first = ReadOne(reader.q);
    const auto second = ReadOne(reader.q);
    EXPECT_EQ(first.rc, ZV_OK);
    EXPECT_EQ(first.bytes, "b1b2");
    EXPECT_EQ(second.rc, ZV_OK);
    EXPECT_EQ(second.bytes, "a1a2a3");
}

}  // namespace
