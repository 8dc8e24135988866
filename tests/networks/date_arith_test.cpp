#include "networks/date_arith.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixed_clock.h"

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

TEST(DateRoutines, TodayPlusDays) {
    zvtest::FixedClock today(2024, 12, 15);
    char out[16];
    EXPECT_EQ(DataHojeMaisDias(0, out), 6);
    EXPECT_STREQ(out, "151224");
    EXPECT_EQ(DataHojeMaisDias(20, out), 6);
    EXPECT_STREQ(out, "040125");

    EXPECT_EQ(MontaDataDDMMAAAA(20, nullptr, out), 8);
    EXPECT_STREQ(out, "04012025");
    EXPECT_EQ(MontaDataDDMMAAAA(1, "300624", out), 8);
    EXPECT_STREQ(out, "01072025");   // the year of the next 1 July, not of the computed date
    EXPECT_EQ(MontaDataDDMMAAAA(0, "20122019", out), 8);
    EXPECT_STREQ(out, "20122024");   // DDMMYYYY is reduced to DDMMYY first
    EXPECT_EQ(MontaDataDDMMAAAA(16, "15122024", out), 8);
    EXPECT_STREQ(out, "31122024");
}

}  // namespace
