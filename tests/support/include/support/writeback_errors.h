// The system's report of write-back errors as Linux gives it (errseq), over the descriptions
// the file layers open through the system-call table: an error is reported by fsync and
// fdatasync once to each open file description that was open when it happened and has not been
// told yet, and never to a description opened after another one was told. A description not
// opened through the table counts as open from the start. Errors come from lose(), or after the
// write of a record of lose_after bytes: the write-back of its file then fails and another
// process's description, opened then, is told first (one time). With fsyncs set the fsyncs are
// modelled too: the file pool's timer thread flushes given-back files through that entry, so a
// test that sets it changes and puts back the table only while no pool flush can run (it holds
// the files, or their flushes are not due). The flushes that threads other than the model's own
// make are counted, for a test to wait for a background flush. One model at a time; the table
// is put back when it goes, and a hook another thread took from the table before that (a pool
// thread's flush) then passes its call to the system's entry: the model's end waits for every
// hook still inside it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include "runtime/filesys.h"

namespace zvtest {

class WritebackErrors {
public:
    explicit WritebackErrors(size_t lose_after = 0, bool fsyncs = false)
        : saved_(*ZV_FileSyscalls()),
          size_(lose_after),
          fsyncs_(fsyncs),
          owner_(std::this_thread::get_id()) {
        std::unique_lock<std::shared_mutex> alone(g_use);
        g_active = this;
        ZV_FileSyscalls()->open = on_open;
        ZV_FileSyscalls()->pwrite = on_pwrite;
        ZV_FileSyscalls()->fdatasync = on_flush_data;
        if (fsyncs_) ZV_FileSyscalls()->fsync = on_flush;
    }
    ~WritebackErrors() {
        ZV_FileSyscalls()->open = saved_.open;
        ZV_FileSyscalls()->pwrite = saved_.pwrite;
        ZV_FileSyscalls()->fdatasync = saved_.fdatasync;
        if (fsyncs_) ZV_FileSyscalls()->fsync = saved_.fsync;
        std::unique_lock<std::shared_mutex> alone(g_use);
        g_active = nullptr;
    }
    WritebackErrors(const WritebackErrors&) = delete;
    WritebackErrors& operator=(const WritebackErrors&) = delete;

    // A write-back error of the file of inode now, told to no description yet.
    void lose(uint64_t inode) {
        std::lock_guard<std::mutex> guard(lock_);
        File& file = files_[inode];
        ++file.errors;
        file.seen = false;
    }

    // The result of the other process's flush: -1 once it was told of the error.
    int other_result() {
        std::lock_guard<std::mutex> guard(lock_);
        return other_result_;
    }

    // True when the next flush of the description of fd would report an error.
    bool owes(int fd) {
        const uint64_t inode = inode_of_fd(fd);
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = sample_.find(fd);
        const uint64_t sample =
            it != sample_.end() && it->second.first == inode ? it->second.second : 0;
        return sample < files_[inode].errors;
    }

    // The flushes of the file of inode that other threads made so far.
    size_t flushes_by_others(uint64_t inode) {
        std::lock_guard<std::mutex> guard(lock_);
        return files_[inode].flushes_by_others;
    }

    // Waits up to limit_ms (a guard against a hang only) until other threads made count flushes
    // of the file of inode; true when they did.
    bool wait_flushes_by_others(uint64_t inode, size_t count, int limit_ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return flushed_.wait_for(guard, std::chrono::milliseconds(limit_ms),
                                 [&] { return files_[inode].flushes_by_others >= count; });
    }

private:
    struct File {
        uint64_t errors = 0;  // write-back errors so far
        bool seen = true;     // the last one was told to some description
        size_t flushes_by_others = 0;
    };
    // The model the hooks serve, NULL once it went; g_use is held shared by a hook for as long
    // as it uses the model, alone by the model's start and end.
    static inline WritebackErrors* g_active = nullptr;
    static inline std::shared_mutex g_use;

    static uint64_t inode_of_fd(int fd) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }

    static int on_open(const char* path, int flags, mode_t mode) {
        std::shared_lock<std::shared_mutex> use(g_use);
        if (g_active == nullptr) return ZV_FileSyscallsDefault()->open(path, flags, mode);
        return g_active->open_seen(path, flags, mode);
    }

    int open_seen(const char* path, int flags, mode_t mode) {
        WritebackErrors* self = this;
        const int fd = self->saved_.open(path, flags, mode);
        if (fd < 0) return fd;
        const uint64_t inode = inode_of_fd(fd);
        std::lock_guard<std::mutex> guard(self->lock_);
        const File& file = self->files_[inode];
        // An error nobody was told of yet is told to the new description too.
        self->sample_[fd] = {inode, file.seen ? file.errors : file.errors - 1};
        return fd;
    }

    // The error the flush of fd is to report: true (and the description told) when there is one.
    // A flush of this process (not the other process's) is counted when another thread made it.
    bool tell(int fd, bool of_this_process = true) {
        const uint64_t inode = inode_of_fd(fd);
        std::lock_guard<std::mutex> guard(lock_);
        File& file = files_[inode];
        if (of_this_process && std::this_thread::get_id() != owner_) {
            ++file.flushes_by_others;
            flushed_.notify_all();
        }
        const auto it = sample_.find(fd);
        const uint64_t sample =
            it != sample_.end() && it->second.first == inode ? it->second.second : 0;
        if (sample >= file.errors) return false;
        sample_[fd] = {inode, file.errors};
        file.seen = true;
        return true;
    }

    // The flush of fd through the model's saved entry (of the system's, once the model went):
    // the error it is to report, else that entry's result.
    static int flush_through(int fd, int (*ZV_FILE_SYSCALLS::*entry)(int)) {
        std::shared_lock<std::shared_mutex> use(g_use);
        if (g_active == nullptr) return (ZV_FileSyscallsDefault()->*entry)(fd);
        if (g_active->tell(fd)) {
            errno = EIO;
            return -1;
        }
        return (g_active->saved_.*entry)(fd);
    }
    static int on_flush_data(int fd) { return flush_through(fd, &ZV_FILE_SYSCALLS::fdatasync); }
    static int on_flush(int fd) { return flush_through(fd, &ZV_FILE_SYSCALLS::fsync); }

    static ssize_t on_pwrite(int fd, const void* data, size_t size, off_t offset) {
        std::shared_lock<std::shared_mutex> use(g_use);
        WritebackErrors* self = g_active;
        if (self == nullptr) return ZV_FileSyscallsDefault()->pwrite(fd, data, size, offset);
        const ssize_t n = self->saved_.pwrite(fd, data, size, offset);
        bool lose = false;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            if (self->size_ != 0 && size == self->size_ && !self->lost_) lose = self->lost_ = true;
        }
        if (lose) {
            self->lose(inode_of_fd(fd));
            // Another process opens the file now and flushes it: it is told of the error.
            const int other = self->open_seen(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                              O_RDONLY | O_CLOEXEC, 0);
            const int result = other >= 0 && self->tell(other, false) ? -1 : 0;
            if (other >= 0) close(other);
            std::lock_guard<std::mutex> guard(self->lock_);
            self->sample_.erase(other);
            self->other_result_ = result;
        }
        return n;
    }

    ZV_FILE_SYSCALLS saved_;
    const size_t size_;
    const bool fsyncs_;
    const std::thread::id owner_;
    std::mutex lock_;
    std::condition_variable flushed_;
    std::map<uint64_t, File> files_;
    std::map<int, std::pair<uint64_t, uint64_t>> sample_;  // descriptor: inode, errors it knows
    bool lost_ = false;
    int other_result_ = 0;
};

}  // namespace zvtest
