// The name of a day's file of the journal family.
#include "runtime/journal_name.h"

#include <cstdio>

size_t ZV_JournalFileName(char* buffer, size_t size, const char* prefix, const char* mmdd,
                          const char* extension) {
    const int n = std::snprintf(buffer, size, "%s%.4s.%s", prefix, mmdd, extension);
    const size_t length = n < 0 ? size : static_cast<size_t>(n);
    if (length >= size && size > 0) buffer[0] = '\0';
    return length;
}
