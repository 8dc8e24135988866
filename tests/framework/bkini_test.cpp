/*
 * Tests the BK_Ini and BK_Wrap calls against a small INI file. The file has one key before any
 * section and a [Geral] section. Each test rewrites the file in SetUp. TearDown clears the runtime
 * INI cache so the next test reads the fresh file and not cached values.
 */
#include "framework/bkini.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/korvo_path.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/temp_dir.h"

namespace {

class BkIni : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::put_file(file_, "Raiz=1\n[Geral]\nPorta=3000\nNome=abc\n");
    }
    void TearDown() override { ZV_InifileCacheClear(); }
    std::string text() const { return zvtest::file_bytes(file_); }

    zvtest::TempDir dir_;
    std::string file_ = dir_ / "vessa.ini";
};

TEST_F(BkIni, ReadsForward) {
    char buffer[16];
    EXPECT_EQ(BK_IniGetInt("Geral", "Porta", 7, file_.c_str()), 3000);
    EXPECT_EQ(BK_IniGetInt("Geral", "Falta", 7, file_.c_str()), 7);
    // The "Aprox" variants take an extra numeric argument and still find the exact key here.
    EXPECT_EQ(BK_IniGetAproxInt("Geral", 1, "Porta", 7, file_.c_str()), 3000);
    // String reads return the length copied: 3 for "abc". For a missing key they return 1, the
    // length of the default "x".
    EXPECT_EQ(BK_IniGetString("Geral", "Nome", "x", buffer, sizeof buffer, file_.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(BK_IniGetAproxString("Geral", 1, "Falta", "x", buffer, sizeof buffer,
                                   file_.c_str()),
              1u);
    EXPECT_STREQ(buffer, "x");
    // A key that comes before every section is read through the Param call without a section name.
    EXPECT_EQ(BK_IniReadParamString("Raiz", "", buffer, sizeof buffer, file_.c_str()), 1u);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(BK_WrapPathExists(file_.c_str()), 1);
    EXPECT_EQ(BK_WrapPathExists((dir_ / "none.ini").c_str()), 0);
    const char* built_in = "/korvo/./log";
    // The wrapper must return the same value as BK_KorvoPath for the same input.
    EXPECT_EQ(BK_WrapKorvoPath(built_in), BK_KorvoPath(built_in));
    EXPECT_EQ(BK_WrapKorvoPathChdir((dir_ / "none").c_str()), ZV_ENOENT);
}

TEST_F(BkIni, WritesForwardAndNullSectionWritesNothing) {
    const std::string before = text();
    // A null section returns 0 and leaves the file's bytes unchanged.
    EXPECT_EQ(BK_IniWriteString(nullptr, "Porta", "1", file_.c_str()), 0);
    EXPECT_EQ(text(), before);

    EXPECT_EQ(BK_IniWriteString("Geral", "Nome", "xyz", file_.c_str()), 1);
    BK_IniWriteInt("Geral", "Porta", -42, file_.c_str());
    EXPECT_EQ(BK_IniGetInt("Geral", "Porta", 0, file_.c_str()), -42);
    EXPECT_EQ(BK_IniRemoveKey("Geral", "Nome", file_.c_str()), 1);
    EXPECT_EQ(BK_IniWriteParamString("Raiz", "2", file_.c_str()), 1);
    // Nome is removed, while Porta and Raiz are rewritten in place, so the order of the lines is
    // kept.
    EXPECT_EQ(text(), "Raiz=2\n[Geral]\nPorta=-42\n");
}

}  // namespace
