// The direct backend, driven through the INI file interface with the backend selected.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/temp_dir.h"

namespace {

using zvtest::dir_entries;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::TempDir;

// Switches the global default backend to direct for each test and restores the saved one
// afterwards, so other test files keep their backend; path_ names a file inside a fresh temporary
// folder.
class IniDirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saving before the switch lets TearDown put back exactly the backend that was in force.
        ASSERT_EQ(ZV_InifileGetConfiguration(&saved_backend_, nullptr, ZV_INIFILE_OPT_BACKEND),
                  ZV_OK);
        ASSERT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT),
                  ZV_OK);
        path_ = dir_ / "t.ini";
    }
    void TearDown() override {
        EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, saved_backend_), ZV_OK);
    }

    std::string get(const char* section, const char* key, uint32_t size = 64) {
        // The buffer is prefilled with 0x7F so that bytes the call leaves untouched would stand
        // out; only the returned length is kept. With size 5 and value "0123456789", the length is
        // 4 and the result "0123".
        std::string buffer(size, '\x7F');
        uint32_t length = ZV_InifileGetString(section, key, "<none>", buffer.data(), size,
                                              path_.c_str());
        return buffer.substr(0, length);
    }

    // A double-NUL list as one string with '|' after every item.
    std::string list(uint32_t (*fn)(const char*, char*, uint32_t, const char*),
                     const char* section, uint32_t size = 256, uint32_t* result = nullptr) {
        // The walk stops at the first empty item, so a properly double-NUL-terminated list never
        // shows the 0x7F fill; result receives the call's own count.
        std::string buffer(size, '\x7F');
        uint32_t length = fn(section, buffer.data(), size, path_.c_str());
        if (result != nullptr) *result = length;
        std::string items;
        for (const char* p = buffer.data(); *p != '\0'; p += std::strlen(p) + 1) {
            items += std::string(p) + "|";
        }
        return items;
    }

    TempDir dir_;
    std::string path_;
    int32_t saved_backend_ = 0;
};

TEST_F(IniDirectTest, WritesKeepPlacesAndFormatting) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // Cases show the direct writer dropping a trailing ";c" on a changed line while keeping its
    // spaces. It also writes the asked key spelling under the file's own header spelling, follows
    // the file's CRLF breaks, and gives a param key the two-space indent before a header but the
    // file's own style in a file without sections.
    const Case cases[] = {
        {"change keeps place and style", "[a]\n x = 1 ;c\ny=2\n", "a", "x", "9",
         "[a]\n x = 9\ny=2\n"},
        {"names match without case, asked spelling written", "[Rede]\nChave=1\n", "REDE",
         "chave", "2", "[Rede]\nchave=2\n"},
        {"new key after the section's blank and comment lines", "[a]\nk=1\n\n;c\n[b]\nz=0\n",
         "a", "n", "2", "[a]\nk=1\n\n;c\nn=2\n[b]\nz=0\n"},
        {"new section at the end", "[a]\r\nk=1\r\n", "b", "x", "1",
         "[a]\r\nk=1\r\n[b]\r\nx=1\r\n"},
        {"param key before the first header", ";top\n[a]\nk=1\n", "", "p", "v",
         ";top\n  p=v\n[a]\nk=1\n"},
        {"param key in a file without sections", "q=1\n", "", "p", "v", "q=1\np=v\n"},
        {"repeated key: first changed, later dropped", "[a]\nk=1\nj=0\nk=2\n", "a", "k", "3",
         "[a]\nk=3\nj=0\n"},
        {"remove a key drops all its lines", "[a]\nk=1\nj=0\nK=2\n[b]\nk=5\n", "a", "k", nullptr,
         "[a]\nj=0\n[b]\nk=5\n"},
        {"remove an absent key leaves the file as it was", "[a]\nk=1\r\nj=2\r", "a", "zz",
         nullptr, "[a]\nk=1\r\nj=2\r"},
        {"remove a section keeps its comments", "[a]\n;ca\nk=1\nbad\n[b]\nx=2\n", "a", nullptr,
         nullptr, ";ca\nbad\n[b]\nx=2\n"},
        {"remove a section that stands twice", "[a]\nk=1\n[b]\nx=2\n[A]\nz=3\n", "a", nullptr,
         nullptr, "[b]\nx=2\n"},
        {"quoted value", "[a]\nk=\"old\"\n", "a", "k", " pad ", "[a]\nk=\" pad \"\n"},
    };
    for (const auto& c : cases) {
        put_file(path_, c.before);
        EXPECT_TRUE(ZV_InifileWriteString(c.section, c.key, c.value, path_.c_str())) << c.name;
        EXPECT_EQ(file_bytes(path_), c.after) << c.name;
        // After every write the folder must hold only t.ini, so no temporary file is left beside
        // it.
        EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"t.ini"}) << c.name;
    }
}

// A second header of the section being written keeps its keys in that section.
TEST_F(IniDirectTest, RepeatedSectionKeepsItsKeys) {
    put_file(path_, "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n");
    ASSERT_TRUE(ZV_InifileWriteString("a", "k", "v", path_.c_str()));
    EXPECT_EQ(file_bytes(path_), "[a]\nx=1\nk=v\n[b]\ny=2\n[a]\nz=3\n");
    // z belongs to [a] through its second header, so it is not found under [b], which stands
    // between the two.
    EXPECT_EQ(get("a", "z"), "3");
    EXPECT_EQ(get("b", "z"), "<none>");
}

TEST_F(IniDirectTest, WriteTwiceLeavesOneLine) {
    ASSERT_TRUE(ZV_InifileWriteString("s", "k", "1", path_.c_str()));
    ASSERT_TRUE(ZV_InifileWriteString("s", "k", "2", path_.c_str()));
    // A file that did not exist is created with CRLF breaks and a two-space indent, and the second
    // write replaces the line instead of adding another.
    EXPECT_EQ(file_bytes(path_), "[s]\r\n  k=2\r\n");
    EXPECT_EQ(get("S", "K"), "2");
}

TEST_F(IniDirectTest, ParamStringLandsBeforeTheFirstHeader) {
    put_file(path_, "[a]\nk=1\n");
    // The param key goes into the keyless part before the first header, is found without case as
    // "P" with length 3, and is not visible under [a].
    ASSERT_TRUE(ZV_InifileWriteParamString("p", "top", path_.c_str()));
    EXPECT_EQ(file_bytes(path_), "  p=top\n[a]\nk=1\n");
    char buffer[16];
    EXPECT_EQ(ZV_InifileReadParamString("P", "", buffer, sizeof buffer, path_.c_str()), 3u);
    EXPECT_STREQ(buffer, "top");
    EXPECT_EQ(get("a", "p"), "<none>");
}

TEST_F(IniDirectTest, ReadsTheFirstMatch) {
    put_file(path_,
               "lead=0\n[a]\nk=\"quoted\"\nk=second\ne=\n[b]\nk=b\n[a]\nlate=1\n[c]\nv=0123456789\n");
    struct Case {
        const char* section;
        const char* key;
        uint32_t size;
        std::string expected;
    };
    // The first k wins and loses its quotes, keys under a repeated [a] are still found, and "lead"
    // exists only before the first header. Sizes 5, 10 and 11 show one byte always kept for the
    // NUL: 4, 9 and 10 characters.
    const Case cases[] = {
        {"a", "k", 64, "quoted"},   {"A", "K", 64, "quoted"}, {"b", "k", 64, "b"},
        {"a", "late", 64, "1"},     {"a", "e", 64, ""},       {"", "lead", 64, "0"},
        {"a", "lead", 64, "<none>"}, {"z", "k", 64, "<none>"}, {"c", "v", 5, "0123"},
        {"c", "v", 11, "0123456789"}, {"c", "v", 10, "012345678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.section, c.key, c.size), c.expected) << c.section << "." << c.key;
    }
}

TEST_F(IniDirectTest, Lists) {
    put_file(path_, "lead=0\n[a]\nk1=1\nk2=2\n[b]\nx=1\n[a]\nk3=3\n[c]\n=empty\nc1=1\n[d]\nd=1\n[c]\nc2=2\n");
    uint32_t result = 0;
    EXPECT_EQ(list([](const char*, char* b, uint32_t s, const char* p) {
                  return ZV_InifileGetSections(b, s, p);
              }, nullptr, 256, &result),
              "a|b|a|c|d|c|");
    // Sections are listed in file order with repeats; 12 is the byte count of
    // "a\0b\0a\0c\0d\0c\0", without the final extra NUL.
    EXPECT_EQ(result, 12u);
    // Keys are gathered across both [a] headers, so k3 from the second one appears.
    EXPECT_EQ(list(ZV_InifileGetKeys, "A", 256, &result), "k1|k2|k3|");
    EXPECT_EQ(result, 9u);
    EXPECT_EQ(list(ZV_InifileGetSection, "a"), "k1=1|k2=2|k3=3|");
    // After an empty key, the listing ends at the next key line of another section.
    EXPECT_EQ(list(ZV_InifileGetKeys, "c"), "c1|");
    EXPECT_EQ(list(ZV_InifileGetSection, "c"), "c1=1|");
    EXPECT_EQ(list(ZV_InifileGetKeys, ""), "lead|");
    EXPECT_EQ(list(ZV_InifileGetKeys, "none", 256, &result), "");
    EXPECT_EQ(result, 0u);

    // Cut lists keep the items that fit and stay double-NUL terminated.
    EXPECT_EQ(list(ZV_InifileGetKeys, "a", 8, &result), "k1|k2|");
    EXPECT_EQ(result, 6u);
    EXPECT_EQ(list(ZV_InifileGetKeys, "a", 3, &result), "");
    EXPECT_EQ(result, 1u);

    path_ = dir_ / "missing.ini";
    // A missing file gives an empty list and a count of 0.
    EXPECT_EQ(list(ZV_InifileGetKeys, "a", 256, &result), "");
    EXPECT_EQ(result, 0u);
}

TEST_F(IniDirectTest, ConfigurationMatchesTheFixedBehaviour) {
    struct Case {
        const char* path;
        int32_t option;
        int32_t value;
        int32_t expected;
    };
    // The direct backend accepts only settings equal to its fixed behaviour. Write option 1 or
    // default and read option default are taken on the empty or null path; write option 2, read
    // option 1, a named file and a prefix entry are refused.
    const Case cases[] = {
        {"", ZV_INIFILE_OPT_WRITE, 1, ZV_OK},
        {nullptr, ZV_INIFILE_OPT_WRITE, ZV_INIFILE_VALUE_DEFAULT, ZV_OK},
        {"", ZV_INIFILE_OPT_READ, ZV_INIFILE_VALUE_DEFAULT, ZV_OK},
        {"", ZV_INIFILE_OPT_WRITE, 2, ZV_EINVAL},
        {"", ZV_INIFILE_OPT_READ, 1, ZV_EINVAL},
        {"x.ini", ZV_INIFILE_OPT_WRITE, 1, ZV_EINVAL},
        {"", ZV_INIFILE_OPT_WRITE | ZV_INIFILE_OPT_PREFIX, 1, ZV_EINVAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_InifileConfigurePath(c.path, c.option, c.value), c.expected)
            << c.option << " " << c.value;
    }
    int32_t value = -5;
    EXPECT_EQ(ZV_InifileGetConfiguration(&value, "", ZV_INIFILE_OPT_WRITE), ZV_OK);
    EXPECT_EQ(value, 1);
    // The read option cannot be queried here: the call fails and sets the value to 0.
    EXPECT_EQ(ZV_InifileGetConfiguration(&value, "", ZV_INIFILE_OPT_READ), ZV_EINVAL);
    EXPECT_EQ(value, 0);
    // Flush and cache clear still return ZV_OK with the direct backend selected.
    EXPECT_EQ(ZV_InifileFlush(path_.c_str(), 1), ZV_OK);
    EXPECT_EQ(ZV_InifileCacheClear(), ZV_OK);
}

}  // namespace
