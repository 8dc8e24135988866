/*
 * Drives whole ZUR contexts over the in-memory pipes of the support header and checks their
 * observable behaviour. Covered are the context lifecycle and state numbers; framed, sectioned and
 * raw modes; short buffers, peeks and partial frames; blocked and failing writes; tracing; and
 * locking. Link builds two contexts that each read the pipe the other writes. Init must come
 * before the callbacks and the handshake, and reads and writes are refused until the handshake has
 * moved the context to the ready state. Counters, send and receive buffers are read straight from
 * the context fields to show what was consumed or kept.
 */
#include "framework/zur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/zur_handshake.h"
#include "runtime/errors.h"
#include "runtime/trace.h"
#include "zur_support.h"

namespace {

using zurtest::Endpoint;
using zurtest::Frame;
using zurtest::Pipe;
using zurtest::Text;

// Joins the high and low 32-bit halves of the frame counter into one number.
uint64_t FramesRead(const ZUR_Context& c) {
    return (static_cast<uint64_t>(c.frames_read_hi) << 32) | c.frames_read_lo;
}
uint64_t FramesWritten(const ZUR_Context& c) {
    return (static_cast<uint64_t>(c.frames_written_hi) << 32) | c.frames_written_lo;
}

// Two ready endpoints of one mode joined in both directions.
struct Link {
    Pipe ab, ba;
    Endpoint a, b;
    explicit Link(uint32_t mode = ZUR_MODE_FRAMED, uint32_t version = 0) {
        // Endpoint a reads ba and writes ab, while b does the reverse.
        EXPECT_EQ(a.Init(mode, version, &ba, &ab), ZV_OK);
        EXPECT_EQ(b.Init(mode, version, &ab, &ba), ZV_OK);
        EXPECT_EQ(ZUR_Handshake(&a.ctx, nullptr, 0), ZV_OK);
        EXPECT_EQ(ZUR_Handshake(&b.ctx, nullptr, 0), ZV_OK);
    }
};

TEST(ZurContext, StateAndInit) {
    // 100 marks anything that is not a recognised context, whether a null pointer or bytes without
    // the magic.
    EXPECT_EQ(ZUR_State(nullptr), 100);
    ZUR_Context garbage;
    std::memset(static_cast<void*>(&garbage), 0x5C, sizeof(garbage));
    EXPECT_EQ(ZUR_State(&garbage), 100);
    EXPECT_EQ(ZUR_Init(&garbage, ZUR_MODE_FRAMED, 0), ZV_EINVAL);
    EXPECT_EQ(ZUR_Init(nullptr, ZUR_MODE_FRAMED, 0), ZV_EINVAL);

    Pipe in, out;
    Endpoint e;
    EXPECT_EQ(ZUR_State(&e.ctx), 0);
    // The version word is split into fields: 0x5A06 yields role 0x5000, version_mid 0xA and
    // version 6.
    ASSERT_EQ(e.Init(ZUR_MODE_FRAMED, 0x5A06, &in, &out), ZV_OK);
    EXPECT_EQ(std::memcmp(&e.ctx.magic, "@ZUR", 4), 0);
    // State 0 is cleared, 1 is initialised and 2 is ready after the handshake.
    EXPECT_EQ(ZUR_State(&e.ctx), 1);
    EXPECT_EQ(e.ctx.role, 0x5000u);
    EXPECT_EQ(e.ctx.version, 6u);
    EXPECT_EQ(e.ctx.version_mid, 0xAu);
    // This default maximum body length, 4194304, is the same limit the frame-size tests accept and
    // exceed by one.
    EXPECT_EQ(e.ctx.maxlen, 4194304u);
    EXPECT_EQ(e.ctx.frame, ZUR_FrameSize);
    EXPECT_EQ(e.ctx.encode, ZUR_EncodeHeader);
    EXPECT_EQ(e.ctx.decode, ZUR_DecodePlain);

    std::string message;
    // Both directions are refused while the state is still 1.
    EXPECT_EQ(e.Receive(&message), ZV_EINVAL);   // not ready yet
    EXPECT_EQ(e.Send("abc"), ZV_EINVAL);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    EXPECT_EQ(ZUR_State(&e.ctx), 2);
    // A nonzero flag word is refused for writes.
    EXPECT_EQ(ZUR_Write(&e.ctx, nullptr, nullptr, "abc", 3, nullptr, 1), ZV_EINVAL);

    // Initialising a valid context again keeps the installed callbacks.
    ASSERT_EQ(ZUR_Init(&e.ctx, ZUR_MODE_FRAMED, 0), ZV_OK);
    EXPECT_EQ(e.ctx.read, Endpoint::Read);

    EXPECT_EQ(ZUR_SetUserData(&e.ctx, 77), ZV_OK);
    EXPECT_EQ(ZUR_GetUserData(&e.ctx), 77u);
    // Getters on an unrecognised context return zero, and setters return ZV_EINVAL.
    EXPECT_EQ(ZUR_GetUserData(&garbage), 0u);
    EXPECT_EQ(ZUR_SetMaxLength(&garbage, 5), ZV_EINVAL);
    EXPECT_EQ(ZUR_SetReadCallback(&garbage, Endpoint::Read), ZV_EINVAL);

    ASSERT_EQ(ZUR_Free(&e.ctx), ZV_OK);
    EXPECT_EQ(ZUR_State(&e.ctx), 0);
    EXPECT_EQ(ZUR_Free(&garbage), ZV_EINVAL);
}

TEST(ZurContext, UnknownModeRefusesEverything) {
    Pipe in, out;
    Endpoint e;
    // Init accepts the unknown mode 7, but the handshake then refuses it.
    ASSERT_EQ(e.Init(7, 0, &in, &out), ZV_OK);
    EXPECT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_EINVAL);
    // Forcing the ready state by hand still does not let reads or writes through.
    e.ctx.state = 2;
    std::string message;
    EXPECT_EQ(e.Receive(&message), ZV_EINVAL);
    EXPECT_EQ(e.Send("abc"), ZV_EINVAL);
}

TEST(ZurContext, DefaultTransportRefuses) {
    ZUR_Context ctx;
    ZUR_Clear(&ctx);
    ASSERT_EQ(ZUR_Init(&ctx, ZUR_MODE_FRAMED, 0), ZV_OK);
    ASSERT_EQ(ZUR_Handshake(&ctx, nullptr, 0), ZV_OK);
    uint32_t length = 9;
    char buffer[8];
    // Without installed callbacks the default transport refuses, and the length is reset from 9 to
    // 0.
    EXPECT_EQ(ZUR_Read(&ctx, nullptr, &length, buffer, sizeof(buffer), nullptr, 0), ZV_EINVAL);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ZUR_Write(&ctx, nullptr, &length, "abc", 3, nullptr, 0), ZV_EINVAL);
    ZUR_Free(&ctx);
}

TEST(ZurFramed, WriteOfAbcSendsTheGoldenFrameAndReadConsumesIt) {
    Link link;
    uint32_t length = 0;
    ASSERT_EQ(ZUR_Write(&link.a.ctx, nullptr, &length, "abc", 3, nullptr, 0), ZV_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(link.ab.str(), std::string("\xFE\xFF[ZV-ZUR01]3[abc]", 18));
    EXPECT_EQ(FramesWritten(link.a.ctx), 1u);

    link.ab.put("tail");
    std::string message;
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "abc");
    EXPECT_EQ(FramesRead(link.b.ctx), 1u);
    // The 18 frame bytes are consumed; what came behind them stays buffered.
    EXPECT_EQ(Text(link.b.ctx.recv), "tail");
}

TEST(ZurFramed, MessagesOfEveryShapeRoundTrip) {
    Link link;
    std::mt19937 rng(7);
    const std::vector<std::string> messages = {
        "", "x", std::string(1, '\0'), std::string("\xFE\xFF[ZV-ZUR01]", 12),
        std::string(70000, 'q'), "[]()", "last"};
    for (const auto& m : messages) ASSERT_EQ(link.a.Send(m), ZV_OK);
    // With 7-byte reads, a single message takes many transport calls to assemble.
    link.ab.read_chunk = 7;   // the transport hands out small pieces
    for (const auto& m : messages) {
        std::string got;
        ASSERT_EQ(link.b.Receive(&got, 80000), ZV_OK);
        EXPECT_EQ(got, m);
    }
    std::string none;
    // With every frame consumed, a further read reports ZV_EAGAIN rather than an error.
    EXPECT_EQ(link.b.Receive(&none), ZV_EAGAIN);
    EXPECT_EQ(FramesRead(link.b.ctx), messages.size());
}

TEST(ZurFramed, ShortBufferLosesOrKeepsTheMessage) {
    struct Case {
        uint32_t flags;
        int32_t rc;
        const char* next;   // message returned by the following read with a large buffer
    };
    // Without ZUR_READ_KEEP a too-short buffer drops the message, so the next read returns "defg".
    // With it the message stays, so the next read returns "abc".
    const Case cases[] = {{0, ZUR_ETRUNCATED, "defg"}, {ZUR_READ_KEEP, ZUR_ETOOBIG, "abc"}};
    for (const auto& c : cases) {
        Link link;
        ASSERT_EQ(link.a.Send("abc"), ZV_OK);
        ASSERT_EQ(link.a.Send("defg"), ZV_OK);
        std::string message;
        uint32_t length = 0;
        EXPECT_EQ(link.b.Receive(&message, 2, c.flags, nullptr, &length), c.rc);
        // Either way, length reports the full 3-byte message size and not the 2 bytes that fit.
        EXPECT_EQ(length, 3u);
        ASSERT_EQ(link.b.Receive(&message, 8), ZV_OK);
        EXPECT_EQ(message, c.next);
    }
}

TEST(ZurFramed, PeekLeavesTheFrameBuffered) {
    Link link;
    ASSERT_EQ(link.a.Send("abc"), ZV_OK);
    std::string message;
    ASSERT_EQ(link.b.Receive(&message, 8, ZUR_READ_PEEK), ZV_OK);
    EXPECT_EQ(message, "abc");
    // A peek does not count the frame as read.
    EXPECT_EQ(FramesRead(link.b.ctx), 0u);
    ASSERT_EQ(link.b.Receive(&message, 8), ZV_OK);
    EXPECT_EQ(message, "abc");
    EXPECT_EQ(FramesRead(link.b.ctx), 1u);
}

// A frame without a message (empty, or protocol meta only) is consumed even by a peek: kept,
// it would be decoded again by every read, and a peek that met it never returned.
TEST(ZurSectionsMode, PeekConsumesAFrameWithoutAMessage) {
    for (const std::string& empty : {Frame(""), Frame("5[1(p)1]")}) {
        Link link(ZUR_MODE_SECTIONS);
        link.ab.put(empty);
        std::string message;
        EXPECT_EQ(link.b.Receive(&message, 16, ZUR_READ_PEEK), ZV_EAGAIN);
        EXPECT_EQ(FramesRead(link.b.ctx), 1u);
        EXPECT_EQ(ZUR_BufferDataLen(&link.b.ctx.recv), 0u);

        link.ab.put(empty + Frame("6[1(m)ok]"));
        ASSERT_EQ(link.b.Receive(&message, 16, ZUR_READ_PEEK), ZV_OK);
        EXPECT_EQ(message, "ok");
        // The empty frame in front was consumed and counted, while the peeked message frame stays
        // buffered.
        EXPECT_EQ(FramesRead(link.b.ctx), 2u);  // the message's frame stays
        ASSERT_EQ(link.b.Receive(&message, 16), ZV_OK);
        EXPECT_EQ(message, "ok");
        EXPECT_EQ(FramesRead(link.b.ctx), 3u);
    }
}

// What the frame finder of the next test claims.
struct Claim {
    int32_t rc;
    uint32_t needed;
    uint32_t framesize;
} g_claim;

// The finder ignores the bytes and reports whatever g_claim holds, so g_claim must be set before
// the read that calls it.
int32_t ClaimingFinder(ZUR_Context*, void*, ZUR_FrameInfo* frame, const uint8_t*, uint32_t) {
    frame->needed = g_claim.needed;
    frame->framesize = g_claim.framesize;
    frame->payload = 0;
    frame->msgsize = g_claim.framesize;
    return g_claim.rc;
}

// The finder works on a peer's bytes: a frame it says is far larger than the longest the
// context accepts is refused before anything is allocated for it.
TEST(ZurFramed, FinderFiguresBeyondTheMaximumLengthAreRefused) {
    // These are a huge needed count, a needed count of the maximum plus 1048576, and a finished
    // frame of nearly 4 GiB.
    const Claim claims[] = {
        {ZV_EAGAIN, 0xFFFFFFF0u, 0},
        {ZV_EAGAIN, 4194304 + 1048576, 0},
        {ZV_OK, 0, 0xFFFFFFF0u},
    };
    for (const Claim& claim : claims) {
        Link link;
        ZUR_SetFrameCallback(&link.b.ctx, ClaimingFinder);
        g_claim = claim;
        link.ab.put("x");
        std::string message;
        EXPECT_EQ(link.b.Receive(&message), ZV_EBADMSG);
        // The receive buffer stays under 1 MiB, so nothing was reserved for the claimed size.
        EXPECT_LT(link.b.ctx.recv.size, 1048576u);
    }
}

TEST(ZurFramed, PartialFrameWaitsForTheRest) {
    Link link;
    const std::string frame = Frame("hello");
    // 9 bytes is less than the 12-byte header, and the next put brings it to 15, still without the
    // body.
    link.ab.put(frame.substr(0, 9));
    std::string message;
    uint32_t length = 5;
    EXPECT_EQ(link.b.Receive(&message, 16, 0, nullptr, &length), ZV_EAGAIN);
    // A read that waits resets length from 5 to 0.
    EXPECT_EQ(length, 0u);
    link.ab.put(frame.substr(9, 6));
    EXPECT_EQ(link.b.Receive(&message), ZV_EAGAIN);
    link.ab.put(frame.substr(15));
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "hello");
}

TEST(ZurFramed, RejectedBytesStayAndMalformedLengthsFail) {
    struct Case {
        std::string bytes;
        int32_t rc;
    };
    const Case cases[] = {
        {"garbage bytes here", ZUR_ENOHEADER},
        {zurtest::Header() + "x[abc]", ZV_EBADMSG},
        {zurtest::Header() + "5000000[", ZV_EBADMSG},
    };
    for (const auto& c : cases) {
        Link link;
        link.ab.put(c.bytes);
        std::string message;
        EXPECT_EQ(link.b.Receive(&message), c.rc);
        // The rejected bytes stay buffered, so a second read fails the same way and no frame is
        // counted.
        EXPECT_EQ(link.b.Receive(&message), c.rc);
        EXPECT_EQ(FramesRead(link.b.ctx), 0u);
    }
    Link small;
    // Only the receiving side has the 4-byte limit, so the sender frames "abcde" while the
    // receiver refuses it.
    ZUR_SetMaxLength(&small.b.ctx, 4);
    ASSERT_EQ(small.a.Send("abcde"), ZV_OK);
    std::string message;
    EXPECT_EQ(small.b.Receive(&message), ZV_EBADMSG);
}

TEST(ZurFramed, BlockedAndFailedWritesKeepUnsentBytesInOrder) {
    Link link;
    // 10-byte writes force each 18-byte frame to be flushed in several transport calls.
    link.ab.write_chunk = 10;
    link.ab.write_failure = ZV_EAGAIN;
    // A transport that would block still counts as success. The frame waits in the send buffer.
    ASSERT_EQ(link.a.Send("one"), ZV_OK);   // would block: the frame waits in the send buffer
    EXPECT_EQ(link.ab.str(), "");
    EXPECT_EQ(ZUR_BufferDataLen(&link.a.ctx.send), 18u);

    link.ab.write_failure = ZV_EIO;
    EXPECT_EQ(link.a.Send("two"), ZV_EIO);
    // A hard failure is returned, but the second frame is still queued behind the first: 2 × 18 =
    // 36 bytes.
    EXPECT_EQ(ZUR_BufferDataLen(&link.a.ctx.send), 36u);

    link.ab.write_failure = 0;
    // A write of no data and no meta only flushes what is queued, and both frames then count as
    // written.
    ASSERT_EQ(ZUR_Write(&link.a.ctx, nullptr, nullptr, nullptr, 0, nullptr, 0), ZV_OK);  // flush
    EXPECT_EQ(link.ab.str(), Frame("one") + Frame("two"));
    EXPECT_EQ(FramesWritten(link.a.ctx), 2u);
    std::string message;
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "one");
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "two");
}

TEST(ZurFramed, QueueRawBytesLeaveBeforeTheNextFrame) {
    Link link;
    const ZUR_BufferItem items[] = {{"ra", 2}, {"w", 1}};
    uint32_t added = 0;
    // added reports the 3 bytes queued from both items together.
    ASSERT_EQ(ZUR_QueueRaw(&link.a.ctx, &added, items, 2), ZV_OK);
    EXPECT_EQ(added, 3u);
    ASSERT_EQ(link.a.Send("m"), ZV_OK);
    EXPECT_EQ(link.ab.str(), "raw" + Frame("m"));
}

TEST(ZurFramed, FeedBuffersBytesBeforeTheContextIsReady) {
    Pipe in, out;
    Endpoint e;
    ASSERT_EQ(e.Init(ZUR_MODE_FRAMED, 0, &in, &out), ZV_OK);
    const std::string frame = Frame("fed");
    // Before the handshake, fed bytes are buffered. An incomplete frame reports ZV_EAGAIN and a
    // complete one ZV_OK.
    EXPECT_EQ(ZUR_Feed(&e.ctx, frame.data(), 5), ZV_EAGAIN);
    EXPECT_EQ(ZUR_Feed(&e.ctx, frame.data() + 5, static_cast<uint32_t>(frame.size() - 5)), ZV_OK);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    // Once the context is ready, Feed is refused.
    EXPECT_EQ(ZUR_Feed(&e.ctx, "x", 1), ZV_EINVAL);
    std::string message;
    ASSERT_EQ(e.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "fed");
    // The message came from the fed bytes alone, and the read callback was never called.
    EXPECT_EQ(in.reads, 0);

    Endpoint bad;
    ASSERT_EQ(bad.Init(ZUR_MODE_FRAMED, 0, &in, &out), ZV_OK);
    // In framed mode, fed bytes are checked against the header, while raw mode accepts any bytes.
    EXPECT_EQ(ZUR_Feed(&bad.ctx, "\xFE\xFE", 2), ZV_EBADMSG);
    Endpoint raw;
    ASSERT_EQ(raw.Init(ZUR_MODE_RAW, 0, &in, &out), ZV_OK);
    EXPECT_EQ(ZUR_Feed(&raw.ctx, "\xFE\xFE", 2), ZV_OK);
}

TEST(ZurSectionsMode, UserMetaTravelsBesideTheMessage) {
    Link link(ZUR_MODE_SECTIONS);
    ZUR_Buffer meta;
    ZUR_BufferInit(&meta);
    ASSERT_EQ(ZUR_MetaAdd(&meta, "k", 1, "v", 1), ZV_OK);
    ASSERT_EQ(link.a.Send("hi", &meta), ZV_OK);
    EXPECT_EQ(link.ab.str(), Frame("12[1(u)5[1(k)v]]6[1(m)hi]"));
    // Only user meta, no message.
    ASSERT_EQ(ZUR_Write(&link.a.ctx, nullptr, nullptr, nullptr, 0, &meta, 0), ZV_OK);

    ZUR_Buffer got;
    ZUR_BufferInit(&got);
    std::string message;
    ASSERT_EQ(link.b.Receive(&message, 16, 0, &got), ZV_OK);
    EXPECT_EQ(message, "hi");
    EXPECT_EQ(Text(got), "5[1(k)v]");
    uint32_t length = 9;
    ASSERT_EQ(link.b.Receive(&message, 16, 0, &got, &length), ZV_OK);
    // The second frame carried meta but no message, so length is 0 while got still holds its meta.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Text(got), "5[1(k)v]");
    ZUR_BufferRelease(&meta);
    ZUR_BufferRelease(&got);
}

TEST(ZurSectionsMode, MetaOnlyFrameIsSkippedOrReported) {
    Link link(ZUR_MODE_SECTIONS);
    // A protocol record without a handshake record means nothing to the handshake.
    link.ab.put(Frame("5[1(p)1]") + Frame("6[1(m)ok]"));
    std::string message;
    // With ZUR_READ_METAONLY, a frame without a message is reported as ZUR_EMETAONLY and consumed,
    // so the next read reaches "ok".
    EXPECT_EQ(link.b.Receive(&message, 16, ZUR_READ_METAONLY), ZUR_EMETAONLY);
    ASSERT_EQ(link.b.Receive(&message, 16, ZUR_READ_METAONLY), ZV_OK);
    EXPECT_EQ(message, "ok");

    link.ab.put(Frame("5[1(p)1]") + Frame("6[1(m)ok]"));
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "ok");
    // Without the flag the meta-only frame is skipped silently. All four frames were consumed and
    // counted.
    EXPECT_EQ(FramesRead(link.b.ctx), 4u);
}

TEST(ZurSectionsMode, BrokenBodyIsConsumed) {
    Link link(ZUR_MODE_SECTIONS);
    // The first body closes its record with ')' instead of ']'.
    link.ab.put(Frame("5[1(m)x)") + Frame("6[1(m)ok]"));
    std::string message;
    EXPECT_EQ(link.b.Receive(&message), ZV_EBADMSG);
    // The broken frame was consumed, so the frame behind it is read normally.
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    EXPECT_EQ(message, "ok");
}

TEST(ZurRawMode, RawReadsAndWritesPassBytesThrough) {
    Link link(ZUR_MODE_RAW);
    uint32_t length = 0;
    ASSERT_EQ(ZUR_Write(&link.a.ctx, nullptr, &length, "abcdef", 6, nullptr, 0), ZV_OK);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(link.ab.str(), "abcdef");
    EXPECT_EQ(ZUR_Write(&link.a.ctx, nullptr, &length, nullptr, 0, nullptr, 0), ZV_OK);
    std::string got;
    // Raw mode refuses a peek at the default version.
    EXPECT_EQ(link.b.Receive(&got, 4, ZUR_READ_PEEK), ZV_EINVAL);
    // A 4-byte buffer splits the 6 raw bytes into "abcd" and "ef".
    ASSERT_EQ(link.b.Receive(&got, 4), ZV_OK);
    EXPECT_EQ(got, "abcd");
    ASSERT_EQ(link.b.Receive(&got, 4), ZV_OK);
    EXPECT_EQ(got, "ef");
}

TEST(ZurRawMode, StreamReads) {
    struct Case {
        uint32_t version;
        uint32_t flags;
        int32_t rc;
        std::string first;
        int32_t second_rc;    // a following plain read of 16 bytes
        std::string second;
    };
    // With 3-byte transport reads, the fill version reads 3 + 3 + 2 to fill 8 bytes. A fill that
    // cannot complete returns ZV_EAGAIN but still hands back the bytes it got. The peek case keeps
    // its 8 bytes, so the later read returns all 10.
    const Case cases[] = {
        // Version 5 fills the buffer from several transport reads.
        {ZUR_VERSION_STREAM_FILL, 0, ZV_OK, "abcdefgh", ZV_EAGAIN, "ij"},
        // Version 6 returns with the first bytes that came.
        {ZUR_VERSION_STREAM_SOME, 0, ZV_OK, "abc", ZV_OK, "defghij"},
        // A peek keeps the buffered bytes and reads more behind them.
        {ZUR_VERSION_STREAM_FILL, ZUR_READ_PEEK, ZV_OK, "abcdefgh", ZV_EAGAIN, "abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << "/" << c.flags);
        Link link(ZUR_MODE_RAW, c.version);
        link.ab.put("abcdefghij");
        link.ab.read_chunk = 3;
        std::string got;
        ASSERT_EQ(link.b.Receive(&got, 8, c.flags), c.rc);
        EXPECT_EQ(got, c.first);
        link.ab.read_chunk = 100;
        ASSERT_EQ(link.b.Receive(&got, 16), c.second_rc);
        EXPECT_EQ(got, c.second);
    }
}

// Records every ZUR trace that reaches the handler chain.
struct TraceCapture {
    // Handle casts the handler pointer back to TraceCapture, which relies on this being the first
    // member.
    ZV_TRACEHANDLER handler{&TraceCapture::Handle};
    struct Seen {
        std::string tag;
        int32_t level;
        std::string context;
        int32_t direction;
        uint32_t length;
        int32_t failure;
        uint32_t needed;
    };
    std::vector<Seen> seen;

    TraceCapture() { EXPECT_EQ(ZV_TraceHandlerControl(&handler, "zur-test", ZV_TRACE_ADD), ZV_OK); }
    ~TraceCapture() { ZV_TraceHandlerControl(nullptr, "zur-test", ZV_TRACE_REMOVE); }

    static int32_t Handle(ZV_TRACEMSG* head, ZV_TRACEHANDLER* self) {
        auto* capture = reinterpret_cast<TraceCapture*>(self);
        // Only ZUR traces that carry a typed message behind the head are recorded, and the rest
        // are passed over with ZV_OK.
        if (head->next == nullptr || std::strcmp(head->context, "ZUR") != 0) return ZV_OK;
        // direction starts at -1 so entries that are not frame traces can be told apart.
        Seen s{head->next->tag, head->level, head->context, -1, 0, 0, 0};
        if (std::strcmp(head->next->tag, ZUR_TraceTagFrame()) == 0) {
            auto* f = reinterpret_cast<ZUR_TRACEMSG_FRAME*>(head->next);
            s.direction = f->direction;
            s.length = f->length;
        } else if (std::strcmp(head->next->tag, ZUR_TraceTagReadCallback()) == 0) {
            auto* r = reinterpret_cast<ZUR_TRACEMSG_READCALLBACK*>(head->next);
            s.failure = r->failure;
            s.needed = r->needed;
            s.length = r->length;
        }
        capture->seen.push_back(s);
        return ZV_OK;
    }
};

TEST(ZurTrace, FramesAreTracedAtLevel50AndFailingReadsWithWhatWasNeeded) {
    EXPECT_STREQ(ZUR_TraceTagFrame(), "ZUR_TraceMessage_Frame");
    EXPECT_STREQ(ZUR_TraceTagReadCallback(), "ZUR_TraceMessage_ReadCallback");
    EXPECT_EQ(ZUR_GetTraceLevel(), 50);
    Link link;
    TraceCapture capture;
    ASSERT_EQ(link.a.Send("abc"), ZV_OK);
    std::string message;
    ASSERT_EQ(link.b.Receive(&message), ZV_OK);
    link.ab.read_failure = ZV_EIO;
    // The read-callback trace records the level set at the time of the failure, here 60.
    ZUR_SetTraceLevel(60);
    EXPECT_EQ(link.b.Receive(&message), ZV_EIO);
    ZUR_SetTraceLevel(50);

    // The expected traces are the written frame (direction 1) and the read frame (direction 0),
    // both 18 bytes at level 50, then the failed read.
    ASSERT_EQ(capture.seen.size(), 3u);
    EXPECT_EQ(capture.seen[0].tag, "ZUR_TraceMessage_Frame");
    EXPECT_EQ(capture.seen[0].level, 50);
    EXPECT_EQ(capture.seen[0].direction, 1);
    EXPECT_EQ(capture.seen[0].length, 18u);
    EXPECT_EQ(capture.seen[1].direction, 0);
    EXPECT_EQ(capture.seen[1].length, 18u);
    EXPECT_EQ(capture.seen[2].tag, "ZUR_TraceMessage_ReadCallback");
    EXPECT_EQ(capture.seen[2].level, 60);
    EXPECT_EQ(capture.seen[2].failure, ZV_EIO);
    // 14 is what a read with nothing buffered needs: the 12 header bytes plus a digit and '['.
    EXPECT_EQ(capture.seen[2].needed, 14u);
    EXPECT_EQ(capture.seen[2].length, 0u);
}

TEST(ZurContext, SecureBuffersCanBeSwitchedOff) {
    Link link;
    ASSERT_EQ(ZUR_SetSecureBuffers(&link.a.ctx, 0), ZV_OK);
    EXPECT_TRUE(link.a.ctx.recv.flags & ZUR_BUFFER_PLAIN);
    EXPECT_TRUE(link.a.ctx.send.flags & ZUR_BUFFER_PLAIN);
    EXPECT_TRUE(link.a.ctx.scratch.flags & ZUR_BUFFER_PLAIN);
    // proto_send keeps its setting while the other three buffers become plain. The frame sent
    // afterwards is unchanged.
    EXPECT_FALSE(link.a.ctx.proto_send.flags & ZUR_BUFFER_PLAIN);
    ASSERT_EQ(link.a.Send("plain"), ZV_OK);
    EXPECT_EQ(link.ab.str(), Frame("plain"));
}

TEST(ZurLocking, OneReaderAndOneWriterShareAContext) {
    Pipe loop;
    Endpoint e;
    // A single pipe serves as both input and output, so the context reads back its own frames.
    ASSERT_EQ(e.Init(ZUR_MODE_FRAMED, 0, &loop, &loop), ZV_OK);
    ASSERT_EQ(ZUR_SetLocking(&e.ctx, 1), ZV_OK);
    // Enabling locking a second time also succeeds.
    ASSERT_EQ(ZUR_SetLocking(&e.ctx, 1), ZV_OK);
    ASSERT_NE(e.ctx.lock, nullptr);
    ASSERT_EQ(ZUR_Handshake(&e.ctx, nullptr, 0), ZV_OK);
    // 5-byte reads make the reader assemble frames across many calls while the writer thread
    // appends.
    loop.read_chunk = 5;
    constexpr int kCount = 300;
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i) ASSERT_EQ(e.Send("message " + std::to_string(i)), ZV_OK);
    });
    int received = 0;
    while (received < kCount) {
        std::string message;
        const int32_t rc = e.Receive(&message);
        // An empty pipe is not an error here. The reader yields and tries again until all 300
        // messages arrive in order.
        if (rc == ZV_EAGAIN) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(rc, ZV_OK);
        ASSERT_EQ(message, "message " + std::to_string(received));
        ++received;
    }
    writer.join();
    ASSERT_EQ(ZUR_SetLocking(&e.ctx, 0), ZV_OK);
    // Switching locking off clears the lock pointer.
    EXPECT_EQ(e.ctx.lock, nullptr);
}

}  // namespace
