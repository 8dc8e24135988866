// The journal's writes reach the disk before its operations return, and writers that finish
// together share a flush: seen through the system-call table (support/disk_log.h), which logs
// the writes and flushes in order and keeps what each flush made durable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/file_pool.h"
#include "stores/journal_files.h"
#include "stores/journal_record.h"
#include "support/disk_log.h"
#include "support/journal_support.h"
#include "support/sink_capture.h"

namespace {

using zvtest::DiskLog;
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
    // The bytes read back may be in the cache only: a rewrite that keeps them does not return
    // them as kept.
    EXPECT_NE(rewrite(first, first.nsu()), ZV_OK);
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

// Descriptors this process holds on files under folder.
int descriptors_under(const std::filesystem::path& folder) {
    const std::string prefix = std::filesystem::canonical(folder).string() + "/";
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0) ++count;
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
            DiskLog log;
            zvtest::TrnPair pair(company, round == 0 ? "FIRST000" : "SECOND00");
            ASSERT_EQ(zvtest::insert_trn(pair, company), ZV_OK);
            log.mark("return");
            const std::vector<DiskLog::Event> events = log.events();
            const long returned = mark_index(events, "return");
            ASSERT_GE(returned, 0);
            EXPECT_TRUE(DiskLog::flushed_before(events, std::this_thread::get_id(),
                                                static_cast<size_t>(returned)));
        }
        // The pool holds each of the 2 x kCompanies files once; the flushes add at most the cap.
        EXPECT_LE(descriptors_under(root_ / "log"),
                  2 * kCompanies + static_cast<int>(LOG_MAX_DESCRITORES_SINCRONIA));
    }
}

// A flush that fails: the operation reports it (its record may be lost at a crash), whatever
// the write's own result.
TEST_F(JournalSync, AFailedFlushFailsTheOperation) {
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
    // A later flush that works proves nothing of what the failed one lost: the files take no
    // more writes in this process, and the failure is said once a file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after the failure");
        EXPECT_NE(c.operation(), ZV_OK);
    }
    for (const char* prefix : {"LOG_", "EXT_"}) {
        const std::string name = std::filesystem::path(day_file(prefix)).filename().string();
        EXPECT_EQ(zvtest::message_count("/" + name + ": o arquivo nao recebe mais transacoes"), 1u)
            << name;
        // The system log hears it too, once a file, where no front-end reads the messages.
        EXPECT_EQ(std::count_if(fwtest::SystemLog().begin(), fwtest::SystemLog().end(),
                                [&](const std::string& line) {
                                    return line.find("/" + name + ": o arquivo nao recebe") !=
                                           std::string::npos;
                                }),
                  1)
            << name;
    }
    zvtest::TrnPair read;
    EXPECT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.main.data(), read.ext.data(),
                            first.nsu().c_str(), nullptr),
              ZV_OK);
    // Another company's files are other files.
    zvtest::TrnPair other("EMP00003", "CCCCCCCC");
    EXPECT_EQ(zvtest::insert_trn(other, "EMP00003"), ZV_OK);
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
    // No flush of the file was taken for an answer after the failed one: every later write
    // fails too.
    zvtest::TrnPair third("EMP00002", "CCCCCCCC");
    EXPECT_NE(zvtest::insert_trn(third, "EMP00002"), ZV_OK);
}

// The file pool's background flush of a journal file fails: the journal takes it as a failed
// flush of its own, and the next operation on the file fails.
ZV_FilePoolFlushFailed g_journal_told = nullptr;
std::mutex g_told_lock;
std::condition_variable g_told_changed;
std::vector<std::string> g_told;

void tell_and_note(const char* path, uint64_t device, uint64_t inode, int32_t code) {
    g_journal_told(path, device, inode, code);
    {
        std::lock_guard<std::mutex> guard(g_told_lock);
        g_told.emplace_back(path);
    }
    g_told_changed.notify_all();
}

TEST_F(JournalSync, AFailedBackgroundFlushFailsTheNextOperationOnTheFile) {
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
    zvtest::TrnPair second("EMP00002", "BBBBBBBB");
    EXPECT_NE(zvtest::insert_trn(second, "EMP00002"), ZV_OK);
    EXPECT_NE(rewrite(first, first.nsu()), ZV_OK);
}

int64_t g_sync_clock_ms = 0;
int64_t sync_clock() {
    return __atomic_load_n(&g_sync_clock_ms, __ATOMIC_ACQUIRE);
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

}  // namespace
