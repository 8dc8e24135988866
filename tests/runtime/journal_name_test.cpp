#include "runtime/journal_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(JournalFileName, BuildsPrefixMonthDayAndExtension) {
    struct Case {
        const char* prefix;
        const char* mmdd;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"LOG_", "1213", "004", "LOG_1213.004"},
        {"EXT_", "0101", "dat", "EXT_0101.dat"},
        {"RSM_", "0310", "PRN", "RSM_0310.PRN"},
        // Only the month and day of a longer text: the journal passes the date "YYYYMMDD" + 4.
        {"LOG_", "1213xx", "265", "LOG_1213.265"},
        // A date shorter than four characters is written as it stands.
        {"LOG_", "12", "PRN", "LOG_12.PRN"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        const size_t length = ZV_JournalFileName(buffer, sizeof buffer, c.prefix, c.mmdd,
                                                 c.extension);
        EXPECT_STREQ(buffer, c.name) << c.name;
        EXPECT_EQ(length, std::string(c.name).size()) << c.name;
    }
}

TEST(JournalFileName, NameThatDoesNotFitLeavesTheEmptyText) {
    char buffer[12];  // "LOG_1213.004" needs 13 bytes with its NUL
    EXPECT_EQ(ZV_JournalFileName(buffer, sizeof buffer, "LOG_", "1213", "004"), 12u);
    EXPECT_STREQ(buffer, "");
    char exact[13];
    EXPECT_EQ(ZV_JournalFileName(exact, sizeof exact, "LOG_", "1213", "004"), 12u);
    EXPECT_STREQ(exact, "LOG_1213.004");
}
