/*
 * Tests the monitor's other services against a fresh, unprovisioned product root: timers looked up
 * by padded five-part names, the once-a-day turn with its audit record, scheduled loads kept in an
 * ini file across restarts, the item and text pumps, and the sequence numbers. Handlers are called
 * outside the test thread, so each records into a global guarded by a mutex and the tests wait
 * with eventually. Fixture tests rely on MonitorModule to set module 777 and to stop the monitor
 * afterwards; the pump and number tests use no fixture.
 */
#include "framework/monitor.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_support.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/product_root.h"
#include "support/temp_dir.h"
#include "support/time_of_day.h"

namespace {

using namespace std::chrono_literals;
using fwtest::time_of_day;
using fwtest::eventually;

class Monitor : public testing::Test {
protected:
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false}};
    fwtest::MonitorModule module_;
};

// ---- Timers -------------------------------------------------------------------------------

struct TimerSeen {
    // Filled by on_timer; user keeps the last user pointer it was given.
    std::mutex mutex;
    std::vector<std::string> payloads;
    void* user = nullptr;
};
TimerSeen timer_seen;

// Payloads are read as NUL-terminated strings, so the tests schedule them with the terminator
// included.
void on_timer(void* payload, void* user) {
    std::lock_guard<std::mutex> lock(timer_seen.mutex);
    timer_seen.payloads.emplace_back(static_cast<const char*>(payload));
    timer_seen.user = user;
}

TEST_F(Monitor, TimerNameLengthsAndHandler) {
    struct Case {
        int32_t length;
        MonitTrataTimer handler;
        int32_t result;
    };
    // Name lengths outside 8 to 32 and a null handler are refused.
    const Case cases[] = {{7, on_timer, ZV_EINVAL}, {33, on_timer, ZV_EINVAL},
                          {8, nullptr, ZV_EINVAL}, {8, on_timer, ZV_OK}, {32, on_timer, ZV_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(MonitRegistraTimer(c.length, c.handler, 4), c.result);
    }
}

TEST_F(Monitor, TimersAreFoundThroughTheirPaddedNames) {
    ASSERT_EQ(MonitRegistraTimer(10, on_timer, 0), ZV_OK);
    const char payload[] = "payload";
    // Scheduled far enough ahead to stay in the store for the lookups that follow.
    ASSERT_EQ(MonitAgendaTimer("AB", "p2", "p3", "ABCDEFGHIJKL", "p5", payload, sizeof(payload),
                               3600),
              ZV_OK);
    struct Case {
        const char* part1;
        const char* part4;
        int32_t exists;
    };
    const Case cases[] = {
        {"AB", "ABCDEFGHIJ", 1},    // part 4 is cut to the registered length
        {"AB", "ABCDEFGHIJXX", 1},
        {"ABC", "ABCDEFGHIJ", 0},   // '_' fill is not C
        {"A", "ABCDEFGHIJ", 1},     // '?' fill matches B
        {"ab", "ABCDEFGHIJ", 0},    // case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part1) + " " + c.part4);
        EXPECT_EQ(MonitExisteTimer(c.part1, "p2", "p3", c.part4, "p5"), c.exists);
    }

    char copy[12];
    std::memset(copy, 'z', sizeof(copy));
    // The 8-byte payload, terminator included, is copied and the rest of the 12-byte buffer is
    // zero-filled.
    EXPECT_EQ(MonitLeTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5", copy, sizeof(copy)), ZV_OK);
    EXPECT_EQ(std::string(copy, sizeof(copy)), std::string("payload\0\0\0\0\0", 12));
    // Returns a pointer to the stored payload, which is then handed back with MonitLiberaTimer.
    char* locked = static_cast<char*>(MonitTravaTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5"));
    ASSERT_NE(locked, nullptr);
    EXPECT_STREQ(locked, "payload");
    EXPECT_EQ(MonitLiberaTimer(locked), ZV_OK);
    EXPECT_EQ(MonitLiberaTimer(nullptr), ZV_EINVAL);

    // Removes the timer and copies only as much payload as the 4-byte length allows.
    EXPECT_EQ(MonitRetiraTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5", copy, 4), ZV_OK);
    EXPECT_EQ(std::string(copy, 4), "payl");
    EXPECT_EQ(MonitExisteTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5"), 0);
    std::memset(copy, 'z', sizeof(copy));
    // For a missing timer the buffer is zeroed, not left with the 'z' fill.
    EXPECT_EQ(MonitLeTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5", copy, sizeof(copy)), ZV_ENOENT);
    EXPECT_EQ(std::string(copy, sizeof(copy)), std::string(12, '\0'));
    EXPECT_EQ(MonitTravaTimer("AB", "p2", "p3", "ABCDEFGHIJ", "p5"), nullptr);
}

TEST_F(Monitor, ADueTimerReachesItsHandlerWithTheUserData) {
    {
        std::lock_guard<std::mutex> lock(timer_seen.mutex);
        timer_seen.payloads.clear();
    }
    // Registered with 16 as the third argument; the user pointer the handler gets is checked over
    // 17 bytes, all zero.
    ASSERT_EQ(MonitRegistraTimer(8, on_timer, 16), ZV_OK);
    // Delay 0: both are due at once and arrive in the order scheduled.
    ASSERT_EQ(MonitAgendaTimer("a", nullptr, nullptr, "b", nullptr, "first", 6, 0), ZV_OK);
    ASSERT_EQ(MonitAgendaTimer("a", nullptr, nullptr, "b", nullptr, "second", 7, 0), ZV_OK);
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> lock(timer_seen.mutex);
        return timer_seen.payloads.size() == 2;
    }));
    std::lock_guard<std::mutex> lock(timer_seen.mutex);
    EXPECT_EQ(timer_seen.payloads, (std::vector<std::string>{"first", "second"}));
    ASSERT_NE(timer_seen.user, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(timer_seen.user), 17), std::string(17, '\0'));
}

// ---- Day turn -----------------------------------------------------------------------------

std::atomic<int> turns{0};

TEST_F(Monitor, TheDayTurnRunsOnceAtItsTimeAndLogsTheDayCount) {
    fwtest::AuditTexts audit;
    turns = 0;
    // Two seconds ahead: one second can already be past by the time a loaded machine registers.
    const std::string soon = time_of_day(2);
    // Registered twice before its turn: one event.
    ASSERT_EQ(MonitRegistraViradaDia(soon.c_str(), [](void*) { ++turns; }, 0), ZV_OK);
    ASSERT_EQ(MonitRegistraViradaDia(soon.c_str(), [](void*) { ++turns; }, 0), ZV_OK);
    ASSERT_TRUE(eventually([] { return turns > 0; }, 6000ms));
    // Waits longer so a second run caused by the duplicate registration would be seen.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(turns, 1);
    const auto texts = audit.texts();
    // The turn logs exactly one audit text, which carries the day count.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Versao 1.0.0.0 ativo por 1 dia");
    // A null time of day is refused.
    EXPECT_EQ(MonitRegistraViradaDia(nullptr, [](void*) {}, 0), ZV_EINVAL);
}

TEST_F(Monitor, StoppingDropsTheEventsStillScheduled) {
    turns = 0;
    // Due an hour ahead, so only stopping can take it away.
    ASSERT_EQ(MonitRegistraViradaDia(time_of_day(3600).c_str(), [](void*) { ++turns; }, 0),
              ZV_OK);
    ASSERT_EQ(FreeIdleEmpresas(), ZV_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MonitFinaliza(), ZV_OK);
    // Stopping does not wait for the event still scheduled.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(turns, 0);
    EXPECT_EQ(MonitExisteTimer("a", "b", "c", "d", "e"), 0);  // no store: nothing there
}

// ---- Scheduled loads ----------------------------------------------------------------------

struct LoadSeen {
    std::mutex mutex;
    std::vector<std::string> loads;
};
LoadSeen load_seen;

// Records each due load as name/company.
void on_load(const char* name, const char* company, void*) {
    std::lock_guard<std::mutex> lock(load_seen.mutex);
    load_seen.loads.push_back(std::string(name) + "/" + company);
}

// Uppercase hex of the SHA-256 digest, the form the load file stores.
std::string sha256_hex(const std::string& text) {
    unsigned char digest[32];
    mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, 0);
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        hex += pair;
    }
    return hex;
}

constexpr const char* kLoadFile = "tmp/777/carga/cargas_agendadas.ini";

// One key of section Geral in the load file; empty when the key is absent.
std::string load_value(const char* key) {
    char value[128];
    ZV_InifileGetString("Geral", key, "", value, sizeof(value), kLoadFile);
    return value;
}

TEST_F(Monitor, LoadRegistrationChecks) {
    // Name lengths outside 8 to 32, a null handler and module 0 are refused; a good start creates
    // the load folder.
    EXPECT_EQ(MonitIniciaCargas(7, on_load, 0), ZV_EINVAL);
    EXPECT_EQ(MonitIniciaCargas(33, on_load, 0), ZV_EINVAL);
    EXPECT_EQ(MonitIniciaCargas(8, nullptr, 0), ZV_EINVAL);
    BasicoDefineModulo(0);
    EXPECT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_EINVAL);
    BasicoDefineModulo(fwtest::kTestModule);
    EXPECT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_OK);
    EXPECT_TRUE(zvtest::is_dir(root_ / "tmp/777/carga"));
}

TEST_F(Monitor, AScheduledLoadKeepsItsDueTimeAcrossARestart) {
    ASSERT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_OK);
    // The 11-character name is cut to the registered 8, so it is stored as TABELA_B and a second
    // schedule of TABELA_B is refused.
    ASSERT_EQ(MonitAgendaCarga("TABELA_BINS", "EMPRESA1", 3600000), ZV_OK);
    EXPECT_EQ(MonitAgendaCarga("TABELA_B", "EMPRESA1", 10), ZV_EEXIST);  // scheduled already
    const std::string value = load_value("C-TABELA_B");
    // Entry value: 64 hex digits of SHA-256, a 14-digit due time, then the company, 64 + 14 + 8 =
    // 86 characters.
    ASSERT_EQ(value.size(), 86u);
    EXPECT_EQ(value.substr(78), "EMPRESA1");
    EXPECT_EQ(value.substr(0, 64).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(value.substr(64, 14).find_first_not_of("0123456789"), std::string::npos);
    // The hash covers name, company, due time and the module written as 8 digits.
    EXPECT_EQ(value.substr(0, 64), sha256_hex("TABELA_BEMPRESA1" + value.substr(64, 14) + "00000777"));

    // Restart: the same name and company find their schedule in the file.
    ASSERT_EQ(MonitFinaliza(), ZV_OK);
    ASSERT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_OK);
    std::this_thread::sleep_for(1100ms);  // a new schedule would show another due second
    EXPECT_EQ(MonitAgendaCarga("TABELA_B", "EMPRESA1", 3600000), ZV_EEXIST);
    // The restart reused the stored due time instead of writing a new one.
    EXPECT_EQ(load_value("C-TABELA_B"), value);

    // Another company is a new schedule.
    ASSERT_EQ(MonitFinaliza(), ZV_OK);
    ASSERT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_OK);
    // Another company under the same name is no duplicate: the entry is rewritten with a new hash,
    // due time and company.
    EXPECT_EQ(MonitAgendaCarga("TABELA_B", "EMPRESA2", 3600000), ZV_OK);
    const std::string other = load_value("C-TABELA_B");
    EXPECT_NE(other.substr(0, 78), value.substr(0, 78));
    EXPECT_EQ(other.substr(78), "EMPRESA2");

    EXPECT_EQ(MonitCancelaCarga("TABELA_B"), ZV_OK);
    EXPECT_EQ(load_value("C-TABELA_B"), "");
    // A second cancel finds nothing.
    EXPECT_EQ(MonitCancelaCarga("TABELA_B"), ZV_ENOENT);
}

TEST_F(Monitor, ADueLoadRunsAndLeavesTheFile) {
    {
        std::lock_guard<std::mutex> lock(load_seen.mutex);
        load_seen.loads.clear();
    }
    ASSERT_EQ(MonitIniciaCargas(8, on_load, 0), ZV_OK);
    // A due time in the past: the load runs at once and its entry is then removed.
    ASSERT_EQ(MonitAgendaCargaHora("PARAMS01", "EMPRESA3", "20000101000000"), ZV_OK);
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> lock(load_seen.mutex);
        return !load_seen.loads.empty();
    }));
    EXPECT_TRUE(eventually([] { return load_value("C-PARAMS01").empty(); }));
    std::lock_guard<std::mutex> lock(load_seen.mutex);
    EXPECT_EQ(load_seen.loads, std::vector<std::string>{"PARAMS01/EMPRESA3"});
}

// ---- Pumps --------------------------------------------------------------------------------

struct PumpSeen {
    std::mutex mutex;
    std::vector<std::string> seen;
    // The test fulfils release; released lets the item handler block until then.
    std::promise<void> release;
    std::shared_future<void> released;
};
PumpSeen pump_seen;

TEST(MonitorPumps, ItemsInOrderAndAFullPumpRefusesAtOnce) {
    pump_seen.seen.clear();
    pump_seen.release = std::promise<void>();
    pump_seen.released = pump_seen.release.get_future().share();
    ASSERT_EQ(MonitIniciaFilaItens(nullptr, 0), ZV_EINVAL);
    // The handler records each item and then blocks, so item-0 occupies the pump while the rest
    // queue up.
    ASSERT_EQ(MonitIniciaFilaItens(
                  [](const void* item, void*) {
                      {
                          std::lock_guard<std::mutex> lock(pump_seen.mutex);
                          pump_seen.seen.emplace_back(static_cast<const char*>(item));
                      }
                      pump_seen.released.wait();
                  },
                  0),
              ZV_OK);
    char item[MONIT_ITEM_SIZE] = "item-0";
    ASSERT_EQ(MonitPostaItem(item), ZV_OK);
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> lock(pump_seen.mutex);
        return pump_seen.seen.size() == 1;
    }));
    // With item-0 still in the handler, 100 more fit in the queue.
    for (int i = 1; i <= 100; ++i) {
        std::snprintf(item, sizeof(item), "item-%d", i);
        ASSERT_EQ(MonitPostaItem(item), ZV_OK);
    }
    const auto start = std::chrono::steady_clock::now();
    // The next post is refused at once with ZV_ENOBUFS instead of waiting for room.
    EXPECT_EQ(MonitPostaItem(item), ZV_ENOBUFS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // Unblocks the handler; stopping then delivers all 101 items before it returns, item-100 last.
    pump_seen.release.set_value();
    EXPECT_EQ(MonitFinalizaFilaItens(), ZV_OK);
    ASSERT_EQ(pump_seen.seen.size(), 101u);
    EXPECT_EQ(pump_seen.seen[100], "item-100");
    EXPECT_EQ(MonitPostaItem(item), ZV_EINVAL);  // stopped
}

TEST(MonitorPumps, TextsArriveWithTheirLengthsAndAreDrainedAtStop) {
    pump_seen.seen.clear();
    ASSERT_EQ(MonitIniciaFilaTextos(
                  [](const char* text, size_t length, void*) {
                      std::lock_guard<std::mutex> lock(pump_seen.mutex);
                      pump_seen.seen.emplace_back(text, length);
                      // Appends the strlen of what arrived, showing the text ends at the given
                      // length.
                      pump_seen.seen.back() += "|" + std::to_string(std::strlen(text));
                  },
                  0, 0),
              ZV_OK);
    // Only the first 3 characters are posted.
    EXPECT_EQ(MonitPostaTexto("abcdef", 3), ZV_OK);
    EXPECT_EQ(MonitPostaTexto("", 0), ZV_OK);
    // Stopping delivers both queued texts before it returns.
    EXPECT_EQ(MonitFinalizaFilaTextos(), ZV_OK);
    EXPECT_EQ(pump_seen.seen, (std::vector<std::string>{"abc|3", "|0"}));
}

TEST(MonitorNumbers, NumbersCountUpFromTheStartMinute) {
    // Marks the start that the numbers count from.
    MonitMarcaInicio();
    const time_t now = time(nullptr);
    struct tm broken;
    localtime_r(&now, &broken);
    const int minute = broken.tm_hour * 60 + broken.tm_min;
    // Six digits plus the terminator.
    char first[7];
    char second[7];
    MonitProximoNumero(first);
    MonitProximoNumero(second);
    EXPECT_EQ(std::stoi(second), std::stoi(first) + 1);
    // time() reads a coarse clock that may run a few milliseconds behind the one the monitor
    // read, so at a minute's turn either may be the later one.
    const int start = std::stoi(first) - 980000;
    // One minute either side is accepted, wrapping at midnight: at minute 0, (0 + 1439) % 1440
    // gives 1439.
    EXPECT_TRUE(start == minute || start == (minute + 1439) % 1440 || start == (minute + 1) % 1440)
        << first;
}

}  // namespace
