/*
 * Exercises the company cache through its C-style API. Each test runs on a fresh cache: the
 * fixture sets it up with 24-byte records and resets it afterwards, so walks see only the records
 * that test created. The tests cover how codes are normalized, how a held record blocks other
 * threads, walk order and stop rules, idle release driven by a settings file and a fake clock,
 * records keyed by company and number, and PDV messages stored under several key forms. A release
 * hook logs the text at the start of each freed record, and tests compare that log against what
 * they expect.
 */
#include "stores/company_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/registry.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "support/product_root.h"

namespace {

constexpr int32_t kRecord = 24;
constexpr int32_t kSecond = 10;

// Filled by note_release; tests strcpy the code into a record before releasing it, so this list
// names which records were freed.
std::vector<std::string> g_released;

// Reads the record as a NUL-terminated string, so a record only shows up meaningfully here if the
// test wrote text into it first.
void note_release(void* record) { g_released.emplace_back(static_cast<const char*>(record)); }

class CompanyCache : public testing::Test {
protected:
    CompanyCache() {
        // Cleared before initialization so releases from an earlier test never appear in this one.
        g_released.clear();
        EXPECT_EQ(InicializaCacheEmpresas(kRecord, kSecond, 7), ZV_OK);
    }
    // Runs after every test so cache contents and configured hooks do not carry over.
    ~CompanyCache() override { CacheEmpresasResetForTest(); }
};

// Names the company cache walks over, in order.
std::vector<std::string> companies() {
    std::vector<std::string> names;
    // The callback returns 0 to keep walking; codes arrive already normalized, e.g. "abc" is seen
    // as "ABC".
    VarreEmpresasCache(
        [](void*, const char* code, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(code);
            return 0;
        },
        &names);
    return names;
}

TEST_F(CompanyCache, CodesAreCutTo8AndUpperCased) {
    void* lower = PegaEmpresaCache("abc");
    ASSERT_NE(lower, nullptr);
    std::memcpy(lower, "data", 5);
    LiberaEmpresaCache(lower);
    // "abc" and "ABC" reach the same record, so the pointer matches and the "data" written through
    // the first handle survives the release.
    void* upper = PegaEmpresaCache("ABC");
    EXPECT_EQ(upper, lower);
    EXPECT_STREQ(static_cast<const char*>(upper), "data");
    LiberaEmpresaCache(upper);

    // Only the first 8 characters count, so "abcdefghij" and "ABCDEFGH" both resolve to the
    // "ABCDEFGH" record.
    void* ten = ObtemEmpresaCache("abcdefghij");
    EXPECT_EQ(ten, ObtemEmpresaCache("ABCDEFGH"));
    EXPECT_NE(ten, lower);
    // A new record is zero-filled over its whole size.
    EXPECT_EQ(std::string(static_cast<const char*>(ten), kRecord), std::string(kRecord, '\0'));
    // The walk lists the normalized codes in ascending order.
    EXPECT_EQ(companies(), (std::vector<std::string>{"ABC", "ABCDEFGH"}));
    // A null record is accepted by the release call.
    LiberaEmpresaCache(nullptr);  // ignored
}

TEST_F(CompanyCache, AHeldCompanyMakesAnotherThreadWait) {
    void* held = PegaEmpresaCache("loja1");
    ASSERT_NE(held, nullptr);
    std::atomic<bool> started{false};
    std::atomic<void*> got{nullptr};
    std::thread other([&] {
        started = true;
        void* record = PegaEmpresaCache("LOJA1");
        got = record;
        LiberaEmpresaCache(record);
    });
    while (!started) std::this_thread::yield();
    // Gives the other thread time to reach PegaEmpresaCache. The null check that follows shows the
    // call waits while "loja1" is held, and after the release and join it returns the same record.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(got.load(), nullptr);
    LiberaEmpresaCache(held);
    other.join();
    EXPECT_EQ(got.load(), held);
}

TEST_F(CompanyCache, WalkStopsOnANonzeroResultAndRemovalRunsTheReleaseCallback) {
    // The first argument is the release hook for company records; the number-cache test passes its
    // hook as the second argument instead.
    ConfiguraEmpresasOciosas(note_release, nullptr);
    for (const char* code : {"c3", "c1", "c2"}) {
        auto* record = static_cast<char*>(PegaEmpresaCache(code));
        ASSERT_NE(record, nullptr);
        std::strcpy(record, code);
        LiberaEmpresaCache(record);
    }
    // Inserted as c3, c1, c2, yet walked in sorted order.
    EXPECT_EQ(companies(), (std::vector<std::string>{"C1", "C2", "C3"}));
    struct Case {
        int32_t answer;
        int32_t result;
    } cases[] = {{0, 0}, {ZV_FINISHED, 0}, {ZV_EIO, ZV_EIO}};
    for (const auto& c : cases) {
        int32_t calls = 0;
        // Static so the captureless lambda, which must convert to a plain function pointer, can
        // still read it.
        static int32_t answer;
        answer = c.answer;
        EXPECT_EQ(VarreEmpresasCache(
                      [](void*, const char*, void* user) {
                          ++*static_cast<int32_t*>(user);
                          return answer;
                      },
                      &calls),
                  c.result);
        EXPECT_EQ(calls, c.answer == 0 ? 3 : 1);
    }
    EXPECT_EQ(RemoveEmpresaCache("c2"), ZV_OK);
    // Removal runs the release hook, which sees the lowercase "c2" written into the record. A
    // second removal finds nothing and returns ZV_ENOENT.
    EXPECT_EQ(g_released, (std::vector<std::string>{"c2"}));
    EXPECT_EQ(RemoveEmpresaCache("c2"), ZV_ENOENT);
    EXPECT_EQ(companies(), (std::vector<std::string>{"C1", "C3"}));
}

int64_t g_now = 0;
// Installed as the registry time source; the test advances it in seconds (minutes * 60).
int64_t fake_now() { return g_now; }

// Writes config/korvocfg.ini under the product root.
void write_settings(const zvtest::ProductRoot& root, const char* text) {
    // The mkdir result is ignored because later cases find the directory already present.
    mkdir((root / "config").c_str(), 0700);
    std::ofstream(root / "config/korvocfg.ini") << text;
}

TEST_F(CompanyCache, IdleReleaseFollowsTheSettingsTable) {
    zvtest::ProductRoot root{{.chdir = true, .provisioned = false}};
    const ZV_RegistryTimeFn previous = ZV_RegistrySetTimeSource(fake_now);
    struct Case {
        const char* settings;
        int64_t minutes;  // 0: off
    } cases[] = {
        {"[Geral]\nLiberaEmpresasOciosas=5\n", 10},
        {"[Geral]\nLiberaEmpresasOciosas=30\n", 30},
        {"[Geral]\nLiberaEmpresasOciosas=3000\n", 1440},
        {"[Geral]\nLiberaEmpresasOciosas=-1\n", 0},
        {"[Geral]\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        write_settings(root, c.settings);
        g_released.clear();
        // Called after each rewrite of the settings so that case's value is in effect.
        ConfiguraEmpresasOciosas(note_release, nullptr);
        g_now = 1000000;
        auto* record = static_cast<char*>(PegaEmpresaCache("idle"));
        ASSERT_NE(record, nullptr);
        std::strcpy(record, "idle");
        LiberaEmpresaCache(record);
        // For example, 30 minutes gives 1800 s: at 1001799 nothing is released, and at 1001800
        // exactly one record is. Off cases advance 1440 minutes and expect no release at all.
        const int64_t limit = c.minutes != 0 ? c.minutes * 60 : 1440 * 60;
        g_now += limit - 1;
        EXPECT_EQ(ExpiraEmpresasOciosas(), ZV_OK);
        EXPECT_TRUE(g_released.empty());
        g_now += 1;
        EXPECT_EQ(ExpiraEmpresasOciosas(), ZV_OK);
        EXPECT_EQ(g_released.size(), c.minutes != 0 ? 1u : 0u);
        // Cleans up whether or not the record was already released; the result is ignored.
        RemoveEmpresaCache("idle");
    }
    ZV_RegistrySetTimeSource(previous);
}

TEST_F(CompanyCache, NumberCacheKeysJoinCompanyAndNumber) {
    ConfiguraEmpresasOciosas(nullptr, note_release);
    // The key is the company code followed by an 8-digit number, so "ABC00000012" is the same
    // record as ("abc", 12).
    void* record = PegaEmpresaNumCache("ABC00000012");
    ASSERT_NE(record, nullptr);
    std::strcpy(static_cast<char*>(record), "n12");
    LiberaEmpresaNumCache(record);
    EXPECT_EQ(ObtemEmpresaNumCacheCod("abc", 12), record);
    ASSERT_NE(ObtemEmpresaNumCacheCod("abc", 7), nullptr);
    ASSERT_NE(ObtemEmpresaNumCache("ABD00000001"), nullptr);

    struct Seen {
        std::string company;
        int32_t number;
    };
    std::vector<Seen> seen;
    // Only entries for company "ABC" are visited, in ascending number order (7 then 12); "ABD" is
    // skipped.
    EXPECT_EQ(VarreNumerosEmpresaCache(
                  [](void*, const char* company, int32_t number, void* user) {
                      static_cast<std::vector<Seen>*>(user)->push_back({company, number});
                      return 0;
                  },
                  "abc", &seen),
              0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].company, "ABC");
    EXPECT_EQ(seen[0].number, 7);
    EXPECT_EQ(seen[1].number, 12);

    // Removing an entry runs the number-record hook (second argument of ConfiguraEmpresasOciosas)
    // with "n12". The string-key removal that follows then finds nothing.
    EXPECT_EQ(RemoveEmpresaNumCacheCod("abc", 12), ZV_OK);
    EXPECT_EQ(g_released, (std::vector<std::string>{"n12"}));
    EXPECT_EQ(RemoveEmpresaNumCache("ABC00000012"), ZV_ENOENT);
}

// A PDV message of company and terminal with data.
std::string pdv_message(const char* company, const char* terminal, const std::string& data) {
    // Builds a 30-byte header with the terminal at offset 4, the company at 20, and a
    // little-endian 16-bit data length at 28–29. The data follows from offset 30, and extra bytes
    // are appended so that stored copies must stop at the declared length.
    std::string message(30, '\0');
    std::memcpy(&message[4], terminal, std::strlen(terminal));
    std::memcpy(&message[20], company, std::strlen(company));
    message[28] = static_cast<char>(data.size() & 0xFF);
    message[29] = static_cast<char>(data.size() >> 8);
    return message + data + "trailing bytes beyond the length";
}

TEST_F(CompanyCache, HeldMessagesAreTakenOneAtATimeByPrefix) {
    const std::string first = pdv_message("loja0001", "term0001", "one");
    const std::string second = pdv_message("loja0001", "term0002", "two");
    const std::string other = pdv_message("loja0002", "term0001", "three");
    // Stored under upper-cased company plus terminal. Lookup takes the key exactly as given, so
    // the lowercase form is not found.
    EXPECT_EQ(GuardaMsgEmpresaTerminal(second.data()), ZV_OK);
    EXPECT_EQ(GuardaMsgEmpresaTerminal(first.data()), ZV_OK);
    EXPECT_EQ(GuardaMsgEmpresaTerminal(other.data()), ZV_OK);
    EXPECT_EQ(ExisteMsgChave("LOJA0001TERM0002"), ZV_OK);
    EXPECT_EQ(ExisteMsgChave("loja0001term0002"), ZV_ENODATA);

    char* taken = nullptr;
    // Each call returns one copy, lowest key first regardless of insertion order, and returns
    // ZV_CONTINUE. The copy is 30 + 3 bytes followed by a NUL, and the caller frees it with
    // ZV_MemFree. Once no key matches, the call returns ZV_OK with a null pointer, and the other
    // company's message stays.
    EXPECT_EQ(RetiraMsgEmpresa(&taken, "loja0001"), ZV_CONTINUE);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken, 33), first.substr(0, 33));  // ascending key order
    EXPECT_EQ(taken[33], '\0');
    ZV_MemFree(taken);
    EXPECT_EQ(ExisteMsgChave("LOJA0001TERM0002"), ZV_OK);
    EXPECT_EQ(RetiraMsgEmpresa(&taken, "loja0001"), ZV_CONTINUE);
    EXPECT_EQ(std::string(taken, 33), second.substr(0, 33));
    ZV_MemFree(taken);
    EXPECT_EQ(RetiraMsgEmpresa(&taken, "loja0001"), ZV_OK);
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(ExisteMsgChave("LOJA0002TERM0001"), ZV_OK);
}

TEST_F(CompanyCache, HeldMessageKeysOfTheOtherForms) {
    const std::string message = pdv_message("loja0001", "term0001", "abc");
    const std::string newer = pdv_message("loja0001", "term0001", "replaced");
    struct Case {
        int32_t stored;
        const char* key;
    } cases[] = {
        {GuardaMsgEmpresaNumTerminal(message.data(), 42), "LOJA000100000042TERM0001"},
        {GuardaMsgTexto(message.data(), "pedido123", 6, "segundo-texto", 1), "C-pedidosegundo-"},
        {GuardaMsgTexto(message.data(), "x", -1, nullptr, 0), "T-x"},
        {GuardaMsgChave(message.data(), "livre"), "livre"},
        {GuardaMsgChave(newer.data(), "livre"), "livre"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stored, ZV_OK);
        EXPECT_EQ(ExisteMsgChave(c.key), ZV_OK) << c.key;
    }
    char* taken = nullptr;
    EXPECT_EQ(RetiraMsgTexto(&taken, "pedido123", 6, "segundo-texto", 1), ZV_CONTINUE);
    ZV_MemFree(taken);
    EXPECT_EQ(RetiraMsgEmpresaNum(&taken, "loja0001", 42), ZV_CONTINUE);
    ZV_MemFree(taken);
    EXPECT_EQ(RetiraMsgChave(&taken, "livre"), ZV_CONTINUE);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken + 30), "replaced");
    ZV_MemFree(taken);
}

TEST_F(CompanyCache, KeysLongerThan51AreRefused) {
    const std::string message = pdv_message("loja0001", "term0001", "abc");
    const std::string longest(51, 'k');
    EXPECT_EQ(GuardaMsgChave(message.data(), longest.c_str()), ZV_OK);
    EXPECT_EQ(ExisteMsgChave(longest.c_str()), ZV_OK);
    // Any key past 51 characters is rejected with ZV_ENOMEM and nothing is stored under it.
    for (size_t length : {52u, 55u, 60u}) {
        const std::string key(length, 'k');
        EXPECT_EQ(GuardaMsgChave(message.data(), key.c_str()), ZV_ENOMEM) << length;
        EXPECT_EQ(ExisteMsgChave(key.c_str()), ZV_ENODATA);
    }
    // The stored message kept its pointer intact.
    char* taken = nullptr;
    EXPECT_EQ(RetiraMsgChave(&taken, longest.c_str()), ZV_CONTINUE);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken + 30), "abc");
    ZV_MemFree(taken);
}

TEST_F(CompanyCache, MessageWalkDropsOnRequestAndStopsOnOtherResults) {
    for (const char* terminal : {"t1", "t2", "t3"})
        GuardaMsgEmpresaTerminal(pdv_message("loja", terminal, "x").data());
    GuardaMsgEmpresaTerminal(pdv_message("outra", "t1", "x").data());
    std::vector<std::string> keys;
    // Only keys starting with "LOJA" are visited, so the "OUTRA" message is skipped. Returning
    // ZV_EUCLEAN deletes that message while the walk goes on, and the overall result stays 0.
    EXPECT_EQ(VarreMsgs(
                  [](char* message, const char* key, void* user) {
                      EXPECT_EQ(std::string(message + 30), "x");
                      static_cast<std::vector<std::string>*>(user)->push_back(key);
                      return std::string(key) == "LOJAT2" ? int32_t{ZV_EUCLEAN} : 0;
                  },
                  "loja", &keys),
              0);
    EXPECT_EQ(keys, (std::vector<std::string>{"LOJAT1", "LOJAT2", "LOJAT3"}));
    EXPECT_EQ(ExisteMsgChave("LOJAT2"), ZV_ENODATA);
    int32_t calls = 0;
    // With a null prefix every message qualifies. ZV_EIO stops the walk after the first visit and
    // becomes its result.
    EXPECT_EQ(VarreMsgs(
                  [](char*, const char*, void* user) {
                      ++*static_cast<int32_t*>(user);
                      return int32_t{ZV_EIO};
                  },
                  nullptr, &calls),
              ZV_EIO);
    EXPECT_EQ(calls, 1);
}

}  // namespace
