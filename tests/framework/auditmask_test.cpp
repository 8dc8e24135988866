/*
 * Tests the audit-mask functions. MascaraCamposAudit overwrites byte ranges of a buffer with '*'.
 * AdicionaMascaraAudit collects offset/length pairs in numbered slots, and CopiaMascarasAudit
 * reads them back with the slot's base added to each offset. The slot lists belong to the calling
 * runtime thread. Because slot state outlives a single test, each test clears slot 0 before and
 * after use.
 */
#include "framework/auditmask.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/thread.h"

namespace {

// Masks a copy of the text and returns it. A failing status is only reported by EXPECT_EQ, and the
// text is still returned.
std::string Masked(std::string text, const ParMascaraAudit* pairs, uint32_t count) {
    auto* bytes = reinterpret_cast<uint8_t*>(text.data());
    EXPECT_EQ(MascaraCamposAudit(bytes, static_cast<uint32_t>(text.size()), pairs, count), ZV_OK);
    return text;
}

TEST(AuditMask, MasksOnlyRangesThatEndWithinTheBuffer) {
    struct Case {
        ParMascaraAudit pair;
        const char* expected;
    };
    // A range is masked only if offset + length is at most the length, here 10. For example, {7,
    // 3} covers bytes 7 to 9 and ends at 10, so it is masked. {8, 3} would end at 11, so the whole
    // buffer is left as it was.
    const Case cases[] = {
        {{2, 3}, "ab***fghij"},
        {{7, 3}, "abcdefg***"},       // ends exactly at the buffer length
        {{8, 3}, "abcdefghij"},       // passes it by one byte
        {{4, 0}, "abcdefghij"},       // length 0
        {{0xFFF0, 0x20}, "abcdefghij"},  // offset + length wraps in 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pair.offset << "+" << c.pair.length);
        EXPECT_EQ(Masked("abcdefghij", &c.pair, 1), c.expected);
    }
    // Each pair in the array is applied: here both the first byte and the last byte are masked.
    const ParMascaraAudit two[] = {{0, 1}, {9, 1}};
    EXPECT_EQ(Masked("abcdefghij", two, 2), "*bcdefghi*");
    uint8_t byte = 'x';
    // A null pair array with a nonzero count is refused with ZV_EINVAL.
    EXPECT_EQ(MascaraCamposAudit(&byte, 1, nullptr, 1), ZV_EINVAL);
}

TEST(AuditMask, CopyAddsTheBaseAndKeepsItAfterClearing) {
    ASSERT_EQ(LimpaMascarasAudit(0), ZV_OK);
    // The base is added to each offset when copying, and the length is left as it is: 10 - 4 gives
    // 6 and 30 - 4 gives 26.
    ASSERT_EQ(DefineBaseMascarasAudit(0, -4), ZV_OK);
    ASSERT_EQ(AdicionaMascaraAudit(0, 10, 2), ZV_OK);
    ASSERT_EQ(AdicionaMascaraAudit(0, 30, 6), ZV_OK);
    ListaMascarasAudit copy{};
    ASSERT_EQ(CopiaMascarasAudit(0, &copy), ZV_OK);
    ASSERT_EQ(copy.quantidade, 2u);
    EXPECT_EQ(copy.pares[0].offset, 6);
    EXPECT_EQ(copy.pares[1].offset, 26);
    EXPECT_EQ(copy.pares[1].length, 6);

    // Clearing removes the pairs but keeps the base, which stays -4. The base is set back to 0 at
    // the end so that later tests in this thread see unshifted offsets.
    ASSERT_EQ(LimpaMascarasAudit(0), ZV_OK);
    ASSERT_EQ(CopiaMascarasAudit(0, &copy), ZV_OK);
    EXPECT_EQ(copy.quantidade, 0u);
    EXPECT_EQ(copy.base, -4);
    DefineBaseMascarasAudit(0, 0);
}

TEST(AuditMask, SeventeenthPairIsIgnoredAndSlotsAreSeparate) {
    LimpaMascarasAudit(0);
    LimpaMascarasAudit(1);
    // All 17 additions report ZV_OK, but only the first 16 are kept. The 17th pair, at offset 16,
    // is dropped without an error.
    for (uint16_t i = 0; i < 17; ++i) EXPECT_EQ(AdicionaMascaraAudit(0, i, 1), ZV_OK);
    ListaMascarasAudit copy{};
    CopiaMascarasAudit(0, &copy);
    EXPECT_EQ(copy.quantidade, 16u);
    EXPECT_EQ(copy.pares[15].offset, 15);
    CopiaMascarasAudit(1, &copy);
    EXPECT_EQ(copy.quantidade, 0u);
    LimpaMascarasAudit(0);

    EXPECT_EQ(LimpaMascarasAudit(2), ZV_EINVAL);
    // The count is set to 5 beforehand so the test can see that a failing copy sets it back to
    // zero.
    copy.quantidade = 5;
    EXPECT_EQ(CopiaMascarasAudit(-1, &copy), ZV_EINVAL);
    EXPECT_EQ(copy.quantidade, 0u);  // zeroed on failure
}

struct ThreadRun {
    uint32_t count_seen = 99;
    int32_t result = -1;
};

int32_t FillOwnList(void* argument) {
    auto* run = static_cast<ThreadRun*>(argument);
    ListaMascarasAudit copy{};
    CopiaMascarasAudit(0, &copy);
    run->count_seen = copy.quantidade;  // a runtime thread starts with an empty list of its own
    AdicionaMascaraAudit(0, 1, 1);
    AdicionaMascaraAudit(0, 2, 1);
    run->result = CopiaMascarasAudit(0, &copy);
    return static_cast<int32_t>(copy.quantidade);
}

// The test thread's slot 0 holds one pair. The new thread sees an empty list, adds two pairs, and
// hands the count 2 back as its exit code through ZV_ThreadJoin.
TEST(AuditMask, RuntimeThreadsHaveTheirOwnLists) {
    LimpaMascarasAudit(0);
    AdicionaMascaraAudit(0, 5, 5);
    ThreadRun run;
    ZV_THREAD* thread = nullptr;
    ASSERT_EQ(ZV_ThreadInit(&thread, FillOwnList, &run, nullptr), ZV_OK);
    int32_t code = -1;
    ASSERT_EQ(ZV_ThreadJoin(&thread, &code), ZV_OK);
    EXPECT_EQ(run.count_seen, 0u);
    EXPECT_EQ(code, 2);
    ListaMascarasAudit copy{};
    CopiaMascarasAudit(0, &copy);
    EXPECT_EQ(copy.quantidade, 1u);  // untouched by the other thread
    LimpaMascarasAudit(0);
}

}  // namespace
