/*
 * Tests the trace sink that receives dispatched trace records. Records tagged as audits or
 * messages reach the audit and message destinations, while failure records become a text line on
 * stderr, an audit and a message, depending on the thresholds given to ConfiguraTraceSink. A
 * filter callback and a repeat filter can drop lines. The tests read Audits(), Messages() and a
 * StderrCapture to see what came out, and test FormataOrigemTrace and the mask functions on their
 * own.
 */
#include "framework/tracesink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/errors.h"
#include "support/sink_capture.h"

namespace {

using fwtest::Audits;
using fwtest::Messages;

// A failure record of the kind the runtime dispatches: head, libc sub-record, call site.
void TraceFailure(int32_t level, const char* file, int32_t line, const char* message = nullptr) {
    // ZV_TraceBuild links the head, the libc sub-record and the call site with the level, the
    // context "zvpr/file", the file and the line. The message and the libc details are set
    // afterwards, before dispatch.
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_LIBC sub{};
    ZV_TRACEMSG_SRC site{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagLibc(), &site, level,
                  "zvpr/file", file, line);
    head.message = message;
    sub.function = "open";
    sub.error = 2;
    ZV_TraceDispatch(&head);
}

TEST(TraceSinkStartup, SinkIsTheDefaultHandlerBeforeMain) {
    // The recordings are cleared first, since earlier records could remain in them.
    Audits().clear();
    DefineDestinosTraceSink(fwtest::RecordAudit, fwtest::RecordMessage);
    GravaTraceMsg('2', "pedido", "ctx", "fn", "src", 7);
    // Destinations are reset to null after the record, so later records no longer reach these
    // recorders.
    DefineDestinosTraceSink(nullptr, nullptr);
    ASSERT_EQ(Audits().size(), 1u);
    EXPECT_EQ(Audits()[0].data, "pedido");
}

class TraceSink : public testing::Test {
protected:
    // The fixture's tests register no destinations themselves; they read Audits() and Messages()
    // while recording_ is alive.
    fwtest::SinkRecording recording_;
    int filter_calls_ = 0;
};

TEST_F(TraceSink, TaggedRecordsAreRoutedWhateverTheirLevel) {
    const uint8_t data[] = {'a', 'b', 'c'};
    TRACE_GRAVAAUDIT audit{TRACE_TAG_GRAVAAUDIT, nullptr, data, 3, '1', nullptr, 0};
    TRACE_ESCREVEMENSAGEM message{TRACE_TAG_ESCREVEMENSAGEM, nullptr, "ola", MENSAGEM_PROPRIA};
    for (ZV_TRACEREC* sub : {reinterpret_cast<ZV_TRACEREC*>(&audit),
                             reinterpret_cast<ZV_TRACEREC*>(&message)}) {
        // Both heads carry level 1000, which shows that tagged records are routed regardless of
        // level.
        ZV_TRACEMSG head{ZV_TraceTagMsg(), sub, "ctx", nullptr, "f.cpp", 1, 1000};
        ZV_TraceDispatch(&head);
    }
    ASSERT_EQ(Audits().size(), 1u);
    EXPECT_EQ(Audits()[0].type, '1');
    EXPECT_EQ(Audits()[0].data, "abc");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "ola");
}

TEST_F(TraceSink, FrontRecordsCarryTheCallersLocationAndMasks) {
    // One mask pair with offset 1 and length 2; the test checks that it reaches the recorded
    // audit.
    const ParMascaraAudit masks[] = {{1, 2}};
    GravaTraceAudit('2', "card", 4, masks, 1, "zvpr/pdv", "recebe", "pdv.cpp", 12);
    // The size 3 cuts "xyzw" to "xyz".
    GravaTraceMsgTam('1', 3, "xyzw", "c", "f", "s", 3);
    GravaTraceFmt("c", "f", "s", 4, 0, "%s-%d", "n", 5);
    // "%0600d" formats 600 characters; the recorded data keeps 512 of them.
    GravaTracePrintf(0, "%0600d", 1);
    ASSERT_EQ(Audits().size(), 4u);
    EXPECT_EQ(Audits()[0].location, "@c:zvpr/pdv,s:pdv.cpp,f:recebe,l:12");
    ASSERT_EQ(Audits()[0].masks.size(), 1u);
    EXPECT_EQ(Audits()[0].masks[0].offset, 1);
    EXPECT_EQ(Audits()[1].data, "xyz");
    EXPECT_EQ(Audits()[1].masks.size(), 0u);
    EXPECT_EQ(Audits()[2].data, "n-5");
    EXPECT_EQ(Audits()[2].type, 0);
    EXPECT_EQ(Audits()[3].data.size(), 512u);  // formatted into 513, cut at 512
    EXPECT_EQ(Audits()[3].location, "");      // empty location
}

TEST_F(TraceSink, FailureAboveEveryThresholdGivesNothing) {
    fwtest::StderrCapture err;
    // With the thresholds in force at the start, a level-30 failure reaches no output.
    TraceFailure(30, "file.cpp", 42);
    EXPECT_EQ(err.Text(), "");
    EXPECT_TRUE(Audits().empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TraceSink, FailureWithinAThresholdBecomesOneLineOnThatOutput) {
    const std::string line = "ctx:zvpr/file,lvl:30,file:file.cpp,line:42,libc:open:2";
    {
        // With these thresholds the level-30 failure goes to stderr only, as one line.
        ConfiguraTraceSink(30, 10, 10, nullptr, nullptr);
        fwtest::StderrCapture err;
        TraceFailure(30, "file.cpp", 42);
        EXPECT_EQ(err.Text(), line + "\n");
        EXPECT_TRUE(Audits().empty());
    }
    {
        // With the last two thresholds at 30, the same failure becomes one audit of type '0' and
        // one message, each holding the line with msg:"..." inserted, and nothing reaches stderr.
        ConfiguraTraceSink(10, 30, 30, nullptr, nullptr);
        fwtest::StderrCapture err;
        TraceFailure(30, "file.cpp", 42, "falhou");
        EXPECT_EQ(err.Text(), "");
        const std::string with_message =
            "ctx:zvpr/file,lvl:30,msg:\"falhou\",file:file.cpp,line:42,libc:open:2";
        ASSERT_EQ(Audits().size(), 1u);
        EXPECT_EQ(Audits()[0].type, '0');
        EXPECT_EQ(Audits()[0].data, with_message);
        EXPECT_EQ(Audits()[0].location, "");
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], with_message);
    }
}

TEST_F(TraceSink, LineShowsEachSubRecordKindAndIsCutAt199) {
    ConfiguraTraceSink(30, 10, 10, nullptr, nullptr);
    struct Case {
        ZV_TRACEREC* sub;
        const char* item;
    };
    // Each sub-record kind adds its own item to the line: the malloc size, or the function name
    // and code for w32 and winsock. A record tagged "OUTRO" adds nothing.
    ZV_TRACEMSG_ALLOC fresh{ZV_TraceTagAlloc(), nullptr, 64, nullptr, 0};
    ZV_TRACEMSG_WIN32 platform{ZV_TraceTagWin32(), nullptr, "CreateFile", 5};
    ZV_TRACEMSG_WINSOCK socket{ZV_TraceTagWinsock(), nullptr, "connect", 111};
    ZV_TRACEMSG_SRC other{"OUTRO", nullptr, "x", "y", "z", 1};
    const Case cases[] = {
        {reinterpret_cast<ZV_TRACEREC*>(&fresh), ",malloc(64)"},
        {reinterpret_cast<ZV_TRACEREC*>(&platform), ",w32:CreateFile:5"},
        {reinterpret_cast<ZV_TRACEREC*>(&socket), ",winsock:connect:111"},
        {reinterpret_cast<ZV_TRACEREC*>(&other), ""},
    };
    for (const auto& c : cases) {
        fwtest::StderrCapture err;
        // A level-20 head with context "k" and no file or line, so only the context, the level and
        // the sub-record item appear.
        ZV_TRACEMSG head{ZV_TraceTagMsg(), c.sub, "k", nullptr, nullptr, 0, 20};
        ZV_TraceDispatch(&head);
        EXPECT_EQ(err.Text(), std::string("ctx:k,lvl:20") + c.item + "\n");
    }
    fwtest::StderrCapture err;
    // The 300-character message makes the line longer than the limit, so it is cut to 199
    // characters plus the newline.
    TraceFailure(30, "file.cpp", 42, std::string(300, 'm').c_str());
    const std::string text = err.Text();
    EXPECT_EQ(text.size(), 200u);  // 199 characters and the newline
    EXPECT_EQ(text.substr(0, 36), "ctx:zvpr/file,lvl:30,msg:\"mmmmmmmmmm");
}

TEST_F(TraceSink, FilterCallbackCanDropARecord) {
    // The filter returns 0, which drops the record; it still runs once per record, counted through
    // the user pointer.
    ConfiguraTraceSink(30, 10, 10, [](ZV_TRACEMSG*, BK_TRACESINK*, void* user) -> int32_t {
        ++*static_cast<int*>(user);
        return 0;
    }, &filter_calls_);
    fwtest::StderrCapture err;
    TraceFailure(30, "file.cpp", 42);
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(filter_calls_, 1);
}

TEST_F(TraceSink, RepeatFilterDropsRepeatsWithinOneSecond) {
    ConfiguraTraceSink(30, 10, 10, nullptr, nullptr);
    HabilitaFiltroRepeticao(1);
    // Counts the lines that a batch of failures writes to stderr.
    auto lines = [](auto&& body) {
        fwtest::StderrCapture err;
        body();
        const std::string text = err.Text();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    // Within one second, an equal file, line and message is printed once, while a different
    // message or line counts as new: 3 lines.
    EXPECT_EQ(lines([] {
                  TraceFailure(30, "repeat.cpp", 1, "m");
                  TraceFailure(30, "repeat.cpp", 1, "m");
                  TraceFailure(30, "repeat.cpp", 1, "outra");  // another message
                  TraceFailure(30, "repeat.cpp", 2, "m");      // another line
              }),
              3);
    const std::string long_message(70, 'x');  // only 64 characters are kept: never a repeat
    EXPECT_EQ(lines([&] {
                  TraceFailure(30, "repeat.cpp", 3, long_message.c_str());
                  TraceFailure(30, "repeat.cpp", 3, long_message.c_str());
              }),
              2);
    // After more than one second, the same record is printed again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    EXPECT_EQ(lines([] { TraceFailure(30, "repeat.cpp", 1, "m"); }), 1);  // window passed

    // Ten entries: an eleventh distinct record replaces the oldest.
    EXPECT_EQ(lines([] {
                  for (int line = 100; line <= 110; ++line) TraceFailure(30, "eleven.cpp", line);
                  TraceFailure(30, "eleven.cpp", 110);  // still remembered
                  TraceFailure(30, "eleven.cpp", 100);  // forgotten: printed again
              }),
              12);
}

TEST(TraceSinkOrigin, LocationTextShowsWhatChangesGroupByGroup) {
    ZV_TRACEMSG_SRC b{ZV_TraceTagSrc(), nullptr, "X", "B", "Y", 2};
    // Record a chains to b, and the second group shows only the parts that differ from the first:
    // the function and the line.
    ZV_TRACEMSG_SRC a{ZV_TraceTagSrc(), reinterpret_cast<ZV_TRACEREC*>(&b), "X", "A", "Y", 1};
    char text[256];
    FormataOrigemTrace(text, sizeof(text), reinterpret_cast<ZV_TRACEREC*>(&a));
    EXPECT_STREQ(text, "@c:X,s:Y,f:A,l:1@f:B,l:2");

    struct Case {
        ZV_TRACEMSG_SRC second;
        const char* expected;
    };
    const Case cases[] = {
        {{ZV_TraceTagSrc(), nullptr, "X", "A", "Y", 1}, "@c:X,s:Y,f:A,l:1"},         // unchanged
        {{ZV_TraceTagSrc(), nullptr, "X", "A", "Y", 9}, "@c:X,s:Y,f:A,l:1@l:9"},     // line only
        {{ZV_TraceTagSrc(), nullptr, "Z", nullptr, "Y", 0}, "@c:X,s:Y,f:A,l:1@c:Z,s:Y"},
        {{"ZV_TRACEMSG_LIBC", nullptr, "Q", "Q", "Q", 5}, "@c:X,s:Y,f:A,l:1"},        // skipped
    };
    for (const auto& c : cases) {
        ZV_TRACEMSG_SRC second = c.second;
        ZV_TRACEMSG_SRC first{ZV_TraceTagSrc(), reinterpret_cast<ZV_TRACEREC*>(&second), "X", "A",
                              "Y", 1};
        FormataOrigemTrace(text, sizeof(text), reinterpret_cast<ZV_TRACEREC*>(&first));
        EXPECT_STREQ(text, c.expected);
    }
    char small[10];
    // A 10-byte buffer holds 9 characters and the NUL, and the returned length is the number of
    // characters written.
    EXPECT_EQ(FormataOrigemTrace(small, sizeof(small), reinterpret_cast<ZV_TRACEREC*>(&a)), 9u);
    EXPECT_STREQ(small, "@c:X,s:Y,");
}

// A buffer of any size holds the whole text cut to fit, NUL-terminated, and nothing beyond it.
TEST(TraceSinkOrigin, EverySizeCutsTheTextAndWritesNoFurther) {
    ZV_TRACEMSG_SRC b{ZV_TraceTagSrc(), nullptr, "Ctx", "Bee", "y.cpp", 2345};
    ZV_TRACEMSG_SRC a{ZV_TraceTagSrc(), reinterpret_cast<ZV_TRACEREC*>(&b), "Ctx", "A", "y.cpp",
                      -17};
    const std::string whole = "@c:Ctx,s:y.cpp,f:A,l:-17@f:Bee,l:2345";
    // Tries every size from 1 to two past the whole text, with 4 guard bytes of '#' after the
    // given size.
    for (size_t size = 1; size <= whole.size() + 2; ++size) {
        SCOPED_TRACE(size);
        std::string buffer(size + 4, '#');
        const size_t length =
            FormataOrigemTrace(buffer.data(), size, reinterpret_cast<ZV_TRACEREC*>(&a));
        // For size 1 only the NUL fits, so the expected text is empty.
        const std::string expected = whole.substr(0, size - 1);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::string(buffer.c_str()), expected);
        EXPECT_EQ(buffer.substr(size), "####");
    }
}

TEST(TraceSinkMasks, FieldsAreRegisteredRelativeToTheBase) {
    const char message[32] = {};
    ASSERT_EQ(LimpaMascarasTrace(), ZV_OK);
    // With the base pair (message, message + 2), a field at message + 10 comes out at offset 12.
    ASSERT_EQ(DefineBaseTrace(message, message + 2), ZV_OK);
    ASSERT_EQ(MarcaCampoTrace(message, message + 10, 4), ZV_OK);
    // A field whose start lies before the base start is refused with ZV_EINVAL.
    EXPECT_EQ(MarcaCampoTrace(message + 5, message + 1, 4), ZV_EINVAL);  // before the start
    ListaMascarasAudit copy{};
    ASSERT_EQ(CopiaMascarasAudit(0, &copy), ZV_OK);
    ASSERT_EQ(copy.quantidade, 1u);
    EXPECT_EQ(copy.pares[0].offset, 12);
    EXPECT_EQ(copy.pares[0].length, 4);
    // Clears the masks and resets the base, so later records start with no marked fields.
    LimpaMascarasTrace();
    DefineBaseTrace(message, message);
}

}  // namespace
