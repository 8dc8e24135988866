// The journal's writes reach the disk before its operations return, and writers that finish
// together share a flush: seen through the system-call table (support/disk_log.h), which logs
// the writes and flushes in order and keeps what each flush made durable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/file_pool.h"
#include "runtime/filesys.h"
#include "stores/journal_files.h"
#include "stores/journal_record.h"
#include "support/disk_log.h"
#include "support/journal_support.h"
#include "support/sink_capture.h"
#include "support/writeback_errors.h"

namespace {

using zvtest::DiskLog;
using zvtest::WritebackErrors;
using Kind = DiskLog::Kind;

constexpr size_t kMain = TRN_TAM_REGISTRO;
constexpr int kLimiteMs = 30000;  // a guard against a hang only

class JournalSync : public zvtest::JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        define_module();
    }

    // The day's file of the company whose name starts with prefix ("LOG_" or "EXT_").
    std::string day_file(const char* prefix) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "log"))
            if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
        return {};
    }
};

// The index of the mark of the calling thread named what, or -1.
long mark_index(const std::vector<DiskLog::Event>& events, const std::string& what) {
    const auto self = std::this_thread::get_id();
    return DiskLog::find(events, 0, [&](const DiskLog::Event& e) {
        return e.kind == Kind::mark && e.mark == what && e.thread == self;
    });
}

// Inserts pair into company's journal with the disk's events logged: success when the insert
// worked and returned only once each file it wrote had a flush that began after its writes.
::testing::AssertionResult inserts_durably(zvtest::TrnPair& pair, const char* company) {
    DiskLog log;
    const int32_t result = zvtest::insert_trn(pair, company);
    if (result != ZV_OK) return ::testing::AssertionFailure() << "insert: " << result;
    log.mark("return");
    const std::vector<DiskLog::Event> events = log.events();
    const long returned = mark_index(events, "return");
    if (returned >= 0 && DiskLog::flushed_before(events, std::this_thread::get_id(),
                                                 static_cast<size_t>(returned)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned before its writes were flushed";
}

int32_t rewrite(zvtest::TrnPair& pair, const std::string& number) {
    return ZV_LogGravaCache("EMP00002", nullptr, pair.main.data(), pair.ext.data(),
                            number.c_str(), nullptr, 0);
}

int32_t change(zvtest::TrnPair& pair, const std::string& number) {
    int32_t rewritten = ZV_OK;
    const int32_t read = ZV_LogAlteraCache(
        "EMP00002", nullptr, pair.main.data(), pair.ext.data(), number.c_str(), nullptr, 0,
        [](void* registro, void*, void*) {
            static_cast<uint8_t*>(registro)[TRN_OFFSET_ESTADO] = 4;
            return int32_t{1};
        },
        nullptr, &rewritten);
    return read != ZV_OK ? read : rewritten;
}

// A change of pair whose flush of the main file at log_path fails: the file then takes no
// write until it has been checked.
void fail_a_change(zvtest::TrnPair& pair, const std::string& log_path) {
    DiskLog log;
    log.fail_flushes(EIO, DiskLog::inode_of(log_path));
    EXPECT_NE(change(pair, pair.nsu()), ZV_OK);
}

TEST_F(JournalSync, EveryOperationReturnsOnlyOnceWhatItWroteIsOnTheDisk) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    struct Case {
        const char* name;
        std::function<int32_t()> operation;
    };
    const Case cases[] = {
        {"the first insert of the day, which makes the files",
         [&] { return zvtest::insert_trn(first, "EMP00002"); }},
        {"a later insert",
         [&] {
             zvtest::TrnPair second("EMP00002", "BBBBBBBB");
             return zvtest::insert_trn(second, "EMP00002");
         }},
        {"a rewrite", [&] { return rewrite(first, first.nsu()); }},
        {"a change", [&] { return change(first, first.nsu()); }},
        // The process keeps what it needs for the flushes of a file between its operations:
        // the files made again are other files, and theirs are the flushes waited for.
        {"an insert after the day's files were removed and made again under their names",
         [&] {
             for (const char* prefix : {"LOG_", "EXT_"}) std::filesystem::remove(day_file(prefix));
             zvtest::TrnPair third("EMP00002", "CCCCCCCC");
             return zvtest::insert_trn(third, "EMP00002");
         }},
    };
    // The first insert makes the day's folders, every level of them.
    std::filesystem::remove_all(root_ / "log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DiskLog::Event> events;
        {
            DiskLog log(/*fsyncs=*/true);
            ASSERT_EQ(c.operation(), ZV_OK);
            log.mark("return");
            events = log.events();
            const long returned = mark_index(events, "return");
            ASSERT_GE(returned, 0);
            // Each file the operation wrote had a flush that began after the write and ended
            // before the operation returned; what that flush kept is the file as it is now.
            EXPECT_TRUE(DiskLog::flushed_before(events, std::this_thread::get_id(),
                                                static_cast<size_t>(returned)));
            for (const char* prefix : {"LOG_", "EXT_"}) {
                const std::string path = day_file(prefix);
                const uint64_t inode = DiskLog::inode_of(path);
                if (DiskLog::find(events, 0, [&](const DiskLog::Event& e) {
                        return e.kind == Kind::write && e.inode == inode;
                    }) < 0)
                    continue;
                EXPECT_EQ(log.durable(path), zvtest::file_bytes(path)) << path;
            }
        }
        if (c.name == cases[0].name) {
            // The new files' names are on the disk too, and so are the names of the folders
            // made for them: the folder of the files and every folder above a folder made, up
            // to the product root, were flushed.
            const std::filesystem::path root(root_.path());
            int levels = 0;
            for (std::filesystem::path folder =
                     std::filesystem::path(day_file("LOG_")).parent_path();
                 folder != root && folder.has_parent_path(); folder = folder.parent_path()) {
                for (const auto& synced : {folder, folder.parent_path()}) {
                    const uint64_t inode = DiskLog::inode_of(synced.string());
                    EXPECT_GE(DiskLog::find(events, 0, [&](const DiskLog::Event& e) {
                                  return e.kind == Kind::fsync && e.inode == inode;
                              }),
                              0)
                        << synced;
                }
                ++levels;
            }
            EXPECT_GE(levels, 2);
        }
    }
}

// Eight threads insert at once while the first flush is held back until all of them have
// written: they share flushes, and none returns before a flush that began after its writes.
TEST_F(JournalSync, WritersThatFinishTogetherShareAFlush) {
    constexpr int kWriters = 8;
    zvtest::TrnPair opening("EMP00002", "OPENING0");
    ASSERT_EQ(zvtest::insert_trn(opening, "EMP00002"), ZV_OK);
    const uint64_t log_inode = DiskLog::inode_of(day_file("LOG_"));
    const uint64_t ext_inode = DiskLog::inode_of(day_file("EXT_"));

    DiskLog log;
    log.close_gate();
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            zvtest::TrnPair pair("EMP00002", ("WRITER0" + std::to_string(i)).c_str());
            if (zvtest::insert_trn(pair, "EMP00002") != ZV_OK) ++failures;
            DiskLog::active()->mark("return");
        });
    }
    const bool all_wrote = log.wait_until(
        [&](const std::vector<DiskLog::Event>& events) {
            int records = 0;
            for (const auto& e : events) records += e.kind == Kind::write && e.inode == log_inode;
            return records == kWriters;
        },
        kLimiteMs);
    log.open_gate();
    for (auto& t : writers) t.join();
    ASSERT_TRUE(all_wrote) << "the writers could not write while a flush was held";
    EXPECT_EQ(failures.load(), 0);

    const std::vector<DiskLog::Event> events = log.events();
    int log_flushes = 0;
    int ext_flushes = 0;
    for (const auto& e : events) {
        log_flushes += e.kind == Kind::flush_start && e.inode == log_inode;
        ext_flushes += e.kind == Kind::flush_start && e.inode == ext_inode;
    }
    EXPECT_GE(log_flushes, 1);
    EXPECT_LT(log_flushes, kWriters);
    EXPECT_GE(ext_flushes, 1);
    EXPECT_LT(ext_flushes, kWriters);
    int returns = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::mark) continue;
        ++returns;
        EXPECT_TRUE(DiskLog::flushed_before(events, events[i].thread, i)) << "return " << i;
    }
    EXPECT_EQ(returns, kWriters);
}

// A rewrite or change that leaves the complementary record as it is neither writes nor flushes
// its file when this process's writes to it are on the disk; the main record is still on the
// disk before it returns. One that alters the complementary record writes and flushes both
// files; one after a failed flush of the complementary file in this process fails.
TEST_F(JournalSync, ARewriteKeepingTheComplementaryRecordLeavesItsFileAlone) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const std::string ext_path = day_file("EXT_");
    struct Case {
        const char* name;
        std::function<int32_t()> operation;
        bool ext_written;
    };
    const Case cases[] = {
        {"a rewrite keeping it", [&] { return rewrite(first, first.nsu()); }, false},
        {"a change keeping it", [&] { return change(first, first.nsu()); }, false},
        {"a rewrite altering it",
         [&] {
             first.ext[3] ^= 0x5A;
             return rewrite(first, first.nsu());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t log_inode = DiskLog::inode_of(log_path);
        const uint64_t ext_inode = DiskLog::inode_of(ext_path);
        DiskLog log;
        ASSERT_EQ(c.operation(), ZV_OK);
        log.mark("return");
        const std::vector<DiskLog::Event> events = log.events();
        const long returned = mark_index(events, "return");
        ASSERT_GE(returned, 0);
        auto count = [&](Kind kind, uint64_t inode) {
            int n = 0;
            for (const auto& e : events) n += e.kind == kind && e.inode == inode;
            return n;
        };
        EXPECT_EQ(count(Kind::write, ext_inode) > 0, c.ext_written);
        EXPECT_EQ(count(Kind::flush_start, ext_inode) > 0, c.ext_written);
        EXPECT_GE(count(Kind::flush_start, log_inode), 1);
        EXPECT_TRUE(DiskLog::flushed_before(events, std::this_thread::get_id(),
                                            static_cast<size_t>(returned)));
        EXPECT_EQ(log.durable(log_path), zvtest::file_bytes(log_path));
        if (c.ext_written) {
            EXPECT_EQ(log.durable(ext_path), zvtest::file_bytes(ext_path));
        }
        zvtest::TrnPair read;
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.main.data(), read.ext.data(),
                                first.nsu().c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(read.ext, first.ext);
    }
    {
        DiskLog failing;
        failing.fail_flushes(EIO, DiskLog::inode_of(ext_path));
        first.ext[3] ^= 0x5A;
        ASSERT_NE(rewrite(first, first.nsu()), ZV_OK);
    }
    // The bytes read back may be in the cache only: a rewrite that keeps them returns them as
    // kept only once the file was read back from the disk and checked.
    fwtest::SinkRecording messages;
    EXPECT_EQ(rewrite(first, first.nsu()), ZV_OK);
    EXPECT_EQ(zvtest::message_count(std::filesystem::path(ext_path).filename().string() +
                                    " conferido no disco"),
              1u);
}

// What a rewrite keeping the complementary record did while another operation's flush of the
// complementary file was held at the gate: the events, and the indexes of its write of the main
// record (after its compare) and of its return.
struct KeptWhileHeld {
    std::vector<DiskLog::Event> events;
    long written = -1;
    long returned = -1;
    std::thread::id keeping;
};

// Runs other in a thread until its flush of the complementary file waits at the gate, then a
// rewrite of pair that changes only its main record, in a thread of its own, until it wrote that
// record; then opens the gate and joins both.
KeptWhileHeld keep_while_held(const zvtest::TrnPair& pair, uint64_t log_inode,
                              const std::function<void()>& other) {
    KeptWhileHeld out;
    DiskLog log;
    log.close_gate();
    std::thread first(other);
    const bool held = log.wait_at_gate(1, kLimiteMs);
    std::thread keeping([&] {
        zvtest::TrnPair mine = pair;
        mine.main[TRN_OFFSET_ESTADO] = 4;
        EXPECT_EQ(rewrite(mine, mine.nsu()), ZV_OK);
        DiskLog::active()->mark("return");
    });
    out.keeping = keeping.get_id();
    auto its_write = [&](const DiskLog::Event& e) {
        return e.kind == Kind::write && e.inode == log_inode && e.thread == out.keeping;
    };
    const bool wrote = log.wait_until(
        [&](const std::vector<DiskLog::Event>& events) {
            return DiskLog::find(events, 0, its_write) >= 0;
        },
        kLimiteMs);
    log.open_gate();
    first.join();
    keeping.join();
    EXPECT_TRUE(held) << "the other operation's flush never reached the gate";
    EXPECT_TRUE(wrote) << "the rewrite could not write while a flush was held";
    out.events = log.events();
    out.written = DiskLog::find(out.events, 0, its_write);
    out.returned = DiskLog::find(out.events, 0, [&](const DiskLog::Event& e) {
        return e.kind == Kind::mark && e.thread == out.keeping;
    });
    return out;
}

// A rewrite that keeps the complementary record while another writer's flush of those bytes is
// still running: it returns only after a flush of the complementary file that began after its
// compare (here after its write of the main record, which follows the compare) has ended.
TEST_F(JournalSync, ARewriteKeepingBytesAnotherFlushHasNotFinishedWaitsForAFlushOfThem) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const uint64_t log_inode = DiskLog::inode_of(day_file("LOG_"));
    const uint64_t ext_inode = DiskLog::inode_of(day_file("EXT_"));
    first.ext[3] ^= 0x5A;

    const KeptWhileHeld k = keep_while_held(first, log_inode, [&] {
        zvtest::TrnPair mine = first;
        EXPECT_EQ(rewrite(mine, mine.nsu()), ZV_OK);
    });
    ASSERT_GE(k.written, 0);
    ASSERT_GE(k.returned, 0);
    EXPECT_EQ(DiskLog::find(k.events, 0,
                            [&](const DiskLog::Event& e) {
                                return e.kind == Kind::write && e.inode == ext_inode &&
                                       e.thread == k.keeping;
                            }),
              -1);
    const long started =
        DiskLog::find(k.events, static_cast<size_t>(k.written), [&](const DiskLog::Event& e) {
            return e.kind == Kind::flush_start && e.inode == ext_inode;
        });
    ASSERT_GE(started, 0) << "no flush of the complementary file began after the compare";
    const long ended = DiskLog::find(
        k.events, static_cast<size_t>(started),
        [&](const DiskLog::Event& e) { return e.kind == Kind::flush_end && e.inode == ext_inode; });
    EXPECT_GE(ended, 0);
    EXPECT_LT(ended, k.returned);
}

// A rewrite that keeps its complementary record while another record's insert is still waiting
// for the flush of its complementary bytes: its own bytes are on the disk (its insert's flush
// ended), so it starts no flush of that file and waits for none; the main record is still on the
// disk before it returns.
TEST_F(JournalSync, ARewriteKeepingItsComplementaryRecordWaitsForNoFlushOfAnotherRecordsBytes) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const uint64_t log_inode = DiskLog::inode_of(day_file("LOG_"));
    const uint64_t ext_inode = DiskLog::inode_of(day_file("EXT_"));

    const KeptWhileHeld k = keep_while_held(first, log_inode, [&] {
        zvtest::TrnPair second("EMP00002", "BBBBBBBB");
        EXPECT_EQ(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    });
    ASSERT_GE(k.written, 0);
    ASSERT_GE(k.returned, 0);
    EXPECT_EQ(DiskLog::find(k.events, static_cast<size_t>(k.written),
                            [&](const DiskLog::Event& e) {
                                return e.kind == Kind::flush_start && e.inode == ext_inode;
                            }),
              -1)
        << "a flush of the complementary file began after the rewrite's compare";
    EXPECT_TRUE(DiskLog::flushed_before(k.events, k.keeping, static_cast<size_t>(k.returned)));
}

// Descriptors this process holds on files under folder: the day's files, or (lock_files) the
// folders' lock files ".trava", which the pool keeps open with the pooled main files.
int descriptors_under(const std::filesystem::path& folder, bool lock_files = false) {
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0 &&
            (target.filename() == ".trava") == lock_files)
            ++count;
    }
    return count;
}

// A process that writes the files of more companies than the descriptors it keeps for the
// flushes: every operation still returns only once its records are on the disk, also on files
// whose descriptor was closed to make room, and no more than that many descriptors are kept
// beside the file pool's one a file.
TEST_F(JournalSync, ManyFilesKeepABoundedNumberOfFlushDescriptors) {
    constexpr int kCompanies = static_cast<int>(LOG_MAX_DESCRITORES_SINCRONIA) / 2 + 18;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kCompanies; ++i) {
            char company[9];
            std::snprintf(company, sizeof(company), "EMP%05d", i);
            SCOPED_TRACE(std::string(company) + " round " + std::to_string(round));
            zvtest::TrnPair pair(company, round == 0 ? "FIRST000" : "SECOND00");
            ASSERT_TRUE(inserts_durably(pair, company));
        }
        // The pool holds each of the 2 x kCompanies files once; the flushes add at most the cap.
        EXPECT_LE(descriptors_under(root_ / "log"),
                  2 * kCompanies + static_cast<int>(LOG_MAX_DESCRITORES_SINCRONIA));
        // And a lock file at most beside each pooled main file.
        EXPECT_LE(descriptors_under(root_ / "log", true), kCompanies);
    }
}

int64_t g_sync_clock_ms = 0;
int64_t sync_clock() {
    return __atomic_load_n(&g_sync_clock_ms, __ATOMIC_ACQUIRE);
}

// A flush that fails: the operation reports it (its record may be lost at a crash), whatever
// the write's own result.
TEST_F(JournalSync, AFailedFlushFailsTheOperation) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    struct Case {
        const char* name;
        std::function<int32_t()> operation;
    };
    const Case cases[] = {
        {"an insert",
         [&] {
             zvtest::TrnPair second("EMP00002", "BBBBBBBB");
             return zvtest::insert_trn(second, "EMP00002");
         }},
        {"a rewrite", [&] { return rewrite(first, first.nsu()); }},
        {"a change", [&] { return change(first, first.nsu()); }},
    };
    fwtest::SinkRecording messages;
    fwtest::SystemLogRecording system_log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskLog log;
        log.fail_flushes(EIO);
        EXPECT_NE(c.operation(), ZV_OK);
    }
    // A later flush that works proves nothing of what the failed one lost: once the disk
    // takes writes again, the next operation on each file reads it back from the disk and
    // checks it before it writes (the checks made while the disk failed were tried again no
    // sooner than a second later); then the files take writes again. The failure and the check
    // are said once a file.
    __atomic_add_fetch(&g_sync_clock_ms, 1000, __ATOMIC_ACQ_REL);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after the failure");
        EXPECT_EQ(c.operation(), ZV_OK);
    }
    for (const char* prefix : {"LOG_", "EXT_"}) {
        const std::string name = std::filesystem::path(day_file(prefix)).filename().string();
        for (const std::string& said :
             {"/" + name + ": o arquivo nao recebe transacoes ate ser conferido",
              "/" + name + " conferido no disco apos a falha de descarga: volta a receber"}) {
            EXPECT_EQ(zvtest::message_count(said), 1u) << said;
            // The system log hears it too, once a file, where no front-end reads the messages.
            EXPECT_EQ(std::count_if(fwtest::SystemLog().begin(), fwtest::SystemLog().end(),
                                    [&](const std::string& line) {
                                        return line.find(said) != std::string::npos;
                                    }),
                      1)
                << said;
        }
    }
    zvtest::TrnPair read;
    EXPECT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.main.data(), read.ext.data(),
                            first.nsu().c_str(), nullptr),
              ZV_OK);
    // Another company's files are other files.
    zvtest::TrnPair other("EMP00003", "CCCCCCCC");
    EXPECT_EQ(zvtest::insert_trn(other, "EMP00003"), ZV_OK);
    DefineRelogioSincroniaLog(previous);
}

// Write A; A's flush starts; write B lands; A's flush fails; B leads the next flush, which
// works: B's insert fails all the same (the failed flush may have taken its pages), and so does
// A's.
TEST_F(JournalSync, AFlushFailureFailsEveryWriteItMayHaveCovered) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const uint64_t log_inode = DiskLog::inode_of(day_file("LOG_"));

    DiskLog log;
    log.close_gate();
    // A: a change of the main record alone, whose one flush is of the main file.
    std::atomic<int32_t> a_result{-1};
    std::thread a([&] {
        zvtest::TrnPair mine = first;
        a_result = change(mine, mine.nsu());
    });
    const bool a_flushing = log.wait_at_gate(1, kLimiteMs);
    // B: an insert, whose flush of the complementary file is held too, after its writes.
    std::atomic<int32_t> b_result{-1};
    std::thread b([&] {
        zvtest::TrnPair second("EMP00002", "BBBBBBBB");
        b_result = zvtest::insert_trn(second, "EMP00002");
    });
    const bool b_wrote = log.wait_at_gate(2, kLimiteMs);
    // A's flush of the main file fails; every later flush works.
    log.fail_flushes(EIO, log_inode, 1);
    log.open_gate();
    a.join();
    b.join();
    ASSERT_TRUE(a_flushing);
    ASSERT_TRUE(b_wrote);
    EXPECT_NE(a_result.load(), ZV_OK);
    EXPECT_NE(b_result.load(), ZV_OK);
    // No flush of the file was taken for an answer after the failed one: the next write is made
    // only after the file was read back from the disk and checked, through a descriptor opened
    // after the failure, whose flush covers it.
    fwtest::SinkRecording messages;
    zvtest::TrnPair third("EMP00002", "CCCCCCCC");
    EXPECT_EQ(zvtest::insert_trn(third, "EMP00002"), ZV_OK);
    EXPECT_EQ(zvtest::message_count(std::filesystem::path(day_file("LOG_")).filename().string() +
                                    " conferido no disco"),
              1u);
}

// The file pool's background flush of a journal file fails: the journal takes it as a failed
// flush of its own, and the next operation on the file checks the file before it writes.
ZV_FilePoolFlushFailed g_journal_told = nullptr;
std::mutex g_told_lock;
std::condition_variable g_told_changed;
std::vector<std::string> g_told;

void tell_and_note(const char* path, uint64_t device, uint64_t inode, int32_t code,
                   int descriptor) {
    g_journal_told(path, device, inode, code, descriptor);
    {
        std::lock_guard<std::mutex> guard(g_told_lock);
        g_told.emplace_back(path);
    }
    g_told_changed.notify_all();
}

TEST_F(JournalSync, AFailedBackgroundFlushHasTheFileCheckedBeforeItsNextWrite) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    g_journal_told = ZV_FilePoolSetFlushFailed(tell_and_note);
    ASSERT_NE(g_journal_told, nullptr);
    {
        zvtest::SyscallsPatch patch;
        patch->fsync = [](int) {
            errno = EIO;
            return -1;
        };
        const int32_t delay = ZV_FilePoolSetFlushDelay(1);
        // The pool flushes a file given back; this entry of it is the test's own (other open
        // flags), and its flush is a background flush of the journal's file all the same.
        ZV_POOLFILE* held = nullptr;
        ASSERT_EQ(
            ZV_FilePoolOpen(&held, log_path.c_str(), ZV_OPEN_EXISTING | ZV_OPEN_READ, 0, 60000),
            ZV_OK);
        ASSERT_EQ(ZV_FilePoolClose(&held), ZV_OK);
        std::unique_lock<std::mutex> guard(g_told_lock);
        const bool told = g_told_changed.wait_for(guard, std::chrono::milliseconds(kLimiteMs), [&] {
            return std::find(g_told.begin(), g_told.end(), log_path) != g_told.end();
        });
        guard.unlock();
        ZV_FilePoolSetFlushDelay(delay);
        ZV_FilePoolSetFlushFailed(g_journal_told);
        ASSERT_TRUE(told);
    }
    fwtest::SinkRecording messages;
    zvtest::TrnPair second("EMP00002", "BBBBBBBB");
    EXPECT_EQ(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    EXPECT_EQ(rewrite(first, first.nsu()), ZV_OK);
    EXPECT_EQ(zvtest::message_count(std::filesystem::path(log_path).filename().string() +
                                    " conferido no disco"),
              1u);
}

// A process that stops writing does not keep its flush descriptors: the sweeper closes each one
// idle for 5 s, without another write or wait to run it.
TEST_F(JournalSync, TheSweeperClosesIdleFlushDescriptors) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    // The pool's descriptor of each file and the flushes' own.
    EXPECT_EQ(descriptors_under(root_ / "log"), 4);
    EXPECT_EQ(VarreSincroniasLog(), 1);
    EXPECT_EQ(descriptors_under(root_ / "log"), 4);
    __atomic_add_fetch(&g_sync_clock_ms, 4999, __ATOMIC_ACQ_REL);
    EXPECT_EQ(VarreSincroniasLog(), 1);
    EXPECT_EQ(descriptors_under(root_ / "log"), 4);
    __atomic_add_fetch(&g_sync_clock_ms, 1, __ATOMIC_ACQ_REL);
    VarreSincroniasLog();
    EXPECT_EQ(descriptors_under(root_ / "log"), 2);
    // The next write finds what it needs again.
    zvtest::TrnPair second("EMP00002", "BBBBBBBB");
    EXPECT_EQ(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    EXPECT_EQ(descriptors_under(root_ / "log"), 4);
    DefineRelogioSincroniaLog(previous);
}

// A full disk cuts the write of a main record short: the piece written is cut off again, the
// file keeps whole records only, and the next insert takes the slot.
TEST_F(JournalSync, AWriteCutShortLeavesNoPieceOfARecord) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const std::string before = zvtest::file_bytes(log_path);
    {
        zvtest::SyscallsPatch patch;
        patch->pwrite = [](int fd, const void* data, size_t size, off_t offset) -> ssize_t {
            if (size == kMain) return ZV_FileSyscallsDefault()->pwrite(fd, data, 91, offset);
            if (size == kMain - 91) {
                errno = ENOSPC;
                return -1;
            }
            return ZV_FileSyscallsDefault()->pwrite(fd, data, size, offset);
        };
        zvtest::TrnPair cut("EMP00002", "CUTSHORT");
        EXPECT_NE(zvtest::insert_trn(cut, "EMP00002"), ZV_OK);
    }
    EXPECT_EQ(zvtest::file_bytes(log_path), before);

    zvtest::TrnPair next("EMP00002", "NEXTONE0");
    ASSERT_EQ(zvtest::insert_trn(next, "EMP00002"), ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(log_path).size(), before.size() + kMain);
    zvtest::TrnPair read;
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.main.data(), read.ext.data(),
                            next.nsu().c_str(), nullptr),
              ZV_OK);
    EXPECT_EQ(read.ext, next.ext);
}

// A record's write-back fails right after its write, and another description of the file (of
// another process, or the file pool's) is told first: the insert fails all the same, since the
// descriptor whose flush it waits for was opened before its write and is told too. Also for the
// first insert of the day, and for one after the process closed its flush descriptors.
TEST_F(JournalSync, AFlushVouchesOnlyForWritesMadeAfterItsDescriptorWasOpened) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"the first insert of the day", [&] { std::filesystem::remove_all(root_ / "log"); }},
        {"an insert after the flush descriptors were closed for idleness",
         [&] {
             zvtest::TrnPair earlier("EMP00002", "EARLIER0");
             ASSERT_EQ(zvtest::insert_trn(earlier, "EMP00002"), ZV_OK);
             __atomic_add_fetch(&g_sync_clock_ms, 5000, __ATOMIC_ACQ_REL);
             VarreSincroniasLog();
             EXPECT_EQ(descriptors_under(root_ / "log"), 2);  // the file pool's only
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        WritebackErrors errors(kMain);
        zvtest::TrnPair pair("EMP00002", "LOSTPAGE");
        EXPECT_NE(zvtest::insert_trn(pair, "EMP00002"), ZV_OK);
        EXPECT_EQ(errors.other_result(), -1) << "the other description was not told first";
    }
    DefineRelogioSincroniaLog(previous);
}

// The journal folder on the disk is spelled in other letter case than the settings give it
// (the journal lower-cases them, every open finds names case-blind): the flush descriptor is
// found as the files are, and every insert is on the disk before it returns.
TEST_F(JournalSync, AJournalFolderSpelledInOtherCaseTakesInserts) {
    std::filesystem::remove_all(root_ / "log");
    std::filesystem::create_directories(root_ / "Log");
    for (const char* mark : {"AAAAAAAA", "BBBBBBBB"}) {
        SCOPED_TRACE(mark);
        zvtest::TrnPair pair("EMP00002", mark);
        EXPECT_TRUE(inserts_durably(pair, "EMP00002"));
    }
    EXPECT_FALSE(std::filesystem::exists(root_ / "log"));
}

// The disk fails every flush for a while: the insert whose flush failed fails, and so does
// every write to the file while the check of the file cannot flush it (said once, tried again
// at most once a second); once the disk works, the next write after that second checks the
// file, and it takes writes again.
TEST_F(JournalSync, AFileAFlushFailedOnTakesWritesAgainOnceItPassesItsCheck) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string name = std::filesystem::path(day_file("LOG_")).filename().string();
    fwtest::SinkRecording messages;
    {
        DiskLog log;
        log.fail_flushes(EIO);
        zvtest::TrnPair second("EMP00002", "BBBBBBBB");
        EXPECT_NE(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
        for (int i = 0; i < 2; ++i) {
            if (i > 0) __atomic_add_fetch(&g_sync_clock_ms, 1000, __ATOMIC_ACQ_REL);
            zvtest::TrnPair more("EMP00002", "CCCCCCCC");
            EXPECT_NE(zvtest::insert_trn(more, "EMP00002"), ZV_OK);
            EXPECT_NE(change(first, first.nsu()), ZV_OK);
        }
    }
    EXPECT_EQ(zvtest::message_count(name + " nao passou na conferencia"), 1u);
    EXPECT_EQ(zvtest::message_count(name + " conferido no disco"), 0u);
    // The disk works again, but the last check was less than a second ago.
    {
        zvtest::TrnPair early("EMP00002", "EARLY000");
        EXPECT_NE(zvtest::insert_trn(early, "EMP00002"), ZV_OK);
        __atomic_add_fetch(&g_sync_clock_ms, 1000, __ATOMIC_ACQ_REL);
        zvtest::TrnPair last("EMP00002", "DDDDDDDD");
        ASSERT_TRUE(inserts_durably(last, "EMP00002"));
        zvtest::TrnPair read;
        EXPECT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.main.data(), read.ext.data(),
                                last.nsu().c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(read.mark(), "DDDDDDDD");
    }
    EXPECT_EQ(zvtest::message_count(name + " conferido no disco"), 1u);
    DefineRelogioSincroniaLog(previous);
}

// After a failed flush the disk holds a damaged header of the file (the digest fails): the
// check reads the file back from the disk, not from the cache, and the file takes no write.
TEST_F(JournalSync, AFileWhoseHeaderTheDiskLostTakesNoWriteAfterAFailedFlush) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const std::string name = std::filesystem::path(log_path).filename().string();
    fail_a_change(first, log_path);
    const int fd = open(log_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char damage[4] = {'X', 'X', 'X', 'X'};
    ASSERT_EQ(pwrite(fd, damage, sizeof damage, 50), static_cast<ssize_t>(sizeof damage));
    close(fd);
    fwtest::SinkRecording messages;
    zvtest::TrnPair second("EMP00002", "BBBBBBBB");
    EXPECT_NE(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    EXPECT_EQ(zvtest::message_count(name + " nao passou na conferencia"), 1u);
    EXPECT_EQ(zvtest::message_count(name + " conferido no disco"), 0u);
}

// Tells the journal, as the file pool does, that a background flush of the file at path (of
// the status of the day file at day_path: its device and inode) failed, handing it descriptor.
void tell_pool_failure(const std::string& path, const std::string& day_path, int descriptor) {
    struct stat status;
    ASSERT_EQ(stat(day_path.c_str(), &status), 0);
    const ZV_FilePoolFlushFailed journal = ZV_FilePoolSetFlushFailed(nullptr);
    ZV_FilePoolSetFlushFailed(journal);
    ASSERT_NE(journal, nullptr);
    journal(path.c_str(), static_cast<uint64_t>(status.st_dev),
            static_cast<uint64_t>(status.st_ino), ZV_EIO, descriptor);
}

// A failure kept without a descriptor of its file (the file pool could make no copy of its
// descriptor) names its file by device and inode only: a file that has that inode number now
// is checked before its next write, and takes writes when it passes.
TEST_F(JournalSync, AFailureKeptWithoutADescriptorDoesNotStopAFileOfItsNumber) {
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    // A file of that number, removed since, failed its background flush.
    tell_pool_failure(root_ / "log/removed.265", log_path, -1);
    fwtest::SinkRecording messages;
    zvtest::TrnPair second("EMP00002", "BBBBBBBB");
    EXPECT_EQ(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    EXPECT_EQ(zvtest::message_count(std::filesystem::path(log_path).filename().string() +
                                    " conferido no disco"),
              1u);
}

// Descriptors this process holds on the file of inode.
int descriptors_of(uint64_t inode) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st;
        if (stat(fd.path().c_str(), &st) == 0 && st.st_ino == inode) ++count;
    }
    return count;
}

// A failure the file pool reports while no entry of the table of flushes is left starts the
// sweeper: the file's descriptor kept with the failure is closed once the file is removed.
TEST_F(JournalSync, AFailureThePoolReportsGoesOnceItsFileIsRemoved) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    // Every entry is idle long enough: the sweeper closes them all and ends.
    __atomic_add_fetch(&g_sync_clock_ms, int64_t{1} << 30, __ATOMIC_ACQ_REL);
    VarreSincroniasLog();
    ASSERT_EQ(VarreSincroniasLog(), 0) << "a sweeper still runs";
    const std::string log_path = day_file("LOG_");
    struct stat status;
    ASSERT_EQ(stat(log_path.c_str(), &status), 0);
    const int before = descriptors_of(status.st_ino);
    // As the pool reports it: with a copy of its descriptor of the file.
    tell_pool_failure(log_path, log_path, open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(descriptors_of(status.st_ino), before + 1);
    std::filesystem::remove(log_path);
    EXPECT_EQ(VarreSincroniasLog(), 1) << "no sweeper runs";
    EXPECT_EQ(descriptors_of(status.st_ino), before);
    DefineRelogioSincroniaLog(previous);
}

// How many times the message file said that the file at path passed its check.
size_t checks_said(const std::string& path) {
    return zvtest::message_count(std::filesystem::path(path).filename().string() +
                                 " conferido no disco");
}

// The pool's entries of the day's files, as the journal names them (from the product root),
// held by this thread (whose journal operations take them again) while it holds this: the
// pool's timer thread flushes neither meanwhile.
class HeldDayFiles {
public:
    HeldDayFiles(const std::string& root, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            const std::string spelled = "./" + std::filesystem::relative(path, root).string();
            ZV_POOLFILE* file = nullptr;
            EXPECT_EQ(ZV_FilePoolOpen(&file, spelled.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING,
                                      0, 60000),
                      ZV_OK);
            files_.push_back(file);
        }
    }
    ~HeldDayFiles() {
        while (!files_.empty()) let_go(files_.size() - 1);
    }
    HeldDayFiles(const HeldDayFiles&) = delete;
    HeldDayFiles& operator=(const HeldDayFiles&) = delete;

    // Gives back the file of index i of the paths.
    void let_go(size_t i) {
        if (files_[i] != nullptr) ZV_FilePoolClose(&files_[i]);
        if (i + 1 == files_.size()) files_.pop_back();
    }

private:
    std::vector<ZV_POOLFILE*> files_;
};

// The check after a failed flush takes the failure's error from the file pool's own description
// of the file too, which was open when the failure came: the pool's next flush does not report
// that old failure again (one failure: one alarm, one check, no write refused for it later),
// while a failure that comes after the check is reported by that flush all the same.
TEST_F(JournalSync, OneFailedFlushIsOneFailureThoughThePoolsDescriptionWasOpenWhenItCame) {
    const int32_t delay = ZV_FilePoolSetFlushDelay(1);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const std::vector<std::string> day_files = {log_path, day_file("EXT_")};
    const std::string name = std::filesystem::path(log_path).filename().string();
    const uint64_t log_inode = DiskLog::inode_of(log_path);
    struct Case {
        const char* name;
        bool fails_again;      // the write-back fails again after the check
        size_t failures_said;  // and so the failure is said, and the file checked, once more
    };
    const Case cases[] = {
        {"the failure's old error only", false, 1},
        {"a failure after the check", true, 2},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::SinkRecording messages;
        auto pair = [&](const char* what) {
            return zvtest::TrnPair("EMP00002", (what + std::to_string(++serial)).c_str());
        };
        // The system-call table changes while no pool flush runs; the main file stays held
        // until the check has passed, so the pool's flush of it comes after the check.
        auto held = std::make_unique<HeldDayFiles>(root_.path(), day_files);
        auto errors = std::make_unique<WritebackErrors>(kMain, /*fsyncs=*/true);
        held->let_go(1);
        zvtest::TrnPair lost = pair("LOST000");
        EXPECT_NE(zvtest::insert_trn(lost, "EMP00002"), ZV_OK);
        zvtest::TrnPair checked = pair("CHECK00");
        EXPECT_EQ(zvtest::insert_trn(checked, "EMP00002"), ZV_OK);
        if (c.fails_again) errors->lose(log_inode);
        const size_t before = errors->flushes_by_others(log_inode);
        held.reset();
        ASSERT_TRUE(errors->wait_flushes_by_others(log_inode, before + 1, kLimiteMs))
            << "the pool did not flush the file";
        // The next insert takes the file after the pool's flush has ended and said what it had.
        zvtest::TrnPair after = pair("AFTER00");
        EXPECT_EQ(zvtest::insert_trn(after, "EMP00002"), ZV_OK);
        held = std::make_unique<HeldDayFiles>(root_.path(), day_files);
        errors.reset();
        held.reset();
        EXPECT_EQ(zvtest::message_count("/" + name +
                                        ": o arquivo nao recebe transacoes ate ser conferido"),
                  c.failures_said);
        EXPECT_EQ(checks_said(log_path), c.failures_said);
    }
    ZV_FilePoolSetFlushDelay(delay);
}

// A failure keeps a descriptor of its file while it is kept, for so many failures at most:
// beyond them the oldest one's descriptor is closed, and its failure is kept all the same (the
// file is checked before its next write) until its path names its file no more.
TEST_F(JournalSync, FailedFilesKeepABoundedNumberOfDescriptors) {
    // A clock that stands: the sweeper closes no flush descriptor for idleness meanwhile.
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const int before = descriptors_under(root_ / "log");
    tell_pool_failure(log_path, log_path, open(log_path.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> others;
    for (size_t i = 0; i < LOG_MAX_DESCRITORES_FALHA + 3; ++i) {
        others.push_back(root_ / ("log/other" + std::to_string(i)));
        zvtest::put_file(others.back(), "x");
        tell_pool_failure(others.back(), others.back(),
                          open(others.back().c_str(), O_RDONLY | O_CLOEXEC));
    }
    EXPECT_EQ(descriptors_under(root_ / "log"),
              before + static_cast<int>(LOG_MAX_DESCRITORES_FALHA));
    fwtest::SinkRecording messages;
    zvtest::TrnPair later("EMP00002", "LATER000");
    EXPECT_EQ(zvtest::insert_trn(later, "EMP00002"), ZV_OK);
    EXPECT_EQ(checks_said(log_path), 1u) << "the failure whose descriptor went was not kept";
    // The failed files are removed: every failure goes, those that gave their descriptor up
    // too, and with the idle entries the sweeper ends.
    for (const std::string& other : others) std::filesystem::remove(other);
    __atomic_add_fetch(&g_sync_clock_ms, int64_t{1} << 30, __ATOMIC_ACQ_REL);
    EXPECT_EQ(VarreSincroniasLog(), 1);
    EXPECT_EQ(VarreSincroniasLog(), 0) << "a failure of a removed file is still kept";
    DefineRelogioSincroniaLog(previous);
}

// The check after a failed flush of a large file on a slow disk holds the file (and its lock,
// which other writers wait for) a bounded time: a read-back that takes longer stops, the write
// is refused as while the file is not recovered, and the next write's check goes on from where
// it stopped, until the whole file was read back once; then the file takes writes again.
TEST_F(JournalSync, ACheckHoldsTheFileABoundedTimeAndGoesOnWhereItStopped) {
    __atomic_store_n(&g_sync_clock_ms, int64_t{1} << 40, __ATOMIC_RELEASE);
    const RelogioSincroniaLog previous = DefineRelogioSincroniaLog(sync_clock);
    zvtest::TrnPair first("EMP00002", "AAAAAAAA");
    ASSERT_EQ(zvtest::insert_trn(first, "EMP00002"), ZV_OK);
    const std::string log_path = day_file("LOG_");
    const std::string name = std::filesystem::path(log_path).filename().string();
    fail_a_change(first, log_path);
    // The file grows by whole records of another writer to four blocks of the read-back and more.
    constexpr off_t kBloco = 65536;
    const off_t size = static_cast<off_t>(((4 * kBloco) / kMain + 1) * kMain);
    ASSERT_EQ(truncate(log_path.c_str(), size), 0);
    // Each block the check reads takes 10 s of the clock of the table of flushes.
    static std::mutex reads_lock;
    static std::vector<off_t> reads;  // the offsets of the check's reads past the header
    static uint64_t log_inode = 0;
    log_inode = DiskLog::inode_of(log_path);
    reads.clear();
    // The pread entry alone changes (the pool's timer thread may flush meanwhile).
    const auto saved_pread = ZV_FileSyscalls()->pread;
    ZV_FileSyscalls()->pread = [](int fd, void* buffer, size_t n, off_t offset) -> ssize_t {
        const int mode = fcntl(fd, F_GETFL);
        struct stat status;
        if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY && fstat(fd, &status) == 0 &&
            status.st_ino == log_inode && offset > 0) {
            std::lock_guard<std::mutex> guard(reads_lock);
            reads.push_back(offset);
            __atomic_add_fetch(&g_sync_clock_ms, 10000, __ATOMIC_ACQ_REL);
        }
        return ZV_FileSyscallsDefault()->pread(fd, buffer, n, offset);
    };
    fwtest::SinkRecording messages;
    int refused = 0;
    int32_t result = ZV_EIO;
    for (int attempt = 0; attempt < 20 && result != ZV_OK; ++attempt) {
        result = change(first, first.nsu());
        if (result != ZV_OK) ++refused;
        // Past the pause between two checks.
        __atomic_add_fetch(&g_sync_clock_ms, 1000, __ATOMIC_ACQ_REL);
    }
    ZV_FileSyscalls()->pread = saved_pread;
    EXPECT_EQ(result, ZV_OK);
    // One block a check: the first one reads the block at 0 (no clock) and the next one, the
    // others a block each, and no block is read twice.
    std::vector<off_t> expected;
    for (off_t at = kBloco; at < size; at += kBloco) expected.push_back(at);
    {
        std::lock_guard<std::mutex> guard(reads_lock);
        EXPECT_EQ(reads, expected);
    }
    EXPECT_EQ(refused, static_cast<int>(expected.size()) - 1);
    EXPECT_EQ(zvtest::message_count(name + " nao passou na conferencia"), 0u);
    EXPECT_EQ(checks_said(log_path), 1u);
    DefineRelogioSincroniaLog(previous);
}

}  // namespace

// The write-back model's hooks stay callable once the model went: a thread that took a hook from
// the table while the model stood (a pool thread's flush that began just before a test's end)
// has its call made through the system's entry, not through a model that is gone.
TEST(WritebackErrorsModel, AHookTakenWhileTheModelStoodCallsTheSystemOnceItWent) {
    zvtest::TempDir dir;
    const std::string path = dir / "f.dat";
    ZV_FILE_SYSCALLS hooks{};
    {
        WritebackErrors errors(/*lose_after=*/0, /*fsyncs=*/true);
        hooks = *ZV_FileSyscalls();
    }
    const int fd = hooks.open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hooks.pwrite(fd, "abc", 3, 0), 3);
    EXPECT_EQ(hooks.fdatasync(fd), 0);
    EXPECT_EQ(hooks.fsync(fd), 0);
    close(fd);
    EXPECT_EQ(zvtest::file_bytes(path), "abc");
}
