// Date and time: records, formatting by id, the fixed-width parser and date arithmetic.
#include "runtime/datetime.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/env_internal.h"
#include "runtime/errors.h"
#include "runtime/mutex.h"
#include "runtime/text.h"

namespace {

// Format of each id; index 0 and any id outside 1..15 have none.
constexpr const char* kFormats[] = {
    "",                          //
    "%m%d",                      // 1
    "%m%d%y",                    // 2
    "%m/%d/%y",                  // 3
    "%m%d%Y",                    // 4
    "%m%d%H%M%S",                // 5
    "%y%m%d",                    // 6
    "%y%m%d%H%M%S",              // 7
    "%Y%m%d%H%M%S",              // 8
    "%Y%m%d",                    // 9
    "%d%m%Y",                    // 10
    "%H%M%S",                    // 11
    "%H:%M:%S",                  // 12
    "%d/%m/%Y",                  // 13
    "%a %b %d %H:%M:%S %Y\n",    // 14
    "%b %d %H:%M:%S",            // 15
};
// Sixteen entries, so valid ids run 1 to 15.
constexpr int32_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// February is 28 here; days_in_month gives 29 for leap years.
constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The time-zone setting is read (tzset, which looks at TZ and the zone file) on the first local
// conversion, then again only when TZ changes or a new local day has begun since the last read;
// a read on every conversion cost a look-up of the zone file each time.
struct LeituraFuso {
    std::atomic<uint64_t> marca{0};          // digest of TZ at the last read; 0: never read
    std::atomic<int64_t> proximo_dia{0};     // the next local midnight after the last read
    std::atomic<uint64_t> geracao{0};        // reads so far
    std::mutex mutex;
};
// Shared by every local conversion in the process.
LeituraFuso g_fuso;

// A digest of the TZ value (FNV-1a), never 0; unset and set differ. Read under the environment
// lock, which ZV_EnvSet holds while it changes the environment.
uint64_t marca_do_fuso() {
    ZV_MutexHold ambiente(zv_env_lock());
    const char* tz = std::getenv("TZ");
    uint64_t h = tz == nullptr ? 0x9e3779b97f4a7c15ULL : 0xcbf29ce484222325ULL;
    if (tz != nullptr) {
        for (const char* c = tz; *c != '\0'; ++c)
            h = (h ^ static_cast<uint8_t>(*c)) * 0x100000001b3ULL;
    }
    return h == 0 ? 1 : h;
}

// The fast path takes no lock: the TZ digest is unchanged and the next local midnight has not
// passed. Otherwise tzset runs under the mutex and the environment lock. The deadline and
// generation are stored before the digest with release order, so a thread that sees the new digest
// also sees the new deadline. Each thread that passed the check reads again and adds to the
// generation.
void le_fuso_quando_preciso() {
    const uint64_t marca = marca_do_fuso();
    const int64_t agora = static_cast<int64_t>(std::time(nullptr));
    if (g_fuso.marca.load(std::memory_order_acquire) == marca &&
        agora < g_fuso.proximo_dia.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(g_fuso.mutex);
    {
        ZV_MutexHold ambiente(zv_env_lock());  // tzset reads TZ
        tzset();
    }
    const time_t t = static_cast<time_t>(agora);
    struct tm local {};
    int64_t proximo = agora + 3600;  // when the day cannot be broken down, an hour on
    if (localtime_r(&t, &local) != nullptr)
        proximo = agora + 86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    g_fuso.proximo_dia.store(proximo, std::memory_order_release);
    g_fuso.geracao.fetch_add(1, std::memory_order_acq_rel);
    g_fuso.marca.store(marca, std::memory_order_release);
}

// Above this a length means "up to the NUL".
constexpr size_t kWholeString = 0x7FFFFFFE;

// Days of a month (0-based) in a year counted from 1900, or in a leap year when none is known.
int32_t days_in_month(int32_t month, bool year_known, int32_t years_since_1900) {
    // month is 0-based and must be 0 to 11. Without a year, February allows 29, so a text such as
    // 2902 passes until a year is read.
    if (month == 1 && (!year_known || ZV_TimeIsLeapYear(years_since_1900))) return 29;
    return kDaysInMonth[month];
}

// The current time as seconds and nanoseconds.
timespec now() {
    // Wall-clock time, not the monotonic clock.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// One conversion of the parser: width characters and the range of the value read.
struct Conversion {
    char letter;
    int32_t width;
    int32_t low;
    int32_t high;
};
// Seconds reach 60 for a leap second; %Y reads four digits.
constexpr Conversion kConversions[] = {
    {'H', 2, 0, 23}, {'M', 2, 0, 59}, {'S', 2, 0, 60}, {'d', 2, 1, 31},
    {'m', 2, 1, 12}, {'Y', 4, 1, 9999}, {'y', 2, 0, 99},
};

// Letters not in the table, such as %a or %b, give null, so any format using them fails to parse.
const Conversion* conversion_of(char letter) {
    for (const auto& c : kConversions)
        if (c.letter == letter) return &c;
    return nullptr;
}

}  // namespace

// Months become 1-based, and tm_wday 0 to 6 becomes weekday 1 to 7. struct tm holds no
// nanoseconds, so they are set to 0.
int32_t ZV_TimeFromTm(ZV_DATETIME* record, const struct tm* broken) {
    record->year = static_cast<int16_t>(broken->tm_year + 1900);
    record->month = static_cast<uint8_t>(broken->tm_mon + 1);
    record->day = static_cast<uint8_t>(broken->tm_mday);
    record->weekday = static_cast<uint8_t>(broken->tm_wday + 1);
    record->hour = static_cast<uint8_t>(broken->tm_hour);
    record->minute = static_cast<uint8_t>(broken->tm_min);
    record->second = static_cast<uint8_t>(broken->tm_sec);
    record->nanoseconds = 0;
    return ZV_OK;
}

// Only these seven fields are written; tm_yday, tm_isdst and the rest keep what the caller put
// there.
int32_t ZV_TimeToTm(struct tm* broken, const ZV_DATETIME* record) {
    broken->tm_sec = record->second;
    broken->tm_min = record->minute;
    broken->tm_hour = record->hour;
    broken->tm_mday = record->day;
    broken->tm_mon = record->month - 1;
    broken->tm_year = record->year - 1900;
    broken->tm_wday = record->weekday - 1;
    return ZV_OK;
}

int32_t ZV_TimeFromSystemTime(ZV_DATETIME* record, const ZV_SYSTEMTIME* system) {
    record->year = static_cast<int16_t>(system->year);
    record->month = static_cast<uint8_t>(system->month);
    record->day = static_cast<uint8_t>(system->day);
    record->weekday = static_cast<uint8_t>(system->day_of_week + 1);
    record->hour = static_cast<uint8_t>(system->hour);
    record->minute = static_cast<uint8_t>(system->minute);
    record->second = static_cast<uint8_t>(system->second);
    // Milliseconds scale to nanoseconds: 250 gives 250000000.
    record->nanoseconds = static_cast<int32_t>(system->milliseconds) * 1000000;
    return ZV_OK;
}

// Any zone other than ZV_TIME_LOCAL breaks down as UTC. Nanoseconds are cut to whole milliseconds,
// so 999999999 gives 999.
int32_t ZV_SystemTimeFromUnix(ZV_SYSTEMTIME* system, int64_t seconds, int32_t nanoseconds,
                              int32_t zone) {
    struct tm broken {};
    if (ZV_TimeBreakDown(&broken, seconds, zone) == nullptr) return ZV_EOVERFLOW;
    system->year = static_cast<uint16_t>(broken.tm_year + 1900);
    system->month = static_cast<uint16_t>(broken.tm_mon + 1);
    system->day_of_week = static_cast<uint16_t>(broken.tm_wday);
    system->day = static_cast<uint16_t>(broken.tm_mday);
    system->hour = static_cast<uint16_t>(broken.tm_hour);
    system->minute = static_cast<uint16_t>(broken.tm_min);
    system->second = static_cast<uint16_t>(broken.tm_sec);
    system->milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return ZV_OK;
}

int32_t ZV_TimeNow(ZV_DATETIME* record, int32_t zone) {
    // Only these two zones are accepted here, while the lower layers take any other value as UTC.
    if (zone != ZV_TIME_LOCAL && zone != ZV_TIME_UTC) return ZV_EINVAL;
    const timespec ts = now();
    ZV_SYSTEMTIME system{};
    const int32_t rc = ZV_SystemTimeFromUnix(&system, ts.tv_sec, static_cast<int32_t>(ts.tv_nsec),
                                             zone);
    if (rc != ZV_OK) return rc;
    return ZV_TimeFromSystemTime(record, &system);
}

// Compares field by field from the year down and returns the difference of the first unequal
// field, so only its sign means order: 10 o'clock against 8 gives 2. The weekday is not compared.
int32_t ZV_TimeCompare(const ZV_DATETIME* a, const ZV_DATETIME* b) {
    const int32_t fields[][2] = {
        {a->year, b->year},     {a->month, b->month},   {a->day, b->day},
        {a->hour, b->hour},     {a->minute, b->minute}, {a->second, b->second},
    };
    for (const auto& f : fields)
        if (f[0] != f[1]) return f[0] - f[1];
    return a->nanoseconds - b->nanoseconds;
}

struct tm* ZV_TimeBreakDown(struct tm* broken, int64_t time, int32_t zone) {
    const time_t t = static_cast<time_t>(time);
    // Local conversions first re-read the zone settings when TZ changed or a new day began.
    if (zone == ZV_TIME_LOCAL) {
        le_fuso_quando_preciso();
        return localtime_r(&t, broken);
    }
    return gmtime_r(&t, broken);
}

// Rises each time the zone settings are read again, so a caller can compare values to tell whether
// a cached local conversion may be out of date.
uint64_t ZV_TimeZoneGeneration() {
    le_fuso_quando_preciso();
    return g_fuso.geracao.load(std::memory_order_acquire);
}

int32_t ZV_TimeIsLeapYear(int32_t years_since_1900) {
    // Widened to 64 bits so adding 1900 cannot overflow. 100 gives 2000, a leap year; 0 gives
    // 1900, which is not one.
    const int64_t year = int64_t{years_since_1900} + 1900;
    return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 1 : 0;
}

const char* ZV_TimeFormatOfId(int32_t id) {
    // An unknown id gives the empty format, which callers test by its first character.
    return (id > 0 && id < kFormatCount) ? kFormats[id] : kFormats[0];
}

// A size of 0 returns null without touching buffer, and a null broken uses the current local time.
// A result that does not fit, or is empty, leaves an empty string.
char* ZV_TimeFormat(char* buffer, size_t size, const char* format, const struct tm* broken) {
    if (size == 0) return nullptr;
    struct tm current {};
    if (broken == nullptr) {
        if (ZV_TimeBreakDown(&current, now().tv_sec, ZV_TIME_LOCAL) == nullptr) {
            buffer[0] = '\0';
            return buffer;
        }
        broken = &current;
    }
    if (strftime(buffer, size, format, broken) == 0) buffer[0] = '\0';
    return buffer;
}

// A bad zone returns 0 with buffer untouched. An empty format gives 1 with an empty string. A
// break-down failure or a result that does not fit gives 0.
int32_t ZV_TimeFormatNow(char* buffer, size_t size, int32_t zone, const char* format) {
    if (zone != ZV_TIME_LOCAL && zone != ZV_TIME_UTC) return 0;
    if (size == 0) return 1;
    buffer[0] = '\0';
    if (format[0] == '\0') return 1;
    struct tm broken {};
    if (ZV_TimeBreakDown(&broken, now().tv_sec, zone) == nullptr) return 0;
    if (strftime(buffer, size, format, &broken) == 0) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

int32_t ZV_TimeFormatById(char* buffer, int32_t id, int32_t zone) {
    const char* format = ZV_TimeFormatOfId(id);
    if (format[0] == '\0') return 0;
    // buffer must hold ZV_TIME_ID_BUFFER bytes.
    return ZV_TimeFormatNow(buffer, ZV_TIME_ID_BUFFER, zone, format);
}

int32_t ZV_TimeFormatNowById(char* buffer, int32_t id) {
    return ZV_TimeFormatById(buffer, id, ZV_TIME_LOCAL);
}

int32_t ZV_TimeFormatNowUtcById(char* buffer, int32_t id) {
    return ZV_TimeFormatById(buffer, id, ZV_TIME_UTC);
}

char* ZV_TimeDateText(char* buffer) {
    // Nine bytes fit the eight characters of mm/dd/yy plus the NUL; ZV_TimeClockText does the same
    // for HH:MM:SS.
    return ZV_TimeFormat(buffer, 9, "%m/%d/%y", nullptr);
}

char* ZV_TimeClockText(char* buffer) {
    return ZV_TimeFormat(buffer, 9, "%H:%M:%S", nullptr);
}

// Walks the format over the text. White space in the format matches any run of white space,
// including none; other characters must match exactly; each conversion reads exactly its width.
// Range checks run only with ZV_TIMEPARSE_RANGES, and the calendar check runs with either option.
// Returns the characters consumed, or -1; text after the format's end is not rejected.
int32_t ZV_TimeParseN(const char* text, size_t length, const char* format, struct tm* broken,
                      uint32_t options) {
    if (length > kWholeString) length = std::strlen(text);
    const bool ranges = (options & ZV_TIMEPARSE_RANGES) != 0;
    const bool calendar = (options & (ZV_TIMEPARSE_RANGES | ZV_TIMEPARSE_CALENDAR)) != 0;
    bool have_day = false, have_month = false, have_year = false;
    size_t at = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (std::isspace(static_cast<unsigned char>(*f))) {
            while (at < length && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            continue;
        }
        if (*f != '%') {
            if (at >= length || text[at] != *f) return -1;
            ++at;
            continue;
        }
        ++f;
        if (*f == '%') {
            if (at >= length || text[at] != '%') return -1;
            ++at;
            continue;
        }
        const Conversion* c = conversion_of(*f);
        // at never passes length, so the subtraction cannot wrap.
        if (c == nullptr || length - at < static_cast<size_t>(c->width)) return -1;
        int32_t value = 0;
        if (ZV_StrToLong(&value, text + at, c->width, 10) != ZV_OK) return -1;
        if (ranges && (value < c->low || value > c->high)) return -1;
        at += c->width;
        switch (c->letter) {
            case 'H': broken->tm_hour = value; break;
            case 'M': broken->tm_min = value; break;
            case 'S': broken->tm_sec = value; break;
            case 'd': broken->tm_mday = value; have_day = true; break;
            case 'm': broken->tm_mon = value - 1; have_month = true; break;
            case 'Y': broken->tm_year = value - 1900; have_year = true; break;
            // Two-digit years below 69 fall in 2000 to 2068, the rest in 1969 to 1999: 24 gives
            // tm_year 124.
            case 'y': broken->tm_year = value < 69 ? value + 100 : value; have_year = true; break;
        }
        const bool dated = c->letter == 'd' || c->letter == 'm' || c->letter == 'Y' ||
                           c->letter == 'y';
        // The check runs after every date field once day and month are known. So 29022023 with
        // %d%m%Y passes at the month, with no year yet, and fails at the year, since 2023 is not a
        // leap year.
        if (calendar && dated && have_day && have_month) {
            // A month outside the calendar has no number of days to check against.
            if (broken->tm_mon < 0 || broken->tm_mon > 11) return -1;
            if (broken->tm_mday > days_in_month(broken->tm_mon, have_year, broken->tm_year))
                return -1;
        }
    }
    return static_cast<int32_t>(at);
}

const char* ZV_TimeParse(const char* text, const char* format, struct tm* broken) {
    // A length past kWholeString makes the parser measure the text itself; options 0 skip the
    // range and calendar checks.
    const int32_t consumed = ZV_TimeParseN(text, kWholeString + 1, format, broken, 0);
    return consumed < 0 ? nullptr : text + consumed;
}

// Fields the format lacks keep the current local time. The whole text must be consumed and be
// shorter than the output size. With id 9, 20240228 plus 86400 seconds gives 20240229. Returns 1
// on success, 0 otherwise.
int32_t ZV_DateAddSeconds(const char* text, char* output, size_t output_size, int32_t id,
                          int64_t seconds) {
    struct tm broken {};
    if (ZV_TimeBreakDown(&broken, now().tv_sec, ZV_TIME_LOCAL) == nullptr) return 0;
    const char* format = ZV_TimeFormatOfId(id);
    if (format[0] == '\0') return 0;
    const char* end = ZV_TimeParse(text, format, &broken);
    const size_t size = static_cast<uint16_t>(output_size);
    if (end == nullptr || *end != '\0' || static_cast<size_t>(end - text) >= size) return 0;
    // Wall-clock arithmetic: the fields are read as UTC, moved and broken down again, so no
    // daylight-saving shift of the local zone can move the result by an hour into another day.
    broken.tm_isdst = 0;
    const time_t base = timegm(&broken);
    // timegm's -1 is taken as failure.
    if (base == static_cast<time_t>(-1)) return 0;
    struct tm moved {};
    if (ZV_TimeBreakDown(&moved, int64_t{base} + seconds, ZV_TIME_UTC) == nullptr) return 0;
    return strftime(output, size, format, &moved) != 0 ? 1 : 0;
}
