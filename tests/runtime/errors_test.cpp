/*
 * Tests the runtime's error codes. It covers their names (with unknown names for gaps),
 * translation from Win32 and errno values, system message text, and ZV_ErrorInfo. ZV_ErrorInfo
 * answers by source number: source 0 reports errno, source 3 goes to a provider set with
 * ZV_ErrorSetProvider3, and unsupported sources give ZV_ENOSYS.
 */
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Codes are checked at the ends of each named range and just past them. Gaps inside a range, such
// as 41 between ZV_ELOOP (40) and ZV_ENOMSG (42), or 510 and 511 before ZV_EAI_OVERFLOW (512), are
// named ZV_ERROR_UNKNOWN, as are negative codes.
TEST(ErrorName, NamesOfCodesAndGaps) {
    struct Case {
        int32_t code;
        const char* name;
    } cases[] = {
        {0, "ZV_SUCCESS"},          {1, "ZV_EPERM"},           {35, "ZV_EDEADLK"},
        {38, "ZV_ENOSYS"},          {40, "ZV_ELOOP"},          {41, "ZV_ERROR_UNKNOWN"},
        {42, "ZV_ENOMSG"},          {58, "ZV_ERROR_UNKNOWN"},  {84, "ZV_EILSEQ"},
        {122, "ZV_EDQUOT"},         {123, "ZV_ERROR_UNKNOWN"}, {300, "ZV_ERROR_UNKNOWN"},
        {301, "ZV_FINISHED"},       {307, "ZV_EINTEGRITY"},    {308, "ZV_ERROR_UNKNOWN"},
        {401, "ZV_ABANDONED"},      {403, "ZV_WSANOTINITIALISED"}, {404, "ZV_ERROR_UNKNOWN"},
        {500, "ZV_EAI_GENERIC"},    {509, "ZV_EAI_ADDRFAMILY"}, {510, "ZV_ERROR_UNKNOWN"},
        {511, "ZV_ERROR_UNKNOWN"},  {512, "ZV_EAI_OVERFLOW"},  {1000, "ZV_ERROR_GENERIC_SOCKET"},
        {1001, "ZV_ERROR_GENERIC"}, {1002, "ZV_ERROR_UNKNOWN"}, {-1, "ZV_ERROR_UNKNOWN"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ZV_ErrorName(c.code), c.name) << c.code;
}

// Several Win32 values share one runtime code (5, 19, 31, 33 and 36 all give 13). Values outside
// the table, such as 0xFFFFFFFF, give 1001, which the name table calls ZV_ERROR_GENERIC.
TEST(ErrorFromWin32, Table) {
    struct Case {
        uint32_t win32;
        int32_t code;
    } cases[] = {
        {0, 0},       {1, 22},      {2, 2},       {4, 24},      {5, 13},     {6, 9},
        {8, 12},      {10, 7},      {11, 8},      {17, 18},     {19, 13},    {31, 13},
        {32, 402},    {33, 13},     {36, 13},     {37, 1001},   {80, 17},    {87, 22},
        {109, 32},    {112, 28},    {121, 110},   {122, 105},   {145, 39},   {183, 17},
        {187, 1001},  {188, 8},     {202, 8},     {203, 1001},  {258, 110},  {998, 14},
        {1460, 110},  {1816, 12},   {0xFFFFFFFF, 1001},
    };
    for (const auto& c : cases) EXPECT_EQ(ZV_ErrorFromWin32(c.win32), c.code) << c.win32;
}

// A Linux errno value with a runtime name comes back unchanged. Unnamed gaps (41, 58), values past
// the table (123, 1000) and negative values give 1001.
TEST(ErrorFromErrno, LinuxNumbersAreIdentity) {
    struct Case {
        int value;
        int32_t code;
    } cases[] = {
        {0, 0}, {EPERM, 1}, {EDEADLK, 35}, {ENOSYS, 38}, {EILSEQ, 84}, {ETIMEDOUT, 110},
        {EDQUOT, 122}, {41, 1001}, {58, 1001}, {123, 1001}, {-5, 1001}, {1000, 1001},
    };
    for (const auto& c : cases) EXPECT_EQ(ZV_ErrorFromErrno(c.value), c.code) << c.value;
}

// The text is cut to fit and terminated: a 4-byte buffer gets 3 characters and a terminator, and
// the call still returns 0.
TEST(ErrorSystemText, TextFitsAndIsTerminated) {
    char text[64];
    EXPECT_EQ(ZV_ErrorSystemText(ENOENT, text, sizeof text), 0);
    EXPECT_STREQ(text, std::strerror(ENOENT));
    char tiny[4];
    EXPECT_EQ(ZV_ErrorSystemText(ENOENT, tiny, sizeof tiny), 0);
    EXPECT_EQ(std::strlen(tiny), 3u);
}

// Writes 77 only into a 4-byte value slot, empties any text and returns ZV_EBUSY. The test can
// thus see both the provider's result and its value pass through ZV_ErrorInfo.
int32_t fake_provider(void* value, size_t value_size, char* text, size_t text_size) {
    if (value != nullptr && value_size == 4) *static_cast<uint32_t*>(value) = 77;
    if (text != nullptr && text_size > 0) text[0] = '\0';
    return ZV_EBUSY;
}

TEST(ErrorInfo, SourcesAndArguments) {
    uint16_t small = 0;
    // Source 1 refuses a 2-byte value slot with ZV_EINVAL. Sources 2, 4 and -1 are not supported;
    // source 0 succeeds even with no outputs.
    EXPECT_EQ(ZV_ErrorInfo(1, &small, sizeof small, nullptr, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_ErrorInfo(2, nullptr, 0, nullptr, 0), ZV_ENOSYS);
    EXPECT_EQ(ZV_ErrorInfo(4, nullptr, 0, nullptr, 0), ZV_ENOSYS);
    EXPECT_EQ(ZV_ErrorInfo(-1, nullptr, 0, nullptr, 0), ZV_ENOSYS);
    EXPECT_EQ(ZV_ErrorInfo(0, nullptr, 0, nullptr, 0), ZV_OK);

    // Source 0 reports errno: the raw number and its strerror text.
    errno = EACCES;
    uint32_t raw = 0;
    char text[128];
    EXPECT_EQ(ZV_ErrorInfo(0, &raw, sizeof raw, text, sizeof text), ZV_OK);
    EXPECT_EQ(raw, static_cast<uint32_t>(EACCES));
    EXPECT_STREQ(text, std::strerror(EACCES));

    // Source 3 calls the installed provider; once it is cleared with nullptr, the source answers
    // ZV_ENOSYS again.
    ZV_ErrorSetProvider3(fake_provider);
    EXPECT_EQ(ZV_ErrorInfo(3, &raw, sizeof raw, nullptr, 0), ZV_EBUSY);
    EXPECT_EQ(raw, 77u);
    ZV_ErrorSetProvider3(nullptr);
    EXPECT_EQ(ZV_ErrorInfo(3, &raw, sizeof raw, nullptr, 0), ZV_ENOSYS);
}

}  // namespace
