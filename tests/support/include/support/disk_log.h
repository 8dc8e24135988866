// What reaches the disk, seen through the file layers' system-call table: a log of the
// positioned writes, the fdatasyncs and (when asked) the fsyncs in the order they were made, each with the
// inode of its file and the thread that made it, among marks the test adds (a return, a send);
// the renames and unlinks too, each with the inode of the folder that holds the name;
// and, per file, the bytes it held when its last flush that ended began, which is what a power
// cut leaves of it at worst. A gate lets a test hold the flushes until it lets them go.
// One log at a time; it puts the table back when it goes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace zvtest {

class DiskLog {
public:
    enum class Kind { write, flush_start, flush_end, fsync, rename, unlink, mark };
    struct Event {
        Kind kind;
        uint64_t inode;
        std::thread::id thread;
        std::string mark;
    };

    // With fsyncs set, the fsyncs are logged too. The file pool's timer thread flushes given
    // back files through the fsync entry 5 s after their use: a test that runs that long, or
    // among other threads that flush, leaves fsync alone. Only the entries logged are swapped
    // and put back.
    explicit DiskLog(bool fsyncs = false) : saved_(*ZV_FileSyscalls()), fsyncs_(fsyncs) {
        g_active = this;
        ZV_FileSyscalls()->pwrite = on_pwrite;
        ZV_FileSyscalls()->fdatasync = on_fdatasync;
        ZV_FileSyscalls()->rename = on_rename;
        ZV_FileSyscalls()->unlink = on_unlink;
        if (fsyncs_) ZV_FileSyscalls()->fsync = on_fsync;
    }
    ~DiskLog() {
        ZV_FileSyscalls()->pwrite = saved_.pwrite;
        ZV_FileSyscalls()->fdatasync = saved_.fdatasync;
        ZV_FileSyscalls()->rename = saved_.rename;
        ZV_FileSyscalls()->unlink = saved_.unlink;
        if (fsyncs_) ZV_FileSyscalls()->fsync = saved_.fsync;
        g_active = nullptr;
    }
    DiskLog(const DiskLog&) = delete;
    DiskLog& operator=(const DiskLog&) = delete;

    static DiskLog* active() { return g_active; }

    // The inode of the file at path (0 when it cannot be asked).
    static uint64_t inode_of(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    void mark(const std::string& what) { add({Kind::mark, 0, std::this_thread::get_id(), what}); }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

    // The bytes of the file at path when the last of its flushes that ended began; none when
    // no flush of it has ended.
    std::optional<std::string> durable(const std::string& path) {
        const uint64_t inode = inode_of(path);
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = durable_.find(inode);
        if (found == durable_.end()) return std::nullopt;
        return found->second;
    }

    // Index of the first event at or after from that matches, or -1.
    static long find(const std::vector<Event>& events, size_t from,
                     const std::function<bool(const Event&)>& match) {
        for (size_t i = from; i < events.size(); ++i)
            if (match(events[i])) return static_cast<long>(i);
        return -1;
    }

    // True when every file thread wrote to before the event at index `until` had a flush that
    // began after the thread's last write to it there and ended before `until`.
    static bool flushed_before(const std::vector<Event>& events, std::thread::id thread,
                               size_t until) {
        std::map<uint64_t, size_t> last_write;
        for (size_t i = 0; i < until && i < events.size(); ++i)
            if (events[i].kind == Kind::write && events[i].thread == thread)
                last_write[events[i].inode] = i;
        if (last_write.empty()) return false;
        for (const auto& [inode, at] : last_write) {
            // A flush of the file that started after the write and ended before until.
            size_t open = 0;
            bool covered = false;
            for (size_t i = at + 1; i < until && !covered; ++i) {
                if (events[i].inode != inode) continue;
                if (events[i].kind == Kind::flush_start) ++open;
                if (events[i].kind == Kind::flush_end && open > 0) covered = true;
            }
            if (!covered) return false;
        }
        return true;
    }

    // True when a change of kind (rename, unlink) in the folder of inode folder was logged
    // before the event at index until and an fsync of that folder came after the last of them,
    // also before until: the change survives a crash.
    static bool folder_synced(const std::vector<Event>& events, Kind kind, uint64_t folder,
                              size_t until) {
        long last = -1;
        for (size_t i = 0; i < until && i < events.size(); ++i)
            if (events[i].kind == kind && events[i].inode == folder) last = static_cast<long>(i);
        if (last < 0) return false;
        const long synced = find(events, static_cast<size_t>(last) + 1, [&](const Event& e) {
            return e.kind == Kind::fsync && e.inode == folder;
        });
        return synced >= 0 && static_cast<size_t>(synced) < until;
    }

    // True when a rename into the folder of inode folder was logged and an fsync of that
    // folder came after the last of them: the new name survives a crash.
    static bool rename_synced(const std::vector<Event>& events, uint64_t folder) {
        return folder_synced(events, Kind::rename, folder, events.size());
    }

    // Waits until done(events) holds; false when it did not within limit_ms (a guard against
    // a hang, not a timing).
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done, int limit_ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(limit_ms),
                                 [&] { return done(events_); });
    }

    // Flushes wait at the gate from now on, until open_gate(); waiting_at_gate() counts them.
    void close_gate() {
        std::lock_guard<std::mutex> guard(lock_);
        gate_closed_ = true;
    }
    void open_gate() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            gate_closed_ = false;
        }
        changed_.notify_all();
    }
    // Waits until count flushes wait at the gate; false when none came in limit_ms (a guard
    // against a hang, not a timing).
    bool wait_at_gate(int count, int limit_ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(limit_ms),
                                 [&] { return at_gate_ >= count; });
    }
    // Run at the start of each flush, outside the log's lock (may block).
    std::function<void()> on_flush;

    // Fails the next fdatasyncs with this error number (0: none fail): those of the file of
    // inode only when it is not 0, and only the next count of them when count is not negative.
    void fail_flushes(int error, uint64_t inode = 0, int count = -1) {
        std::lock_guard<std::mutex> guard(lock_);
        fail_ = error;
        fail_inode_ = inode;
        fail_count_ = count;
    }

private:
    static inline DiskLog* g_active = nullptr;

    void add(Event event) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    static uint64_t inode_of_fd(int fd) {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }

    static std::string contents(int fd) {
        std::string bytes;
        char chunk[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
            at += n;
        }
        return bytes;
    }

    static ssize_t on_pwrite(int fd, const void* data, size_t size, off_t offset) {
        DiskLog* self = g_active;
        const ssize_t n = self->saved_.pwrite(fd, data, size, offset);
        self->add({Kind::write, inode_of_fd(fd), std::this_thread::get_id(), {}});
        return n;
    }

    // The inode of the folder that holds the name at path.
    static uint64_t folder_inode_of(const char* path) {
        std::string folder = path;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        return inode_of(folder);
    }

    static int on_rename(const char* from, const char* to, unsigned int flags) {
        DiskLog* self = g_active;
        const int result = self->saved_.rename(from, to, flags);
        if (result == 0)
            self->add({Kind::rename, folder_inode_of(to), std::this_thread::get_id(), {}});
        return result;
    }

    static int on_unlink(const char* path) {
        DiskLog* self = g_active;
        const int result = self->saved_.unlink(path);
        if (result == 0)
            self->add({Kind::unlink, folder_inode_of(path), std::this_thread::get_id(), {}});
        return result;
    }

    static int on_fsync(int fd) {
        DiskLog* self = g_active;
        self->add({Kind::fsync, inode_of_fd(fd), std::this_thread::get_id(), {}});
        return self->saved_.fsync(fd);
    }

    static int on_fdatasync(int fd) {
        DiskLog* self = g_active;
        const uint64_t inode = inode_of_fd(fd);
        self->add({Kind::flush_start, inode, std::this_thread::get_id(), {}});
        if (self->on_flush) self->on_flush();
        {
            std::unique_lock<std::mutex> guard(self->lock_);
            ++self->at_gate_;
            self->changed_.notify_all();
            self->changed_.wait(guard, [&] { return !self->gate_closed_; });
            --self->at_gate_;
        }
        const std::string image = contents(fd);
        int error = 0;
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            if (self->fail_ != 0 && self->fail_count_ != 0 &&
                (self->fail_inode_ == 0 || self->fail_inode_ == inode)) {
                error = self->fail_;
                if (self->fail_count_ > 0) --self->fail_count_;
            }
        }
        const int result = error != 0 ? -1 : self->saved_.fdatasync(fd);
        if (result == 0) {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->durable_[inode] = image;
        }
        self->add({Kind::flush_end, inode, std::this_thread::get_id(), {}});
        if (error != 0) errno = error;
        return result;
    }

    ZV_FILE_SYSCALLS saved_;
    bool fsyncs_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::map<uint64_t, std::string> durable_;
    bool gate_closed_ = false;
    int at_gate_ = 0;
    int fail_ = 0;
    uint64_t fail_inode_ = 0;
    int fail_count_ = -1;
};

}  // namespace zvtest
