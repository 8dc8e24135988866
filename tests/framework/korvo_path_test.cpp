#include "framework/korvo_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/errors.h"
#include "runtime/path.h"
#include "support/product_root.h"

namespace {

namespace fs = std::filesystem;

// A product root that is not yet the working directory; the root puts back the working
// directory, KORVO_DIR and the root flag after each test.
class KorvoPath : public ::testing::Test {
  protected:
    zvtest::ProductRoot product_root_{{.chdir = false, .provisioned = false}};
    fs::path cwd_ = fs::current_path();
    fs::path root_{product_root_.path()};
};

TEST_F(KorvoPath, RootComesFromTheArgumentOrTheEnvironment) {
    const std::string missing = (root_ / "missing").string();
    struct Case {
        const char* name;
        std::optional<std::string> env;
        std::optional<std::string> argument;
        int32_t result;
        std::optional<fs::path> cwd;
    } cases[] = {
        {"KORVO_DIR set", root_.string(), std::nullopt, ZV_OK, root_},
        {"KORVO_DIR set, empty argument", root_.string(), std::string(), ZV_OK, root_},
        {"argument wins", missing, root_.string(), ZV_OK, root_},
        {"KORVO_DIR empty", std::string(), std::nullopt, ZV_ENOENT, std::nullopt},
        {"KORVO_DIR missing folder", missing, std::nullopt, ZV_ENOENT, std::nullopt},
        {"KORVO_DIR too long", std::string(300, 'x'), std::nullopt,
         ZV_PathExists("/Korvo") ? ZV_OK : ZV_ENOENT, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(cwd_);
        BK_KorvoPathResetForTest();
        setenv("KORVO_DIR", c.env->c_str(), 1);
        const char* argument = c.argument ? c.argument->c_str() : nullptr;
        EXPECT_EQ(BK_KorvoPathChdir(argument), c.result);
        if (c.cwd) {
            EXPECT_EQ(fs::current_path(), fs::canonical(*c.cwd));
        }
        if (c.result != ZV_OK) {
            EXPECT_EQ(fs::current_path(), cwd_);
        }
        const char* path = "/korvo/./log";
        EXPECT_EQ(BK_KorvoPath(path), c.result == ZV_OK ? path + 7 : path);
    }
}

TEST_F(KorvoPath, UnsetVariableMeansSlashKorvo) {
    unsetenv("KORVO_DIR");
    const int32_t expected = ZV_PathExists("/Korvo") ? ZV_OK : ZV_ENOENT;
    EXPECT_EQ(BK_KorvoPathChdir(nullptr), expected);
}

TEST_F(KorvoPath, BuiltInPathsBeforeAndAfterTheChange) {
    const char* path = "/korvo/./config/bandeiras.ini";
    EXPECT_EQ(BK_KorvoPath(path), path);
    setenv("KORVO_DIR", root_.c_str(), 1);
    ASSERT_EQ(BK_KorvoPathChdir(nullptr), ZV_OK);
    EXPECT_EQ(BK_KorvoPath(path), path + 7);
    EXPECT_STREQ(BK_KorvoPath(path), "./config/bandeiras.ini");
    // A failed change later does not clear the flag.
    setenv("KORVO_DIR", (root_ / "missing").c_str(), 1);
    EXPECT_EQ(BK_KorvoPathChdir(nullptr), ZV_ENOENT);
    EXPECT_EQ(BK_KorvoPath(path), path + 7);
}

}  // namespace
