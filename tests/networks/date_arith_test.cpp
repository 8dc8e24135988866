#include "networks/date_arith.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SomaDiasData, WalksForwardMonthByMonth) {
    struct Case {
        const char* date;
        int32_t days;
        const char* expected;
    };
    const Case cases[] = {
        {"280200", 1, "290200"},    // year 00 is a leap year
        {"280201", 1, "010301"},
        {"281299", 4, "010100"},    // December runs into January of the next year, 99 -> 00
        {"150124", 0, "150124"},
        {"310124", 29, "290224"},
        {"310124", 30, "010324"},
        {"300424", 1, "010524"},
        {"010123", 365, "010124"},
        {"010124", 366, "010125"},
        {"150624", 400, "200725"},
        {"100324", -5, "100324"},   // a negative count adds nothing
    };
    for (const auto& c : cases) {
        char out[7] = {};
        EXPECT_EQ(SomaDiasData(c.date, c.days, out), 6) << c.date;
        EXPECT_STREQ(out, c.expected) << c.date << " + " << c.days;
    }
}

TEST(SomaDiasData, UncheckedInputStaysWithinItsSixCharacters) {
    // Non-digits read as 0 and a month outside 1 to 12 counts 31 days: the walk ends and the
    // output keeps its six characters.
    const char* inputs[] = {"ab13zz", "001300", "99xx99"};
    for (const char* input : inputs) {
        char out[8] = {};
        out[7] = 'X';
        EXPECT_EQ(SomaDiasData(input, 1000, out), 6) << input;
        EXPECT_EQ(std::string(out).size(), 6u) << input;
        EXPECT_EQ(out[7], 'X');
    }
}

}  // namespace
