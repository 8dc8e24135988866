// Replays a fuzz harness's seed corpus and the inputs kept from earlier findings, so that the
// ordinary build guards them without a fuzzing compiler. Each file is one input; files whose
// names begin with '.' are skipped. A failing input aborts the program, whose output then names
// the file being replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> entradas(const fs::path& pasta) {
    std::vector<fs::path> arquivos;
    if (!fs::is_directory(pasta)) return arquivos;
    for (const auto& item : fs::directory_iterator(pasta)) {
        if (item.is_regular_file() && item.path().filename().string().front() != '.')
            arquivos.push_back(item.path());
    }
    std::sort(arquivos.begin(), arquivos.end());
    return arquivos;
}

void repete(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    ASSERT_TRUE(in) << arquivo;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", arquivo.c_str(), bytes.size());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << arquivo;
}

TEST(Replay, SeedCorpus) {
    const std::vector<fs::path> arquivos = entradas(KORVO_FUZZ_SEMENTES);
    ASSERT_FALSE(arquivos.empty()) << "no seeds in " << KORVO_FUZZ_SEMENTES;
    for (const fs::path& arquivo : arquivos) repete(arquivo);
}

TEST(Replay, KeptFindings) {
    for (const fs::path& arquivo : entradas(KORVO_FUZZ_REGRESSAO)) repete(arquivo);
}

}  // namespace
