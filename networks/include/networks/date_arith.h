// Date arithmetic on six-digit DDMMYY texts: the small service of the EMV table library that adds
// days to a date, and the two framework date routines built on it. "Today" is the local date of
// BK_Time64 (framework/modroutines.h).
#pragma once

#include <cstdint>

// Adds days (0 or more) to the date DDMMYY (day, month and two-digit year, two decimal digits
// each; the text is not checked) by walking forward month by month (February has 29 days when
// the two-digit year is a multiple of 4, 00 included; after December comes January of the next
// year) and writes the result as "%02u%02u%02u" (day, month, year modulo 100) into out, which
// holds at least 7 bytes. Returns the number of characters written (6). A negative count adds
// nothing.
int32_t SomaDiasData(const char* date, int32_t days, char* out);

// Today as DDMMYY plus days, written as DDMMYY and a NUL into out (7 bytes). Returns the number
// of characters written.
int32_t DataHojeMaisDias(int32_t dias, char* out);

// The date days after ddmmyy (a text of 7 or more characters counts as DDMMYYYY and is reduced to
// DDMMYY), or after today when it is NULL, as DDMMYYYY and a NUL in out (9 bytes); the year
// written is that of the next occurrence of the resulting month and day on or after today
// (MontaDataProximaMMDD), not the year of the computed date. Returns 8.
int32_t MontaDataDDMMAAAA(int32_t dias, const char* ddmmyy, char* out);
