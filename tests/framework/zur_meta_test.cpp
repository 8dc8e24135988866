/*
 * Checks the ZUR wire formats byte for byte and the parsers that read them back. Frames are a
 * fixed 12-byte header, a decimal length, '[', the body and ']'. Meta blocks are runs of records
 * shaped as length '[' tag-length '(' tag ')' value ']', and records can nest as containers.
 * Sections wrap the message, the user meta and the protocol records inside a frame body.
 * Table-driven cases pin exact return codes, sizes and offsets, and a timed fuzz loop feeds biased
 * random bytes to every parser.
 */
#include "framework/zur_meta.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/zur.h"
#include "runtime/errors.h"
#include "zur_support.h"

namespace {

using zurtest::Text;

// Copied once from the shared helper, so every expected frame below is built from the same 12
// header bytes.
const std::string kHeader = zurtest::Header();

// A null pointer gives an empty string, so values reset by a failed lookup compare cleanly.
std::string Str(const uint8_t* p, uint32_t n) {
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
}

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t N(const std::string& s) { return static_cast<uint32_t>(s.size()); }

// A buffer that releases itself.
struct Buf {
    ZUR_Buffer b;
    Buf() { ZUR_BufferInit(&b); }
    // Delegates to the default constructor so the buffer is initialised before the text is
    // appended.
    explicit Buf(const std::string& text) : Buf() {
        ZUR_BufferAppend(&b, text.data(), N(text));
    }
    ~Buf() { ZUR_BufferRelease(&b); }
    std::string str() const { return Text(b); }
};

// ZUR_META_MEASURE makes the library take each length from the terminating zero, so "proto"
// becomes a 5-byte tag.
int32_t Add(Buf& m, const char* tag, const char* value) {
    return ZUR_MetaAdd(&m.b, tag, ZUR_META_MEASURE, value, ZUR_META_MEASURE);
}

TEST(ZurFrame, EncodeHeaderGoldenBytes) {
    struct Case {
        std::string body;
        std::string frame;
    };
    const Case cases[] = {
        {"abc", kHeader + "3[abc]"},
        {"", kHeader + "0[]"},
        {std::string(12, 'z'), kHeader + "12[" + std::string(12, 'z') + "]"},
    };
    for (const auto& c : cases) {
        Buf body(c.body);
        Buf out("prefix");
        // The frame is appended behind the existing "prefix" bytes rather than replacing them.
        ASSERT_EQ(ZUR_EncodeHeader(nullptr, nullptr, nullptr, &out.b, &body.b), ZV_OK);
        EXPECT_EQ(out.str(), "prefix" + c.frame);
    }
    // The header is therefore 12 bytes: 18 minus the 6 bytes of "3[abc]".
    EXPECT_EQ((kHeader + "3[abc]").size(), 18u);
}

TEST(ZurFrame, FrameSizeParsesTheHeaderAndLength) {
    struct Case {
        const char* name;
        std::string bytes;
        // A nonzero value runs the case through an initialised context whose maximum length is
        // this value.
        uint32_t maxlen;   // 0: no context
        int32_t rc;
        uint32_t framesize, payload, msgsize, needed;
    };
    // Worked numbers: for "3[abc]", payload 14 is 12 header bytes plus "3[", and framesize 18 adds
    // 3 body bytes and ']'. "needed" 14 is the header plus one digit and '['. With "1234" and no
    // '[' yet, needed is 14 + 1234 = 1248, which is below the 1252 the finished frame takes. Once
    // '[' is seen it is exact: 4194304 gives 12 + 7 + 1 + 4194304 + 1 = 4194325. The default
    // maximum of 4194304 is accepted and 4194305 is refused.
    const Case cases[] = {
        {"empty body", kHeader + "0[]", 0, ZV_OK, 15, 14, 0, 0},
        {"abc", kHeader + "3[abc]", 0, ZV_OK, 18, 14, 3, 0},
        {"abc and more", kHeader + "3[abc]xyz", 0, ZV_OK, 18, 14, 3, 0},
        {"wrong version", "\xFE\xFF[ZV-ZUR02]", 0, ZUR_ENOHEADER, 0, 0, 0, 0},
        {"FE FE", "\xFE\xFE", 0, ZUR_ENOHEADER, 0, 0, 0, 0},
        {"nothing yet", "", 0, ZV_EAGAIN, 0, 0, 0, 14},
        {"header start", "\xFE\xFF", 0, ZV_EAGAIN, 0, 0, 0, 14},
        {"header only", kHeader, 0, ZV_EAGAIN, 0, 0, 0, 14},
        {"31 digits", kHeader + std::string(31, '1'), 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"30 digits overflow", kHeader + std::string(30, '1'), 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"1234 no bracket", kHeader + "1234", 0, ZV_EAGAIN, 0, 0, 0, 1248},
        {"above maximum", kHeader + "9999999", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"one above maximum", kHeader + "4194305[", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"maximum", kHeader + "4194304[", 0, ZV_EAGAIN, 0, 0, 0, 4194325},
        {"wrong closing byte", kHeader + "3[abc)", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"body incomplete", kHeader + "3[ab", 0, ZV_EAGAIN, 0, 0, 0, 18},
        {"empty length", kHeader + "[]", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"stray character", kHeader + "1x[a]", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"minus sign", kHeader + "-1[a]", 0, ZV_EBADMSG, 0, 0, 0, 0},
        {"context maximum", kHeader + "11[", 10, ZV_EBADMSG, 0, 0, 0, 0},
        {"within context maximum", kHeader + "10[0123456789]", 10, ZV_OK, 26, 15, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZUR_Context ctx;
        ZUR_Clear(&ctx);
        ZUR_Context* context = nullptr;
        // Without a context, FrameSize applies its built-in maximum. With one, the context limit
        // applies, as in the "context maximum" cases (framesize 26 = 12 + "10[" + 10 + ']').
        if (c.maxlen != 0) {
            ASSERT_EQ(ZUR_Init(&ctx, ZUR_MODE_FRAMED, 0), ZV_OK);
            ZUR_SetMaxLength(&ctx, c.maxlen);
            context = &ctx;
        }
        // An exactly sized copy, so that a read past the end shows under the address sanitizer.
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        ZUR_FrameInfo frame{};
        EXPECT_EQ(ZUR_FrameSize(context, nullptr, &frame, bytes.data(), N(c.bytes)), c.rc);
        // The frame fields are only defined for the result that produced them, so each group is
        // checked under its own return code.
        if (c.rc == ZV_OK) {
            EXPECT_EQ(frame.framesize, c.framesize);
            EXPECT_EQ(frame.payload, c.payload);
            EXPECT_EQ(frame.msgsize, c.msgsize);
        }
        if (c.rc == ZV_EAGAIN) {
            EXPECT_EQ(frame.needed, c.needed);
        }
        // Also called when the context was only cleared and never initialised.
        ZUR_Free(&ctx);
    }
}

TEST(ZurFrame, HeaderCheck) {
    // Only the first 12 bytes are judged. Fewer than 12 matching bytes are not yet a verdict
    // (ZV_EAGAIN), even when a mismatch lies beyond them.
    EXPECT_EQ(ZUR_HeaderCheck(U(kHeader), 12), ZV_OK);
    EXPECT_EQ(ZUR_HeaderCheck(U(kHeader), 5), ZV_EAGAIN);
    EXPECT_EQ(ZUR_HeaderCheck(U(kHeader), 0), ZV_EAGAIN);
    const std::string other("\xFE\xFF[ZV-ZUR02]", 12);
    EXPECT_EQ(ZUR_HeaderCheck(U(other), 12), ZUR_ENOHEADER);
    EXPECT_EQ(ZUR_HeaderCheck(U(other), 10), ZV_EAGAIN);
}

TEST(ZurMeta, RecordGoldenBytes) {
    Buf m;
    ASSERT_EQ(Add(m, "proto", "ZUR"), ZV_OK);
    // The record length 11 counts "5(proto)ZUR": 1 + 1 + 5 + 1 + 3.
    EXPECT_EQ(m.str(), "11[5(proto)ZUR]");
    Buf h;
    ASSERT_EQ(Add(h, "handshake", "0"), ZV_OK);
    EXPECT_EQ(h.str(), "13[9(handshake)0]");
    Buf c;
    // With an empty sub-value the container holds the record "3(ZUR)", giving 6, wrapped as
    // 6[...], and the outer 17 is 8 for "5(proto)" plus 9.
    ASSERT_EQ(ZUR_MetaAddSubValue(&c.b, "proto", ZUR_META_MEASURE, "ZUR", ZUR_META_MEASURE, "", 0),
              ZV_OK);
    EXPECT_EQ(c.str(), "17[5(proto)6[3(ZUR)]]");
    ASSERT_EQ(ZUR_MetaAddSubValue(&c.b, "proto", ZUR_META_MEASURE, "zuvororarorov",
                                  ZUR_META_MEASURE, "", 0),
              ZV_OK);
    // A second sub-tag is appended inside the same container. 37? No: 8 + 9 + 21 ("17[13(...)]") =
    // 38.
    EXPECT_EQ(c.str(), "38[5(proto)6[3(ZUR)]17[13(zuvororarorov)]]");
    // Tags and values are bytes, compared with their length.
    Buf bin;
    const char tag[] = {'a', '\0', 'b'};
    // The value holds ']' and '[' and the tag holds a zero byte, yet the record stays parseable
    // because every part is delimited by its stated length.
    ASSERT_EQ(ZUR_MetaAdd(&bin.b, tag, 3, "]\0[", 3), ZV_OK);
    EXPECT_EQ(bin.str(), std::string("9[3(a\0b)]\0[]", 12));
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ZUR_MetaGet(&bin.b, &value, &length, tag, 3), ZV_OK);
    EXPECT_EQ(Str(value, length), std::string("]\0[", 3));
    // "a" is a prefix of the stored 3-byte tag but differs in length, so it does not match.
    EXPECT_EQ(ZUR_MetaGet(&bin.b, &value, &length, "a", 1), ZV_ENOENT);
}

TEST(ZurMeta, AddGetRemove) {
    Buf m;
    ASSERT_EQ(Add(m, "one", "1"), ZV_OK);
    ASSERT_EQ(Add(m, "two", "22"), ZV_OK);
    ASSERT_EQ(Add(m, "three", "333"), ZV_OK);
    // A tag that already exists is refused, not replaced or duplicated.
    EXPECT_EQ(Add(m, "two", "other"), ZV_EEXIST);

    // Non-null, nonzero starting values show that a failed lookup resets both outputs.
    const uint8_t* value = reinterpret_cast<const uint8_t*>("x");
    uint32_t length = 7;
    EXPECT_EQ(ZUR_MetaGet(&m.b, &value, &length, "four", ZUR_META_MEASURE), ZV_ENOENT);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);
    ASSERT_EQ(ZUR_MetaGet(&m.b, &value, &length, "two", 3), ZV_OK);
    EXPECT_EQ(Str(value, length), "22");

    ASSERT_EQ(ZUR_MetaRemove(&m.b, "two", ZUR_META_MEASURE), ZV_OK);
    // Removal cuts out the whole record and leaves the others in their original order.
    EXPECT_EQ(m.str(), "7[3(one)1]11[5(three)333]");
    EXPECT_EQ(ZUR_MetaRemove(&m.b, "two", ZUR_META_MEASURE), ZV_ENOENT);
}

TEST(ZurMeta, AddRefusesOverlongTagsAndValues) {
    const std::string big(ZUR_META_MAXLEN + 1, 'v');
    Buf m;
    // ZV_EINVAL comes back for an overlong value or tag before anything is written, so the buffer
    // stays empty.
    EXPECT_EQ(ZUR_MetaAdd(&m.b, "t", 1, big.data(), N(big)), ZV_EINVAL);
    EXPECT_EQ(ZUR_MetaAdd(&m.b, big.data(), N(big), "v", 1), ZV_EINVAL);
    EXPECT_EQ(ZUR_BufferDataLen(&m.b), 0u);
    const void* values[] = {big.data()};
    const uint32_t value_lengths[] = {N(big)};
    const void* tags[] = {"t"};
    const uint32_t tag_lengths[] = {1};
    EXPECT_EQ(ZUR_MetaAddMany(&m.b, values, value_lengths, tags, tag_lengths, 1), ZV_EINVAL);
}

TEST(ZurMeta, ContainersNestAndMoveToTheEnd) {
    Buf m;
    ASSERT_EQ(ZUR_MetaAddSubValue(&m.b, "proto", 5, "ZUR", 3, "", 0), ZV_OK);
    ASSERT_EQ(Add(m, "x", "1"), ZV_OK);
    ASSERT_EQ(ZUR_MetaAddSubValue(&m.b, "proto", 5, "zuvororarorov", 13, "", 0), ZV_OK);
    // Adding a sub-value rewrites its container and moves it behind every other record, so "x" now
    // comes first.
    EXPECT_EQ(m.str(), "5[1(x)1]38[5(proto)6[3(ZUR)]17[13(zuvororarorov)]]");
    // A sub-tag that already exists in the container is refused even with a different value.
    EXPECT_EQ(ZUR_MetaAddSubValue(&m.b, "proto", 5, "ZUR", 3, "again", 5), ZV_EEXIST);

    const uint8_t* value = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ZUR_MetaGetSub(&m.b, &value, &length, "ZUR", 3, "proto", 5), ZV_OK);
    // The sub-record was stored with an empty value, so success reports a length of zero.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ZUR_MetaGetSub(&m.b, &value, &length, "other", 5, "proto", 5), ZV_ENOENT);
    EXPECT_EQ(ZUR_MetaGetSub(&m.b, &value, &length, "ZUR", 3, "nothing", 7), ZV_ENOENT);

    ASSERT_EQ(Add(m, "y", "2"), ZV_OK);
    ASSERT_EQ(ZUR_MetaRemoveSub(&m.b, "proto", 5, "ZUR", 3), ZV_OK);
    // Removing a sub-record again moves the shrunk container to the end, after "y": 29 = 8 for
    // "5(proto)" + 21 for the remaining sub-record.
    EXPECT_EQ(m.str(), "5[1(x)1]5[1(y)2]29[5(proto)17[13(zuvororarorov)]]");
    EXPECT_EQ(ZUR_MetaRemoveSub(&m.b, "proto", 5, "ZUR", 3), ZV_ENOENT);
    EXPECT_EQ(ZUR_MetaRemoveSub(&m.b, "nothing", 7, "ZUR", 3), ZV_ENOENT);
    // Failed removals leave the buffer byte for byte unchanged.
    EXPECT_EQ(m.str(), "5[1(x)1]5[1(y)2]29[5(proto)17[13(zuvororarorov)]]");
}

TEST(ZurMeta, GetManyTakesTheLastRecordOfEachTag) {
    const std::string block = "5[1(a)1]5[1(b)2]5[1(a)3]";
    const void* tags[] = {"a", "b", "c"};
    // Lengths can mix explicit counts and ZUR_META_MEASURE within one call.
    const uint32_t tag_lengths[] = {1, ZUR_META_MEASURE, 1};
    const uint8_t* values[3];
    uint32_t lengths[3];
    // Every tag is looked up in one pass over the block. When a tag repeats, the later record
    // overwrites the earlier, so "a" yields "3".
    ASSERT_EQ(ZUR_MetaGetMany(values, lengths, tags, tag_lengths, 3, U(block), N(block)), ZV_OK);
    EXPECT_EQ(Str(values[0], lengths[0]), "3");
    EXPECT_EQ(Str(values[1], lengths[1]), "2");
    EXPECT_EQ(values[2], nullptr);
    EXPECT_EQ(lengths[2], 0u);
    const std::string broken = "5[1(a)1]5[1(b";
    // A block cut off mid-record is reported as incomplete, not as malformed.
    EXPECT_EQ(ZUR_MetaGetMany(values, lengths, tags, tag_lengths, 3, U(broken), N(broken)),
              ZV_EAGAIN);
}

TEST(ZurMeta, AddManyReservesRoomForNullValues) {
    Buf m;
    ASSERT_EQ(Add(m, "a", "1"), ZV_OK);
    const void* values[] = {"xy", nullptr, "z"};
    const uint32_t value_lengths[] = {2, 4, ZUR_META_MEASURE};
    // The tag "a" is added a second time and accepted, because AddMany skips the check that Add
    // makes.
    const void* tags[] = {"a", "bb", "c"};   // no duplicate check
    const uint32_t tag_lengths[] = {1, 2, ZUR_META_MEASURE};
    // A null value reserves value_lengths bytes in the record and writes back into values[] a
    // pointer to that space. The test then fills it with memcpy before any other call on the
    // buffer.
    ASSERT_EQ(ZUR_MetaAddMany(&m.b, values, value_lengths, tags, tag_lengths, 3), ZV_OK);
    ASSERT_NE(values[1], nullptr);
    std::memcpy(const_cast<void*>(values[1]), "WXYZ", 4);
    EXPECT_EQ(m.str(), "5[1(a)1]6[1(a)xy]9[2(bb)WXYZ]5[1(c)z]");
}

TEST(ZurMeta, NextReportsEndBeyondAndMalformedRecords) {
    struct Case {
        std::string block;
        uint32_t position;
        int32_t rc;
    };
    // A position equal to the block length is the normal end (ZV_FINISHED), while one past it is
    // refused. On success the offsets point into the block: tag at 4 and value at 6 within
    // "5[1(a)1]".
    const Case cases[] = {
        {"5[1(a)1]", 8, ZV_FINISHED},
        {"5[1(a)1]", 9, ZV_EINVAL},
        {"5[1(a)1]", 0, ZV_OK},
        {"5[1(a)1", 0, ZV_EAGAIN},
        {"12", 0, ZV_EAGAIN},
        {"5[1(a)1)", 0, ZV_EBADMSG},
        {"6[9(abc)]", 0, ZV_EBADMSG},   // the tag's ')' lies outside the record
        {"4[1(ab]", 0, ZV_EBADMSG},
        {"[1(a)]", 0, ZV_EBADMSG},
        {"5[1[a]1]", 0, ZV_EBADMSG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        std::vector<uint8_t> bytes(c.block.begin(), c.block.end());
        uint32_t position = c.position;
        ZUR_MetaRecord r{};
        EXPECT_EQ(ZUR_MetaNext(&position, &r, bytes.data(), N(c.block)), c.rc);
        if (c.rc == ZV_OK) {
            EXPECT_EQ(position, 8u);
            EXPECT_EQ(r.length, 8u);
            EXPECT_EQ(r.tag, 4u);
            EXPECT_EQ(r.tag_length, 1u);
            EXPECT_EQ(r.value, 6u);
            EXPECT_EQ(r.value_length, 1u);
        } else {
            // On any failure the position is left untouched, so a caller can retry once more bytes
            // arrive.
            EXPECT_EQ(position, c.position);
        }
    }
}

TEST(ZurMeta, SetAcceptsOnlyCompleteBlocks) {
    Buf m("5[1(a)1]");
    // A truncated block is refused as a whole, so no complete leading record is taken in alone.
    EXPECT_EQ(ZUR_MetaSet(&m.b, "5[1(b)2]5[1(c", ZUR_META_MEASURE), ZV_EAGAIN);
    EXPECT_EQ(ZUR_MetaSet(&m.b, "5[1(b)2)", 8), ZV_EBADMSG);
    // Both refusals left the old contents in place.
    EXPECT_EQ(m.str(), "5[1(a)1]");
    ASSERT_EQ(ZUR_MetaSet(&m.b, "5[1(b)2]", 8), ZV_OK);
    EXPECT_EQ(m.str(), "5[1(b)2]");
    // An empty block is valid and clears the buffer.
    ASSERT_EQ(ZUR_MetaSet(&m.b, "", 0), ZV_OK);
    EXPECT_EQ(m.str(), "");
}

TEST(ZurSections, EncodeGoldenBytes) {
    Buf user("5[1(k)v]");
    Buf message("abc");
    Buf proto("13[9(handshake)0]");
    Buf out;
    ASSERT_EQ(ZUR_EncodeSections(nullptr, nullptr, nullptr, &out.b, &message.b, &user.b, &proto.b),
              ZV_OK);
    // The user meta and the message are each wrapped in a record ("u" gives 4 + 8 = 12, "m" gives
    // 4 + 3 = 7), while the protocol records follow unwrapped.
    EXPECT_EQ(out.str(), "12[1(u)5[1(k)v]]7[1(m)abc]13[9(handshake)0]");
    Buf only;
    ASSERT_EQ(ZUR_EncodeSections(nullptr, nullptr, nullptr, &only.b, &message.b, nullptr, nullptr),
              ZV_OK);
    // Null user and protocol buffers simply leave their sections out.
    EXPECT_EQ(only.str(), "7[1(m)abc]");
}

// Decodes a sectioned body wrapped in a frame; returns the result.
int32_t DecodeBody(const std::string& body, Buf& out, Buf* user, Buf* proto,
                   ZUR_FrameInfo* frame) {
    // The length written into the frame is the body size in decimal, matching what FrameSize
    // expects.
    const std::string bytes = kHeader + std::to_string(body.size()) + "[" + body + "]";
    EXPECT_EQ(ZUR_FrameSize(nullptr, nullptr, frame, U(bytes), N(bytes)), ZV_OK);
    return ZUR_DecodeSections(nullptr, nullptr, &out.b, user ? &user->b : nullptr,
                              proto ? &proto->b : nullptr, frame, U(bytes));
}

TEST(ZurSections, DecodeSplitsMessageUserMetaAndProtocolRecords) {
    // user starts with "stale" bytes to show that decoding replaces the buffer's contents.
    Buf out, user("stale"), proto;
    ZUR_FrameInfo frame{};
    ASSERT_EQ(DecodeBody("12[1(u)5[1(k)v]]7[1(m)abc]13[9(handshake)0]", out, &user, &proto,
                         &frame),
              ZV_OK);
    EXPECT_EQ(out.str(), "abc");
    EXPECT_EQ(frame.msgsize, 3u);
    // payload now points at the message bytes inside the frame, not at the body start.
    EXPECT_NE(frame.payload, 0u);
    EXPECT_EQ(user.str(), "5[1(k)v]");
    EXPECT_EQ(proto.str(), "13[9(handshake)0]");

    struct Case {
        const char* body;
        int32_t rc;
    };
    // Each section may appear at most once, and a repeated protocol tag counts as a duplicate too.
    // A user section that does not parse as a complete block reports ZV_EAGAIN.
    const Case cases[] = {
        {"7[1(m)abc]7[1(m)def]", ZV_EEXIST},
        {"11[1(u)4[1(k)]]11[1(u)4[1(k)]]", ZV_EEXIST},
        {"8[1(u)3[1(]", ZV_EAGAIN},          // user meta that is no block
        {"5[1(p)1]5[1(p)2]", ZV_EEXIST},     // repeated protocol record
        {"5[1(p)1]5[1(q", ZV_EAGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Buf o, u, p;
        EXPECT_EQ(DecodeBody(c.body, o, &u, &p, &frame), c.rc);
    }
}

TEST(ZurSections, BodyWithoutMessageDeliversAnEmptyPayload) {
    Buf out, proto;
    ZUR_FrameInfo frame{};
    ASSERT_EQ(DecodeBody("13[9(handshake)0]", out, nullptr, &proto, &frame), ZV_OK);
    // With no "m" record, payload and msgsize are both zero.
    EXPECT_EQ(frame.payload, 0u);
    EXPECT_EQ(frame.msgsize, 0u);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(proto.str(), "13[9(handshake)0]");
}

TEST(ZurSections, PlainDecodeIntoAFixedOutputTakesWhatFits) {
    const std::string bytes = kHeader + "5[hello]";
    ZUR_FrameInfo frame{};
    ASSERT_EQ(ZUR_FrameSize(nullptr, nullptr, &frame, U(bytes), N(bytes)), ZV_OK);
    char small[3];
    ZUR_Buffer out;
    // ZUR_WRAP_FIXED keeps the 3-byte array from being grown, so decoding copies what fits and
    // reports ZUR_ETRUNCATED.
    ZUR_BufferWrap(&out, small, sizeof(small), 0, ZUR_WRAP_FIXED);
    EXPECT_EQ(ZUR_DecodePlain(nullptr, nullptr, &out, nullptr, nullptr, &frame, U(bytes)),
              ZUR_ETRUNCATED);
    EXPECT_EQ(Text(out), "hel");
    char large[8];
    // Rewrapping the same ZUR_Buffer over a larger array starts it empty again.
    ZUR_BufferWrap(&out, large, sizeof(large), 0, 0);
    EXPECT_EQ(ZUR_DecodePlain(nullptr, nullptr, &out, nullptr, nullptr, &frame, U(bytes)), ZV_OK);
    EXPECT_EQ(Text(out), "hello");
}

// Random bytes, biased towards the shapes the parsers look for, must never crash nor read past
// the end of what they were given.
TEST(ZurFuzz, ParsersSurviveRandomBytes) {
    std::mt19937 rng(12345);
    // sizeof minus one leaves out the terminating zero, so only the listed characters are drawn.
    const char alphabet[] = "0123456789[]()um\xFE\xFF";
    auto piece = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            // One character in four is an arbitrary byte, so inputs are not confined to the
            // alphabet.
            s += rng() % 4 == 0 ? static_cast<char>(rng())
                                : alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        return s;
    };
    // Bounded both by wall time and by round count. The final check only requires that more than
    // 1000 rounds ran.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < deadline && rounds < 200000) {
        ++rounds;
        std::string text;
        // The three shapes are pure noise, a header prefix of 0 to 12 bytes followed by noise, and
        // a well-formed frame that is cut at a random length half the time.
        switch (rng() % 3) {
            case 0: text = piece(rng() % 48); break;
            case 1: text = kHeader.substr(0, rng() % 13) + piece(rng() % 40); break;
            default: {
                const std::string body = piece(rng() % 24);
                text = kHeader + std::to_string(body.size()) + "[" + body + "]";
                if (rng() % 2) text.resize(rng() % (text.size() + 1));
            }
        }
        std::vector<uint8_t> bytes(text.begin(), text.end());
        const uint32_t n = N(text);
        ZUR_FrameInfo frame{};
        if (ZUR_FrameSize(nullptr, nullptr, &frame, bytes.data(), n) == ZV_OK) {
            ASSERT_LE(frame.framesize, n);
            // The body ends one byte before the frame does, at the closing ']'.
            ASSERT_EQ(frame.payload + frame.msgsize + 1, frame.framesize);
            Buf out, user, proto;
            // Its result is ignored. Only the bounds on the output and the absence of crashes are
            // checked.
            ZUR_DecodeSections(nullptr, nullptr, &out.b, &user.b, &proto.b, &frame, bytes.data());
            ASSERT_LE(ZUR_BufferDataLen(&out.b), n);
        }
        uint32_t position = 0;
        ZUR_MetaRecord r;
        while (ZUR_MetaNext(&position, &r, bytes.data(), n) == ZV_OK) {
            ASSERT_LE(position, n);
            ASSERT_LE(r.value + r.value_length, n);
        }
        Buf m;
        // Its result is ignored as well. Whether it succeeds or fails, Buf releases whatever was
        // stored.
        ZUR_MetaSet(&m.b, bytes.data(), n);
    }
    EXPECT_GT(rounds, 1000);
}

}  // namespace
