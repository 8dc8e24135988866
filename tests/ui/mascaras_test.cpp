/*
 * Tests how a mask with several parts joined by semicolons is split, and how the files in a folder
 * that match any part are listed.
 */
#include "ui/mascaras.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

// Empty parts, from ";;" or a trailing ";", are dropped.
TEST(Mascaras, SplitsAtSemicolons) {
    EXPECT_EQ(PartesMascara("log_*.dat;log_*.0*;;log_*.1*;"),
              (std::vector<std::string>{"log_*.dat", "log_*.0*", "log_*.1*"}));
    EXPECT_TRUE(PartesMascara("").empty());
}

// LOG_0315.DAT matches two parts but is listed once; the folder, the .txt and .3AB files, and the
// ext_ name match nothing, and a missing folder yields an empty list.
TEST(Mascaras, EachPartIsListedCaseBlindAndEachFileOnce) {
    zvtest::TempDir dir;
    for (const char* nome : {"LOG_0315.DAT", "log_0315.125", "log_0315.txt", "log_0316.207",
                             "ext_0315.125", "log_0317.3AB", "log_0318.01x"})
        zvtest::put_file(dir / nome, "");
    mkdir((dir / "log_0400.dat").c_str(), 0755);  // a folder is no journal
    const auto nomes =
        ListaArquivosMascara(dir.path(), "log_*.dat;log_*.0*;log_*.1*;log_*.2*;LOG_*.DAT");
    EXPECT_EQ(nomes, (std::vector<std::string>{"LOG_0315.DAT", "log_0315.125", "log_0316.207",
                                               "log_0318.01x"}));
    EXPECT_TRUE(ListaArquivosMascara(dir / "falta", "*").empty());
}

}  // namespace
