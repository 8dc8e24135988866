// Date arithmetic on six-digit DDMMYY texts, a small service of the EMV table library that the
// framework's date routines call.
#pragma once

#include <cstdint>

// Adds days (0 or more) to the date DDMMYY (day, month and two-digit year, two decimal digits
// each; the text is not checked) by walking forward month by month (February has 29 days when
// the two-digit year is a multiple of 4, 00 included; after December comes January of the next
// year) and writes the result as "%02u%02u%02u" (day, month, year modulo 100) into out, which
// holds at least 7 bytes. Returns the number of characters written (6). A negative count adds
// nothing.
int32_t SomaDiasData(const char* date, int32_t days, char* out);
