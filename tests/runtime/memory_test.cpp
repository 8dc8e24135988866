/*
 * Exercises the runtime allocator through a heap seam. SetUp routes the allocator's size queries
 * to seam_size and its releases to seam_release. seam_release records each released block with a
 * copy of its bytes before freeing it, so tests can see whether a release wiped the block.
 * g_fake_block and g_fake_size let one test dictate the heap size of a single block. The tests
 * cover the shared zero-size marker, zero fill, wipe-on-release flags, failed allocations and
 * their trace records, the reserved last argument, abort after trace, and in-place versus moving
 * resizes.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/errors.h"
#include "support/trace_capture.h"

namespace {

using zvtest::TraceCapture;

// What the heap seam saw: each released block with a copy of its bytes at release time.
struct Released {
    // The pointer as released, compared with the pointer the allocator handed out to prove which
    // block went back to the heap.
    void* block;
    // The copy spans malloc_usable_size of the real block, not the seam's size, so a wipe that
    // stops short of the whole heap size leaves unwiped bytes in it.
    std::vector<unsigned char> bytes;
};
// Cleared in SetUp and before each case, so its size counts the releases of one step.
std::vector<Released> g_released;
void* g_fake_block = nullptr;  // the block whose heap size the test dictates
// Consulted only for the block equal to g_fake_block, and ignored while that is nullptr.
size_t g_fake_size = 0;

size_t seam_size(void* block) {
    // Every other block gets its real usable size from the heap.
    return block == g_fake_block ? g_fake_size : malloc_usable_size(block);
}

void seam_release(void* block) {
    auto* bytes = static_cast<unsigned char*>(block);
    // The copy is taken before std::free, because after it the bytes are gone.
    g_released.push_back({block, {bytes, bytes + malloc_usable_size(block)}});
    std::free(block);
}

// An empty vector gives true, so a check of zero bytes passes; for example, moved + kept with
// nothing grown.
bool all_bytes(const std::vector<unsigned char>& bytes, unsigned char value) {
    for (unsigned char b : bytes)
        if (b != value) return false;
    return true;
}

bool all_bytes(const void* block, size_t size, unsigned char value) {
    auto* p = static_cast<const unsigned char*>(block);
    // Size 0 builds an empty vector and so returns true.
    return all_bytes(std::vector<unsigned char>(p, p + size), value);
}

class Memory : public ::testing::Test {
protected:
    // Records and the fake block are reset before the seam is installed, so no earlier test's
    // state reaches this one.
    void SetUp() override {
        g_released.clear();
        g_fake_block = nullptr;
        ZV_MemSetHeapSeam(&seam_size, &seam_release);
    }
    // Two nulls hand the allocator back to its own heap calls.
    void TearDown() override { ZV_MemSetHeapSeam(nullptr, nullptr); }
};

TEST_F(Memory, ZeroSizeMarker) {
    void* m = ZV_MemMalloc(0);
    ASSERT_NE(m, nullptr);
    // The same marker comes back whatever the flags.
    EXPECT_EQ(ZV_MemMallocEx(0, ZV_MEM_NOWIPE, 0), m);
    EXPECT_EQ(ZV_MemMallocEx(0, ZV_MEM_FAIL, 0), m);  // the heap is never asked
    // Both the marker and null report size 0.
    EXPECT_EQ(ZV_MemSize(m), 0u);
    EXPECT_EQ(ZV_MemSize(nullptr), 0u);
    // Freeing the marker or null, in any form, reaches no heap release; the empty record check
    // below proves it.
    ZV_MemFree(m);
    ZV_MemFree(nullptr);
    ZV_MemFreeEx(m, ZV_MEM_NOWIPE, 0);
    EXPECT_TRUE(g_released.empty());
    // The marker outlives its frees, so it is one shared value and is never released.
    EXPECT_EQ(ZV_MemMalloc(0), m);

    // Resizing the marker or NULL is an allocation; resizing to 0 releases and gives the marker.
    for (void* start : {m, static_cast<void*>(nullptr)}) {
        // From either start the result is a new heap block, never the marker, with all 20 bytes
        // zero.
        auto* block = static_cast<unsigned char*>(ZV_MemRealloc(start, 20));
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block, m);
        EXPECT_TRUE(all_bytes(block, 20, 0));
        // Filled with 0x5A so that an all-zero copy at release proves the wipe, not leftover zero
        // fill.
        std::memset(block, 0x5A, 20);
        // Cleared so that only the release made by the next resize is counted.
        g_released.clear();
        EXPECT_EQ(ZV_MemRealloc(block, 0), m);
        ASSERT_EQ(g_released.size(), 1u);
        EXPECT_EQ(g_released[0].block, block);
        EXPECT_TRUE(all_bytes(g_released[0].bytes, 0));  // released with the default wipe
    }
}

TEST_F(Memory, BlocksAreZeroFilledOnRequest) {
    // Sizes run from 1 byte to 1 MiB (1u << 20), and each size is tried with the default flags and
    // with ZV_MEMMALLOC_0 alone.
    for (uint32_t size : {1u, 10u, 100u, 4096u, 1u << 20}) {
        for (uint32_t flags : {uint32_t{ZV_MEM_DEFAULT}, uint32_t{ZV_MEMMALLOC_0}}) {
            void* block = ZV_MemMallocEx(size, flags, 0);
            ASSERT_NE(block, nullptr);
            // The reported size may exceed the request, so only at least is checked.
            EXPECT_GE(ZV_MemSize(block), size);
            EXPECT_TRUE(all_bytes(block, size, 0)) << size << " flags " << flags;
            // Freed with the same flags it was allocated with.
            ZV_MemFreeEx(block, flags, 0);
        }
    }
}

TEST_F(Memory, ReleaseWipesTheWholeHeapSizeOnlyWhenAsked) {
    struct Case {
        uint32_t flags;
        bool wiped;
    } cases[] = {
        {ZV_MEM_DEFAULT, true},
        {ZV_MEM_WIPE, true},
        {ZV_MEM_NOWIPE, false},
        {ZV_MEM_WIPE | ZV_MEM_NOWIPE, false},  // no wipe overrides wipe
        {ZV_MEMMALLOC_0, false},
        {0, false},
    };
    // Each case uses one flag set for both the allocation and the release. Flags 0 and
    // ZV_MEMMALLOC_0 alone release without a wipe.
    for (const auto& c : cases) {
        g_released.clear();
        void* block = ZV_MemMallocEx(40, c.flags, 0);
        ASSERT_NE(block, nullptr);
        // Fills the whole reported size, not just the 40 requested bytes, so a wipe limited to the
        // request leaves 0xAB behind.
        std::memset(block, 0xAB, ZV_MemSize(block));
        ZV_MemFreeEx(block, c.flags, 0);
        ASSERT_EQ(g_released.size(), 1u) << c.flags;
        EXPECT_GE(g_released[0].bytes.size(), 40u);
        EXPECT_TRUE(all_bytes(g_released[0].bytes, c.wiped ? 0x00 : 0xAB)) << c.flags;
    }
    // The location forms release the same way.
    void* block = ZV_MemMalloc(8);
    std::memset(block, 0xAB, 8);
    g_released.clear();
    // ZV_MemFreeAt takes function, file and line, and releases with the default wipe.
    ZV_MemFreeAt(block, "f", "x.cpp", 3);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_TRUE(all_bytes(g_released[0].bytes, 0));
}

TEST_F(Memory, FailedAllocationReturnsNullWithOneTraceRecord) {
    struct Case {
        uint32_t size;
        uint32_t flags;
    } cases[] = {
        {ZV_MEM_MAX_SIZE + 1, ZV_MEM_DEFAULT},
        {UINT32_MAX, ZV_MEM_NOWIPE},
        {16, ZV_MEM_DEFAULT | ZV_MEM_FAIL},
    };
    // The cases are a size above ZV_MEM_MAX_SIZE, UINT32_MAX with no wipe, and a valid 16-byte
    // request forced to fail by ZV_MEM_FAIL.
    for (const auto& c : cases) {
        // A fresh capture per case, so each case sees exactly its own record.
        TraceCapture capture;
        EXPECT_EQ(ZV_MemMallocEx(c.size, c.flags, 0), nullptr);
        ASSERT_EQ(capture.records.size(), 1u) << c.size;
        const auto& r = capture.records[0];
        // The head is tagged ALLOC and followed by a SRC call-site record. Without the At forms,
        // the message, file, line and call-site names stay empty.
        EXPECT_EQ(r.tags, (std::vector<std::string>{"ZV_TRACEMSG_ALLOC", "ZV_TRACEMSG_SRC"}));
        EXPECT_EQ(r.level, 20);
        EXPECT_EQ(r.context, "zvpr/memory");
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(r.file, "");
        EXPECT_EQ(r.line, 0);
        // The record carries the request's size and flags as passed, with alloc_old null because
        // no block was being resized.
        EXPECT_EQ(r.alloc_size, c.size);
        EXPECT_EQ(r.alloc_old, nullptr);
        EXPECT_EQ(r.alloc_flags, c.flags);
        EXPECT_EQ(r.contexts[0].context, "");
        EXPECT_EQ(r.contexts[0].function, "");
    }

    // The location forms put file and line into the record and its call site.
    TraceCapture capture;
    // ZV_MemMallocAt takes no flags, so its record shows ZV_MEM_DEFAULT.
    EXPECT_EQ(ZV_MemMallocAt(ZV_MEM_MAX_SIZE + 1, "load", "loader.cpp", 42), nullptr);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].file, "loader.cpp");
    EXPECT_EQ(capture.records[0].line, 42);
    EXPECT_EQ(capture.records[0].contexts[0].file, "loader.cpp");
    EXPECT_EQ(capture.records[0].contexts[0].line, 42);
    EXPECT_EQ(capture.records[0].alloc_flags, ZV_MEM_DEFAULT);
}

TEST_F(Memory, ReservedArgumentRefusesWithoutTrace) {
    TraceCapture capture;
    // A nonzero last argument refuses the call outright.
    EXPECT_EQ(ZV_MemMallocEx(16, ZV_MEM_DEFAULT, 1), nullptr);
    void* block = ZV_MemMalloc(16);
    std::memset(block, 0x11, 16);
    // The refused resize leaves the block untouched, as the byte check below shows.
    EXPECT_EQ(ZV_MemReallocEx(block, 32, ZV_MEM_DEFAULT, 1), nullptr);
    EXPECT_EQ(ZV_MemReallocEx(block, 0, ZV_MEM_DEFAULT, 1), nullptr);  // block kept
    // With the reserved argument set, even a free releases nothing.
    ZV_MemFreeEx(block, ZV_MEM_DEFAULT, 1);
    EXPECT_TRUE(g_released.empty());
    EXPECT_TRUE(all_bytes(block, 16, 0x11));
    EXPECT_TRUE(capture.records.empty());
    // The real release, with default flags.
    ZV_MemFree(block);
}

// Prints the tag of each record's sub-record, so a death test can see the trace came first.
int32_t print_tag(ZV_TRACEMSG* head, ZV_TRACEHANDLER*) {
    // head->next is the sub-record after the head; for an allocation failure its tag is
    // ZV_TRACEMSG_ALLOC.
    std::fprintf(stderr, "traced %s\n", head->next->tag);
    return ZV_OK;
}
// Wraps print_tag; ZV_TraceHandlerControl registers it by address.
ZV_TRACEHANDLER g_printer{&print_tag};

TEST(MemoryDeathTest, AbortFlagAbortsAfterTheTrace) {
    // The handler is registered inside the dying child only.
    auto traced = [](auto call) {
        // Registered inside the death-test child, so the parent's handler list is never changed.
        ZV_TraceHandlerControl(&g_printer, "printer", ZV_TRACE_ADD);
        call();
    };
    // Matching the handler's stderr text shows the trace was delivered before the abort.
    EXPECT_DEATH(traced([] {
                     ZV_MemMallocEx(ZV_MEM_MAX_SIZE + 1, ZV_MEM_DEFAULT | ZV_MEM_ABORT, 0);
                 }),
                 "traced ZV_TRACEMSG_ALLOC");
    // ZV_MEM_FAIL fails a valid 8-byte request, and ZV_MEM_ABORT then ends the process.
    EXPECT_DEATH(traced([] { ZV_MemMallocEx(8, ZV_MEM_FAIL | ZV_MEM_ABORT, 0); }),
                 "traced ZV_TRACEMSG_ALLOC");
    // Allocated in the parent, so the child works on its own copy of the block; the parent frees
    // it afterwards.
    void* block = ZV_MemMalloc(8);
    EXPECT_DEATH(traced([block] {
                     ZV_MemReallocEx(block, 16, ZV_MEM_NOWIPE | ZV_MEM_FAIL | ZV_MEM_ABORT, 0);
                 }),
                 "traced ZV_TRACEMSG_ALLOC");
    ZV_MemFree(block);
}

TEST_F(Memory, WipingResizeKeepsABlockOfTheRoundedSize) {
    void* block = ZV_MemMalloc(10);
    ASSERT_NE(block, nullptr);
    g_fake_block = block;
    g_fake_size = 12;  // the heap reports 12 bytes for the 10-byte block
    // Sizes 9, 11 and 12 all round up to 12, which the reported 12 bytes cover, so each resize
    // returns the same block and releases nothing.
    for (uint32_t size : {9u, 11u, 12u}) EXPECT_EQ(ZV_MemRealloc(block, size), block) << size;
    EXPECT_TRUE(g_released.empty());
    // Reset before the free, so the release sees the block's real heap size.
    g_fake_block = nullptr;
    ZV_MemFree(block);
}

TEST_F(Memory, WipingResizeMovesContentsAndWipesTheOldBlock) {
    struct Case {
        uint32_t from;
        uint32_t to;
    } cases[] = {{10, 11}, {10, 1000}, {100, 50}};
    // One case grows by a byte, one grows a lot and one shrinks; each is expected to move the
    // block.
    for (const auto& c : cases) {
        g_released.clear();
        auto* block = static_cast<unsigned char*>(ZV_MemMalloc(c.from));
        ASSERT_NE(block, nullptr);
        // Values start at 1, so no kept byte is zero and copied bytes stay distinct from zero
        // fill; the largest source of 100 stays below the wrap at 256.
        for (uint32_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i + 1);
        auto* moved = static_cast<unsigned char*>(ZV_MemRealloc(block, c.to));
        ASSERT_NE(moved, nullptr);
        EXPECT_NE(moved, block) << c.from << "->" << c.to;
        // The new size is at least the request rounded up to a multiple of 4: 11 gives 12, 1000
        // gives 1000, 50 gives 52.
        EXPECT_GE(ZV_MemSize(moved), (c.to + 3) / 4 * 4);
        // For 100 to 50, kept is 50 and the grown range below is empty.
        uint32_t kept = std::min(c.from, c.to);
        for (uint32_t i = 0; i < kept; ++i)
            ASSERT_EQ(moved[i], static_cast<unsigned char>(i + 1)) << i;
        EXPECT_TRUE(all_bytes(moved + kept, c.to - kept, 0));  // grown part is zero-filled
        ASSERT_EQ(g_released.size(), 1u);
        EXPECT_EQ(g_released[0].block, block);
        // The old block is wiped before it goes back to the heap.
        EXPECT_TRUE(all_bytes(g_released[0].bytes, 0));
        ZV_MemFree(moved);
    }
}

TEST_F(Memory, PlainResizeKeepsContentsWithoutWiping) {
    for (uint32_t flags : {uint32_t{ZV_MEM_NOWIPE}, uint32_t{ZV_MEMMALLOC_0}}) {
        auto* block = static_cast<unsigned char*>(ZV_MemMallocEx(10, flags, 0));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x77, 10);
        // Grows from 10 to 5000 bytes under the same non-wiping flags.
        auto* grown = static_cast<unsigned char*>(ZV_MemReallocEx(block, 5000, flags, 0));
        ASSERT_NE(grown, nullptr);
        EXPECT_GE(ZV_MemSize(grown), 5000u);
        // Only the 10 written bytes are checked.
        EXPECT_TRUE(all_bytes(grown, 10, 0x77));
        ZV_MemFreeEx(grown, flags, 0);
    }
}

TEST_F(Memory, FailedResizeLeavesTheOldBlockValid) {
    struct Case {
        uint32_t size;
        uint32_t flags;
        size_t records;  // the wiping resize also reports its failed allocation
    } cases[] = {
        {ZV_MEM_MAX_SIZE + 1, ZV_MEM_NOWIPE, 1},
        {32, ZV_MEM_NOWIPE | ZV_MEM_FAIL, 1},
        {ZV_MEM_MAX_SIZE + 1, ZV_MEM_DEFAULT, 2},
        {UINT32_MAX, ZV_MEM_DEFAULT, 2},  // rounding up must not wrap to 0
        {32, ZV_MEM_DEFAULT | ZV_MEM_FAIL, 2},
    };
    for (const auto& c : cases) {
        g_released.clear();
        // Only the wipe bits of the case are kept, so the setup allocation runs without
        // ZV_MEM_FAIL, which would refuse it.
        uint32_t keep = c.flags & (ZV_MEM_WIPE | ZV_MEM_NOWIPE);
        void* block = ZV_MemMallocEx(16, keep, 0);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x3C, 16);
        // Started after the allocation, so it counts only the resize's records.
        TraceCapture capture;
        EXPECT_EQ(ZV_MemReallocExAt(block, c.size, c.flags, 0, "grow", "g.cpp", 5), nullptr)
            << c.size;
        ASSERT_EQ(capture.records.size(), c.records) << c.size;
        // Only the last record is checked; in a wiping case the earlier one reports the inner
        // allocation.
        const auto& last = capture.records.back();
        EXPECT_EQ(last.alloc_size, c.size);
        EXPECT_EQ(last.alloc_old, block);
        EXPECT_EQ(last.alloc_flags, c.flags);
        EXPECT_EQ(last.file, "g.cpp");
        EXPECT_EQ(last.line, 5);
        // No release and untouched bytes mean the caller still owns the old block and frees it
        // below.
        EXPECT_TRUE(g_released.empty());
        EXPECT_TRUE(all_bytes(block, 16, 0x3C));
        ZV_MemFreeEx(block, keep, 0);
    }
}

TEST(MemoryFlags, EffectiveFlags) {
    struct Case {
        uint32_t add;
        uint32_t remove;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0xB},
        {0, 1, 0xA},
        {4, 2, 0xD},
        {ZV_MEM_ABORT, 0, 0x2000000B},
        {0, 0xFFFFFFFF, 0},
    };
    // Default 0xB with nothing added or removed; removing 1 gives 0xA. Adding 4 and removing 2
    // gives 0xD (0xB | 0x4 = 0xF, then 0x2 cleared). Adding ZV_MEM_ABORT adds 0x20000000, and
    // removing all bits leaves 0.
    for (const auto& c : cases) EXPECT_EQ(ZV_MemFlags(c.add, c.remove), c.flags);
    EXPECT_EQ(ZV_MEM_DEFAULT, 0xBu);
}

TEST(MemoryZero, ZeroesExactlyTheRange) {
    unsigned char buffer[32];
    std::memset(buffer, 0xFF, sizeof buffer);
    // Zeroes 20 bytes starting at offset 4, that is indices 4 through 23, and returns the start it
    // was given; the 4 bytes before and the 8 after stay 0xFF.
    EXPECT_EQ(ZV_MemZero(buffer + 4, 20), buffer + 4);
    for (size_t i = 0; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], (i >= 4 && i < 24) ? 0 : 0xFF) << i;
    // A zero length still returns the pointer.
    EXPECT_EQ(ZV_MemZero(buffer, 0), buffer);
}

}  // namespace
