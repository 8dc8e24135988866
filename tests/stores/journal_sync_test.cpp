// The journal's writes reach the disk before its operations return, and writers that finish
// together share a flush: seen through the system-call table (support/disk_log.h), which logs
// the writes and flushes in order and keeps what each flush made durable.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stores/journal_files.h"
#include "stores/journal_record.h"
#include "support/disk_log.h"
#include "support/journal_support.h"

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
// its file; the main record is still on the disk before it returns. One that alters the
// complementary record, or one after a failed flush of its file in this process, writes and
// flushes both files.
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
        {"a rewrite keeping it after a failed flush",
         [&] { return rewrite(first, first.nsu()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c == &cases[3]) {
            DiskLog failing;
            failing.fail_flushes(EIO);
            first.ext[3] ^= 0x5A;
            ASSERT_NE(rewrite(first, first.nsu()), ZV_OK);
        }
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskLog log;
        log.fail_flushes(EIO);
        EXPECT_NE(c.operation(), ZV_OK);
    }
    // The next flush that works makes the next operation whole again.
    EXPECT_EQ(rewrite(first, first.nsu()), ZV_OK);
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
