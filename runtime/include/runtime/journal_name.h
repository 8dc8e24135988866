// The name of a day's file of the journal family: a prefix, the month and day, a dot and an
// extension, as in "LOG_1213.004" (a journal), "EXT_1213.dat" (its complementary records) or
// "LOG_1213.PRN" (a listing made from it). The journal writer and the report program build these
// names here, so the two never disagree on their shape.
#pragma once

#include <cstddef>

// Writes prefix, the first four characters of mmdd (the month and day "MMDD"), '.' and extension
// into buffer (size bytes, NUL-terminated). Returns the length of the whole name; a result of
// size or more means the name did not fit, and buffer then holds the empty text.
size_t ZV_JournalFileName(char* buffer, size_t size, const char* prefix, const char* mmdd,
                          const char* extension);
