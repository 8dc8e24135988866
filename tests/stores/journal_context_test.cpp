/*
 * Checks that DefineDataContextoLog fills a ContextoLog with the local date text (YYYYMMDD), the
 * broken-down time and the raw second, all under the TZ in effect at the call. ZoneGuard sets TZ
 * for a test and restores the earlier value when it is destroyed. Both tests ask for the same
 * seconds again, either across changing zones or in a mixed order, so a conversion reused from an
 * earlier call would show up as a wrong date or hour.
 */
#include "stores/journal_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "framework/modroutines.h"
#include "runtime/errors.h"

namespace {

// Sets TZ for the test and puts the previous setting back.
class ZoneGuard {
public:
    ZoneGuard() {
        // Records the earlier TZ only if one was set; otherwise the destructor unsets TZ instead
        // of restoring it.
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
    }
    ~ZoneGuard() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        // tzset makes the C library reread TZ after it is restored or removed.
        tzset();
    }
    void set(const char* tz) {
        // Takes effect at once because tzset is called right after setenv.
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// 15 March 2024 23:30:00 UTC.
constexpr int64_t kLateEvening = 1710545400;

// Under POSIX TZ rules, "<+03>-3" is three hours east, so 23:30 UTC becomes 02:30 on the next day;
// "<-05>5" gives 18:30 on the same day.
TEST(JournalContext, TheJournalDateFollowsAChangeOfTheTimeZoneAtOnce) {
    ZoneGuard zone;
    struct Case {
        const char* tz;
        const char* date;
        int hour;
    };
    // The same second asked for again under each setting, back and forth.
    const Case cases[] = {{"UTC0", "20240315", 23},
                          {"<+03>-3", "20240316", 2},
                          {"UTC0", "20240315", 23},
                          {"<-05>5", "20240315", 18},
                          {"<+03>-3", "20240316", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        zone.set(c.tz);
        ContextoLog contexto{};
        ASSERT_EQ(DefineDataContextoLog(&contexto, kLateEvening), ZV_OK);
        EXPECT_STREQ(contexto.data_texto, c.date);
        EXPECT_EQ(contexto.data.tm_hour, c.hour);
        EXPECT_EQ(contexto.data.tm_min, 30);
        EXPECT_EQ(contexto.tempo, kLateEvening);
    }
}

TEST(JournalContext, EachTimeGetsItsOwnLocalDateWhateverTheOrderOfTheCalls) {
    ZoneGuard zone;
    zone.set("<+03>-3");
    // Seconds asked for in turns, so that earlier conversions are asked for again.
    const int64_t times[] = {kLateEvening, kLateEvening + 86400, kLateEvening,
                             kLateEvening - 1, kLateEvening + 86400, kLateEvening - 86400 * 40,
                             kLateEvening - 1, kLateEvening};
    for (const int64_t t : times) {
        SCOPED_TRACE(t);
        ContextoLog contexto{};
        ASSERT_EQ(DefineDataContextoLog(&contexto, t), ZV_OK);
        // The expected values come from BK_LocalTime64 and strftime for the same second, so each
        // time is checked against a fresh conversion.
        struct tm expected {};
        ASSERT_NE(BK_LocalTime64(t, &expected), nullptr);
        char text[9];
        std::strftime(text, sizeof(text), "%Y%m%d", &expected);
        EXPECT_STREQ(contexto.data_texto, text);
        EXPECT_EQ(contexto.data.tm_mday, expected.tm_mday);
        EXPECT_EQ(contexto.data.tm_hour, expected.tm_hour);
        EXPECT_EQ(contexto.data.tm_sec, expected.tm_sec);
        EXPECT_EQ(contexto.data.tm_yday, expected.tm_yday);
    }
}

}  // namespace
