// Date arithmetic on six-digit DDMMYY texts and the two framework date routines built on it.
#include "networks/date_arith.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/modroutines.h"
#include "framework/utilities.h"
#include "runtime/text.h"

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

// Today as DDMMYY into out (7 bytes).
void today_ddmmyy(char* out) {
    struct tm now {};
    BK_LocalTime64(BK_Time64(), &now);
    std::snprintf(out, 7, "%02u%02u%02u", static_cast<unsigned>(now.tm_mday) % 100u,
                  static_cast<unsigned>(now.tm_mon + 1) % 100u,
                  static_cast<unsigned>(now.tm_year) % 100u);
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

int32_t DataHojeMaisDias(int32_t dias, char* out) {
    char hoje[7];
    today_ddmmyy(hoje);
    return SomaDiasData(hoje, dias, out);
}

int32_t MontaDataDDMMAAAA(int32_t dias, const char* ddmmyy, char* out) {
    char base[7];
    if (ddmmyy == nullptr) {
        today_ddmmyy(base);
    } else if (ZV_StrLenN(ddmmyy, 7) >= 7) {
        std::memcpy(base, ddmmyy, 4);          // DDMM of DDMMYYYY
        std::memcpy(base + 4, ddmmyy + 6, 2);  // YY
        base[6] = '\0';
    } else {
        std::memset(base, '0', 6);
        std::memcpy(base, ddmmyy, std::strlen(ddmmyy));
        base[6] = '\0';
    }
    char soma[7];
    SomaDiasData(base, dias, soma);
    const char mmdd[5] = {soma[2], soma[3], soma[0], soma[1], '\0'};
    char aaaammdd[9];
    MontaDataProximaMMDD(mmdd, aaaammdd);
    std::memcpy(out, soma, 4);
    std::memcpy(out + 4, aaaammdd, 4);
    out[8] = '\0';
    return 8;
}
