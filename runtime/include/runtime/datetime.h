// Calendar time: a compact date-time record, conversions between it, the C library's broken-down
// time and a system-time record, formatting through a numbered table of the formats the system
// uses, a strict fixed-width parser for those formats, and arithmetic on formatted dates.
//
// Time values are the C library's 64-bit seconds since 1970; "local" is the process's time zone
// (TZ or /etc/localtime), "UTC" is zone 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct ZV_DATETIME {
    int16_t year;          // full year
    uint8_t month;         // 1 to 12
    uint8_t day;           // 1 to 31
    uint8_t weekday;       // 1 Sunday to 7 Saturday
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int32_t nanoseconds;
};

// A calendar instant broken down with millisecond resolution, the form in which clocks and file
// times enter the runtime.
struct ZV_SYSTEMTIME {
    uint16_t year;         // full year
    uint16_t month;        // 1 to 12
    uint16_t day_of_week;  // 0 Sunday to 6 Saturday
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

// Zones of the clock functions.
enum : int32_t { ZV_TIME_LOCAL = 0, ZV_TIME_UTC = 1 };

// Options of ZV_TimeParseN.
enum : uint32_t {
    ZV_TIMEPARSE_RANGES = 1,    // check every value's range (and days against months)
    ZV_TIMEPARSE_CALENDAR = 2,  // check days against months only
};

// Size ZV_TimeFormatById writes with: its buffer must hold at least this many bytes.
constexpr size_t ZV_TIME_ID_BUFFER = 30;

// Record from a broken-down time: year + 1900, month + 1, weekday + 1, nanoseconds 0. Returns 0.
int32_t ZV_TimeFromTm(ZV_DATETIME* record, const struct tm* broken);

// The inverse for seconds, minutes, hours, day, month, year and weekday; day of the year and the
// daylight flag keep what they held. Returns 0.
int32_t ZV_TimeToTm(struct tm* broken, const ZV_DATETIME* record);

// Record from a system time: milliseconds x 1,000,000 as nanoseconds, day of week + 1 as
// weekday. Returns 0.
int32_t ZV_TimeFromSystemTime(ZV_DATETIME* record, const ZV_SYSTEMTIME* system);

// Breaks seconds and nanoseconds since 1970 down into a system time, local (zone 0) or UTC
// (any other zone), with millisecond resolution. 0, or ZV_EOVERFLOW when the C library refuses
// the time.
int32_t ZV_SystemTimeFromUnix(ZV_SYSTEMTIME* system, int64_t seconds, int32_t nanoseconds,
                              int32_t zone);

// The current time, local (0) or UTC (1), with millisecond resolution. 0, ZV_EINVAL for another
// zone.
int32_t ZV_TimeNow(ZV_DATETIME* record, int32_t zone);

// Compares year, month, day, hour, minute, second, then nanoseconds (not the weekday); returns
// the difference at the first field that differs (negative, 0 or positive).
int32_t ZV_TimeCompare(const ZV_DATETIME* a, const ZV_DATETIME* b);

// Breaks time down, local (zone 0) or UTC (non-zero), into *broken. The time-zone setting (TZ,
// else the system's zone file) is read on the first local conversion and again only when TZ
// has changed or a new local day has begun since it was last read. Returns broken, or NULL when
// the C library refuses the time.
struct tm* ZV_TimeBreakDown(struct tm* broken, int64_t time, int32_t zone);

// Reads the time-zone setting when ZV_TimeBreakDown would, and returns a number that changes
// each time it is read again: results that depend on the zone stay good while it is unchanged.
uint64_t ZV_TimeZoneGeneration();

// 1 when the year counted from 1900 (as in struct tm) is a leap year, else 0.
int32_t ZV_TimeIsLeapYear(int32_t years_since_1900);

// Format of a format id 1 to 15 (see the table in datetime.cpp); "" for any other id. Static.
const char* ZV_TimeFormatOfId(int32_t id);

// strftime of *broken, or of the current local time when broken is NULL, into buffer; an empty
// result empties the buffer. Returns buffer, or NULL when size is 0.
char* ZV_TimeFormat(char* buffer, size_t size, const char* format, const struct tm* broken);

// The current time, local (0) or UTC (1), formatted into buffer. 1 on success, also for an
// empty format (the buffer is emptied) or a size of 0 (nothing written); 0 for another zone or
// when strftime produced nothing (the buffer is emptied).
int32_t ZV_TimeFormatNow(char* buffer, size_t size, int32_t zone, const char* format);

// The current time in the format of id, written with a size of ZV_TIME_ID_BUFFER. 0 for an id
// without format (nothing written), else the result of ZV_TimeFormatNow.
int32_t ZV_TimeFormatById(char* buffer, int32_t id, int32_t zone);
int32_t ZV_TimeFormatNowById(char* buffer, int32_t id);      // local
int32_t ZV_TimeFormatNowUtcById(char* buffer, int32_t id);   // UTC

// The current local date as "%m/%d/%y" and time as "%H:%M:%S" in 9 bytes. Return buffer.
char* ZV_TimeDateText(char* buffer);
char* ZV_TimeClockText(char* buffer);

// Parses text (length bytes; a length above 0x7FFFFFFE means up to the NUL) by format into the
// fields of *broken that the format names. Conversions read a fixed number of characters that
// must form a base-10 number (a sign is accepted): %H %M %S %d %m %y 2, %Y 4; %m is stored
// minus 1, %Y minus 1900, %y below 69 as 20xx and else 19xx. White space in the format skips any
// white space; "%%" matches '%'; other characters match themselves. Options: ZV_TIMEPARSE_RANGES
// checks value ranges; either option checks days against months (February has 29 days until a
// year is read). Returns the bytes consumed (trailing text is not an error), or -1.
int32_t ZV_TimeParseN(const char* text, size_t length, const char* format, struct tm* broken,
                      uint32_t options);

// ZV_TimeParseN of the whole text with options 0; the first byte after the parsed part, or NULL.
const char* ZV_TimeParse(const char* text, const char* format, struct tm* broken);

// Reads a date-time in the format of id (fields the format lacks are today's), adds seconds
// (negative goes back) and writes the normalised result in the same format into output. Fails
// when the format is empty, the text is not consumed whole, the text is not shorter than
// output_size (taken as unsigned 16-bit) or the result does not fit. The arithmetic is done on
// the wall clock, so whole days never skip or repeat a date across a daylight-saving change.
// Returns 1 on success, 0 on failure.
int32_t ZV_DateAddSeconds(const char* text, char* output, size_t output_size, int32_t id,
                          int64_t seconds);
