/*
 * Exercises the monitor's retry service: each test starts it with on_retry as handler, adds
 * retries through the Monit*Retry calls, then checks the files under tmp/777/retry (scheduled) and
 * tmp/777/retry/pend (parked), or the calls the handler recorded. The handler is called outside
 * the test thread, so it and the test share the global handler state only under its mutex, and the
 * tests poll with eventually. Files are checked byte by byte: a 77-byte header, the enciphered
 * data, then an MD5 digest of both, which lets a test alter a field and recompute the digest. The
 * configuration written by write_config only takes effect after restart().
 */
#include "framework/monitor_retry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/dataprotect.h"
#include "monitor_support.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/md5.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fwtest::eventually;
using zvtest::exists;
using zvtest::file_bytes;
using zvtest::put_file;

// Paths are relative because the fixture makes the product root the working directory; 777 is the
// test module number, which names the configuration section and the tmp folders.
constexpr const char* kConfig = "config/rudozovu.ini";
constexpr const char* kRetryFolder = "tmp/777/retry";
constexpr const char* kPendingFolder = "tmp/777/retry/pend";

// What the retry handler saw, and what it answers.
struct Call {
    // Attempts left as passed to the handler; over a full schedule it counts down to 1 on the last
    // attempt.
    uint16_t remaining;
    // Milliseconds since handler.start, which tests reset just before adding, so gaps between
    // calls can be measured.
    int64_t at_ms;
    std::string data;
    // Company, code and third part joined with '_', the same form the retry file name uses.
    std::string key;
    int file_remaining;  // attempts remaining in the retry file at the call (-1: no file)
};

// Shared between the test thread and the thread that calls on_retry; every access takes mutex.
struct HandlerState {
    std::mutex mutex;
    std::vector<Call> calls;
    // Must never be empty, since on_retry indexes it by size minus one; SetUp puts {0}.
    std::vector<int32_t> answers;  // one per call; the last repeats
    Clock::time_point start;
};
HandlerState handler;

// Taken under the lock because calls grows on the handler's thread while eventually polls this.
size_t calls_made() {
    std::lock_guard<std::mutex> lock(handler.mutex);
    return handler.calls.size();
}

// Name a key's file has in either folder, e.g. tmp/777/retry/EMPRESA1_COD123_0001.mr.
std::string retry_file(const char* folder, const std::string& key) {
    return std::string(folder) + "/" + key + ".mr";
}

// Bytes 27-28 hold attempts remaining, low byte first, after 21 bytes of zero-filled key parts and
// three 16-bit fields; anything shorter than 93 bytes, the size of a file with empty data, is
// reported as -1.
int file_remaining(const std::string& path) {
    const std::string bytes = file_bytes(path);
    if (bytes.size() < 93) return -1;
    return static_cast<uint8_t>(bytes[27]) | static_cast<uint8_t>(bytes[28]) << 8;
}

// Records each call together with the count stored in the scheduled file at that moment, then
// answers from handler.answers.
int32_t on_retry(void* data, uint32_t length, const char* company, const char* code,
                 const char* third, uint16_t remaining, void*) {
    std::lock_guard<std::mutex> lock(handler.mutex);
    const std::string key = std::string(company) + "_" + code + "_" + third;
    handler.calls.push_back(
        {remaining,
         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - handler.start)
             .count(),
         std::string(static_cast<const char*>(data), length), key,
         file_remaining(retry_file(kRetryFolder, key))});
    // With answers {ZV_CONTINUE, ZV_FINISHED}, call 1 takes index 0 and calls 2, 3 and on take
    // index 1, so the last answer repeats.
    const size_t index = std::min(handler.calls.size(), handler.answers.size()) - 1;
    return handler.answers[index];
}

// A failing ASSERT here only returns from this helper, not from the calling test.
void write_config(int tentativas, int minutos, int ciclos) {
    mkdir("config", 0700);
    ASSERT_TRUE(ZV_InifileWriteInt("777", "NumTentativas", tentativas, kConfig));
    ASSERT_TRUE(ZV_InifileWriteInt("777", "NumMin", minutos, kConfig));
    ASSERT_TRUE(ZV_InifileWriteInt("777", "NumCiclos", ciclos, kConfig));
}

class MonitorRetry : public testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(handler.mutex);
            handler.calls.clear();
            handler.answers = {0};
            handler.start = Clock::now();
        }
        // Data protection is set up for the product root before the retry service starts, because
        // the service enciphers the data it stores.
        ASSERT_EQ(ZVCripDadosInicializa(root_.path().c_str(), fwtest::kTestModule), 0);
        ASSERT_EQ(MonitIniciaRetry(on_retry, 8), ZV_OK);
    }
    // Puts the time scale back to 0 so a shortened second set by a schedule test does not carry
    // into the next test.
    void TearDown() override { MonitRetryDefineMsPorSegundo(0); }

    // Restarts the service, as a new process would, after the configuration changed.
    void restart() {
        // Stopping and starting again makes the service read the configuration written since.
        ASSERT_EQ(MonitFinaliza(), ZV_OK);
        ASSERT_EQ(MonitIniciaRetry(on_retry, 8), ZV_OK);
    }

    // Declared before monitor_, so it is destroyed after it and the monitor stops while its
    // folders still exist.
    zvtest::ProductRoot root_{{.chdir = true}};
    fwtest::MonitorModule monitor_;
};

// The retry file's 16-bit fields are stored low byte first; le16(3600) gives 0x10 then 0x0E.
std::string le16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

TEST_F(MonitorRetry, FileLayoutGoldenBytes) {
    const std::string data = "secret data";
    // The last argument 1 parks the retry in the pending folder instead of scheduling it.
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "AB9Z", data.data(),
                                 static_cast<uint32_t>(data.size()), 45, 1),
              ZV_OK);
    const std::string bytes = file_bytes(retry_file(kPendingFolder, "EMPRESA1_COD123_AB9Z"));
    ASSERT_EQ(bytes.size(), 93u + data.size());
    // Key parts fill 9, 7 and 5 bytes, each ending in zero; then short interval 45, cycle 3600,
    // attempts a cycle 3, remaining 6, four zero bytes, the data length 11 as a 32-bit
    // little-endian value, a byte holding 1, and 39 zero bytes, 77 in all. With no configuration
    // written these are the stored values.
    const std::string header = std::string("EMPRESA1\0", 9) + std::string("COD123\0", 7) +
                               std::string("AB9Z\0", 5) + le16(45) + le16(3600) + le16(3) +
                               le16(6) + std::string(4, '\0') + std::string("\x0b\0\0\0", 4) +
                               std::string("\x01", 1) + std::string(39, '\0');
    ASSERT_EQ(header.size(), 77u);
    EXPECT_EQ(bytes.substr(0, 77), header);

    uint8_t digest[16];
    // The digest covers header and stored data together, so changing either makes it disagree.
    ZV_Md5(digest, bytes.data(), static_cast<uint32_t>(77 + data.size()));
    EXPECT_EQ(bytes.substr(77 + data.size()), std::string(reinterpret_cast<char*>(digest), 16));

    std::string stored = bytes.substr(77, data.size());
    // The data is stored enciphered, not as given.
    EXPECT_NE(stored, data);
    // Deciphers in place with the company, the code followed by the first two characters of the
    // third part, the module, and the third part's last character.
    ASSERT_EQ(ZVCripDadosDecifraCampo(stored.data(), stored.data(),
                                      static_cast<uint32_t>(stored.size()), "EMPRESA1",
                                      "COD123AB", fwtest::kTestModule, 'Z'),
              0);
    EXPECT_EQ(stored, data);
    // A parked retry has no file in the scheduled folder and does not count as existing.
    EXPECT_FALSE(exists(retry_file(kRetryFolder, "EMPRESA1_COD123_AB9Z")));
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "AB9Z"), 0);
}

// A retry file is pending work of the service: made under its umask 002 it is still its alone,
// and a member of the root's group can neither read nor change it.
TEST_F(MonitorRetry, ARetryFileIsTheServicesAloneWhateverTheUmask) {
    const std::string data = "secret data";
    // Under umask 002 a file created with mode 0666 would come out 0664; the service's file must
    // still be 0600.
    const mode_t previous = umask(002);
    const int32_t added = MonitAdicionaRetry("EMPRESA1", "COD123", "AB9Z", data.data(),
                                             static_cast<uint32_t>(data.size()), 45, 1);
    umask(previous);
    ASSERT_EQ(added, ZV_OK);
    const std::string path = root_ / retry_file(kPendingFolder, "EMPRESA1_COD123_AB9Z");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Opens each folder from the file's up to the root to the group with 0750, so only the file's
    // own mode can stop a group member.
    std::string folder = path.substr(0, path.rfind('/'));
    for (; folder.size() > root_.path().size(); folder = folder.substr(0, folder.rfind('/')))
        ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    // The child, run as a member of the root's group, returns 0 only when opening the file for
    // read and write fails with EACCES.
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root_.path()), [&] {
                  return open(path.c_str(), O_RDWR) < 0 && errno == EACCES ? 0 : 1;
              }),
              0);
}

TEST_F(MonitorRetry, ShortKeysAreZeroFilledAndNamedShort) {
    ASSERT_EQ(MonitAdicionaRetryUnico("E1", "C", "X", "d", 1, 30, 1), ZV_OK);
    const std::string bytes = file_bytes(retry_file(kPendingFolder, "E1_C_X"));
    // One byte of data gives 93 + 1 bytes.
    ASSERT_EQ(bytes.size(), 94u);
    // Each part is zero-filled to its fixed width of 9, 7 and 5 bytes, while the file name uses
    // the parts as given.
    EXPECT_EQ(bytes.substr(0, 21), std::string("E1\0\0\0\0\0\0\0C\0\0\0\0\0\0X\0\0\0\0", 21));
}

TEST_F(MonitorRetry, ParametersAreClamped) {
    struct Case {
        int tentativas, minutos, ciclos;
        int32_t short_s;
        int variant;  // 0 plain, 1 single, 2 one cycle
        uint16_t expected_short, expected_cycle, expected_per_cycle, expected_remaining;
    };
    // The rows show the bounds applied: a short interval below 30 rises to 30 and one above 60
    // falls to 60; zero settings rise to 1 attempt, 1 minute and 1 cycle; attempts a cycle stop at
    // 10; minutes stop at 240; and cycles are cut to keep cycles times minutes at most 4320, so
    // 99999 cycles of 1 minute give 4320 and 100 cycles of 240 minutes give 18. Remaining is
    // attempts a cycle times cycles.
    const Case cases[] = {
        {3, 1, 99999, 10, 0, 30, 60, 3, 3 * 4320},
        {1, 300, 100, 100, 0, 60, 14400, 1, 18},
        {0, 0, 0, 45, 0, 45, 60, 1, 1},
        {11, 60, 2, 45, 0, 45, 3600, 10, 20},
        {3, 60, 2, 45, 1, 45, 3600, 1, 1},
        {3, 60, 2, 45, 2, 45, 3600, 3, 3},
    };
    // Each row writes a configuration, restarts, adds one retry and compares the four 16-bit
    // fields at bytes 21-28.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tentativas << "/" << c.minutos << "/" << c.ciclos
                                        << " variant " << c.variant);
        write_config(c.tentativas, c.minutos, c.ciclos);
        restart();
        // A single retry stores 1 attempt a cycle and 1 remaining; a one-cycle retry keeps the
        // configured attempts a cycle, and remaining equals them.
        const auto add = c.variant == 1   ? MonitAdicionaRetryUnico
                         : c.variant == 2 ? MonitAdicionaRetryCiclo
                                          : MonitAdicionaRetry;
        // Parked, so nothing runs and the file stays to be read; the same key is added again in
        // the next row and the file then carries that row's values.
        ASSERT_EQ(add("EMPRESA1", "CODIGO", "0001", "x", 1, c.short_s, 1), ZV_OK);
        const std::string bytes = file_bytes(retry_file(kPendingFolder, "EMPRESA1_CODIGO_0001"));
        ASSERT_EQ(bytes.size(), 94u);
        EXPECT_EQ(bytes.substr(21, 8), le16(c.expected_short) + le16(c.expected_cycle) +
                                           le16(c.expected_per_cycle) +
                                           le16(c.expected_remaining));
    }
}

TEST_F(MonitorRetry, AttemptsFollowTheCycleSchedule) {
    // 3 attempts a cycle, 2 cycles; a "second" of 10 ms: cycle 600 ms, short interval 300 ms.
    write_config(3, 1, 2);
    restart();
    MonitRetryDefineMsPorSegundo(10);
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        // Reset after the restart and the scale change, so the first gap is measured from just
        // before the add.
        handler.start = Clock::now();
    }
    // Last argument 0 schedules it at once in the scheduled folder, so it counts as existing.
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "pending work", 12, 30, 0),
              ZV_OK);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 1);
    // Two cycles of three attempts make 6 calls; the schedule takes about 600 + 300 + 300 + 600 +
    // 300 + 300 = 2400 ms, well inside 10 s.
    ASSERT_TRUE(eventually([] { return calls_made() == 6; }, 10s));
    const std::string path = retry_file(kRetryFolder, "EMPRESA1_COD123_0001");
    // Once the attempts run out the file is deleted.
    EXPECT_TRUE(eventually([&] { return !exists(path); }));
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 0);

    std::lock_guard<std::mutex> lock(handler.mutex);
    // The first attempt of each cycle comes a whole cycle, 600 ms, after the previous call, or
    // after the add for the first; the others come one short interval, 300 ms, after, with 10 ms
    // of slack below each bound.
    const bool cycle[] = {true, false, false, true, false, false};
    int64_t previous = 0;
    for (size_t i = 0; i < handler.calls.size(); ++i) {
        const Call& call = handler.calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(call.remaining, 6 - i);
        // The file on disk carries the same count the handler receives at each call.
        EXPECT_EQ(call.file_remaining, call.remaining);
        EXPECT_EQ(call.data, "pending work");
        EXPECT_EQ(call.key, "EMPRESA1_COD123_0001");
        const int64_t gap = call.at_ms - previous;
        previous = call.at_ms;
        if (cycle[i]) {
            EXPECT_GE(gap, 590);
        } else {
            EXPECT_GE(gap, 290);
            EXPECT_LT(gap, 580);
        }
    }
}

TEST_F(MonitorRetry, ContinueKeepsTheAttemptAndFinishedDeletesTheFile) {
    write_config(3, 1, 1);
    restart();
    // A second of 2 ms makes the one-minute cycle last 120 ms.
    MonitRetryDefineMsPorSegundo(2);
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        handler.answers = {ZV_CONTINUE, ZV_FINISHED};
    }
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0002", "w", 1, 30, 0), ZV_OK);
    ASSERT_TRUE(eventually([] { return calls_made() == 2; }));
    EXPECT_TRUE(
        eventually([] { return !exists(retry_file(kRetryFolder, "EMPRESA1_COD123_0002")); }));
    std::lock_guard<std::mutex> lock(handler.mutex);
    // ZV_CONTINUE leaves the remaining count as it was, so the second call still sees 3;
    // ZV_FINISHED then deletes the file although attempts remain.
    EXPECT_EQ(handler.calls[0].remaining, 3);
    EXPECT_EQ(handler.calls[1].remaining, 3);
}

TEST_F(MonitorRetry, ARestartRestoresOnlySoundFiles) {
    for (const char* third : {"0001", "0002", "0003"}) {
        ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", third, "to keep", 7, 30, 0), ZV_OK);
    }
    // Stopping leaves the scheduled files on disk for the next start to read.
    ASSERT_EQ(MonitFinaliza(), ZV_OK);
    const std::string good = retry_file(kRetryFolder, "EMPRESA1_COD123_0001");
    const std::string altered = retry_file(kRetryFolder, "EMPRESA1_COD123_0002");
    const std::string cut = retry_file(kRetryFolder, "EMPRESA1_COD123_0003");
    std::string bytes = file_bytes(altered);
    // Byte 78 is the second byte of the 7 enciphered data bytes at 77-83, so flipping it only
    // breaks the digest.
    bytes[78] ^= 0x01;
    put_file(altered, bytes);
    // 90 bytes is less than the 93 even a file with empty data needs.
    put_file(cut, file_bytes(cut).substr(0, 90));

    ASSERT_EQ(MonitIniciaRetry(on_retry, 8), ZV_OK);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 1);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0002"), 0);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0003"), 0);
    // Refused files are not scheduled, and they are left on disk.
    EXPECT_TRUE(exists(good));
    EXPECT_TRUE(exists(altered));
    EXPECT_TRUE(exists(cut));
}

// A retry file planted with a key part that climbs out of the retry folder is refused on read:
// its key would otherwise name the file that its delete wipes.
TEST_F(MonitorRetry, ARestartRefusesAFileWhoseKeyLeavesTheFolder) {
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "to keep", 7, 30, 0), ZV_OK);
    ASSERT_EQ(MonitFinaliza(), ZV_OK);
    const std::string planted = retry_file(kRetryFolder, "EMPRESA1_COD123_0001");
    std::string bytes = file_bytes(planted);
    ASSERT_EQ(bytes.size(), 93u + 7);
    // Eight characters, so byte 8 keeps the zero that ends the company part.
    bytes.replace(0, 8, "../../vv");
    bytes.replace(27, 2, le16(0));   // no attempts left: the read is followed by the delete
    uint8_t digest[16];
    // The digest is recomputed, so the file passes the integrity check and only the key check can
    // stop it.
    ZV_Md5(digest, bytes.data(), 77 + 7);
    bytes.replace(77 + 7, 16, std::string(reinterpret_cast<char*>(digest), 16));
    put_file(planted, bytes);
    // tmp/777/retry joined with ../../vv_COD123_0001.mr resolves to this path.
    const std::string victim = "tmp/vv_COD123_0001.mr";
    put_file(victim, "victim");

    ASSERT_EQ(MonitIniciaRetry(on_retry, 8), ZV_OK);
    EXPECT_EQ(file_bytes(victim), "victim");
    // The same key part is refused as an argument too, and the file it names stays untouched.
    EXPECT_EQ(MonitCancelaRetry("../../vv", "COD123", "0001"), ZV_EINVAL);
    EXPECT_EQ(file_bytes(victim), "victim");
}

TEST_F(MonitorRetry, PendingRetriesAreActivatedWithoutReplacingAScheduledOne) {
    const std::string parked = retry_file(kPendingFolder, "EMPRESA1_COD123_0001");
    const std::string active = retry_file(kRetryFolder, "EMPRESA1_COD123_0001");
    EXPECT_EQ(MonitAtivaRetry("EMPRESA1", "COD123", "0001"), ZV_ENOENT);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 0);

    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "first", 5, 30, 1), ZV_OK);
    EXPECT_TRUE(exists(parked));
    // A parked retry does not count as existing until it is activated.
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 0);
    // Activation moves the file from the pending folder to the scheduled one; the large delay
    // keeps it from running during the test.
    ASSERT_EQ(MonitAtivaRetryEm("EMPRESA1", "COD123", "0001", 3600000), ZV_OK);
    EXPECT_FALSE(exists(parked));
    EXPECT_TRUE(exists(active));
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 1);

    // A second pending retry of the key must not take the place of the active file.
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "second", 6, 30, 1), ZV_OK);
    // Kept to show that the refused activation leaves the scheduled file unchanged byte for byte.
    const std::string active_bytes = file_bytes(active);
    EXPECT_EQ(MonitAtivaRetry("EMPRESA1", "COD123", "0001"), ZV_EEXIST);
    EXPECT_TRUE(exists(parked));
    EXPECT_EQ(file_bytes(active), active_bytes);

    // A cut pending file is refused when it is read.
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0009", "third", 5, 30, 1), ZV_OK);
    const std::string cut = retry_file(kPendingFolder, "EMPRESA1_COD123_0009");
    // The 98-byte file cut to 95 keeps header and data but loses part of the digest.
    put_file(cut, file_bytes(cut).substr(0, 95));
    EXPECT_EQ(MonitAtivaRetry("EMPRESA1", "COD123", "0009"), ZV_EINTEGRITY);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0009"), 0);
}

TEST_F(MonitorRetry, CancelDeletesTheScheduledOrThePendingFile) {
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "a", 1, 30, 0), ZV_OK);
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0002", "b", 1, 30, 1), ZV_OK);
    EXPECT_EQ(MonitCancelaRetry("EMPRESA1", "COD123", "0001"), ZV_OK);
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 0);
    EXPECT_FALSE(exists(retry_file(kRetryFolder, "EMPRESA1_COD123_0001")));
    EXPECT_EQ(MonitCancelaRetry("EMPRESA1", "COD123", "0002"), ZV_OK);
    EXPECT_FALSE(exists(retry_file(kPendingFolder, "EMPRESA1_COD123_0002")));
    // Cancelling a key with no file in either folder still returns ZV_OK.
    EXPECT_EQ(MonitCancelaRetry("EMPRESA1", "COD123", "0003"), ZV_OK);
}

TEST_F(MonitorRetry, RetriesRunEarlierOnRequest) {
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        // Every call answers ZV_FINISHED.
        handler.answers = {ZV_FINISHED};
    }
    EXPECT_EQ(MonitAntecipaRetry("EMPRESA1", "COD123", "0001"), ZV_ENOENT);
    ASSERT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "a", 1, 30, 0), ZV_OK);
    EXPECT_EQ(MonitReagendaRetry("EMPRESA1", "COD123", "0001", 0, 0), ZV_OK);  // a copy now
    ASSERT_TRUE(eventually([] { return calls_made() == 1; }));
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 1);  // the original stays
    // Runs the scheduled retry itself now; its ZV_FINISHED answer removes it, unlike the copy's.
    EXPECT_EQ(MonitAntecipaRetry("EMPRESA1", "COD123", "0001"), ZV_OK);
    ASSERT_TRUE(eventually([] { return calls_made() == 2; }));
    EXPECT_EQ(MonitExisteRetry("EMPRESA1", "COD123", "0001"), 0);
    // With the original gone there is nothing to reschedule.
    EXPECT_EQ(MonitReagendaRetry("EMPRESA1", "COD123", "0001", 0, 1), ZV_ENOENT);
}

TEST_F(MonitorRetry, RefusedArguments) {
    // Key parts that could name other paths, with / or \, are refused, as are null data and a
    // length of 1 MiB.
    EXPECT_EQ(MonitAdicionaRetry("../../x", "COD123", "0001", "a", 1, 30, 0), ZV_EINVAL);
    EXPECT_EQ(MonitAdicionaRetry("EMPRESA1", "a\\b", "0001", "a", 1, 30, 0), ZV_EINVAL);
    EXPECT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", nullptr, 1, 30, 0), ZV_EINVAL);
    EXPECT_EQ(MonitAdicionaRetry("EMPRESA1", "COD123", "0001", "", 1024 * 1024, 30, 0),
              ZV_EINVAL);
    // Starting needs a handler and a nonzero module number; the module is put back for the
    // fixture's teardown.
    EXPECT_EQ(MonitIniciaRetry(nullptr, 0), ZV_EINVAL);
    BasicoDefineModulo(0);
    EXPECT_EQ(MonitIniciaRetry(on_retry, 0), ZV_EINVAL);
    BasicoDefineModulo(fwtest::kTestModule);
}

}  // namespace
