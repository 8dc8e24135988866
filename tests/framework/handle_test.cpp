/*
 * Tests the trace entry point BK_Log and the handle allocator, each collecting trace records
 * through a TraceCapture so their count and order can be checked. BK_Log builds a location record
 * from its arguments that chains to whatever context ZV_TraceContextPush left in place, or logs a
 * prepared record's chain as given. HANDLEUTIL_Aloca returns zeroed, aligned memory preceded by an
 * 8-byte header. HANDLEUTIL_Checa and HANDLEUTIL_Desaloca pass only live handles, failing freed,
 * small and foreign pointers, and concurrent frees release a block once.
 */
#include "framework/handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/bklog.h"
#include "support/trace_capture.h"

namespace {

TEST(BkLog, LocationRecordChainsToThePushedContext) {
    zvtest::TraceCapture capture;
    ZV_TRACEMSG_SRC pushed{};
    pushed.tag = ZV_TraceTagSrc();
    pushed.context = "outer/context";
    pushed.function = "Outer";
    ASSERT_EQ(ZV_TraceContextPush(&pushed), ZV_OK);
    EXPECT_EQ(BK_Log(nullptr, 30, "inner/ctx", "Inner", "inner.c", 42, "mensagem"), 0);
    // Popped right after the call, so the local pushed record is on the context stack only while
    // BK_Log runs.
    ZV_TraceContextPop();

    ASSERT_EQ(capture.records.size(), 1u);
    const auto& r = capture.records[0];
    EXPECT_EQ(r.context, "inner/ctx");
    EXPECT_EQ(r.message, "mensagem");
    EXPECT_EQ(r.file, "inner.c");
    EXPECT_EQ(r.line, 42);
    EXPECT_EQ(r.level, 30);
    ASSERT_EQ(r.contexts.size(), 2u);
    EXPECT_EQ(r.contexts[0].context, "inner/ctx");
    EXPECT_EQ(r.contexts[0].function, "Inner");
    EXPECT_EQ(r.contexts[0].file, "inner.c");
    EXPECT_EQ(r.contexts[0].line, 42);
    // The chain runs inner to outer: the new location record first, then the pushed context, known
    // by its address.
    EXPECT_EQ(r.contexts[1].address, &pushed);  // the enclosing context
}

TEST(BkLog, PreparedRecordIsTheChain) {
    zvtest::TraceCapture capture;
    // Built as the test expects a record to start: a tag and a null next link, so the chain yields
    // exactly one tag.
    struct Tagged {
        const char* tag;
        ZV_TRACEREC* next;
    } prepared{"TRACE_GRAVAAUDIT", nullptr};
    EXPECT_EQ(BK_Log(reinterpret_cast<ZV_TRACEREC*>(&prepared), 20, "ctx", "F", "f.c", 1, "m"), 0);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].tags, std::vector<std::string>{"TRACE_GRAVAAUDIT"});
    EXPECT_EQ(capture.records[0].level, 20);
}

TEST(Handle, LiveHandlePassesAndFreedFails) {
    zvtest::TraceCapture capture;
    void* handle = HANDLEUTIL_Aloca(16);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle) % alignof(uint32_t), 0u);
    // The two 32-bit words the allocator keeps in the 8 bytes just before the handle.
    const auto* words = reinterpret_cast<const uint32_t*>(static_cast<char*>(handle) - 8);
    EXPECT_EQ(words[0], 0xC0CAC01Au);
    EXPECT_EQ(words[1], 0x0000BEBAu);
    const std::vector<char> zeros(16, 0);
    EXPECT_EQ(std::memcmp(handle, zeros.data(), 16), 0);
    EXPECT_EQ(HANDLEUTIL_Checa(handle), 1);

    // Desaloca returns 0 whether it frees or fails (see the later calls), so the outcome shows
    // only in the records.
    EXPECT_EQ(HANDLEUTIL_Desaloca(handle), 0);
    EXPECT_TRUE(capture.records.empty());
    // The block is gone: under AddressSanitizer any read of it here would abort the test.
    EXPECT_EQ(HANDLEUTIL_Checa(handle), 0);
    EXPECT_TRUE(capture.records.empty());  // a bad handle of 8 or more is checked silently
    EXPECT_EQ(HANDLEUTIL_Desaloca(handle), 0);  // no double free
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].message, "Erro no free de handle");
    EXPECT_EQ(capture.records[0].context, "vozudurov/handle");
    EXPECT_EQ(capture.records[0].level, 30);
    ASSERT_FALSE(capture.records[0].contexts.empty());
    EXPECT_EQ(capture.records[0].contexts[0].function, "HANDLEUTIL_Desaloca");
    EXPECT_EQ(capture.records[0].contexts[0].file, "vozudurov\\src\\interno\\handle_util");
}

TEST(Handle, SmallValuesAreLogged) {
    zvtest::TraceCapture capture;
    // Null, like 7 below, is under 8, so unlike a freed handle its check is logged.
    EXPECT_EQ(HANDLEUTIL_Checa(nullptr), 0);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].message, "Erro na checagem de handle");
    EXPECT_EQ(capture.records[0].contexts[0].function, "HANDLEUTIL_Checa");

    capture.records.clear();
    EXPECT_EQ(HANDLEUTIL_Desaloca(reinterpret_cast<void*>(7)), 0);
    // Desaloca checks first, so a small value gives the check's record and then the free's.
    ASSERT_EQ(capture.records.size(), 2u);  // the check's message, then the free's
    EXPECT_EQ(capture.records[0].message, "Erro na checagem de handle");
    EXPECT_EQ(capture.records[1].message, "Erro no free de handle");
}

TEST(Handle, ForeignPointersFailWithoutBeingRead) {
    int on_stack[4] = {};
    EXPECT_EQ(HANDLEUTIL_Checa(&on_stack[2]), 0);
    EXPECT_EQ(HANDLEUTIL_Desaloca(&on_stack[2]), 0);
    // A forged header in front of a foreign pointer does not make it a handle.
    uint32_t forged[4] = {0xC0CAC01Au, 0x0000BEBAu, 0, 0};
    EXPECT_EQ(HANDLEUTIL_Checa(&forged[2]), 0);
}

TEST(Handle, ConcurrentFreesReleaseOnce) {
    for (int round = 0; round < 50; ++round) {
        void* handle = HANDLEUTIL_Aloca(4);
        ASSERT_NE(handle, nullptr);
        std::vector<std::thread> threads;
        // Four threads free one handle; afterwards it must not pass the check.
        for (int i = 0; i < 4; ++i) threads.emplace_back([handle] { HANDLEUTIL_Desaloca(handle); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(HANDLEUTIL_Checa(handle), 0);
    }
}

}  // namespace
