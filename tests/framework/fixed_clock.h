// Test support: a fixed calendar time for the framework's clock source (BK_Time64), put back
// when the object goes.
#pragma once

#include <cstdint>
#include <ctime>

#include "framework/modroutines.h"

namespace zvtest {

class FixedClock {
public:
    // Seconds since 1970.
    explicit FixedClock(int64_t seconds) {
        now() = seconds;
        previous_ = BK_DefineFonteTempo(&FixedClock::read);
    }
    // Noon, local time, of the given day.
    FixedClock(int year, int month, int day) : FixedClock(noon(year, month, day)) {}
    ~FixedClock() { BK_DefineFonteTempo(previous_); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(int64_t seconds) { now() = seconds; }
    // Moves the clock on by seconds.
    void advance(int64_t seconds) { now() += seconds; }

private:
    static int64_t& now() {
        static int64_t seconds = 0;
        return seconds;
    }
    static int64_t read() { return now(); }
    static int64_t noon(int year, int month, int day) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        return static_cast<int64_t>(std::mktime(&t));
    }

    BK_FonteTempo previous_;
};

}  // namespace zvtest
