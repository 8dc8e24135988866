/*
 * Tests a per-thread trace facility. ZV_TraceBuild links a head record, a typed sub-record, an
 * optional call-site record and the thread's context stack into one chain, and ZV_TraceDispatch
 * hands the head to a registry of named handlers in order. The registry, the enable flag and the
 * context stacks outlive a test, so the fixture puts them back around each one. Handlers are
 * ZV_TRACEHANDLER structs placed first in a test struct, and each callback casts its self pointer
 * back to that struct. The tests cover position bits, set/add/remove, the slot limit, ZV_FINISHED
 * stopping the chain, reentrancy, per-thread disabling and the context stack.
 */
#include "runtime/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "support/trace_capture.h"

namespace {

using zvtest::TraceCapture;

// Every test starts and ends with the registry in its initial state: the default handler only.
class Trace : public ::testing::Test {
protected:
    // SetUp only resets the registry; TearDown also undoes what a failed test may have left on
    // this thread.
    void SetUp() override { ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_RESET); }
    void TearDown() override {
        ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_RESET);
        ZV_TraceEnable(1);
        // Pops until the stack reports an error, so contexts a failed test pushed cannot reach the
        // next test on this thread.
        while (ZV_TraceContextPop() == ZV_OK) {
        }
    }
};

// A handler that appends its label to a shared log and answers a fixed result.
struct Logger {
    // base must stay the first member: handle casts the ZV_TRACEHANDLER pointer back to Logger,
    // which works only because both share one address.
    ZV_TRACEHANDLER base{&Logger::handle};
    const char* label;
    int32_t result;
    std::string* log;

    Logger(const char* l, std::string* out, int32_t r = ZV_OK) : label(l), result(r), log(out) {}

    // Each call appends its label, so the order of calls reads as a string, for example "dbDac".
    static int32_t handle(ZV_TRACEMSG*, ZV_TRACEHANDLER* self) {
        auto* me = reinterpret_cast<Logger*>(self);
        *me->log += me->label;
        return me->result;
    }
};

// Builds and dispatches one record of the given context; returns the dispatcher's result.
int32_t dispatch_one(const char* context = "test") {
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_LIBC sub{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagLibc(), nullptr, 30,
                  context, "", 0);
    return ZV_TraceDispatch(&head);
}

TEST_F(Trace, TagTexts) {
    struct Case {
        const char* (*getter)();
        const char* text;
    } cases[] = {
        {ZV_TraceTagMsg, "ZV_TRACEMSG"},
        {ZV_TraceTagSrc, "ZV_TRACEMSG_SRC"},
        {ZV_TraceTagLibc, "ZV_TRACEMSG_LIBC"},
        {ZV_TraceTagWin32, "ZV_TRACEMSG_WIN32"},
        {ZV_TraceTagWinsock, "ZV_TRACEMSG_WINSOCK"},
        {ZV_TraceTagWin32Exception, "ZV_TRACEMSG_WIN32EXCEPTION"},
        {ZV_TraceTagAlloc, "ZV_TRACEMSG_ALLOC"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.getter(), c.text);
    // The level every test passes.
    EXPECT_EQ(ZV_TraceFailureLevel(), 30);
}

TEST_F(Trace, BuildChainsSubRecordCallSiteAndContextStack) {
    ZV_TRACEMSG_SRC outer{ZV_TraceTagSrc(), nullptr, "outer", nullptr, "", 0};
    ZV_TRACEMSG_SRC inner{ZV_TraceTagSrc(), nullptr, "inner", nullptr, "", 0};
    // Outer first, so inner ends up on top and is reached first from the chain.
    ASSERT_EQ(ZV_TraceContextPush(&outer), ZV_OK);
    ASSERT_EQ(ZV_TraceContextPush(&inner), ZV_OK);

    ZV_TRACEMSG head{};
    ZV_TRACEMSG_WIN32 sub{};
    ZV_TRACEMSG_SRC site{};
    // Expected chain: head, sub, site, inner, outer, then null. head and site both receive the
    // context, file and line; site.function stays null.
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagWin32(), &site, 30,
                  "zvpr/file", "f.cpp", 12);
    EXPECT_STREQ(head.tag, "ZV_TRACEMSG");
    EXPECT_EQ(head.next, reinterpret_cast<ZV_TRACEREC*>(&sub));
    EXPECT_STREQ(head.context, "zvpr/file");
    EXPECT_STREQ(head.file, "f.cpp");
    EXPECT_EQ(head.line, 12);
    EXPECT_EQ(head.level, 30);
    EXPECT_EQ(head.message, nullptr);
    EXPECT_STREQ(sub.tag, "ZV_TRACEMSG_WIN32");
    EXPECT_EQ(sub.next, reinterpret_cast<ZV_TRACEREC*>(&site));
    EXPECT_STREQ(site.tag, "ZV_TRACEMSG_SRC");
    EXPECT_STREQ(site.context, "zvpr/file");
    EXPECT_STREQ(site.file, "f.cpp");
    EXPECT_EQ(site.line, 12);
    EXPECT_EQ(site.function, nullptr);
    EXPECT_EQ(site.next, reinterpret_cast<ZV_TRACEREC*>(&inner));
    EXPECT_EQ(inner.next, reinterpret_cast<ZV_TRACEREC*>(&outer));
    EXPECT_EQ(outer.next, nullptr);

    // Without a call site the sub-record leads straight to the context stack.
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagWin32(), nullptr, 30,
                  "zvpr/file", "f.cpp", 12);
    EXPECT_EQ(sub.next, reinterpret_cast<ZV_TRACEREC*>(&inner));

    // The contexts live in this frame: they leave the stack before the frame ends.
    EXPECT_EQ(ZV_TraceContextPop(), ZV_OK);
    EXPECT_EQ(ZV_TraceContextPop(), ZV_OK);
}

// Each builder returns the error it was given, whatever the first handler answers (OK, FINISHED or
// EIO). Every record carries the builder's own call site after its sub-record.
TEST_F(Trace, BuildersDispatchAndReturnTheirErrorWhateverHandlersAnswer) {
    for (int32_t answer : {ZV_OK, ZV_FINISHED, ZV_EIO}) {
        // A fresh capture each pass, so records holds only this pass's three.
        TraceCapture capture("capture", ZV_TRACE_FIRST, answer);
        EXPECT_EQ(ZV_TraceLibc(30, "zvpr/file", "open", 2, "a.cpp", 7), 2);
        EXPECT_EQ(ZV_TraceWin32(30, "zvpr/process", "pthread_create", 0xC0000005u, "b.cpp", 8),
                  0xC0000005u);
        EXPECT_EQ(ZV_TraceWinsock(30, "zvpr/net", "connect", -111, "c.cpp", 9), -111);

        struct Case {
            const char* tag;
            const char* context;
            const char* function;
            int64_t error;
            const char* file;
            int32_t line;
        } expected[] = {
            {"ZV_TRACEMSG_LIBC", "zvpr/file", "open", 2, "a.cpp", 7},
            {"ZV_TRACEMSG_WIN32", "zvpr/process", "pthread_create", 0xC0000005u, "b.cpp", 8},
            {"ZV_TRACEMSG_WINSOCK", "zvpr/net", "connect", -111, "c.cpp", 9},
        };
        ASSERT_EQ(capture.records.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const auto& r = capture.records[i];
            const auto& e = expected[i];
            EXPECT_EQ(r.tags, (std::vector<std::string>{e.tag, "ZV_TRACEMSG_SRC"})) << e.tag;
            EXPECT_EQ(r.context, e.context);
            EXPECT_EQ(r.function, e.function);
            EXPECT_EQ(r.error, e.error);
            EXPECT_EQ(r.file, e.file);
            EXPECT_EQ(r.line, e.line);
            EXPECT_EQ(r.level, 30);
            // The fixture left the context stack empty, so the only context is the builder's call
            // site.
            ASSERT_EQ(r.contexts.size(), 1u);
        }
    }
}

TEST_F(Trace, EmptyRegistryFinishesAtOnce) {
    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_CLEAR), ZV_OK);
    // CLEAR removes even the default handler, and a dispatch that reaches no handler answers
    // ZV_FINISHED.
    EXPECT_EQ(dispatch_one(), ZV_FINISHED);
    // The default handler alone answers 0.
    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_RESET), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
}

// Traced through the adds: D alone; a LAST gives Da; b FIRST gives bDa; c with no position bit is
// appended, giving bDac; d with both bits goes first, giving dbDac.
TEST_F(Trace, PositionBitsOrderTheChain) {
    std::string log;
    Logger def("D", &log), a("a", &log), b("b", &log), c("c", &log), d("d", &log);
    // The default slot (empty name) gets a logging handler, in place.
    ASSERT_EQ(ZV_TraceSetHandler(&def.base), ZV_OK);
    struct Case {
        Logger* handler;
        const char* name;
        uint32_t operation;
    } adds[] = {
        {&a, "a", ZV_TRACE_ADD | ZV_TRACE_LAST},
        {&b, "b", ZV_TRACE_ADD | ZV_TRACE_FIRST},
        {&c, "c", ZV_TRACE_ADD},
        {&d, "d", ZV_TRACE_ADD | ZV_TRACE_FIRST | ZV_TRACE_LAST},
    };
    for (const auto& add : adds)
        ASSERT_EQ(ZV_TraceHandlerControl(&add.handler->base, add.name, add.operation), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "dbDac");

    // Set on an existing name replaces in place; action 0 means set.
    log.clear();
    Logger x("x", &log);
    // b already exists, so it is replaced where it stands despite LAST, and c likewise: d x D a x.
    ASSERT_EQ(ZV_TraceHandlerControl(&x.base, "b", ZV_TRACE_SET | ZV_TRACE_LAST), ZV_OK);
    ASSERT_EQ(ZV_TraceHandlerControl(&x.base, "c", 0), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "dxDax");

    // Set of a new name adds at the position asked.
    log.clear();
    Logger y("y", &log);
    // y is new, so FIRST puts it in front of d.
    ASSERT_EQ(ZV_TraceHandlerControl(&y.base, "y", ZV_TRACE_SET | ZV_TRACE_FIRST), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "ydxDax");

    // Removal closes the gap.
    log.clear();
    // The empty name is the default slot, so D goes too.
    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, "", ZV_TRACE_REMOVE), ZV_OK);
    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, "y", ZV_TRACE_REMOVE), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "dxax");
}

// With first alone, its ZV_EIO is the dispatch result. Adding stop makes the chain end at its
// ZV_FINISHED, so never runs and the log stops at "12".
TEST_F(Trace, FinishedStopsTheChainAndLastResultIsReturned) {
    std::string log;
    Logger first("1", &log, ZV_EIO), stop("2", &log, ZV_FINISHED), never("3", &log);
    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_CLEAR), ZV_OK);
    ASSERT_EQ(ZV_TraceHandlerControl(&first.base, "1", ZV_TRACE_ADD), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_EIO);
    ASSERT_EQ(ZV_TraceHandlerControl(&stop.base, "2", ZV_TRACE_ADD), ZV_OK);
    ASSERT_EQ(ZV_TraceHandlerControl(&never.base, "3", ZV_TRACE_ADD), ZV_OK);
    log.clear();
    EXPECT_EQ(dispatch_one(), ZV_FINISHED);
    EXPECT_EQ(log, "12");
}

// A handler that traces from inside its own call.
struct Reentrant {
    // base first, for the same cast as in Logger.
    ZV_TRACEHANDLER base{&Reentrant::handle};
    int calls = 0;
    int32_t inner_result = -1;

    static int32_t handle(ZV_TRACEMSG*, ZV_TRACEHANDLER* self) {
        auto* me = reinterpret_cast<Reentrant*>(self);
        ++me->calls;
        // Both traces from inside the handler reach no handler: the inner dispatch answers
        // ZV_FINISHED, and capture sees only the outer record.
        me->inner_result = dispatch_one();
        ZV_TraceLibc(30, "inner", "read", 5, "", 0);
        return ZV_OK;
    }
};

TEST_F(Trace, RecordRaisedInsideAHandlerReachesNobody) {
    Reentrant reentrant;
    TraceCapture capture("capture", ZV_TRACE_LAST);
    ASSERT_EQ(ZV_TraceHandlerControl(&reentrant.base, "reentrant", ZV_TRACE_ADD | ZV_TRACE_FIRST),
              ZV_OK);
    // reentrant is first and capture last, so the outer record goes through reentrant before
    // capture records it.
    EXPECT_EQ(ZV_TraceLibc(30, "outer", "write", 9, "", 0), 9);
    EXPECT_EQ(reentrant.calls, 1);
    EXPECT_EQ(reentrant.inner_result, ZV_FINISHED);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].context, "outer");
    // The thread traces again once the chain is done.
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(reentrant.calls, 2);
}

// The default handler plus 15 added handlers fill 16 slots. The log of 15 'h' comes from the added
// ones, since the default does not log.
TEST_F(Trace, RegistryLimitsAndErrors) {
    std::string log;
    Logger h("h", &log);
    // The default handler holds one slot: 15 more fit, the 17th does not.
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) names.push_back("h" + std::to_string(i));
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(ZV_TraceHandlerControl(&h.base, names[i].c_str(), ZV_TRACE_ADD), ZV_OK) << i;
    // A full registry refuses a new name by ADD and by SET alike.
    EXPECT_EQ(ZV_TraceHandlerControl(&h.base, names[15].c_str(), ZV_TRACE_ADD), ZV_ENOMEM);
    EXPECT_EQ(ZV_TraceHandlerControl(&h.base, names[15].c_str(), ZV_TRACE_SET), ZV_ENOMEM);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, std::string(15, 'h'));

    struct Case {
        ZV_TRACEHANDLER* handler;
        const char* name;
        uint32_t operation;
        int32_t result;
    } cases[] = {
        {&h.base, "h0", ZV_TRACE_ADD, ZV_EEXIST},
        {&h.base, nullptr, ZV_TRACE_ADD, ZV_EEXIST},  // NULL is the default's empty name
        {nullptr, "absent", ZV_TRACE_REMOVE, ZV_ENOENT},
        {nullptr, "h0", ZV_TRACE_SET, ZV_EINVAL},
        {nullptr, "h0", ZV_TRACE_ADD, ZV_EINVAL},
        {nullptr, "h0", 1, ZV_EINVAL},
        {&h.base, "h0", 1, ZV_EINVAL},
        {&h.base, "h0", 2, ZV_EINVAL},
        {&h.base, "h0", 4, ZV_EINVAL},
        {&h.base, "h0", 7, ZV_EINVAL},
        {nullptr, "h0", 0, ZV_OK},  // a NULL handler with action 0 removes by name
        {nullptr, "h0", 0, ZV_ENOENT},
        {nullptr, "h1", ZV_TRACE_REMOVE, ZV_OK},
        {&h.base, names[15].c_str(), ZV_TRACE_ADD, ZV_OK},  // room again
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZV_TraceHandlerControl(c.handler, c.name, c.operation), c.result)
            << (c.name ? c.name : "(null)") << " op " << c.operation;
}

// SetHandler fills the empty-named default slot. After CLEAR that slot is gone, and SetHandler
// adds it back.
TEST_F(Trace, SetHandlerReplacesTheDefaultOrAddsWhenItIsGone) {
    std::string log;
    Logger sink("s", &log);
    ASSERT_EQ(ZV_TraceSetHandler(&sink.base), ZV_OK);
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "s");
    // Replaced, not added: the empty name is taken.
    EXPECT_EQ(ZV_TraceHandlerControl(&sink.base, "", ZV_TRACE_ADD), ZV_EEXIST);

    ASSERT_EQ(ZV_TraceHandlerControl(nullptr, nullptr, ZV_TRACE_CLEAR), ZV_OK);
    ASSERT_EQ(ZV_TraceSetHandler(&sink.base), ZV_OK);
    log.clear();
    EXPECT_EQ(dispatch_one(), ZV_OK);
    EXPECT_EQ(log, "s");
}

// The handshakes keep quiet's disable in force while loud dispatches, so a count of 1 for loud and
// 0 for quiet shows the flag is per thread, not global.
TEST_F(Trace, DisablingOneThreadLeavesOthersTracing) {
    // Counts records per thread context; handlers run on the dispatching thread.
    struct Counter {
        ZV_TRACEHANDLER base{&Counter::handle};
        std::atomic<int> quiet{0};
        std::atomic<int> loud{0};
        static int32_t handle(ZV_TRACEMSG* head, ZV_TRACEHANDLER* self) {
            auto* me = reinterpret_cast<Counter*>(self);
            (std::string(head->context) == "quiet" ? me->quiet : me->loud)++;
            return ZV_OK;
        }
    } counter;
    ASSERT_EQ(ZV_TraceHandlerControl(&counter.base, "counter", ZV_TRACE_ADD), ZV_OK);

    std::atomic<bool> quiet_off{false};
    std::atomic<bool> loud_done{false};
    int32_t quiet_result = -1, quiet_enabled = -1, loud_result = -1, loud_enabled = -1;
    std::thread quiet([&] {
        ZV_TraceEnable(0);
        ZV_TraceIsEnabled(&quiet_enabled);
        quiet_off = true;
        while (!loud_done) std::this_thread::yield();
        // The builder's record is silenced too, so counter.quiet stays 0.
        ZV_TraceLibc(30, "quiet", "f", 1, "", 0);
        quiet_result = dispatch_one("quiet");
    });
    std::thread loud([&] {
        while (!quiet_off) std::this_thread::yield();
        ZV_TraceIsEnabled(&loud_enabled);
        loud_result = dispatch_one("loud");
        loud_done = true;
    });
    quiet.join();
    loud.join();

    EXPECT_EQ(quiet_enabled, 0);
    EXPECT_EQ(loud_enabled, 1);
    EXPECT_EQ(quiet_result, ZV_FINISHED);
    EXPECT_EQ(loud_result, ZV_OK);
    EXPECT_EQ(counter.quiet.load(), 0);
    EXPECT_EQ(counter.loud.load(), 1);

    // This thread was never touched.
    int32_t enabled = -1;
    EXPECT_EQ(ZV_TraceIsEnabled(&enabled), ZV_OK);
    EXPECT_EQ(enabled, 1);
    // Disabling this thread makes its dispatch ZV_FINISHED; after re-enabling, the same dispatch
    // reaches counter, which brings quiet to 1.
    EXPECT_EQ(ZV_TraceEnable(0), ZV_OK);
    EXPECT_EQ(dispatch_one("quiet"), ZV_FINISHED);
    EXPECT_EQ(ZV_TraceEnable(1), ZV_OK);
    EXPECT_EQ(dispatch_one("quiet"), ZV_OK);
    EXPECT_EQ(counter.quiet.load(), 1);
}

TEST_F(Trace, ContextPushAndPop) {
    // An empty stack has no top, and popping it gives ZV_ENOENT.
    EXPECT_EQ(ZV_TraceContextTop(), nullptr);
    EXPECT_EQ(ZV_TraceContextPop(), ZV_ENOENT);
    ZV_TRACEMSG_SRC first{ZV_TraceTagSrc(), nullptr, "first", "load", "", 0};
    ZV_TRACEMSG_SRC second{ZV_TraceTagSrc(), nullptr, "second", "parse", "", 0};
    ASSERT_EQ(ZV_TraceContextPush(&first), ZV_OK);
    ASSERT_EQ(ZV_TraceContextPush(&second), ZV_OK);
    EXPECT_EQ(ZV_TraceContextTop(), &second);
    // A push links the new context to the previous top.
    EXPECT_EQ(second.next, reinterpret_cast<ZV_TRACEREC*>(&first));

    // A record raised now carries both contexts, innermost first, after its call site.
    {
        TraceCapture capture;
        ZV_TraceLibc(30, "zvpr/inifile", "fopen", 2, "", 0);
        ASSERT_EQ(capture.records.size(), 1u);
        const auto& contexts = capture.records[0].contexts;
        // Order: the builder's call site (context zvpr/inifile, no function), then second, then
        // first.
        ASSERT_EQ(contexts.size(), 3u);
        EXPECT_EQ(contexts[0].context, "zvpr/inifile");
        EXPECT_EQ(contexts[0].function, "(null)");
        EXPECT_EQ(contexts[1].address, &second);
        EXPECT_EQ(contexts[1].function, "parse");
        EXPECT_EQ(contexts[2].address, &first);
    }

    EXPECT_EQ(ZV_TraceContextPop(), ZV_OK);
    EXPECT_EQ(ZV_TraceContextTop(), &first);
    // Another thread has a stack of its own.
    ZV_TRACEMSG_SRC* other_top = &first;
    // A new thread starts with an empty stack of its own.
    std::thread([&] { other_top = ZV_TraceContextTop(); }).join();
    EXPECT_EQ(other_top, nullptr);
    EXPECT_EQ(ZV_TraceContextPop(), ZV_OK);
    // Both pops are done, so the stack is empty again.
    EXPECT_EQ(ZV_TraceContextPop(), ZV_ENOENT);
}

}  // namespace
