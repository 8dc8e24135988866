/*
 * Exercises the growable byte buffer through its life: how capacity grows and is zero-filled, the
 * size limit, appending, taking bytes from the front, and the three ways to empty it. Each test
 * starts from a value-initialised WS_BUFFER, so every field is zero until set, and ends with
 * WS_BufFree.
 */
#include "transport/wsbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string contents(const WS_BUFFER& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Dados), buffer.Tamanho);
}

// A step of 0 with a need of 0 still succeeds and allocates nothing.
TEST(WsBuffer, GrowsByTheNeedOrTheStepWhicheverIsLarger) {
    struct Case {
        uint32_t step;
        uint32_t need;
        uint32_t allocated;
    } cases[] = {{2048, 10, 2048}, {2048, 5000, 5000}, {0, 10, 10}, {0, 0, 0}};
    for (const auto& c : cases) {
        WS_BUFFER buffer{};
        buffer.TamIncremento = c.step;
        ASSERT_EQ(WS_BufReserve(&buffer, c.need), 1) << c.step << " " << c.need;
        EXPECT_EQ(buffer.TamAlocado, c.allocated) << c.step << " " << c.need;
        EXPECT_EQ(buffer.Tamanho, 0u);
        for (uint32_t i = 0; i < buffer.TamAlocado; ++i) ASSERT_EQ(buffer.Dados[i], 0) << i;
        WS_BufFree(&buffer);
    }
}

// Growth adds to TamAlocado. With 10 held in 16, reserving 6 fits (16), reserving 7 adds the step
// (32), and reserving 40 needs 50, so it adds 40 (72).
TEST(WsBuffer, GrowthAddsToWhatIsAllocated) {
    WS_BUFFER buffer{};
    buffer.TamIncremento = 16;
    ASSERT_EQ(WS_BufAppend(&buffer, "0123456789", 10), 1);
    EXPECT_EQ(buffer.TamAlocado, 16u);
    ASSERT_EQ(WS_BufReserve(&buffer, 6), 1);   // fits: nothing grows
    EXPECT_EQ(buffer.TamAlocado, 16u);
    ASSERT_EQ(WS_BufReserve(&buffer, 7), 1);   // grows by the step
    EXPECT_EQ(buffer.TamAlocado, 32u);
    ASSERT_EQ(WS_BufReserve(&buffer, 40), 1);  // grows by the need
    EXPECT_EQ(buffer.TamAlocado, 72u);
    EXPECT_EQ(contents(buffer), "0123456789");
    for (uint32_t i = 10; i < buffer.TamAlocado; ++i) ASSERT_EQ(buffer.Dados[i], 0) << i;
    WS_BufFree(&buffer);
}

// 95 + 6 passes TamMaximo and is refused with the struct unchanged byte for byte, while 95 + 5
// reaches exactly 100 and is accepted.
TEST(WsBuffer, TheLimitRefusesAndLeavesTheBufferAlone) {
    WS_BUFFER buffer{};
    buffer.TamMaximo = 100;
    const std::string text(95, 'x');
    ASSERT_EQ(WS_BufAppend(&buffer, text.data(), 95), 1);
    const WS_BUFFER before = buffer;

    EXPECT_EQ(WS_BufReserve(&buffer, 6), 0);
    EXPECT_EQ(WS_BufAppend(&buffer, "123456", 6), 0);
    EXPECT_EQ(std::memcmp(&before, &buffer, sizeof buffer), 0);
    EXPECT_EQ(contents(buffer), text);

    EXPECT_EQ(WS_BufAppend(&buffer, "12345", 5), 1);
    EXPECT_EQ(buffer.Tamanho, 100u);
    EXPECT_EQ(WS_BufAppendByte(&buffer, 'z'), 0);
    EXPECT_EQ(buffer.Tamanho, 100u);
    WS_BufFree(&buffer);
}

TEST(WsBuffer, AppendsBytesAndRuns) {
    WS_BUFFER buffer{};
    ASSERT_EQ(WS_BufAppend(&buffer, "abc", 3), 1);
    ASSERT_EQ(WS_BufAppendByte(&buffer, 0), 1);
    ASSERT_EQ(WS_BufAppendByte(&buffer, 'd'), 1);
    ASSERT_EQ(WS_BufAppend(&buffer, nullptr, 0), 1);
    EXPECT_EQ(contents(buffer), std::string("abc\0d", 5));
    WS_BufFree(&buffer);
}

// Take copies at most n bytes, returns how many it took and moves the rest down, and the space
// freed at the tail must read as zero. A null out throws the bytes away.
TEST(WsBuffer, TakeRemovesFromTheFront) {
    struct Case {
        const char* held;
        uint32_t n;
        uint32_t taken;
        const char* rest;
    } cases[] = {{"abcd", 10, 4, ""}, {"abcde", 2, 2, "cde"}, {"abc", 0, 0, "abc"},
                 {"", 3, 0, ""}};
    for (const auto& c : cases) {
        WS_BUFFER buffer{};
        ASSERT_EQ(WS_BufAppend(&buffer, c.held, static_cast<uint32_t>(std::strlen(c.held))), 1);
        char out[16] = {};
        EXPECT_EQ(WS_BufTake(&buffer, out, c.n), c.taken) << c.held;
        EXPECT_EQ(std::string(out, c.taken), std::string(c.held, c.taken));
        EXPECT_EQ(contents(buffer), c.rest) << c.held;
        for (uint32_t i = buffer.Tamanho; i < buffer.TamAlocado; ++i) {
            ASSERT_EQ(buffer.Dados[i], 0) << c.held << " " << i;
        }
        WS_BufFree(&buffer);
    }
    WS_BUFFER buffer{};
    ASSERT_EQ(WS_BufAppend(&buffer, "xyz", 3), 1);
    EXPECT_EQ(WS_BufTake(&buffer, nullptr, 1), 1u);
    EXPECT_EQ(contents(buffer), "yz");
    WS_BufFree(&buffer);
}

// Reset only drops Tamanho and keeps the bytes. Wipe zeroes the whole allocation and keeps its 64
// bytes. Free returns the struct to all zeros, the same as a fresh buffer.
TEST(WsBuffer, ResetWipeAndFree) {
    WS_BUFFER buffer{};
    buffer.TamMaximo = 500;
    buffer.TamIncremento = 64;
    ASSERT_EQ(WS_BufAppend(&buffer, "secret", 6), 1);

    WS_BufReset(&buffer);
    EXPECT_EQ(buffer.Tamanho, 0u);
    EXPECT_EQ(std::memcmp(buffer.Dados, "secret", 6), 0);  // kept

    ASSERT_EQ(WS_BufAppend(&buffer, "secret", 6), 1);
    WS_BufWipe(&buffer);
    EXPECT_EQ(buffer.Tamanho, 0u);
    EXPECT_EQ(buffer.TamAlocado, 64u);
    for (uint32_t i = 0; i < buffer.TamAlocado; ++i) ASSERT_EQ(buffer.Dados[i], 0) << i;

    WS_BufFree(&buffer);
    const WS_BUFFER zero{};
    EXPECT_EQ(std::memcmp(&buffer, &zero, sizeof buffer), 0);
    WS_BufFree(&buffer);  // a freed buffer may be freed again
}

}  // namespace
