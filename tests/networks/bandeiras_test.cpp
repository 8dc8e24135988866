#include "networks/bandeiras.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "framework/korvo_path.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

using zvtest::SyscallsPatch;

// Credit and debit ranges with names, for the look-up cases.
constexpr const char kTabelas[] =
    "[Geral]\r\n"
    "HabilitaBandeira=1\r\n"
    "[Credito]\r\n"
    "4=00001\r\n"
    "4011-4012=00002\r\n"
    "45?8=00004\r\n"
    "400000000=00005\r\n"
    "5100-5199=00010\r\n"
    "5150-5249=00011\r\n"
    "7777=0001\r\n"
    "7778=000001\r\n"
    "7000000000=00003\r\n"
    "=00003\r\n"
    "5-4=00003\r\n"
    "8=00008=9\r\n"
    "[Debito]\r\n"
    "6=00020\r\n"
    "[NomeBandeira]\r\n"
    "00002=Visa Electron\r\n"
    "00020=Cart\xE3o D\xE9""bito\r\n";

// A temporary product root with "config/bandeiras.ini" (or another spelling of its name) that is
// the working directory for the test; the brand tables start and end each test unloaded.
class Bandeiras : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "config");
        FinalizaBandeiras();
        ZV_InifileCacheClear();
    }
    void TearDown() override {
        FinalizaBandeiras();
    }
    // Writes the file and forgets the INI cache's copy: two texts of one size written within one
    // tick of the file system's clock look unchanged to the cache.
    void file(const std::string& text, const std::string& name = "bandeiras.ini") {
        zvtest::put_file(root_ / ("config/" + name), text);
        ZV_InifileCacheClear();
    }

    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false}};
};

// Selects the INI backend that reads the file on every call, so the opens of the file show
// every read, and puts the cache back.
class DirectIni {
public:
    DirectIni() {
        EXPECT_EQ(ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT),
                  ZV_OK);
    }
    ~DirectIni() {
        ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_CACHE);
    }
};

// Counts the opens of bandeiras.ini through the file layers, each held up by delay_ms.
std::atomic<int> g_opens{0};
std::atomic<int> g_delay_ms{0};

int counting_open(const char* path, int flags, mode_t mode) {
    const size_t n = std::strlen(path);
    if (n >= 13 && strcasecmp(path + n - 13, "bandeiras.ini") == 0) {
        ++g_opens;
        if (g_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_delay_ms));
    }
    return ZV_FileSyscallsDefault()->open(path, flags, mode);
}

TEST_F(Bandeiras, LookUpTakesTheNarrowestRangeAndDropsBadLines) {
    file(kTabelas);
    struct Case {
        const char* card;
        int32_t flags;
        int32_t expected;
    } cases[] = {
        {"4011123456789012", 1, 2},   // 4011-4012 is narrower than 4
        {"4012999999", 1, 2},
        {"4999123456789012", 1, 1},
        {"4013000000000000", 1, 1},
        {"5160000000000000", 1, 10},  // equal widths: the lower low bound wins
        {"5200000000000000", 1, 11},
        {"40", 1, 5},                 // read as 400000000
        {"400000001", 1, 1},
        {"4508000000000000", 1, 4},   // 45?8: 450800000 to 459899999
        {"4598999990000000", 1, 4},
        {"4550123", 1, 4},
        {"4507999999999999", 1, 1},
        {"4599000000000000", 1, 1},
        {"4011234567A", 1, 2},        // only the first 9 characters are read
        {"7777000000000000", 1, -2},  // 4-digit code dropped
        {"7778000000000000", 1, -2},  // 6-digit code dropped
        {"7000000000000000", 1, -2},  // 10-digit bound dropped
        {"5000000000000000", 1, -2},  // 5-4: high below low, dropped
        {"8000000000000000", 1, 8},   // the code ends at a second "="
        {"6011000000000000", 3, 20},  // only in [Debito]
        {"6011000000000000", 2, 20},
        {"6011000000000000", 1, -2},
        {"4011000000000000", 3, 2},   // credit first
        {"4011000000000000", 2, -2},
        {"4011000000000000", 0, -2},
        {"", 1, -2},                  // 000000000
        {"40A1000000000000", 1, -ZV_EILSEQ},
        {"A011000000000000", 1, -ZV_EINVAL},
        {"40112345X", 1, -ZV_EILSEQ},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PegaCodigoBandeira(c.flags, c.card), c.expected) << c.card << " " << c.flags;

    const BK_FaixaBandeira* faixa = nullptr;
    ASSERT_EQ(BuscaBandeira(1, "4011", &faixa), ZV_OK);
    EXPECT_EQ(faixa->inicio, 401100000u);
    EXPECT_EQ(faixa->fim, 401299999u);
    EXPECT_EQ(BuscaBandeira(1, "7777", &faixa), ZV_ENOENT);
    EXPECT_EQ(faixa, nullptr);
    EXPECT_EQ(BuscaBandeira(1, nullptr, &faixa), ZV_EINVAL);
    EXPECT_EQ(BuscaBandeira(1, "4011", nullptr), ZV_EINVAL);
}

TEST_F(Bandeiras, NameComesFromItsSectionAndFailureZeroFillsTheBuffer) {
    file(kTabelas);
    struct Case {
        int32_t flags;
        const char* card;
        uint32_t size;
        int32_t result;
        std::string name;  // the whole buffer expected (filled with x before)
    } cases[] = {
        {1, "4011", 16, ZV_OK, std::string("Visa Electron\0xx", 16)},
        {1, "4011", 5, ZV_OK, std::string("Visa\0", 5)},
        {2, "6011", 16, ZV_OK, std::string("Cart\xE3o D\xE9""bito\0xx", 16)},
        {1, "4999", 4, ZV_OK, std::string("\0xxx", 4)},  // no name in the file
        {1, "6011", 8, ZV_ENOENT, std::string(8, '\0')},
        {1, "4A", 8, ZV_EILSEQ, std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        std::string buffer(c.size, 'x');
        EXPECT_EQ(PegaNomeBandeira(c.flags, c.card, buffer.data(), c.size), c.result) << c.card;
        EXPECT_EQ(buffer, c.name) << c.card;
    }
}

TEST_F(Bandeiras, EnableFlagIsExactlyOne) {
    struct Case {
        const char* text;
        int32_t enabled;
    } cases[] = {
        {"[Geral]\nHabilitaBandeira=1\n", 1},
        {"[geral]\nhabilitabandeira=1\n", 1},
        {"[Geral]\nHabilitaBandeira=0\n", 0},
        {"[Geral]\nHabilitaBandeira=2\n", 0},
        {"[Geral]\nHabilitaBandeira=11\n", 0},
        {"[Geral]\nHabilitaBandeira=\n", 0},
        {"[Geral]\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        file(c.text);
        EXPECT_EQ(HabilitaBandeira(), c.enabled) << c.text;
        EXPECT_EQ(ConsultaHabilitaBandeira(), c.enabled) << c.text;
    }
    std::filesystem::remove(root_ / "config/bandeiras.ini");
    EXPECT_EQ(HabilitaBandeira(), 0);
}

TEST_F(Bandeiras, DisabledBrandsFailEveryLookUpWithoutReadingTheSections) {
    DirectIni direct;
    SyscallsPatch patch;
    patch->open = counting_open;

    file("[Geral]\nHabilitaBandeira=0\n[Credito]\n4=00001\n[NomeBandeira]\n00001=Um\n");
    g_opens = 0;
    EXPECT_EQ(HabilitaBandeira(), 0);
    const int flag_reads = g_opens.exchange(0);
    ASSERT_GT(flag_reads, 0);

    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), -BANDEIRA_DESABILITADA);
    // The load looks at the file once, reads the flag and stops there.
    EXPECT_EQ(g_opens.exchange(0), flag_reads + 1);
    EXPECT_EQ(InicializaBandeiras(1), BANDEIRA_DESABILITADA);
    EXPECT_EQ(IniciaBandeiras(2), BANDEIRA_DESABILITADA);
    EXPECT_EQ(PegaCodigoBandeira(3, "4011"), -1);  // tried again, still disabled
    g_opens = 0;

    // The same file enabled: the load goes on to the sections.
    file("[Geral]\nHabilitaBandeira=1\n[Credito]\n4=00001\n[NomeBandeira]\n00001=Um\n");
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1);
    EXPECT_GT(g_opens.load(), flag_reads + 1);
}

TEST_F(Bandeiras, MissingOrEmptyFileFailsAndTheNextLookUpLoadsAgain) {
    struct Case {
        const char* name;
        bool present;  // an empty file, else none
    } cases[] = {{"missing", false}, {"empty", true}};
    for (const Case& c : cases) {
        std::filesystem::remove(root_ / "config/bandeiras.ini");
        if (c.present) file("");
        EXPECT_EQ(InicializaBandeiras(1), ZV_ENOENT) << c.name;
        EXPECT_EQ(PegaCodigoBandeira(1, "4011"), -2) << c.name;
        file("[Geral]\nHabilitaBandeira=1\n[Credito]\n4=00001\n");
        EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1) << c.name;
        EXPECT_EQ(FinalizaBandeiras(), ZV_OK);
    }
}

TEST_F(Bandeiras, SectionsWithoutValidLinesLeaveEmptyTables) {
    file("[Geral]\nHabilitaBandeira=1\n[Credito]\n=00001\n4=1\n[Debito]\n");
    EXPECT_EQ(InicializaBandeiras(1), ZV_OK);
    EXPECT_EQ(PegaCodigoBandeira(3, "4011"), -2);
}

TEST_F(Bandeiras, FileNameIsFoundWithoutRegardToCase) {
    file("[Geral]\nHabilitaBandeira=1\n[Credito]\n4=00001\n", "Bandeiras.ini");
    EXPECT_EQ(HabilitaBandeira(), 1);
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1);
}

TEST_F(Bandeiras, ChangesAfterTheLoadAreSeenOnlyAfterAStop) {
    file("[Geral]\nHabilitaBandeira=1\n[Credito]\n4=00001\n");
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1);
    file("[Geral]\nHabilitaBandeira=1\n[Credito]\n4=00009\n5=00005\n");
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1);
    EXPECT_EQ(PegaCodigoBandeira(1, "5011"), -2);
    EXPECT_EQ(EncerraBandeiras(), ZV_OK);  // does nothing
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 1);

    EXPECT_EQ(FinalizaBandeiras(), ZV_OK);
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 9);
    EXPECT_EQ(PegaCodigoBandeira(1, "5011"), 5);
}

TEST_F(Bandeiras, ThreadsThatLookUpDuringTheFirstLoadShareOneLoad) {
    file(kTabelas);
    DirectIni direct;
    SyscallsPatch patch;
    patch->open = counting_open;

    // The opens of one load.
    g_opens = 0;
    EXPECT_EQ(PegaCodigoBandeira(1, "4011"), 2);
    const int one_load = g_opens.exchange(0);
    ASSERT_GT(one_load, 0);
    ASSERT_EQ(FinalizaBandeiras(), ZV_OK);

    constexpr int kThreads = 16;
    g_delay_ms = 5;  // keep the load running while the others arrive
    std::latch start(kThreads);
    std::vector<int32_t> codes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            codes[i] = PegaCodigoBandeira(3, i % 2 == 0 ? "4011" : "6011");
        });
    for (auto& t : threads) t.join();
    g_delay_ms = 0;

    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(codes[i], i % 2 == 0 ? 2 : 20) << i;
    EXPECT_EQ(g_opens.load(), one_load);
}

}  // namespace
