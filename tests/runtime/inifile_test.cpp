/*
 * Exercises the public INI API: string and integer getters, name lists, writes and removals, entry
 * validation, per-path configuration, flushing, and tracing. Most tests run the same steps on both
 * backends, switched process-wide with ZV_InifileConfigureDefault. The value in force is saved
 * through ZV_InifileGetConfiguration first and restored at the end so later tests see it
 * unchanged. Writes are followed by ZV_InifileFlush so the cache backend's changes reach the disk
 * before the bytes are compared. ZV_InifileCacheClear drops cached state between rows so each one
 * starts from the file. read_back and run_rows_on_both_backends are shared by the round-trip and
 * byte-for-byte tests.
 */
#include "runtime/inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/errors.h"
#include "runtime/trace.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::dir_entries;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::TempDir;

class InifileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "conf.ini";
        // Each key holds one integer edge case for IntegerGetters: spacing, empty value, hex
        // prefix, signs, beyond 32 bits, trailing junk and an overlong digit run.
        put_file(path_, "[geral]\nnum=12345\nint=42\nspaced=4 2\nempty=\nhex=0x10\nneg=-7\n"
                          "plus=+5\nbig=99999999999\njunk=12abc\nlong=1234567890123456789012\n");
    }

    TempDir dir_;
    std::string path_;
};

TEST_F(InifileTest, StringCutToTheBufferReturnsItsLength) {
    char buffer[4];
    // A 4-byte buffer holds three characters and the NUL, so "12345" is cut to "123" and the
    // return is the copied length 3, not the value's full length.
    EXPECT_EQ(ZV_InifileGetString("geral", "num", "x", buffer, sizeof buffer, path_.c_str()), 3u);
    EXPECT_STREQ(buffer, "123");
    // The approximate getter cuts the same way; 7 is passed as given.
    EXPECT_EQ(ZV_InifileGetAproxString("geral", 7, "num", "x", buffer, sizeof buffer,
                                       path_.c_str()),
              3u);
    EXPECT_STREQ(buffer, "123");
}

TEST_F(InifileTest, DefaultForAbsentKeyOrFile) {
    struct Case {
        const char* section;
        const char* key;
        const char* fallback;
        const char* path;
        uint32_t size;
        uint32_t expected_length;
        const char* expected;
    };
    const std::string missing = dir_ / "none.ini";
    // Worked cases: fallback "default" in a 4-byte buffer becomes "def" with length 3; a null
    // fallback yields ""; a null path yields the fallback; a key present with an empty value
    // yields "", not the fallback.
    const Case cases[] = {
        {"geral", "absent", "x", path_.c_str(), 8, 1, "x"},
        {"geral", "num", "x", missing.c_str(), 8, 1, "x"},
        {"outra", "num", "x", path_.c_str(), 8, 1, "x"},
        {"geral", "absent", "default", path_.c_str(), 4, 3, "def"},
        {"geral", "absent", nullptr, path_.c_str(), 8, 0, ""},
        {"geral", "num", "x", nullptr, 8, 1, "x"},
        {"geral", "empty", "x", path_.c_str(), 8, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[16];
        // Filling with 'Z' makes EXPECT_STREQ prove that a terminating NUL was written.
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(ZV_InifileGetString(c.section, c.key, c.fallback, buffer, c.size, c.path),
                  c.expected_length)
            << c.key;
        EXPECT_STREQ(buffer, c.expected) << c.key;
    }
    char untouched = 'Z';
    // A size of 0 writes nothing at all, not even a NUL, and returns 0.
    EXPECT_EQ(ZV_InifileGetString("geral", "num", "x", &untouched, 0, path_.c_str()), 0u);
    EXPECT_EQ(untouched, 'Z');
}

TEST_F(InifileTest, NullSectionOrKeyListsNames) {
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    // A null section lists section names, ignoring the key. "geral\0" plus the closing NUL needs
    // more than 2 bytes, so nothing fits: 0 is returned, both bytes are NUL, and buffer[2] is
    // untouched.
    EXPECT_EQ(ZV_InifileGetString(nullptr, "k", "x", buffer, 2, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '\0');
    EXPECT_EQ(buffer[2], 'Z');

    // 6 counts "geral" and its NUL but not the list's closing NUL, which the 7-byte memcmp also
    // checks.
    EXPECT_EQ(ZV_InifileGetString(nullptr, nullptr, "x", buffer, sizeof buffer, path_.c_str()),
              6u);
    EXPECT_EQ(std::memcmp(buffer, "geral\0", 7), 0);
    char keys[128];
    const uint32_t length = ZV_InifileGetString("geral", nullptr, "x", keys, sizeof keys,
                                                path_.c_str());
    std::vector<std::string> names;
    // Walks the NUL-separated names: each step skips a name and its terminator, stopping at the
    // returned length.
    for (uint32_t at = 0; at < length; at += uint32_t(std::strlen(keys + at)) + 1)
        names.emplace_back(keys + at);
    // Sorted because only the set of keys is asserted, not their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big", "empty", "hex", "int", "junk", "long",
                                               "neg", "num", "plus", "spaced"}));
    EXPECT_EQ(keys[length], '\0');
}

// A list that does not fit: the direct backend reports it cut (size - 2), the cache backend
// as too long (0).
TEST_F(InifileTest, ListThatDoesNotFit) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    char buffer[9];
    ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT), ZV_OK);
    // Names are copied whole or not at all: "num\0int\0" fills 8 bytes and the closing NUL is the
    // ninth, and the return is size - 2 = 7.
    EXPECT_EQ(ZV_InifileGetString("geral", nullptr, "x", buffer, 9, path_.c_str()), 7u);
    EXPECT_EQ(std::memcmp(buffer, "num\0int\0\0", 9), 0);
    ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_CACHE), ZV_OK);
    // Same request on the cache backend: 0, and the buffer contents are not checked.
    EXPECT_EQ(ZV_InifileGetString("geral", nullptr, "x", buffer, 9, path_.c_str()), 0u);
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

TEST_F(InifileTest, ListBufferOfOneOrNoByte) {
    char buffer[2] = {'Z', 'Z'};
    EXPECT_EQ(ZV_InifileGetSections(buffer, 0, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], 'Z');
    // With one byte the list is just its closing NUL; buffer[1] stays 'Z'.
    EXPECT_EQ(ZV_InifileGetSections(buffer, 1, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'Z');
}

TEST_F(InifileTest, IntegerGetters) {
    struct Case {
        const char* key;
        int32_t expected;
    };
    // Only an optionally signed run of decimal digits that fits in int32 is taken; "4 2", "",
    // "0x10", "12abc" and values past the int32 range all give the default -1.
    const Case cases[] = {
        {"int", 42},    {"spaced", -1}, {"empty", -1}, {"hex", -1},  {"neg", -7},
        {"plus", 5},    {"big", -1},    {"junk", -1},  {"long", -1}, {"absent", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_InifileGetInt("geral", c.key, -1, path_.c_str()), c.expected) << c.key;
        // The approximate getter must agree on every case; 3 is passed as given.
        EXPECT_EQ(ZV_InifileGetAproxInt("geral", 3, c.key, -1, path_.c_str()), c.expected)
            << c.key;
    }
    EXPECT_EQ(ZV_InifileGetInt("geral", "int", -1, (dir_ / "none.ini").c_str()), -1);
}

TEST_F(InifileTest, WritesAndRemovals) {
    // INT32_MIN is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in int;
    // the round trip shows the extreme negative value is written and parsed back exactly.
    EXPECT_TRUE(ZV_InifileWriteInt("geral", "novo", -2147483647 - 1, path_.c_str()));
    EXPECT_EQ(ZV_InifileGetInt("geral", "novo", 0, path_.c_str()), -2147483647 - 1);
    // A null value removes the key, so the next read falls back to the default.
    EXPECT_TRUE(ZV_InifileWriteString("geral", "num", nullptr, path_.c_str()));
    EXPECT_EQ(ZV_InifileGetInt("geral", "num", -1, path_.c_str()), -1);
    EXPECT_TRUE(ZV_InifileRemoveKey("geral", "int", path_.c_str()));
    EXPECT_EQ(ZV_InifileGetInt("geral", "int", -1, path_.c_str()), -1);
    EXPECT_TRUE(ZV_InifileWriteString("outra", "a", "b", path_.c_str()));
    EXPECT_TRUE(ZV_InifileRemoveSection("geral", path_.c_str()));
    // Removing [geral] takes its header and every key with it; the added section keeps the file's
    // "\n" break.
    EXPECT_EQ(file_bytes(path_), "[outra]\na=b\n");
    EXPECT_TRUE(ZV_InifileExists(path_.c_str()));
    EXPECT_FALSE(ZV_InifileExists((dir_ / "none.ini").c_str()));
}

// An entry that would change the file's other lines is refused whole on either backend, the
// file left byte for byte; '=' and '[' inside a value, which the reader takes back as written,
// are written as given.
TEST_F(InifileTest, EntriesThatWouldAddLinesAreRefusedAndTheRestWrittenAsGiven) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    struct Recusa {
        const char* section;
        const char* key;
        const char* value;
    };
    // Refused entries: a value or name holding a line break, a key holding '=', a key starting
    // with '[' (also after a blank) or ';', and a removal (null value) of a section name holding
    // '\r'.
    const Recusa recusas[] = {
        {"geral", "host", "h\n[Outra]\nHostNamePrimario=evil"},
        {"geral", "host", "h\r[Outra]"},
        {"geral", "host", "h\r\n"},
        {"geral", "a\nb", "1"},
        {"geral", "a=b", "1"},
        {"geral", "[Outra]", "1"},
        {"geral", " [Outra", "1"},
        {"geral", ";nota", "1"},
        {"ger\nal", "a", "1"},
        {"geral\r", "a", nullptr},
    };
    for (int32_t backend : {ZV_INIFILE_BACKEND_DIRECT, ZV_INIFILE_BACKEND_CACHE}) {
        SCOPED_TRACE(backend);
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        put_file(path_, "[geral]\r\nnum=1\r\n");
        for (const Recusa& r : recusas) {
            SCOPED_TRACE(std::string(r.section) + "|" + r.key);
            // ZV_InifileCheckEntry validates without touching any file; the write functions must
            // reach the same verdict.
            EXPECT_EQ(ZV_InifileCheckEntry(r.section, r.key, r.value), ZV_EINVAL);
            EXPECT_EQ(ZV_InifileWrite(r.section, r.key, r.value, path_.c_str()), ZV_EINVAL);
            EXPECT_FALSE(ZV_InifileWriteString(r.section, r.key, r.value, path_.c_str()));
            // Flushing makes sure the cache backend did not queue anything for the refused entry
            // before the bytes are compared.
            EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
            EXPECT_EQ(file_bytes(path_), "[geral]\r\nnum=1\r\n");
        }
        // A value holding '=', '[' or ']' and a section name holding ']' read back as written;
        // the file gets exactly the new lines.
        EXPECT_EQ(ZV_InifileWrite("geral", "url", "a=b[c]", path_.c_str()), ZV_OK);
        EXPECT_EQ(ZV_InifileWrite("x]y", "k", "[v]", path_.c_str()), ZV_OK);
        EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
        // Only the new lines are added, each with the file's learned "\r\n" break, and the values
        // are not escaped.
        EXPECT_EQ(file_bytes(path_), "[geral]\r\nnum=1\r\nurl=a=b[c]\r\n[x]y]\r\nk=[v]\r\n");
        char lido[64];
        ZV_InifileGetString("geral", "url", "", lido, sizeof lido, path_.c_str());
        EXPECT_STREQ(lido, "a=b[c]");
        ZV_InifileGetString("x]y", "k", "", lido, sizeof lido, path_.c_str());
        EXPECT_STREQ(lido, "[v]");
        // Cleared so the next backend does not start from cached state for this path.
        ZV_InifileCacheClear();
    }
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

// The value of key in section as a fresh parse of the file reads it (the direct backend),
// or null when the file does not read to its end or has no such key.
std::unique_ptr<std::string> read_back(const std::string& path, const std::string& section,
                                       const std::string& key) {
    int32_t saved = 0;
    ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND);
    ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT);
    std::unique_ptr<std::string> value;
    // The no-op callback only proves the whole file lexes; a file the reader cannot finish counts
    // as absent.
    const int32_t parsed = ZV_InifileParse([](ZV_INI_LINE*, void*) { return int32_t{ZV_OK}; },
                                           nullptr, path.c_str(), 0);
    std::vector<char> buffer(16384);
    // A default no test value equals, so receiving it back means the key was not found.
    const char* absent = "\x01" "absent";
    ZV_InifileGetString(section.c_str(), key.c_str(), absent, buffer.data(),
                        static_cast<uint32_t>(buffer.size()), path.c_str());
    if (parsed == ZV_OK && std::strcmp(buffer.data(), absent) != 0)
        value = std::make_unique<std::string>(buffer.data());
    // The previous backend is put back so the caller's loop keeps its setting.
    ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved);
    return value;
}

// Round trip: on either backend an entry the writer takes reads back from the file as written,
// the file's other entries with it, and writing it again adds no line; one it refuses
// (ZV_EINVAL) leaves the file byte for byte, and the next write goes through. Lines near the
// reader's limit (4,088 bytes with the break) after a long section name and under a file whose
// key lines are widely spaced, keys the reader trims, values of one blank.
TEST_F(InifileTest, WhatTheWriterTakesReadsBackAndTheRestIsRefused) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    // A key line with 60 blanks before '=' and 20 after, so the file's key layout is widely
    // spaced.
    const std::string wide = "  wide" + std::string(60, ' ') + "=" + std::string(20, ' ') + "w";
    const std::string base =
        "[geral]\r\nnum=1\r\n" + wide + "\r\n[" + std::string(2100, 's') + "]\r\nk=1\r\n";
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        bool taken;
    };
    const std::string longa(2100, 's');
    // Boundaries as tested: a 4047-byte value under "geral" is taken and 4048 refused; a 4048-byte
    // section name is taken and 4049 refused. A key the reader would trim (leading or trailing
    // blank or tab) is refused, and values of a single blank, tab or quote are taken.
    const Case cases[] = {
        {"geral", "k", std::string(5000, 'v'), false},
        {"geral", std::string(3000, 'k'), std::string(2000, 'v'), false},
        {"geral", "k", std::string(4047, 'v'), true},
        {"geral", "k", std::string(4048, 'v'), false},
        {"geral", "k", " " + std::string(4046, 'v'), true},  // 4,048 bytes, then quoted
        {longa, "k", std::string(2000, 'v'), true},
        {longa, std::string(1000, 'k'), std::string(3000, 'v'), true},
        {std::string(4048, 'n'), "k", "v", true},
        {std::string(4049, 'n'), "k", "v", false},
        {"geral", " k", "1", false},
        {"geral", "k ", "1", false},
        {"geral", "\tk", "1", false},
        {"geral", "k\t", "1", false},
        {"geral", "\x1Ak", "1", false},
        {"geral", "k\x1A", "1", true},
        {"geral", "a b", "1", true},
        {"geral", "k", " ", true},
        {"geral", "k", "\t", true},
        {"geral", "k", "\"", true},
        {"geral", "k", "'a'", true},
        {"geral", "k", " a ", true},
        {"nova", "k", "", true},
    };
    for (int32_t backend : {ZV_INIFILE_BACKEND_DIRECT, ZV_INIFILE_BACKEND_CACHE}) {
        SCOPED_TRACE(backend);
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.section.substr(0, 8) + "|" + c.key.substr(0, 8) + "|" +
                         std::to_string(c.key.size()) + "+" + std::to_string(c.value.size()));
            put_file(path_, base);
            // Cleared after rewriting the file so the cache backend reads the fresh base rather
            // than state from the previous case.
            ZV_InifileCacheClear();
            const int32_t rc = ZV_InifileWrite(c.section.c_str(), c.key.c_str(), c.value.c_str(),
                                               path_.c_str());
            // Flushed before any bytes are compared, so the cache backend's pending write is on
            // disk.
            EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
            if (!c.taken) {
                EXPECT_EQ(rc, ZV_EINVAL);
                EXPECT_EQ(ZV_InifileCheckEntry(c.section.c_str(), c.key.c_str(), c.value.c_str()),
                          ZV_EINVAL);
                EXPECT_EQ(file_bytes(path_), base);
            } else {
                EXPECT_EQ(rc, ZV_OK);
                auto value = read_back(path_, c.section, c.key);
                EXPECT_NE(value, nullptr);
                if (value != nullptr) {
                    EXPECT_EQ(*value, c.value);
                }
                const std::string once = file_bytes(path_);
                EXPECT_EQ(ZV_InifileWrite(c.section.c_str(), c.key.c_str(), c.value.c_str(),
                                          path_.c_str()),
                          ZV_OK);
                EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
                // Writing the same entry again must leave the file byte for byte, so no duplicate
                // line is added.
                EXPECT_EQ(file_bytes(path_), once);
            }
            // The file's other entries, and a later write.
            EXPECT_EQ(ZV_InifileWrite("geral", "depois", "2", path_.c_str()), ZV_OK);
            EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
            for (const auto& [section, key, value] :
                 {std::tuple<std::string, std::string, std::string>{"geral", "num", "1"},
                  {"geral", "wide", "w"}, {"geral", "depois", "2"}, {longa, "k", "1"}}) {
                // The entry this case overwrote is skipped, since its value is no longer the
                // base's.
                if (c.taken && section == c.section && key == c.key) continue;
                auto read = read_back(path_, section, key);
                EXPECT_NE(read, nullptr) << key;
                if (read != nullptr) {
                    EXPECT_EQ(*read, value);
                }
            }
        }
        ZV_InifileCacheClear();
    }
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

// One write (a null key removes the section, a null value the key).
struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// A file's bytes after a run of writes, on either backend: every row starts from its text with
// an empty cache and runs its writes, each flushed at once, on one backend.
struct WriteRow {
    const char* name;
    // The file's text at the start of the row.
    std::string before;
    std::vector<Write> writes;
    std::string after;         // on both backends
    std::string after_cache;   // when the cache backend's file differs (empty: as after)
};

// Runs every row on the direct backend and then on the cache backend, comparing the file's bytes
// after each row's writes.
void run_rows_on_both_backends(const std::string& path, const std::vector<WriteRow>& rows) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    for (int32_t backend : {ZV_INIFILE_BACKEND_DIRECT, ZV_INIFILE_BACKEND_CACHE}) {
        SCOPED_TRACE(backend == ZV_INIFILE_BACKEND_CACHE ? "cache" : "direct");
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        for (const WriteRow& row : rows) {
            SCOPED_TRACE(row.name);
            put_file(path, row.before);
            ZV_InifileCacheClear();
            // Taken before the writes so an unchanged file can be told apart from an identical
            // copy by its inode.
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            for (const Write& w : row.writes) {
                EXPECT_EQ(ZV_InifileWrite(w.section, w.key, w.value, path.c_str()), ZV_OK);
                EXPECT_EQ(ZV_InifileFlush(path.c_str(), 1), ZV_OK);
            }
            // Cleared again so nothing cached carries over to the next row or backend.
            ZV_InifileCacheClear();
            const std::string& expected =
                backend == ZV_INIFILE_BACKEND_CACHE && !row.after_cache.empty() ? row.after_cache
                                                                                : row.after;
            EXPECT_EQ(file_bytes(path), expected);
            if (expected == row.before) {
                // Left as it was: not even replaced by a copy.
                struct stat after {};
                ASSERT_EQ(stat(path.c_str(), &after), 0);
                // The same inode means the file was never replaced, not even by a rename of an
                // identical temporary file.
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
        }
        ZV_InifileCacheClear();
    }
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

// A removal that finds nothing to remove, in any section, leaves the file byte for byte (its
// repeated header, mixed line breaks and all) on both backends, and every key reads as before;
// a key that stands only under a repeated header is still taken from the file.
TEST_F(InifileTest, ARemovalThatRemovesNothingLeavesTheFileOnBothBackends) {
    // "[a]" and "[A]" name the same section, so [a] appears twice; mixed also uses "\r\n", "\n"
    // and a lone "\r" as breaks.
    const std::string twice = "[a]\nk=1\n[A]\nj=3\n[b]\nx=1\n";
    const std::string mixed = "[a]\r\nk=1\n[A]\r\nj=3\r[b]\nx=1\n";
    const std::vector<WriteRow> rows = {
        {"absent key of another section", twice, {{"b", "zz", nullptr}}, twice, ""},
        {"absent key of the repeated section", twice, {{"a", "zz", nullptr}}, twice, ""},
        {"absent key of an absent section", twice, {{"zz", "k", nullptr}}, twice, ""},
        {"absent key before the first header", twice, {{"", "k", nullptr}}, twice, ""},
        {"the same absent key twice", twice, {{"b", "zz", nullptr}, {"b", "zz", nullptr}}, twice,
         ""},
        {"absent section", twice, {{"zz", nullptr, nullptr}}, twice, ""},
        {"the empty section of a file without leading keys", twice, {{"", nullptr, nullptr}},
         twice, ""},
        {"absent key of a file with mixed line breaks", mixed, {{"a", "zz", nullptr}}, mixed, ""},
        {"a key that stands only under the repeated header", twice, {{"a", "j", nullptr}},
         "[a]\nk=1\n[A]\n[b]\nx=1\n", "[a]\nk=1\n[b]\nx=1\n"},
        {"that key twice", twice, {{"a", "j", nullptr}, {"a", "j", nullptr}},
         "[a]\nk=1\n[A]\n[b]\nx=1\n", "[a]\nk=1\n[b]\nx=1\n"},
    };
    run_rows_on_both_backends(path_, rows);

    // Whatever the backend that removed nothing, the key under the repeated header is read.
    for (int32_t backend : {ZV_INIFILE_BACKEND_DIRECT, ZV_INIFILE_BACKEND_CACHE}) {
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        put_file(path_, twice);
        ZV_InifileCacheClear();
        EXPECT_TRUE(ZV_InifileRemoveKey("b", "zz", path_.c_str()));
        // Reads go through the direct backend so the value comes from the file, whichever backend
        // did the removal.
        ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT);
        EXPECT_EQ(ZV_InifileGetInt("a", "j", -1, path_.c_str()), 3) << backend;
    }
    ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_CACHE);
    ZV_InifileCacheClear();
}

// A write changes only the lines it must: every header that stays keeps its own bytes, however
// much stands beside its name (a comment of 35 bytes or more after ']' included), and is never
// written in another header's style.
TEST_F(InifileTest, EveryHeaderKeepsItsOwnStyleWhateverItsLength) {
    // ';' and 34 'c' make the 35 bytes after ']'.
    const std::string c35 = ";" + std::string(34, 'c');  // 35 bytes after ']'
    // 34 bytes after ']', plus the two brackets, giving the 36 bytes around the name that the row
    // name refers to.
    const std::string c34 = ";" + std::string(33, 'c');  // 36 bytes around the name in all
    const std::string long_blank = std::string(40, ' ');
    const std::vector<WriteRow> rows = {
        {"a long comment before the written section", "[a]" + c35 + "\nk=1\n[b]\nx=2\n",
         {{"b", "x", "9"}}, "[a]" + c35 + "\nk=1\n[b]\nx=9\n", ""},
        {"a long comment after a short one", "[a] ;short\nk=1\n[b]" + c35 + "\nx=2\n",
         {{"a", "k", "5"}}, "[a] ;short\nk=5\n[b]" + c35 + "\nx=2\n", ""},
        {"the written section's own long header", "[a]" + c34 + "\nk=1\n[b]" + c35 + "\nx=2\n",
         {{"b", "x", "9"}}, "[a]" + c34 + "\nk=1\n[b]" + c35 + "\nx=9\n", ""},
        {"long indent and blanks inside the brackets", long_blank + "[ a ]\r\nk=1\r\n[b]\r\n",
         {{" a ", "k", "2"}}, long_blank + "[ a ]\r\nk=2\r\n[b]\r\n", ""},
        {"a removed key", "[a]\nk=1\n[b]" + c35 + "\nx=2\ny=3\n[c] ;c\nz=4\n",
         {{"b", "x", nullptr}},
         "[a]\nk=1\n[b]" + c35 + "\ny=3\n[c] ;c\nz=4\n", ""},
        {"a removed section", "[a]" + c35 + "\nk=1\n[b] ;b\nx=2\n[c]" + c35 + "\nz=4\n",
         {{"b", nullptr, nullptr}}, "[a]" + c35 + "\nk=1\n[c]" + c35 + "\nz=4\n", ""},
    };
    run_rows_on_both_backends(path_, rows);
}

// Names fold the ASCII letters A to Z only, on both backends: Windows-1252 letters of two cases
// are two names, read and written apart.
TEST_F(InifileTest, NamesFoldOnlyAsciiLettersOnBothBackends) {
    // Two sections whose names are single high bytes, and a key under [Geral] that is a single
    // high byte.
    const std::string text = "[\xE9]\nk=v\n[Geral]\n\xC9=1\n";
    const std::vector<WriteRow> rows = {
        {"a section of the other case", text, {{"\xC9", "k", "w"}},
         text + "[\xC9]\nk=w\n", ""},
        {"a key of the other case", text, {{"GERAL", "\xE9", "2"}},
         "[\xE9]\nk=v\n[Geral]\n\xC9=1\n\xE9=2\n", ""},
        {"removing a key of the other case", text, {{"geral", "\xE9", nullptr}}, text, ""},
        {"removing a section of the other case", text, {{"\xC9", nullptr, nullptr}}, text, ""},
        {"ASCII letters fold", text, {{"gERAL", "\xC9", "3"}, {"\xE9", "K", "x"}},
         "[\xE9]\nK=x\n[Geral]\n\xC9=3\n",
         "[\xE9]\nk=x\n[Geral]\n\xC9=3\n"},  // the cache keeps the key as first met
    };
    run_rows_on_both_backends(path_, rows);

    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    for (int32_t backend : {ZV_INIFILE_BACKEND_DIRECT, ZV_INIFILE_BACKEND_CACHE}) {
        SCOPED_TRACE(backend);
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        put_file(path_, text);
        ZV_InifileCacheClear();
        // Each lookup either finds its entry only through ASCII folding, or misses and returns
        // "default" because high bytes are not folded.
        for (const auto& [section, key, expected] :
             {std::tuple<const char*, const char*, const char*>{"\xC9", "k", "default"},
              {"\xE9", "K", "v"}, {"GERAL", "\xE9", "default"}, {"gERAL", "\xC9", "1"}}) {
            char value[16];
            ZV_InifileGetString(section, key, "default", value, sizeof value, path_.c_str());
            EXPECT_STREQ(value, expected) << section << "|" << key;
        }
        ZV_InifileCacheClear();
    }
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

// Writes trace their failures with the interface operation in the context chain.
TEST_F(InifileTest, FailedWriteTracesUnderTheInterfaceContext) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    // The cache backend's write pushes no context of its own; its write-back runs under the
    // flush's.
    struct Case {
        int32_t backend;
        std::vector<std::string> functions;  // of the last record
    } cases[] = {
        {ZV_INIFILE_BACKEND_DIRECT, {"ZV_InifileCacheWrite", "ZV_InifileWriteString"}},
        {ZV_INIFILE_BACKEND_CACHE, {"ZV_InifileCacheFlush_internal", "ZV_InifileWriteString"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, c.backend), ZV_OK);
        bool written;
        std::vector<std::string> functions;
        {
            zvtest::TraceCapture capture;
            // The parent directory does not exist, so the write must fail on either backend.
            written = ZV_InifileWriteString("a", "b", "c", (dir_ / "no/such/dir.ini").c_str());
            ASSERT_FALSE(capture.records.empty());
            for (const auto& src : capture.records.back().contexts) {
                // Only frames of the inifile context are kept; other contexts in the chain are
                // ignored.
                if (src.context == "zvpr/inifile") functions.push_back(src.function);
            }
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(functions, c.functions);
        // After the call every pushed context has been popped, so nothing leaks to later code.
        EXPECT_EQ(ZV_TraceContextTop(), nullptr);
    }
    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

TEST_F(InifileTest, OptionAndFlushModeChecks) {
    int32_t saved = 0;
    ASSERT_EQ(ZV_InifileGetConfiguration(&saved, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);

    // An empty path sets the default, which then applies to a path with no setting of its own, as
    // the next read shows.
    EXPECT_EQ(ZV_InifileConfigurePath("", ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT), ZV_OK);
    int32_t value = 0;
    EXPECT_EQ(ZV_InifileGetConfiguration(&value, path_.c_str(), ZV_INIFILE_OPT_BACKEND), ZV_OK);
    EXPECT_EQ(value, ZV_INIFILE_BACKEND_DIRECT);

    struct Case {
        const char* path;
        int32_t option;
        int32_t value;
    };
    // Refused: a backend set for a specific path, backend 3, read 3, write 0, write combined with
    // prefix set to 256, and option numbers 3 and 0.
    const Case invalid[] = {
        {path_.c_str(), ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT},
        {"", ZV_INIFILE_OPT_BACKEND, 3},
        {"", ZV_INIFILE_OPT_READ, 3},
        {"", ZV_INIFILE_OPT_WRITE, 0},
        {"", ZV_INIFILE_OPT_WRITE | ZV_INIFILE_OPT_PREFIX, 256},
        {"", 3, 1},
        {"", 0, 1},
    };
    for (const auto& c : invalid) {
        EXPECT_EQ(ZV_InifileConfigurePath(c.path, c.option, c.value), ZV_EINVAL)
            << c.option << " " << c.value;
    }
    // The refused calls left the default at the direct backend.
    EXPECT_EQ(ZV_InifileGetConfiguration(&value, nullptr, ZV_INIFILE_OPT_BACKEND), ZV_OK);
    EXPECT_EQ(value, ZV_INIFILE_BACKEND_DIRECT);

    // Flush modes 3 and -1 are refused; 0 is accepted here, and the other tests flush with 1.
    EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 3), ZV_EINVAL);
    EXPECT_EQ(ZV_InifileFlush(path_.c_str(), -1), ZV_EINVAL);
    EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 0), ZV_OK);
    EXPECT_EQ(ZV_InifileFlushAll(path_.c_str()), ZV_OK);

    EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved), ZV_OK);
}

}  // namespace
