// Test support: a fixed calendar time for the framework's clock source (BK_Time64), put back
// when the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "framework/modroutines.h"

namespace zvtest {

// The broken-down form of a calendar date and time of day.
inline struct tm calendar_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm broken {};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    return broken;
}

// The local time of a calendar date and time of day, in seconds since 1970.
inline int64_t local_time(int year, int month, int day, int hour = 10, int minute = 0,
                          int second = 0) {
    struct tm broken = calendar_time(year, month, day, hour, minute, second);
    broken.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&broken));
}

// The same date and time of day in UTC, in seconds since 1970.
inline int64_t utc_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm broken = calendar_time(year, month, day, hour, minute, second);
    return static_cast<int64_t>(timegm(&broken));
}

class FixedClock {
public:
    // Seconds since 1970.
    explicit FixedClock(int64_t seconds) {
        now() = seconds;
        previous_ = BK_DefineFonteTempo(&FixedClock::read);
    }
    // Noon, local time, of the given day.
    FixedClock(int year, int month, int day) : FixedClock(local_time(year, month, day, 12)) {}
    ~FixedClock() { BK_DefineFonteTempo(previous_); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(int64_t seconds) { now() = seconds; }
    // Moves the clock on by seconds.
    void advance(int64_t seconds) { now() += seconds; }

private:
    // Atomic: the code under test reads the clock from its own threads while a test moves it.
    static std::atomic<int64_t>& now() {
        static std::atomic<int64_t> seconds{0};
        return seconds;
    }
    static int64_t read() { return now(); }

    BK_FonteTempo previous_;
};

}  // namespace zvtest
