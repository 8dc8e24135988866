// A FUSE file system of the tests' own (root only): empty regular files, "f" and "f<n>" for any
// number n (each a file of its own), served by a forked child speaking the kernel's protocol
// (<linux/fuse.h>) on /dev/fuse, which holds without an answer every FLUSH, or every lock request
// after the first it grants, or, on a mount with the writeback cache, every WRITE (the write-back
// of dirty pages), as a hostile user's server would. A close(2) of that file then waits in state D
// (FLUSH), or a lock asked of it waits, for as long as the server lives; with the writeback cache,
// the last release of a file whose pages are dirty waits for their write-back past SIGKILL (the
// kernel's write_inode_now at the release). (The release of a lock an opener took is no request
// that can be held: the kernel gives up a flock through its RELEASE, sent without a wait, and POSIX
// locks through the FLUSH of a close.) The holder reports every request, with the thread id that
// made it and whether it is held, so that a test can tell who met it. Release() (and the
// destructor) kills the server, which aborts the connection: every held request fails and every
// waiter goes on.
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/lingering_socket.h"

namespace zvtest {

class FuseHolder {
public:
    enum class Holds {
        kFlush,    // every FLUSH (the close(2) of the file)
        kLocks,    // every lock request (SETLK/SETLKW, flock's too) after the first
        kWriteback,  // a mount with the writeback cache (FUSE_WRITEBACK_CACHE): every WRITE
        kEverything,  // every request but INIT: a server that never answers
    };

    // A request: its opcode, the thread that made it (0 for the kernel's own), whether it is
    // held.
    struct Held {
        uint32_t opcode;
        pid_t thread;
        uint32_t held;
    };

    // Mounts the file system at a new folder "<dir>/fuse" (dir must exist).
    FuseHolder(const std::string& dir, Holds holds) : FuseHolder(dir + "/fuse", holds, Exact{}) {}

    // Mounts the file system on the folder at mount_point (made with mode 0755 when it does not
    // exist; a folder a forked member made there is mounted on as it stands), as a member's
    // mount with allow_other would be; owner: the account the kernel's mount table names as the
    // mount's maker (its user_id), as it names a member who mounted with fusermount.
    static FuseHolder At(const std::string& mount_point, Holds holds, uint32_t owner = 0) {
        return FuseHolder(mount_point, holds, Exact{}, owner);
    }

private:
    struct Exact {};
    FuseHolder(const std::string& mount_point, Holds holds, Exact, uint32_t owner = 0)
        : mount_(mount_point) {
        if (mkdir(mount_.c_str(), 0755) != 0 && errno != EEXIST) return;
        const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device < 0) return;
        const std::string options = "fd=" + std::to_string(device) +
                                    ",rootmode=40000,user_id=" + std::to_string(owner) +
                                    ",group_id=0,allow_other";
        if (mount("zvtest", mount_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            close(device);
            return;
        }
        mounted_ = true;
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            close(device);
            return;
        }
        server_ = fork();
        if (server_ == 0) {
            close(report[0]);
            Serve(device, report[1], holds);
        }
        close(report[1]);
        // Only the server holds the device: its end aborts the connection.
        close(device);
        report_ = report[0];
    }
public:
    ~FuseHolder() { Release(); }
    FuseHolder(const FuseHolder&) = delete;
    FuseHolder& operator=(const FuseHolder&) = delete;

    bool Ready() const { return mounted_ && server_ > 0; }
    std::string File() const { return mount_ + "/f"; }
    // The n-th file of its own.
    std::string File(unsigned n) const { return mount_ + "/f" + std::to_string(n); }

    // Waits up to timeout_ms for the next request; false when none came.
    bool NextRequest(int timeout_ms, Held* held) {
        if (report_ < 0) return false;
        pollfd ready{report_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0) return false;
        return read(report_, held, sizeof *held) == static_cast<ssize_t>(sizeof *held);
    }

    // Every request reported so far (without a wait).
    std::vector<Held> AllRequests() {
        std::vector<Held> all;
        Held held{};
        while (NextRequest(0, &held)) all.push_back(held);
        return all;
    }

    // Kills the server (every held request fails, every waiter goes on) and unmounts.
    void Release() {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
            server_ = -1;
        }
        if (mounted_) {
            umount2(mount_.c_str(), MNT_DETACH);
            mounted_ = false;
            rmdir(mount_.c_str());
        }
        if (report_ >= 0) close(report_);
        report_ = -1;
    }

private:
    static constexpr uint64_t kFileNode = 2;   // "f"; "f<n>" is kFileNode + 1 + n

    static void Reply(int device, const fuse_in_header& in, int error, const void* body,
                      size_t size) {
        char out[sizeof(fuse_out_header) + 256] = {};
        fuse_out_header head{};
        head.len = static_cast<uint32_t>(sizeof head + (error == 0 ? size : 0));
        head.error = -error;
        head.unique = in.unique;
        std::memcpy(out, &head, sizeof head);
        if (error == 0 && size != 0) std::memcpy(out + sizeof head, body, size);
        (void)!write(device, out, head.len);
    }

    static fuse_attr Attributes(uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node >= kFileNode ? (S_IFREG | 0666) : (S_IFDIR | 0755);
        attr.nlink = node >= kFileNode ? 1 : 2;
        attr.blksize = 4096;
        return attr;
    }

    // The server's whole life (a forked child: plain system calls only).
    [[noreturn]] static void Serve(int device, int report, Holds holds) {
        static char buffer[FUSE_MIN_READ_BUFFER + 65536];
        bool granted = false;   // a lock request was granted
        for (;;) {
            const ssize_t got = read(device, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                _exit(0);
            }
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) continue;
            fuse_in_header in{};
            std::memcpy(&in, buffer, sizeof in);
            const char* arg = buffer + sizeof in;
            const auto tell = [&](bool held) {
                const Held request{in.opcode, static_cast<pid_t>(in.pid), held ? 1u : 0u};
                (void)!write(report, &request, sizeof request);
            };
            const auto hold = [&] { tell(true); };
            bool told = false;
            if (holds == Holds::kEverything && in.opcode != FUSE_INIT) {
                if (in.opcode != FUSE_FORGET && in.opcode != FUSE_BATCH_FORGET &&
                    in.opcode != FUSE_INTERRUPT)
                    hold();
                continue;
            }
            switch (in.opcode) {
                case FUSE_INIT: {
                    fuse_init_in init{};
                    std::memcpy(&init, arg, std::min(sizeof init, static_cast<size_t>(got) - sizeof in));
                    fuse_init_out out{};
                    out.major = FUSE_KERNEL_VERSION;
                    out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
                    out.max_readahead = init.max_readahead;
                    out.flags = init.flags & (FUSE_POSIX_LOCKS | FUSE_FLOCK_LOCKS |
                                              (holds == Holds::kWriteback ? FUSE_WRITEBACK_CACHE
                                                                          : 0u));
                    out.max_background = 16;
                    out.congestion_threshold = 12;
                    out.max_write = 65536;
                    out.time_gran = 1;
                    Reply(device, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_LOOKUP: {
                    const uint64_t node = FileNode(arg);
                    if (in.nodeid != FUSE_ROOT_ID || node == 0) {
                        Reply(device, in, ENOENT, nullptr, 0);
                        break;
                    }
                    fuse_entry_out out{};
                    out.nodeid = node;
                    out.generation = 1;
                    out.entry_valid = 60;
                    out.attr_valid = 60;
                    out.attr = Attributes(node);
                    Reply(device, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_GETATTR: {
                    fuse_attr_out out{};
                    out.attr_valid = 60;
                    out.attr = Attributes(in.nodeid);
                    Reply(device, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_OPEN: {
                    fuse_open_out out{};
                    out.fh = 1;
                    Reply(device, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_READ:
                    Reply(device, in, 0, nullptr, 0);
                    break;
                case FUSE_WRITE:
                    if (holds == Holds::kWriteback) {
                        hold();
                        told = true;
                    } else {
                        Reply(device, in, ENOSYS, nullptr, 0);
                    }
                    break;
                case FUSE_FLUSH:
                    if (holds == Holds::kFlush) {
                        hold();
                        told = true;
                    } else {
                        Reply(device, in, 0, nullptr, 0);
                    }
                    break;
                case FUSE_GETLK: {
                    fuse_lk_out out{};
                    out.lk.type = F_UNLCK;
                    Reply(device, in, 0, &out, sizeof out);
                    break;
                }
                case FUSE_SETLK:
                case FUSE_SETLKW: {
                    if (holds == Holds::kLocks && granted) {
                        hold();
                        told = true;
                    } else {
                        granted = true;
                        Reply(device, in, 0, nullptr, 0);
                    }
                    break;
                }
                case FUSE_FORGET:
                case FUSE_BATCH_FORGET:
                case FUSE_INTERRUPT:
                    break;   // no answer
                case FUSE_RELEASE:
                case FUSE_DESTROY:
                    Reply(device, in, 0, nullptr, 0);
                    break;
                default:
                    Reply(device, in, ENOSYS, nullptr, 0);
            }
            if (!told && in.opcode != FUSE_INIT) tell(false);
        }
    }

    // The node of the file name ("f", "f<n>"), 0 for none.
    static uint64_t FileNode(const char* name) {
        if (name[0] != 'f') return 0;
        if (name[1] == '\0') return kFileNode;
        uint64_t n = 0;
        for (const char* c = name + 1; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9' || n > 1000000) return 0;
            n = n * 10 + static_cast<uint64_t>(*c - '0');
        }
        return kFileNode + 1 + n;
    }

    std::string mount_;
    bool mounted_ = false;
    pid_t server_ = -1;
    int report_ = -1;
};

// Run by a member (a forked child): opens the holder's file, takes a flock on it when lock
// (so that its release is a request the holder may hold), and sends it to the datagram socket
// at path in one tagged chunk. 0 when it went out; the step that failed otherwise (30 and up).
// With lock the member closes its own copy after the send (the receiver's then is the last, whose
// release gives up the lock); without, it keeps it open (its close would meet a held FLUSH).
inline int SendFuseFile(const std::string& file, const std::string& path, bool lock) {
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 30;
    if (lock && flock(fd, LOCK_EX) != 0) return 31;
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0) return 32;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, path.data(), std::min(path.size(), sizeof to.sun_path - 1));
    const std::string chunk = std::string{'\xFE', '\xFF', '\xFD', '\x00'} + "arquivo";
    iovec data{const_cast<char*>(chunk.data()), chunk.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(sender, &message, 0) < 0) return 33;
    if (lock) close(fd);
    return 0;
}

// Run by a member: passes count files of the holder (a kWriteback mount), "f0" to "f<count-1>",
// each to the datagram socket at path inside a unix datagram socket that goes out (nested: the
// receiver's close of that socket is the file's last release), closes its own copies (the file
// is still clean, so its close is answered at once), and then dirties the file's first page
// through a descriptor it keeps open: the receiver's release waits for a write-back the server
// holds. A send waits at most 10 s for room in the reader's queue. The errno of the first send
// refused into *error (0 when none was). 0 when every send was refused with that errno, 1 when
// all went out, else the step that failed (40 and up).
inline int PassWritebackFiles(const FuseHolder& fuse, const std::string& path, unsigned count,
                              int* error) {
    *error = 0;
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const timeval wait{10, 0};
    if (sender < 0 || setsockopt(sender, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0)
        return 40;
    sockaddr_un to{};
    const socklen_t to_length = AddressOf(Target{path}, &to);
    unsigned went = 0;
    unsigned refused = 0;
    for (unsigned i = 0; i < count; ++i) {
        const int file = open(fuse.File(i).c_str(), O_RDWR | O_CLOEXEC);
        int nest[2] = {-1, -1};
        if (file < 0) return 41;
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, nest) != 0 ||
            SendDescriptors(nest[0], nullptr, 0, {file}) < 0)
            return 42;
        const ssize_t sent = SendDescriptors(sender, &to, to_length, {nest[1]});
        const int failure = sent < 0 ? errno : 0;
        close(file);
        close(nest[0]);
        close(nest[1]);
        if (sent >= 0) {
            ++went;
            const int dirty = open(fuse.File(i).c_str(), O_RDWR | O_CLOEXEC);
            if (dirty < 0 || pwrite(dirty, "x", 1, 0) != 1) return 43;
            // Kept: the member's own close would wait for the write-back.
        } else {
            if (*error == 0) *error = failure;
            if (failure != *error) return 44;
            ++refused;
        }
    }
    close(sender);
    return refused == count ? 0 : went == count ? 1 : 45;
}

}  // namespace zvtest
