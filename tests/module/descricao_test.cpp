#include "module/descricao.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(PreencheMetaModulo, DescribesTheVessaModule) {
    char name[] = "korvessa";
    char* argv[] = {name, nullptr};
    int32_t trace = 0;
    ZV_BASICO_META meta;
    std::memset(&meta, 0xA5, sizeof meta);
    PreencheMetaModulo(&meta, 1, argv, &trace);
    EXPECT_STREQ(meta.versao, "6.1.4.7");
    EXPECT_STREQ(meta.descricao, "Modulo Korvo - Vessa");
    EXPECT_STREQ(meta.tipo_build, "producao");
    EXPECT_EQ(std::strlen(meta.commit), 12u);
    EXPECT_STREQ(meta.data_build, "20180607");
    EXPECT_STREQ(meta.sistema, "linux");
    EXPECT_NE(meta.arquitetura, nullptr);
    EXPECT_NE(meta.compilador, nullptr);
    EXPECT_NE(meta.empresa, nullptr);
    EXPECT_NE(meta.copyright, nullptr);
    EXPECT_NE(meta.marca, nullptr);
    EXPECT_EQ(meta.modo_audit, 1);
    EXPECT_EQ(meta.reservado, 30);
    EXPECT_EQ(meta.argc, 1);
    EXPECT_EQ(meta.modulo, 265);
    EXPECT_EQ(meta.argv, argv);
    EXPECT_EQ(meta.trace, &trace);
}

// Runs the korvessa program with the arguments and KORVO_DIR; returns its exit code and puts
// its standard output and error (joined) into output.
int run_korvessa(const std::string& arguments, const std::string& root, std::string& output) {
    const std::string command =
        "KORVO_DIR='" + root + "' '" KORVESSA_PATH "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 512> chunk{};
    output.clear();
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) output.append(chunk.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Korvessa, PrintsItsVersionAndStartsOnAProductRoot) {
    zvtest::TempDir root;
    std::string output;
    EXPECT_EQ(run_korvessa("--version", root.path(), output), 0);
    EXPECT_EQ(output.rfind("Description: Modulo Korvo - Vessa (", 0), 0u) << output;
    EXPECT_NE(output.find("ID:265)\nVersion: 6.1.4.7 - 07/06/2018\n"), std::string::npos) << output;

    // Without its web-service address the module stops after the framework's start-up, which
    // has made the local data keys; the full start is shown by korvessa_test.cpp.
    EXPECT_EQ(run_korvessa("", root.path(), output), 1) << output;
    EXPECT_TRUE(zvtest::exists(root / "etc/K1.265.bin"));

    // A failure after the product root is set: its message goes to standard error (and to the
    // root's audit and message files). Failures before the root is set are shown by the
    // framework's own tests: the program would post them under the default root.
    zvtest::put_file(root / "etc/K1.265.bin", "short");
    EXPECT_EQ(run_korvessa("", root.path(), output), 1);
    EXPECT_EQ(output, "ERRO: ZVCripDadosInicializa\n");
}

}  // namespace
