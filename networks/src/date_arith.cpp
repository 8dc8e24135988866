#include "networks/date_arith.h"

#include <cstdio>

namespace {

// Value of the two characters at text read as decimal digits; a byte that is not a digit counts
// as 0, so unchecked input cannot make the walk below run away.
unsigned two_digits(const char* text) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0') : 0u; };
    return digit(text[0]) * 10u + digit(text[1]);
}

// Days of month (1 to 12) in the two-digit year; a month outside 1 to 12 counts 31 days.
unsigned month_length(unsigned month, unsigned year) {
    static constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && year % 4 == 0) return 29;
    return kLengths[month - 1];
}

}  // namespace

int32_t SomaDiasData(const char* date, int32_t days, char* out) {
    unsigned day = two_digits(date);
    unsigned month = two_digits(date + 2);
    unsigned year = two_digits(date + 4);
    if (days > 0) day += static_cast<unsigned>(days);
    for (unsigned length = month_length(month, year); day > length;
         length = month_length(month, year)) {
        day -= length;
        if (++month > 12) {
            month = 1;
            year = (year + 1) % 100;
        }
    }
    return std::snprintf(out, 7, "%02u%02u%02u", day, month, year % 100);
}
