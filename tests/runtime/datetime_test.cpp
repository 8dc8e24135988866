/*
 * Tests a date-time module with five parts. Format strings are chosen by numeric id. A
 * length-bounded parser can check field ranges. Date arithmetic works on formatted text.
 * Conversions run between struct tm, ZV_DATETIME and ZV_SYSTEMTIME records. Unix seconds are
 * broken down in UTC or the local zone, and the current time can be formatted. Tests that depend
 * on the local zone set TZ through ScopedTimeZone, which puts the old value back and calls tzset
 * on the way in and out. sample_time gives one fixed struct tm that the round-trip and conversion
 * tests share.
 */
#include "runtime/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/errors.h"

namespace {

// Sets TZ for the life of the object and puts the previous value back.
class ScopedTimeZone {
public:
    // The old TZ is saved only when it is set, so the destructor can tell "unset" apart from any
    // value. tzset makes the C library read the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores or removes TZ and then calls tzset, so later tests see the zone as it was before.
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// 2024-02-29 13:05:09, a Thursday.
struct tm sample_time() {
    struct tm t {};
    // tm_year counts from 1900 (124 is 2024) and tm_mon from 0 (1 is February). tm_yday 59 is the
    // 31 days of January plus the 28 February days before the 29th.
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_wday = 4;
    t.tm_yday = 59;
    return t;
}

TEST(TimeFormatOfId, Table) {
    // Ids 1 to 15 have formats. Id 0, id 16 and negative ids give an empty string, as the check of
    // -1 below also shows.
    const char* expected[] = {
        "",           "%m%d",         "%m%d%y",       "%m/%d/%y",     "%m%d%Y",
        "%m%d%H%M%S", "%y%m%d",       "%y%m%d%H%M%S", "%Y%m%d%H%M%S", "%Y%m%d",
        "%d%m%Y",     "%H%M%S",       "%H:%M:%S",     "%d/%m/%Y",     "%a %b %d %H:%M:%S %Y\n",
        "%b %d %H:%M:%S", "",
    };
    for (int32_t id = 0; id <= 16; ++id) EXPECT_STREQ(ZV_TimeFormatOfId(id), expected[id]) << id;
    EXPECT_STREQ(ZV_TimeFormatOfId(-1), "");
}

TEST(TimeFormatById, IdWithoutFormatWritesNothing) {
    for (int32_t id : {0, 16, -3}) {
        char buffer[ZV_TIME_ID_BUFFER];
        // The buffer is pre-filled so the test can see that an id without a format returns 0 and
        // writes not even a terminator.
        std::memset(buffer, 'Q', sizeof buffer);
        EXPECT_EQ(ZV_TimeFormatNowById(buffer, id), 0);
        EXPECT_EQ(ZV_TimeFormatNowUtcById(buffer, id), 0);
        EXPECT_EQ(buffer[0], 'Q');
    }
}

TEST(TimeFormatById, WritesTheCurrentTimeInTheFormat) {
    char buffer[ZV_TIME_ID_BUFFER];
    // Id 9 is "%Y%m%d". A length of 0x7FFFFFFF is large enough that the end of the text, not the
    // length, ends the parse, which here consumes 8 characters.
    ASSERT_EQ(ZV_TimeFormatNowUtcById(buffer, 9), 1);
    struct tm parsed {};
    EXPECT_EQ(ZV_TimeParseN(buffer, 0x7FFFFFFF, "%Y%m%d", &parsed, ZV_TIMEPARSE_RANGES), 8);
    ASSERT_EQ(ZV_TimeFormatNowById(buffer, 14), 1);
    // Id 14 ends in "\n": 24 characters of date and time, then the newline at index 24.
    EXPECT_EQ(std::strlen(buffer), 25u);
    EXPECT_EQ(buffer[24], '\n');
}

// Every format id formatted from a known time and parsed back gives the fields it holds; the
// parser has no conversions for weekday and month names, so ids 14 and 15 do not parse.
TEST(TimeParse, RoundTripOfEveryFormatId) {
    const struct tm when = sample_time();
    for (int32_t id = 1; id <= 15; ++id) {
        const char* format = ZV_TimeFormatOfId(id);
        char text[64];
        ASSERT_NE(strftime(text, sizeof text, format, &when), 0u) << id;
        struct tm parsed {};
        // Fields start at -7 so that a field the parser fails to write shows up when merged and
        // reformatted below.
        parsed.tm_year = parsed.tm_mon = parsed.tm_mday = -7;
        parsed.tm_hour = parsed.tm_min = parsed.tm_sec = -7;
        const int32_t consumed = ZV_TimeParseN(text, 0x7FFFFFFF, format, &parsed,
                                               ZV_TIMEPARSE_RANGES);
        // These formats contain %a or %b, which the parser cannot read, so it returns -1.
        if (id == 14 || id == 15) {
            EXPECT_EQ(consumed, -1) << id;
            continue;
        }
        EXPECT_EQ(consumed, static_cast<int32_t>(std::strlen(text))) << id;
        char again[64];
        // Only the fields named in the format are copied into the known time. Reformatting must
        // then give the same text, so each parsed field holds the value that was printed.
        struct tm merged = when;
        if (std::strstr(format, "%y") || std::strstr(format, "%Y")) merged.tm_year = parsed.tm_year;
        if (std::strstr(format, "%m")) merged.tm_mon = parsed.tm_mon;
        if (std::strstr(format, "%d")) merged.tm_mday = parsed.tm_mday;
        if (std::strstr(format, "%H")) merged.tm_hour = parsed.tm_hour;
        if (std::strstr(format, "%M")) merged.tm_min = parsed.tm_min;
        if (std::strstr(format, "%S")) merged.tm_sec = parsed.tm_sec;
        ASSERT_NE(strftime(again, sizeof again, format, &merged), 0u);
        EXPECT_STREQ(again, text) << id;
        if (std::strstr(format, "%m")) {
            EXPECT_EQ(parsed.tm_mon, 1) << id;
        }
        // Both %Y and the two-digit %y must come back as tm_year 124.
        if (std::strstr(format, "%y") || std::strstr(format, "%Y")) {
            EXPECT_EQ(parsed.tm_year, 124) << id;
        }
        if (std::strstr(format, "%S")) {
            EXPECT_EQ(parsed.tm_sec, 9) << id;
        }
    }
}

// The expected value is the number of characters consumed, or -1. Options 1 and 2 reject
// out-of-range fields in the cases below, while 0 checks nothing. A length of 99 stands for no
// limit, as the loop maps it to 0x7FFFFFFF.
TEST(TimeParse, AcceptsAndRejects) {
    struct Case {
        const char* text;
        size_t length;
        const char* format;
        uint32_t options;
        int32_t expected;
    } cases[] = {
        {"1301", 99, "%m%d", 0, 4},                 // month 13 passes without checks
        {"1301", 99, "%m%d", 1, -1},                // ... not with the range check
        {"1232", 99, "%m%d", 1, -1},                // day 32
        {"3104", 99, "%d%m", 2, -1},                // 31 April
        {"3004", 99, "%d%m", 2, 4},
        {"3104", 99, "%d%m", 0, 4},                 // no check asked
        {"2902", 99, "%d%m", 2, 4},                 // February is leap until a year is read
        {"29022023", 99, "%d%m%Y", 2, -1},          // not a leap year
        {"29022024", 99, "%d%m%Y", 2, 8},
        {"29022000", 99, "%d%m%Y", 1, 8},
        {"29021900", 99, "%d%m%Y", 1, -1},
        {"022923", 99, "%m%d%y", 2, -1},            // the year read last still checks the day
        {"1302", 99, "%m%d", 2, -1},                // month 13 has no days to check against
        {"250", 99, "%H%M", 1, -1},                 // too few characters
        {"2500", 99, "%H%M", 1, -1},                // hour 25
        {"2500", 99, "%H%M", 0, 4},
        {"2360", 99, "%H%M", 1, -1},                // minute 60
        {"235960", 99, "%H%M%S", 1, 6},             // a leap second
        {"12a4", 99, "%m%d", 0, -1},                // not a number
        {" 112", 99, "%m%d", 0, -1},                // no blanks inside a field
        {"-112", 99, "%d%m", 0, 4},                 // a sign is part of the number
        {"-112", 99, "%d%m", 1, -1},
        {"0101x", 99, "%m%d", 1, 4},                // trailing text is left over
        {"123456", 3, "%m%d", 0, -1},               // the length ends the text
        {"   1231", 99, " %m%d", 1, 7},             // white space skips any amount
        {"1231", 99, " %m%d", 1, 4},                // ... also none
        {"%12", 99, "%%%m", 1, 3},
        {"x12", 99, "%%%m", 1, -1},
        {"12/31", 99, "%m/%d", 1, 5},
        {"12-31", 99, "%m/%d", 1, -1},
        {"1231", 99, "%m%q", 0, -1},                // unknown conversion
        {"12", 99, "%m%", 0, -1},
        {"00000101", 99, "%Y%m%d", 1, -1},          // year 0
        {"99991231", 99, "%Y%m%d", 1, 8},
    };
    for (const auto& c : cases) {
        struct tm parsed {};
        // Only the "123456" case gives a real length; its limit of 3 cuts the day short.
        EXPECT_EQ(ZV_TimeParseN(c.text, c.length == 99 ? 0x7FFFFFFF : c.length, c.format,
                                &parsed, c.options),
                  c.expected)
            << c.text << " " << c.format << " " << c.options;
    }
}

TEST(TimeParse, TwoDigitYears) {
    struct Case {
        const char* text;
        int32_t year;
    } cases[] = {{"68", 168}, {"69", 69}, {"00", 100}, {"99", 99}};
    for (const auto& c : cases) {
        struct tm parsed {};
        ASSERT_EQ(ZV_TimeParseN(c.text, 0x7FFFFFFF, "%y", &parsed, 1), 2);
        EXPECT_EQ(parsed.tm_year, c.year) << c.text;
    }
}

TEST(TimeParse, PointerForm) {
    struct tm parsed {};
    const char* text = "202403011";
    // The pointer form returns the address just past the consumed text. "202403011" stops at index
    // 8, leaving the final "1".
    EXPECT_EQ(ZV_TimeParse(text, "%Y%m%d", &parsed), text + 8);
    EXPECT_EQ(parsed.tm_year, 124);
    EXPECT_EQ(parsed.tm_mon, 2);
    EXPECT_EQ(parsed.tm_mday, 1);
    EXPECT_NE(ZV_TimeParse("1301", "%m%d", &parsed), nullptr);  // no range check here
    // "13" gives a month but no day, so the parse fails and returns null.
    EXPECT_EQ(ZV_TimeParse("13", "%m%d", &parsed), nullptr);
}

TEST(DateAddSeconds, Table) {
    struct Case {
        // Each case holds the input text, the format id, the seconds to add, the output size, the
        // expected 1 or 0, and the expected output text.
        const char* text;
        int32_t id;
        int64_t seconds;
        size_t size;
        int32_t ok;
        const char* expected;
    } cases[] = {
        {"20240228", 9, 2 * 86400, 16, 1, "20240301"},
        {"20231231", 9, 86400, 16, 1, "20240101"},
        {"20240301", 9, -86400, 16, 1, "20240229"},
        {"20230301", 9, -86400, 16, 1, "20230228"},
        {"20240101", 9, 0, 16, 1, "20240101"},
        {"202403011", 9, 86400, 16, 0, ""},         // trailing character
        {"2024031", 9, 86400, 16, 0, ""},           // too short
        {"20240301", 9, 86400, 8, 0, ""},           // text not shorter than the output
        {"20240301", 9, 86400, 9, 1, "20240302"},
        {"20240301", 9, 86400, 0x10000 + 16, 1, "20240302"},  // size taken as 16 bits: 16
        {"20240301", 9, 86400, 0x10000 + 4, 0, ""},           // ... here 4
        {"20240301", 0, 86400, 16, 0, ""},          // no format
        {"23:30:00", 12, 3600, 16, 1, "00:30:00"},
        {"20240101000000", 8, -1, 32, 1, "20231231235959"},
        {"31122399", 10, 86400, 16, 1, "01012400"},
        {"311299", 2, 0, 16, 1, "071201"},          // month 31 of 1999 is July 2001
        {"123199", 2, 86400, 16, 1, "010100"},      // 99 is 1999, the next day 2000
        {"123168", 2, 86400, 16, 1, "010169"},      // 68 is 2068
        {"1301", 1, 0, 16, 1, "0101"},              // month 13 normalised into January
    };
    for (const auto& c : cases) {
        char out[64];
        // The output is zeroed before each call and compared only when the call reports success.
        std::memset(out, 0, sizeof out);
        const int32_t ok = ZV_DateAddSeconds(c.text, out, c.size, c.id, c.seconds);
        EXPECT_EQ(ok, c.ok) << c.text << " " << c.id;
        if (c.ok) {
            EXPECT_STREQ(out, c.expected) << c.text << " " << c.id;
        }
    }
}

// Days on either side of daylight-saving changes, in a zone whose changes happen at midnight
// (the hour that is skipped or repeated is the first of a day): moving by whole days gives
// every date exactly once, forwards and backwards.
TEST(DateAddSeconds, WholeDaysNeverSkipOrRepeatAcrossDaylightSaving) {
    ScopedTimeZone zone("BRT3BRST,M10.3.0/0,M2.3.0/0");
    for (int32_t id : {9, 8}) {
        // Runs the date-only id 9 and the date-and-time id 8 from 1 October 2018. The 200 steps
        // reach into April 2019.
        const char* start = id == 9 ? "20181001" : "20181001000000";
        char date[32];
        std::strcpy(date, start);
        struct tm expected {};
        expected.tm_year = 118;
        expected.tm_mon = 9;
        expected.tm_mday = 1;
        for (int day = 0; day < 200; ++day) {
            char next[32];
            ASSERT_EQ(ZV_DateAddSeconds(date, next, sizeof next, id, 86400), 1) << date;
            // The next expected date is found in UTC through timegm and gmtime_r, which normalise
            // the day overflow without any daylight-saving shift.
            expected.tm_mday += 1;
            time_t t = timegm(&expected);
            gmtime_r(&t, &expected);
            char want[32];
            strftime(want, sizeof want, ZV_TimeFormatOfId(id), &expected);
            ASSERT_STREQ(next, want) << "after " << date;
            char back[32];
            // Stepping back one day must give exactly the previous text, so no date is skipped or
            // repeated in either direction.
            ASSERT_EQ(ZV_DateAddSeconds(next, back, sizeof back, id, -86400), 1);
            ASSERT_STREQ(back, date);
            std::strcpy(date, next);
        }
    }
}

TEST(TimeCompare, FieldOrderAndWeekday) {
    ZV_DATETIME a{2024, 3, 1, 6, 10, 20, 30, 500};
    ZV_DATETIME b = a;
    b.weekday = 2;
    // Records that differ only in weekday compare equal, so the comparison ignores weekday.
    EXPECT_EQ(ZV_TimeCompare(&a, &b), 0);
    struct Case {
        ZV_DATETIME other;
        int sign;
    } cases[] = {
        {{2025, 1, 1, 1, 0, 0, 0, 0}, -1},
        {{2024, 2, 31, 1, 23, 59, 59, 0}, 1},
        {{2024, 3, 1, 6, 10, 20, 31, 0}, -1},
        {{2024, 3, 1, 6, 10, 20, 30, 499}, 1},
        {{2024, 3, 1, 6, 10, 20, 30, 501}, -1},
    };
    for (const auto& c : cases) {
        const int32_t r = ZV_TimeCompare(&a, &c.other);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int32_t inverse = ZV_TimeCompare(&c.other, &a);
        EXPECT_EQ((inverse > 0) - (inverse < 0), -c.sign);
    }
}

TEST(TimeRecords, ConversionsKeepTheFields) {
    struct tm when = sample_time();
    ZV_DATETIME record{};
    // Set beforehand to show that TimeFromTm resets nanoseconds to 0.
    record.nanoseconds = 77;
    ASSERT_EQ(ZV_TimeFromTm(&record, &when), ZV_OK);
    // Year gains 1900, month gains 1, and tm_wday 4 becomes weekday 5, one higher.
    EXPECT_EQ(record.year, 2024);
    EXPECT_EQ(record.month, 2);
    EXPECT_EQ(record.day, 29);
    EXPECT_EQ(record.weekday, 5);
    EXPECT_EQ(record.hour, 13);
    EXPECT_EQ(record.nanoseconds, 0);

    struct tm back {};
    // Preset to show that TimeToTm leaves tm_yday and tm_isdst as they were, while the other
    // fields reverse the offsets above.
    back.tm_yday = 123;
    back.tm_isdst = 1;
    ASSERT_EQ(ZV_TimeToTm(&back, &record), ZV_OK);
    EXPECT_EQ(back.tm_year, 124);
    EXPECT_EQ(back.tm_mon, 1);
    EXPECT_EQ(back.tm_mday, 29);
    EXPECT_EQ(back.tm_wday, 4);
    EXPECT_EQ(back.tm_sec, 9);
    EXPECT_EQ(back.tm_yday, 123);
    EXPECT_EQ(back.tm_isdst, 1);

    ZV_SYSTEMTIME system{2024, 2, 4, 29, 13, 5, 9, 250};
    // 250 milliseconds become 250000000 nanoseconds, and day_of_week 4 becomes weekday 5, as with
    // tm_wday.
    ASSERT_EQ(ZV_TimeFromSystemTime(&record, &system), ZV_OK);
    EXPECT_EQ(record.weekday, 5);
    EXPECT_EQ(record.nanoseconds, 250000000);
}

TEST(TimeBreakDown, ZonesAndRefusal) {
    // With this zone, local time is three hours behind UTC. Epoch 0 is Thursday 00:00 UTC (tm_wday
    // 4) and 21:00 local on 31 December 1969.
    ScopedTimeZone zone("XXX3");
    struct tm out {};
    EXPECT_EQ(ZV_TimeBreakDown(&out, 0, ZV_TIME_UTC), &out);
    EXPECT_EQ(out.tm_year, 70);
    EXPECT_EQ(out.tm_wday, 4);
    EXPECT_EQ(out.tm_hour, 0);
    ASSERT_NE(ZV_TimeBreakDown(&out, 0, ZV_TIME_LOCAL), nullptr);
    EXPECT_EQ(out.tm_year, 69);
    EXPECT_EQ(out.tm_hour, 21);
    // INT64_MAX seconds cannot be broken down, so the call returns null.
    EXPECT_EQ(ZV_TimeBreakDown(&out, INT64_MAX, ZV_TIME_UTC), nullptr);

    ZV_SYSTEMTIME system{};
    // 86400 + 3600 is 2 January 1970 at 01:00 UTC, which is 22:00 local on the 1st. 123456789
    // nanoseconds give 123 milliseconds, and day_of_week 4 is Thursday, counted as tm_wday counts.
    EXPECT_EQ(ZV_SystemTimeFromUnix(&system, 86400 + 3600, 123456789, ZV_TIME_LOCAL), ZV_OK);
    EXPECT_EQ(system.day, 1);
    EXPECT_EQ(system.hour, 22);
    EXPECT_EQ(system.milliseconds, 123);
    EXPECT_EQ(system.day_of_week, 4);
    // The same overflow reported as a code rather than null.
    EXPECT_EQ(ZV_SystemTimeFromUnix(&system, INT64_MAX, 0, ZV_TIME_UTC), ZV_EOVERFLOW);
}

// The zone setting is read once and kept, but a TZ changed in the environment (without a call
// to tzset) is taken up by the next local conversion, and the zone generation moves with it.
TEST(TimeBreakDown, AChangedTzIsTakenUpByTheNextLocalConversion) {
    ScopedTimeZone zone("XXX3");
    struct tm out {};
    ASSERT_NE(ZV_TimeBreakDown(&out, 0, ZV_TIME_LOCAL), nullptr);
    EXPECT_EQ(out.tm_hour, 21);
    const uint64_t generation = ZV_TimeZoneGeneration();
    EXPECT_EQ(ZV_TimeZoneGeneration(), generation);   // unchanged: not read again
    // TZ is changed without calling tzset. The new zone is two hours ahead, so epoch 0 reads 02:00
    // on 1 January 1970.
    setenv("TZ", "YYY-2", 1);
    ASSERT_NE(ZV_TimeBreakDown(&out, 0, ZV_TIME_LOCAL), nullptr);
    EXPECT_EQ(out.tm_year, 70);
    EXPECT_EQ(out.tm_hour, 2);
    EXPECT_NE(ZV_TimeZoneGeneration(), generation);
    // Removing TZ and setting it back must be taken up again on the next local conversion.
    unsetenv("TZ");
    setenv("TZ", "XXX3", 1);
    ASSERT_NE(ZV_TimeBreakDown(&out, 0, ZV_TIME_LOCAL), nullptr);
    EXPECT_EQ(out.tm_hour, 21);
}

TEST(TimeNow, Zones) {
    ZV_DATETIME record{};
    // Zone 2 is neither UTC nor local, so it is refused.
    EXPECT_EQ(ZV_TimeNow(&record, 2), ZV_EINVAL);
    ASSERT_EQ(ZV_TimeNow(&record, ZV_TIME_UTC), ZV_OK);
    const time_t t = time(nullptr);
    struct tm utc {};
    gmtime_r(&t, &utc);
    EXPECT_EQ(record.year, utc.tm_year + 1900);
    EXPECT_GE(record.weekday, 1);
    EXPECT_LE(record.weekday, 7);
    // Nanoseconds are whole milliseconds, and weekday runs from 1 to 7.
    EXPECT_EQ(record.nanoseconds % 1000000, 0);
    EXPECT_EQ(ZV_TimeNow(&record, ZV_TIME_LOCAL), ZV_OK);
}

TEST(TimeFormat, BufferRules) {
    char buffer[16];
    std::memset(buffer, 'Q', sizeof buffer);
    // A size of 0 returns null and writes nothing.
    EXPECT_EQ(ZV_TimeFormat(buffer, 0, "%Y", nullptr), nullptr);
    EXPECT_EQ(buffer[0], 'Q');
    const struct tm when = sample_time();
    EXPECT_EQ(ZV_TimeFormat(buffer, sizeof buffer, "%d/%m/%Y", &when), buffer);
    EXPECT_STREQ(buffer, "29/02/2024");
    // A size of 3 cannot hold four digits and a NUL, so the buffer is emptied but still returned.
    EXPECT_EQ(ZV_TimeFormat(buffer, 3, "%Y", &when), buffer);  // does not fit: emptied
    EXPECT_STREQ(buffer, "");
    // A null time formats the current time, so the year comes out as four characters.
    EXPECT_EQ(ZV_TimeFormat(buffer, sizeof buffer, "%Y", nullptr), buffer);
    EXPECT_EQ(std::strlen(buffer), 4u);
}

TEST(TimeFormatNow, Results) {
    char buffer[16];
    std::strcpy(buffer, "old");
    // An invalid zone returns 0.
    EXPECT_EQ(ZV_TimeFormatNow(buffer, sizeof buffer, 2, "%Y"), 0);
    // A size of 0 reports 1 and leaves the old text alone.
    EXPECT_EQ(ZV_TimeFormatNow(buffer, 0, ZV_TIME_LOCAL, "%Y"), 1);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(ZV_TimeFormatNow(buffer, sizeof buffer, ZV_TIME_LOCAL, ""), 1);
    EXPECT_STREQ(buffer, "");
    // A buffer too small for the result is emptied and the call reports 0.
    EXPECT_EQ(ZV_TimeFormatNow(buffer, 3, ZV_TIME_UTC, "%Y"), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZV_TimeFormatNow(buffer, sizeof buffer, ZV_TIME_UTC, "%Y"), 1);
    EXPECT_EQ(std::strlen(buffer), 4u);
}

TEST(TimeTexts, DateAndClock) {
    // Each text is 8 characters plus NUL, with separators at positions 2 and 5.
    char date[9], clock[9];
    EXPECT_EQ(ZV_TimeDateText(date), date);
    EXPECT_EQ(ZV_TimeClockText(clock), clock);
    ASSERT_EQ(std::strlen(date), 8u);
    ASSERT_EQ(std::strlen(clock), 8u);
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
}

TEST(TimeIsLeapYear, Rules) {
    struct Case {
        int32_t year;
        int32_t leap;
    } cases[] = {{0, 0}, {4, 1}, {100, 1}, {123, 0}, {124, 1}, {200, 0}, {500, 1}};
    for (const auto& c : cases) EXPECT_EQ(ZV_TimeIsLeapYear(c.year), c.leap) << c.year;
}

}  // namespace
