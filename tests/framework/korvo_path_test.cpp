#include "framework/korvo_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "framework/provisioning.h"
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
        if (c.result == ZV_OK) {
            EXPECT_EQ(BK_KorvoPath(path), path + 7);
        }
    }
}

TEST_F(KorvoPath, UnsetVariableMeansSlashKorvo) {
    unsetenv("KORVO_DIR");
    const int32_t expected = ZV_PathExists("/Korvo") ? ZV_OK : ZV_ENOENT;
    EXPECT_EQ(BK_KorvoPathChdir(nullptr), expected);
}

TEST_F(KorvoPath, BuiltInPathsBeforeAndAfterTheChange) {
    const char* path = "/korvo/./config/bandeiras.ini";
    setenv("KORVO_DIR", root_.c_str(), 1);
    EXPECT_EQ(BK_KorvoPath(path), root_.string() + "/./config/bandeiras.ini");
    ASSERT_EQ(BK_KorvoPathChdir(nullptr), ZV_OK);
    EXPECT_EQ(BK_KorvoPath(path), path + 7);
    EXPECT_STREQ(BK_KorvoPath(path), "./config/bandeiras.ini");
    // A failed change later does not clear the flag.
    setenv("KORVO_DIR", (root_ / "missing").c_str(), 1);
    EXPECT_EQ(BK_KorvoPathChdir(nullptr), ZV_ENOENT);
    EXPECT_EQ(BK_KorvoPath(path), path + 7);
}

// A program that uses the framework without its start-up never changes directory: its built-in
// paths resolve under the product root the start-up would have chosen, so the provisioning
// file it reads is the installation's. Run in a child, where the root flag and the loaded
// provisioning values are its own.
TEST_F(KorvoPath, WithoutTheChangeBuiltInPathsResolveUnderTheProductRoot) {
    fs::create_directories(root_ / "etc");
    {
        std::ofstream file(root_ / "etc" / "provisioning.ini");
        file << "[secure-ini]\nlinkset=ABCDEFGH\n";
    }
    const std::string root = root_.string();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const fs::path start = fs::current_path();
        int failures = 0;
        const auto check = [&](bool ok) { failures += ok ? 0 : 1; };
        struct Case {
            const char* env;  // KORVO_DIR, NULL for unset
            const char* path;
            std::string expected;
        } cases[] = {
            {root.c_str(), "/korvo/./etc/provisioning.ini", root + "/./etc/provisioning.ini"},
            {root.c_str(), "/Korvo/.", root + "/."},  // the prefix is matched case-blind
            {nullptr, "/korvo/./log", "/Korvo/./log"},
            {"", "/korvo/./log", "/Korvo/./log"},
            {root.c_str(), "relative/file", "relative/file"},  // no prefix: as it stands
        };
        for (const auto& c : cases) {
            if (c.env != nullptr)
                setenv("KORVO_DIR", c.env, 1);
            else
                unsetenv("KORVO_DIR");
            const char* resolved = BK_KorvoPath(c.path);
            check(resolved != nullptr && resolved == c.expected);
            check(BK_KorvoPath(c.path) == resolved);  // one kept copy for each path
        }
        setenv("KORVO_DIR", root.c_str(), 1);
        check(ZV_ProvisionLoad(nullptr) == ZV_OK);  // the built-in path
        char linkset[16] = {};
        check(ZV_ProvisionGetText("secure-ini", "linkset", linkset, sizeof linkset) == ZV_OK);
        check(std::string(linkset) == "ABCDEFGH");
        check(fs::current_path() == start);
        _exit(failures);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks in the child";
}

}  // namespace
