// The message queues' transport on Linux: Unix-domain sockets under the product root, the raw
// read and write callbacks of ZUR, the reader's per-writer gathering of mailslot chunks, and the
// blocking wait with its wake event.
#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/mailslot_frame.h"
#include "framework/modroutines.h"
#include "queues/msgqueue_internal.h"
#include "runtime/byteorder.h"
#include "runtime/clock.h"
#include "runtime/dirfd.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/path.h"
#include "runtime/trace.h"
#include "runtime/waittimer.h"

namespace {

constexpr size_t kRootSize = 260;            // the product root's variable, with its NUL
constexpr const char* kDefaultRoot = "/Korvo";
constexpr size_t kBuiltinRoot = 8;              // "/korvo/." of a built-in path
constexpr size_t kPlatformNameMax = 64;      // the longest platform name of a queue
constexpr const char* kMailslotPrefix = "\\\\.\\mailslot\\";
constexpr const char* kPipePrefix = "\\\\.\\pipe\\pranoxa:";
// The queue's folder is the access check of a queue: only its owner (and, where the installation
// gave it to the front-end's user, that user's group of the front-end and the service) passes
// it. The socket gives its group write, which a front-end of a user of its own needs.
constexpr mode_t kFolderMode = KORVO_PASTA_FILAS;
constexpr mode_t kSocketMode = 0660;
constexpr int kSendTimeoutMs = 1000;          // a reader that takes no chunk for this long fails
                                              // the write (the kernel bounds its queue)
constexpr uint32_t kRecordHeader = 4;
// The most descriptors one message can pass (the kernel's SCM_MAX_FD).
constexpr size_t kMaxPassed = 253;
// The wait a lingering close of what was passed may take before a signal ends it.
constexpr int64_t kCloseBoundNs = 1000000;
// Writers whose unfinished message was dropped and whose further chunks are still dropped.
constexpr size_t kMaxDropMarks = 16 * ZV_MSGQUEUE_MAX_GATHER_WRITERS;

// The folder of the queues' sockets ("mailslot/" or "pipe/" with a trailing slash): below the
// current directory once the framework has made the product root the current directory (the
// built-in path resolves), else below KORVO_DIR, "/Korvo" when that is unset, empty or too long.
std::string SocketFolder(bool pipe) {
    const char* builtin = pipe ? "/korvo/./pipe/" : "/korvo/./mailslot/";
    const char* resolved = BK_KorvoPath(builtin);
    if (resolved != builtin) return resolved;
    char root[kRootSize];
    if (ZV_EnvGet(root, sizeof(root), "KORVO_DIR") != ZV_OK || root[0] == '\0') {
        return std::string(kDefaultRoot) + (builtin + kBuiltinRoot);
    }
    return root + std::string(builtin + kBuiltinRoot);
}

// The product root: the folder holding the queues' folder ("." for a bare "mailslot/"). With
// below, where the names under the root begin in a queue's path.
std::string RootFolder(bool pipe, size_t* below = nullptr) {
    const std::string base = SocketFolder(pipe);   // "<root>/mailslot/"
    const size_t root_end = base.size() < 2 ? std::string::npos : base.rfind('/', base.size() - 2);
    if (below != nullptr) *below = root_end == std::string::npos ? 0 : root_end + 1;
    if (root_end == std::string::npos) return ".";
    return root_end == 0 ? "/" : base.substr(0, root_end);
}

// The service's user: the owner of the product root (this process's user when the root cannot be
// looked at).
uid_t ServiceUser(bool pipe) {
    struct stat root{};
    return stat(RootFolder(pipe).c_str(), &root) == 0 ? root.st_uid : geteuid();
}

sockaddr_un AddressOf(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address stays terminated: at most all but the last byte of the zeroed field is copied.
    std::memcpy(address.sun_path, path, strnlen(path, sizeof(address.sun_path) - 1));
    return address;
}

int SocketType(const ZV_MsgQueue* q) { return q->pipe ? SOCK_STREAM : SOCK_DGRAM; }

void (*g_after_bind)(const char* path) = nullptr;   // test seam, see msgqueue.h
void (*g_before_connect)(const char* path) = nullptr;   // test seam, see msgqueue.h
int32_t g_name_check_ms = ZV_MSGQUEUE_NAME_CHECK_MS;   // test seam, see msgqueue.h
int32_t g_account_check_ms = ZV_MSGQUEUE_ACCOUNT_CHECK_MS;   // test seam, see msgqueue.h
bool g_refuse_rights = true;   // test seam, see msgqueue.h
int (*g_account_lookup)(uint32_t uid, uint32_t gid) = nullptr;   // test seam, see msgqueue.h
int (*g_group_members)(uint32_t gid, uint32_t* uids, int max) = nullptr;   // test seam

uint64_t NowNs() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return ns;
}

// A line for the operator in the message file about a queue (formatted where it is written, so
// that the compiler checks each format against its arguments).
void ReportQueue(const TextoMensagem& text) {
    EscreveMensagem(kMsgQueueContext, "msgqueue", __FILE__, __LINE__, text.text);
}

// Linux 6.16 and later: a socket that refuses descriptors (SCM_RIGHTS) sent to it; older
// headers lack the number, older kernels refuse the option with ENOPROTOOPT.
#ifndef SO_PASSRIGHTS
#define SO_PASSRIGHTS 83
#endif

// Whether this kernel lets a reader refuse passed descriptors: told once in the message file
// when it does not.
bool g_rights_told = false;

// Sets SO_PASSRIGHTS 0 on fd: a sender's SCM_RIGHTS to it then fails with EPERM in the sender.
// True when the socket refuses descriptors; false when the kernel has no such option (or the
// test seam took it away); -1 in *error for another failure of the call, else 0.
bool RefuseRights(int fd, int* error) {
    *error = 0;
    if (!g_refuse_rights) return false;
    const int off = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSRIGHTS, &off, sizeof off) == 0) return true;
    if (errno != ENOPROTOOPT && errno != EINVAL) *error = errno;
    return false;
}

// Tells once in the message file that the kernel cannot refuse passed descriptors.
void TellRightsTaken(const ZV_MsgQueue* q) {
    if (__atomic_exchange_n(&g_rights_told, true, __ATOMIC_RELAXED)) return;
    ReportQueue(FormataTextoMensagem(
        "Fila %s: o kernel nao recusa descritores passados (SO_PASSRIGHTS); so root, o servico "
        "e a frente de caixa alcancam a pasta das filas.",
        q->path));
}

// Descriptors that reached a reader on a kernel whose sockets cannot refuse them: what another
// process passed (its files, lingering sockets), and the reader's own sockets whose queues may
// still hold such descriptors. Their last release may wait for as long as their sender likes (a
// socket's linger, a FUSE server's FLUSH), so it never runs in a thread that reads requests or
// that the stop waits on: a thread of its own closes them, one by one, and nothing waits on it
// (it is never joined; what it uses is never freed, so the process may end while it waits). A
// passed socket's linger is switched off before its close, and a linger its close still meets
// ends at a signal (ZV_WaitTimer, kCloseBoundNs). The closer holds at most half the process's
// descriptor limit (at least one datagram's worth): a reader that would pass that bound receives
// with room for credentials alone again (Room), its receive bounded the same way.
class DescriptorCloser {
public:
    // The closer of the process, made at its first use and never freed.
    static DescriptorCloser& Of() {
        static DescriptorCloser* const closer = new DescriptorCloser;
        return *closer;
    }

    // Whether count more descriptors may be handed over now.
    bool Room(size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.size() + count <= bound_;
    }

    // Takes fd to be closed by the closer's thread; closes it here when the thread cannot be made.
    void Take(int fd) {
        if (fd < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (Started()) {
                try {
                    pending_.push_back(fd);
                    ready_.notify_one();
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        Close(fd);
    }

private:
    DescriptorCloser() {
        // A child of a fork has no closer thread: its first hand-over starts one of its own, and
        // the lock is never taken over held.
        pthread_atfork([] { Of().mutex_.lock(); }, [] { Of().mutex_.unlock(); },
                       [] {
                           Of().started_ = false;
                           Of().mutex_.unlock();
                       });
        rlimit limit{};
        const rlim_t soft = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        const auto half = static_cast<size_t>(std::min<rlim_t>(soft, 1u << 20) / 2);
        bound_ = std::max(kMaxPassed, half);
    }

    // Caller holds mutex_. Starts the thread once; false when it could not be made.
    bool Started() {
        if (started_ || failed_) return started_;
        try {
            std::thread(&DescriptorCloser::Run, this).detach();
            started_ = true;
        } catch (const std::system_error&) {
            failed_ = true;
        }
        return started_;
    }

    // A passed socket's linger off; a linger the close still meets (a lingering connection
    // nested in the queue of a passed unix socket) ends at the bound's signal.
    static void Close(int fd) {
        struct stat info{};
        if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) {
            const linger off{0, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
        const ZV_WaitTimer bound(kCloseBoundNs);
        close(fd);
    }

    void Run() {
        // No signal of the process is handled here but the bound's own (ZV_WaitTimer).
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            int fd;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !pending_.empty(); });
                fd = pending_.back();
                pending_.pop_back();
            }
            Close(fd);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<int> pending_;   // descriptors still to be closed
    size_t bound_ = kMaxPassed;
    bool started_ = false;
    bool failed_ = false;
};

void MsgQueueCloseDatagramReader(const ZV_MsgQueue* q, int fd);

// A reader's socket, or a pipe reader's client, that goes: where the kernel could not refuse
// passed descriptors its queue may still hold some, whose release never runs here. A mailslot's
// socket is emptied first and closed at once (MsgQueueCloseDatagramReader); a pipe's goes to the
// closer whole.
void ReleaseReaderSocket(const ZV_MsgQueue* q, int fd) {
    if (fd < 0) return;
    if (!q->takes_rights) {
        close(fd);
    } else if (!q->pipe) {
        MsgQueueCloseDatagramReader(q, fd);
    } else {
        DescriptorCloser::Of().Take(fd);
    }
}

// A reader's socket, not yet bound: a mailslot's carries each sender's credentials with its
// datagrams from the first one on (SO_PASSCRED before the bind), so that every message read
// tells who sent it; a pipe asks its client's at the accept. A descriptor a sender passed would
// be the sender's resource in the reader (its release may wait for as long as the sender
// likes), so the socket refuses them (SO_PASSRIGHTS 0, which a pipe's accepted clients
// inherit). Where the kernel cannot, q->takes_rights is set: the reads then receive with room
// for the sender's credentials alone, so that nothing passed is installed, and only root, the
// service and the named front-end reach the socket (the queue's folder is theirs alone). The
// descriptor, or -1 with the traced failure in *rc.
int ReaderSocket(ZV_MsgQueue* q, int32_t* rc) {
    const int fd = socket(AF_UNIX, SocketType(q) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *rc = MSGQUEUE_FAIL("socket", errno);
        return -1;
    }
    const int on = 1;
    if (!q->pipe && setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        *rc = MSGQUEUE_FAIL("setsockopt", errno);
        close(fd);
        return -1;
    }
    int error = 0;
    q->takes_rights = !RefuseRights(fd, &error);
    if (error != 0) {
        *rc = MSGQUEUE_FAIL("setsockopt", error);
        close(fd);
        return -1;
    }
    if (q->takes_rights) TellRightsTaken(q);
    return fd;
}

// A writer's socket (or a probe's): it never reads, so its read side is shut at once, before
// it has a name anyone can send to (a datagram to it then fails with EPIPE, on every kernel),
// and it refuses passed descriptors where the kernel can. -1 with errno on failure.
int WriterSocket(int type) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int error = 0;
    if (shutdown(fd, SHUT_RD) != 0) error = errno;
    if (error == 0) RefuseRights(fd, &error);
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// True when what lies at path (its lstat in info) was made by a user a queue may trust: root,
// this process's own user, the service (the owner of the product root), or the owner of the folder it lies in when that owner is whom the
// installation named: the folder's own folder takes names from root, this user or that owner
// only, so no member of the group can have made the queue folder its own. Anyone else can only
// have bound it to take a queue over.
bool TrustedOwner(const char* path, const struct stat& info, uid_t service) {
    if (info.st_uid == 0 || info.st_uid == geteuid() || info.st_uid == service)
        return true;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat holder{};
    return stat(folder.c_str(), &holder) == 0 && info.st_uid == holder.st_uid &&
           ZV_PathFolderPrivate(folder.c_str(), holder.st_uid) != 0;
}

constexpr mode_t kGroupOrOthersWrite = S_IWGRP | S_IWOTH;

// Whether a folder on the way to a queue lets only trusted users add, remove or rename names:
// writable neither by its group nor by others, or sticky and not writable by others.
bool FolderClosed(const struct stat& info) {
    if ((info.st_mode & S_IWOTH) != 0) return false;
    return (info.st_mode & S_IWGRP) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// Whether a writer may send to the socket at q->path (reader: what the name holds, looked at
// beneath its folder). The service's user is the owner of the product root (the folder holding
// "mailslot/" or "pipe/"). Every folder from the root down to the socket's own is a folder (no
// link) of root or the service that no one else can change (FolderClosed); only the socket's
// own folder may belong to another user, the one the installation named (its parent writable
// neither by its group nor by others). That folder's group may make names in it (a sticky
// folder: none can remove or rename another's), so the name is looked at again after the
// connect (MsgQueueConnect). The socket itself is of root, the service or this process's own
// user, or, when the writer is root or the service, of the named owner of its folder (the PDV
// front-end's reply queue); with ZV_MSGQUEUE_SERVICE of root or the service only (a PDV request
// reaches no one else). On refusal, the path and the owner that broke the rule go to *where and
// *owner.
bool WriterTrusts(const ZV_MsgQueue* q, const struct stat& reader, std::string* where,
                  uid_t* owner) {
    size_t first = 0;
    const std::string root = RootFolder(q->pipe, &first);
    struct stat info{};
    *where = root;
    *owner = static_cast<uid_t>(-1);
    // A folder that is not there yet, in folders no one else can change, holds no socket that
    // anyone else can have bound: the connect finds nothing.
    if (stat(root.c_str(), &info) != 0) return errno == ENOENT;
    *owner = info.st_uid;
    if (!FolderClosed(info)) return false;
    const uid_t service = info.st_uid;
    const auto trusted = [&](uid_t uid) { return uid == 0 || uid == service; };
    const std::string path(q->path);
    const size_t last = path.rfind('/');
    uid_t named = static_cast<uid_t>(-1);
    bool parent_private = (info.st_mode & kGroupOrOthersWrite) == 0;
    for (size_t slash = path.find('/', first); slash != std::string::npos && slash <= last;
         slash = path.find('/', slash + 1)) {
        *where = path.substr(0, slash);
        if (lstat(where->c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISDIR(info.st_mode)) return false;
        *owner = info.st_uid;
        if (!FolderClosed(info)) return false;
        if (!trusted(info.st_uid)) {
            // Only the queue's own folder, given by the installation: its parent takes names
            // from root and the service alone, so no member can have made it.
            if (slash != last || !parent_private) return false;
            named = info.st_uid;
        }
        parent_private = (info.st_mode & kGroupOrOthersWrite) == 0;
    }
    *where = path;
    *owner = reader.st_uid;
    if (trusted(reader.st_uid)) return true;
    const uid_t self = geteuid();
    return !q->service_only &&
           (reader.st_uid == self || (reader.st_uid == named && trusted(self)));
}

// Whether two looks at a name saw the same socket: the same socket file (device and inode) of
// the same owner (a socket file another user bound under the name meanwhile is a new file of
// that user, also where the file system gave it a freed number again). Its mode, owner's group,
// links and change time are not compared: a chmod, chown or hard link of the reader's own socket
// between the two looks leaves it the same reader.
bool SameSocketFile(const struct stat& before, const struct stat& after) {
    return S_ISSOCK(after.st_mode) && S_ISSOCK(before.st_mode) && after.st_dev == before.st_dev &&
           after.st_ino == before.st_ino && after.st_uid == before.st_uid;
}

// Creates every missing folder of path's parent: the folders above the queue's own with owner
// access and group read only (no member may make the queue folder its own), the queue's own
// folder of its maker alone (KORVO_PASTA_FILAS: no member reaches a socket in it; the
// installation gives it to the front-end's user and a group of that user and the service where
// the front-end runs as a user of its own). An existing queue's folder is then made what the
// installation makes it before any socket is there (MsgQueueFolderMend): the service's
// exactly KORVO_PASTA_FILAS, said once in the message file; one of another user whose group holds
// anyone beyond root, the service and its owner is refused (ZV_EACCES, said); one of another user
// that its group may write and that lacks the sticky bit gets it.
int32_t MakeParents(const char* path, uid_t service) {
    std::string folder(path);
    const size_t last_slash = folder.rfind('/');
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        folder[slash] = '\0';
        const mode_t mode = slash == last_slash ? kFolderMode : KORVO_PASTA_PRIVADA;
        // Exactly the mode, whatever the umask; one a process of root makes in a folder of the
        // service goes to the service (ZV_DirCreateMode).
        struct stat there{};
        if (lstat(folder.c_str(), &there) != 0) {
            if (errno != ENOENT) return MSGQUEUE_FAIL("lstat", errno);
            const int32_t rc = ZV_DirCreateMode(folder.c_str(), 0, mode);
            if (rc != ZV_OK && rc != ZV_EEXIST) return rc;
        }
        folder[slash] = '/';
    }
    const size_t last = folder.rfind('/');
    if (last == 0 || last == std::string::npos) return ZV_OK;
    folder.resize(last);
    // The queue's own folder as the installation makes it, before the socket is there: the
    // service's gets its mode back (an earlier installation gave it a group), another's must
    // let no one else in.
    uint32_t old_mode = 0;
    uint32_t gid = 0;
    char outsiders[512];
    const int32_t rc =
        MsgQueueFolderMend(folder.c_str(), service, &old_mode, &gid, outsiders, sizeof outsiders);
    if (rc == ZV_EACCES) {
        ReportQueue(FormataTextoMensagem(
            "Fila %s: o grupo %u da pasta %s deixa alcancar a fila usuarios alem de root, do "
            "servico e da frente de caixa (%s); a fila nao e lida ali.",
            path, gid, folder.c_str(), outsiders));
        return rc;
    }
    if (rc != ZV_OK) return rc;
    if (old_mode != 0) {
        ReportQueue(FormataTextoMensagem(
            "Fila %s: a pasta %s tinha o modo %04o com o grupo %u; modo corrigido para %04o, so "
            "do servico.",
            path, folder.c_str(), old_mode, gid, static_cast<unsigned>(kFolderMode)));
        return ZV_OK;
    }
    // A queue's folder of another user that its group may write gets the sticky bit.
    struct stat own{};
    if (lstat(folder.c_str(), &own) != 0 || (own.st_mode & S_IWGRP) == 0) return ZV_OK;
    return ZV_DirEnsureSticky(folder.c_str());
}

// The folder holding path's last name ("." for a bare name) and that name.
void SplitLast(const std::string& path, std::string* folder, std::string* last) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *last = slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when path, seen as info (looked at beneath its folder), is a socket that no process
// serves any longer (its reader died without removing it); a live reader, or a file that is no
// socket, is left alone. A socket this reader may not connect to is no live reader's either:
// every reader sets its socket's mode and owner under a private name before the socket takes the
// queue's name (BindReader), so one whose mode still shuts out the readers of the queue is what
// a reader killed before that step left.
bool StaleSocket(const ZV_MsgQueue* q, const char* path, const struct stat& info) {
    if (!S_ISSOCK(info.st_mode)) return false;
    const int probe = WriterSocket(SocketType(q) | SOCK_NONBLOCK);
    if (probe < 0) return false;
    const sockaddr_un address = AddressOf(path);
    const bool stale = connect(probe, reinterpret_cast<const sockaddr*>(&address),
                               sizeof(address)) != 0 &&
                       (errno == ECONNREFUSED || errno == EACCES);
    close(probe);
    return stale;
}

// Characters of the private name a reader binds first (at most; fewer, down to the least,
// when the socket address leaves less room), and the names it tries.
constexpr size_t kPrivateNameChars = 16;
constexpr size_t kPrivateNameLeast = 8;
constexpr int kPrivateNameTries = 8;

// The start of the queue's private names: its folder, then "." and a tag of the queue's last
// name (8 hexadecimal digits of its FNV-1a hash, short enough for any queue name) and ".", so
// that a reader tells its own queue's private names from those of the other queues of its folder.
std::string PrivatePrefix(const ZV_MsgQueue* q) {
    const std::string path(q->path);
    const size_t slash = path.rfind('/');
    uint32_t hash = 2166136261u;
    for (size_t i = slash + 1; i < path.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(path[i])) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x.", static_cast<unsigned>(hash));
    return path.substr(0, slash + 1) + tag;
}

// A fresh name in the queue's folder that no other user can foresee (PrivatePrefix and random
// characters), into *own; false when the socket address leaves no room for one.
bool PrivateName(const ZV_MsgQueue* q, std::string* own) {
    *own = PrivatePrefix(q);
    const size_t room = sizeof(sockaddr_un::sun_path) - 1;
    if (own->size() + kPrivateNameLeast > room) return false;
    const size_t at = own->size();
    own->resize(at + std::min(kPrivateNameChars, room - at));
    ZV_PathUnforeseenName(own->data() + at, own->data() + own->size());
    return true;
}

// Removes the private names of this queue that a reader killed before it put its socket in
// place left: sockets of a user the queue trusts, with the queue's private pattern, that no
// process serves. The folder is listed from its descriptor and each name is looked at and
// removed beneath it only: an entry the listing gives as a folder is passed over by its type
// alone, and a mount point under such a name (another user's file system, made while an earlier
// installation let the group write the folder) is never asked anything (ZV_StatBeneath's
// ZV_EXDEV). Where the system refuses openat2 nothing is looked at: the names stay, and they hold
// no name a reader needs. What this user may not remove (root's, in a sticky folder of another
// user) stays too.
void RemoveLeftPrivateNames(const ZV_MsgQueue* q) {
    const std::string prefix = PrivatePrefix(q);
    const size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string start = prefix.substr(slash + 1);
    const int at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return;
    const int listed = fcntl(at, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0) close(listed);
        close(at);
        return;
    }
    const uid_t service = ServiceUser(q->pipe);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < start.size() + kPrivateNameLeast ||
            name.size() > start.size() + kPrivateNameChars || name.compare(0, start.size(), start) != 0 ||
            name.find_first_not_of("_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                                   start.size()) != std::string::npos)
            continue;
        if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) continue;
        struct stat info{};
        const int32_t seen = ZV_StatBeneath(at, name, &info);
        if (seen == ZV_ENOSYS) break;
        const std::string path = folder + name;
        if (seen != ZV_OK || !S_ISSOCK(info.st_mode) || !TrustedOwner(path.c_str(), info, service) ||
            !StaleSocket(q, path.c_str(), info))
            continue;
        unlinkat(at, name.c_str(), 0);
    }
    closedir(dir);
    close(at);
}

// Puts the entry made at own (a bound socket) at target in one step (ZV_PathPlaceOwn): whatever
// another user left under the name, or makes there again meanwhile, is swapped out and set
// aside, never used, and the message file says whose it was and where it went. ZV_EEXIST when an
// entry of this user or root holds the name; own is removed on failure.
int32_t PlaceAtName(const std::string& own, const char* target) {
    char aside[sizeof(ZV_MsgQueue::path) + 64];
    uint32_t owner = 0;
    const int32_t rc = ZV_PathPlaceOwn(own.c_str(), target, aside, sizeof aside, &owner);
    if (rc != ZV_OK) {
        unlink(own.c_str());
        // A mount point under the name (looked at beneath its folder only): nothing on it is
        // asked, and it cannot be moved while mounted.
        if (rc == ZV_EXDEV) {
            ReportQueue(FormataTextoMensagem(
                "Fila %s e um ponto de montagem de outro sistema de arquivos e nao pode ser posta "
                "de lado; a fila nao e lida ate que seja desmontada (umount %s) e removida.",
                target, target));
            return rc;
        }
        // An entry this user may not move (a sticky folder of another user): whose it is.
        struct stat held{};
        if (rc != ZV_EEXIST && MsgQueueLookBeneath(target, &held) == ZV_OK) {
            char who[128];
            ReportQueue(FormataTextoMensagem(
                "Fila %s esta tomada pelo %s e nao pode ser posta de lado (%d).", target,
                ZV_PathOwnerText(held.st_uid, who, sizeof who), rc));
        }
        return rc;
    }
    if (aside[0] != '\0') {
        char who[128];
        ReportQueue(FormataTextoMensagem("Fila %s estava tomada pelo %s; posta de lado em %s.",
                                         target, ZV_PathOwnerText(owner, who, sizeof who),
                                         aside));
    }
    return ZV_OK;
}

// Binds q->fd under a fresh private name of the queue (PrivateName), into *own. ZV_EBUSY when no
// private name was free.
int32_t BindPrivate(ZV_MsgQueue* q, std::string* own) {
    int error = EADDRINUSE;
    for (int attempt = 0; attempt < kPrivateNameTries && error == EADDRINUSE; ++attempt) {
        if (!PrivateName(q, own)) return ZV_ENAMETOOLONG;
        const sockaddr_un address = AddressOf(own->c_str());
        error = bind(q->fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
                    ? 0
                    : errno;
    }
    if (error == EADDRINUSE) return ZV_EBUSY;
    if (error != 0) return MSGQUEUE_FAIL("bind", error);
    return ZV_OK;
}

// A socket a reader of root bound goes to the service (the owner of the product root), with the
// group of its folder, as what a process of root makes for the service does: what such a reader
// leaves (its socket after a kill -9) a later reader of the service or of the front-end takes as
// a dead reader's of its own, in a sticky folder of the front-end's too, where the service could
// not move an entry of root's; the folder's group (the front-end's, in its folder) lets that
// reader connect to the socket (0660) to learn that nobody serves it. The socket at own is taken
// by a descriptor of the name, not followed, and given only when it is still the socket of root
// this reader bound. 0, or the traced failure.
int32_t GiveToService(const ZV_MsgQueue* q, const std::string& own) {
    const uid_t service = ServiceUser(q->pipe);
    if (geteuid() != 0 || service == 0) return ZV_OK;
    const int fd = open(own.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return MSGQUEUE_FAIL("open", errno);
    const std::string folder = own.substr(0, own.find_last_of('/'));
    struct stat info{};
    struct stat above{};
    int32_t rc = ZV_OK;
    if (fstat(fd, &info) != 0) {
        rc = MSGQUEUE_FAIL("fstat", errno);
    } else if (!S_ISSOCK(info.st_mode) || info.st_uid != 0 || info.st_dev != q->bound_device ||
               info.st_ino != q->bound_inode) {
        rc = MSGQUEUE_FAIL("fstat", EACCES);
    } else if (lstat(folder.c_str(), &above) != 0) {
        rc = MSGQUEUE_FAIL("lstat", errno);
    } else if (fchownat(fd, "", service, above.st_gid, AT_EMPTY_PATH) != 0) {
        rc = MSGQUEUE_FAIL("fchownat", errno);
    }
    close(fd);
    return rc;
}

// Whether the message file was told that a queue's socket kept its group's bits: told once.
bool g_peers_told = false;

// A reader's socket in a folder its group may pass (a folder the installation gave the
// front-end's user, whose group holds that user and the service) would reach, by its group's
// bits, every member of that group, also one put in the group while the reader runs, whom the
// start refuses. It gets an access ACL instead naming the one user on the other side alone (the
// folder's owner for a reader of root or the service, the service for a reader of the folder's
// owner), read and write, and nothing for its group or others: the kernel refuses everyone else's
// connect and send from the socket's first use on. Where the file system takes no ACL the group's
// bits stay (said once), and the reader drops such a member's datagram before any work (a sender
// it does not take; what it passed goes to the closer). The socket is reached by a descriptor of
// its name, never followed, and set only while it is the socket this reader bound.
void GiveToPeersAlone(const ZV_MsgQueue* q, const std::string& own) {
    const std::string folder = own.substr(0, own.find_last_of('/'));
    struct stat above{};
    if (lstat(folder.c_str(), &above) != 0 || (above.st_mode & S_IXGRP) == 0) return;
    const uid_t service = ServiceUser(q->pipe);
    const uid_t self = geteuid();
    // The service's own folder has no user of the other side; root reaches every socket.
    if (above.st_uid == 0 || above.st_uid == service || service == 0) return;
    uid_t peer;
    if (self == 0 || self == service) {
        peer = above.st_uid;
    } else if (self == above.st_uid) {
        peer = service;
    } else {
        return;
    }
    constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                       kOther = 0x20, kReadWrite = 6;
    constexpr uint32_t kNoId = static_cast<uint32_t>(-1);
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{kUserObj, kReadWrite, kNoId},
                   {kUser, kReadWrite, static_cast<uint32_t>(peer)},
                   {kGroupObj, 0, kNoId},
                   {kMask, kReadWrite, kNoId},
                   {kOther, 0, kNoId}};
    uint8_t acl[4 + sizeof entries / sizeof entries[0] * 8];
    const uint32_t version = htole32(2);
    std::memcpy(acl, &version, 4);
    size_t at = 4;
    for (const auto& e : entries) {
        const uint16_t tag = htole16(e.tag);
        const uint16_t perm = htole16(e.perm);
        const uint32_t id = htole32(e.id);
        std::memcpy(acl + at, &tag, 2);
        std::memcpy(acl + at + 2, &perm, 2);
        std::memcpy(acl + at + 4, &id, 4);
        at += 8;
    }
    int error = 0;
    const int fd = open(own.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info{};
    if (fd < 0) {
        error = errno;
    } else if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISSOCK(info.st_mode) || info.st_dev != q->bound_device ||
               info.st_ino != q->bound_inode) {
        error = EACCES;
    } else {
        char name[40];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        if (setxattr(name, "system.posix_acl_access", acl, sizeof acl, 0) != 0) error = errno;
    }
    if (fd >= 0) close(fd);
    if (error != 0 && !__atomic_exchange_n(&g_peers_told, true, __ATOMIC_RELAXED))
        ReportQueue(FormataTextoMensagem(
            "Fila %s: o socket nao recebeu uma ACL so do usuario %u (%s); o grupo %u da pasta "
            "%s o alcanca, e o leitor descarta as mensagens de quem ele nao nomeia.",
            q->path, static_cast<unsigned>(peer), std::strerror(error),
            static_cast<unsigned>(above.st_gid), folder.c_str()));
}

// The socket at own, under its private name, is made what a reader's socket is before anyone
// can find it under the queue's name: the test seam, the socket file's mode, which file it is
// (to tell it from one another process puts in its place later), for a reader of root its owner
// the service, in a folder its group may pass its peers alone (GiveToPeersAlone), and a pipe's
// listening.
int32_t FinishPrivate(ZV_MsgQueue* q, const std::string& own) {
    if (g_after_bind != nullptr) g_after_bind(own.c_str());
    // The folder may be group-writable: the name may have been swapped since the bind.
    int32_t rc = ZV_PathChmodOwn(own.c_str(), S_IFSOCK, kSocketMode);
    struct stat mine{};
    if (rc == ZV_OK && lstat(own.c_str(), &mine) == 0) {
        q->bound_device = mine.st_dev;
        q->bound_inode = mine.st_ino;
    }
    if (rc == ZV_OK) rc = GiveToService(q, own);
    if (rc == ZV_OK) GiveToPeersAlone(q, own);
    if (rc == ZV_OK && q->pipe && listen(q->fd, 1) != 0) rc = MSGQUEUE_FAIL("listen", errno);
    return rc;
}

// Binds q->fd at q->path (listening, for a pipe). The socket is bound under a private name and
// finished there (FinishPrivate), then put at the queue's name in one step, so the name never
// refers to a socket in an unfinished state, whenever the reader is killed; the private names
// such a kill left are removed first (RemoveLeftPrivateNames). The socket file of a dead reader
// of a trusted user under the name is removed and the name taken; whatever a user the queue does
// not trust holds under the name is swapped out in one step (PlaceAtName), so a member that makes
// the name again and again still loses it; a live reader of a trusted user keeps the name
// (ZV_EEXIST).
int32_t BindReader(ZV_MsgQueue* q) {
    RemoveLeftPrivateNames(q);
    std::string own;
    int32_t rc = BindPrivate(q, &own);
    if (rc != ZV_OK) return rc;
    rc = FinishPrivate(q, own);
    for (int attempt = 0; rc == ZV_OK; ++attempt) {
        struct stat held{};
        // Free, gone again, another user's, or a mount point: taken in one step (a mount point
        // is refused untouched, PlaceAtName). The name is looked at beneath its folder only.
        const int32_t look = MsgQueueLookBeneath(q->path, &held);
        if (look != ZV_OK && look != ZV_ENOENT && look != ZV_EXDEV) {
            rc = look;
            break;
        }
        if (look != ZV_OK || !TrustedOwner(q->path, held, ServiceUser(q->pipe))) {
            rc = PlaceAtName(own, q->path);
            if (rc != ZV_OK) return rc;
            q->bound = 1;
            q->name_checked_ns = NowNs();
            return ZV_OK;
        }
        if (attempt != 0 || !StaleSocket(q, q->path, held)) {
            MSGQUEUE_FAIL("bind", EADDRINUSE);
            rc = ZV_EEXIST;
        } else if (unlink(q->path) != 0 && errno != ENOENT) {
            rc = MSGQUEUE_FAIL("unlink", errno);
        }
    }
    unlink(own.c_str());
    return rc;
}

// Takes a pending wake: true when the event was signalled (it is reset).
bool TakeWake(ZV_MsgQueue* q) {
    if (q->wake_fd < 0) return false;
    __atomic_store_n(&q->wake_signalled, 0, __ATOMIC_RELAXED);
    uint64_t count = 0;
    return read(q->wake_fd, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count));
}

// TakeWake before a read: the event is read only after a wake-up was signalled, so that a read
// costs no system call for it in the usual case. A wake-up whose mark is not yet set when it is
// looked at here is taken by the poll of the next wait, which watches the event itself.
bool TakeSignalledWake(ZV_MsgQueue* q) {
    return __atomic_load_n(&q->wake_signalled, __ATOMIC_ACQUIRE) != 0 && TakeWake(q);
}

// The sender of a datagram as a key: the bytes of its socket address (empty for an unnamed
// socket, so that all unnamed writers share one key).
std::string SenderKey(const sockaddr_un& from, socklen_t length) {
    const socklen_t name_at = offsetof(sockaddr_un, sun_path);
    if (length <= name_at) return {};
    return std::string(from.sun_path, std::min<size_t>(length - name_at, sizeof(from.sun_path)));
}

}  // namespace

// What the kernel says now of the entry at path: its last name looked at beneath its folder's
// descriptor (ZV_StatBeneath: no link followed, no mount crossed), so that a mount point another
// user made under a name of the queues' folder (a file system whose server may never answer) is
// never asked anything: ZV_EXDEV. Where the system refuses openat2 (ZV_ENOSYS) the name is
// looked at from the folder's descriptor without following a link and without asking any file
// system, a mount point still told (ZV_StatNoOpenat2), as the start's walk does.
// ZV_OK, ZV_ENOENT, ZV_EXDEV, or the failure.
int32_t MsgQueueLookBeneath(const std::string& path, struct stat* info) {
    std::string folder;
    std::string last;
    SplitLast(path, &folder, &last);
    const int at = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return errno == ENOENT ? ZV_ENOENT : MSGQUEUE_FAIL("open", errno);
    int32_t rc = ZV_StatBeneath(at, last, info);
    if (rc == ZV_ENOSYS) rc = ZV_StatNoOpenat2(at, last, info);
    close(at);
    return rc;
}

// --- per-writer gathering ------------------------------------------------------------------------

// Chunks of a mailslot reader's writers whose messages are not complete yet, one list per
// writer's socket, so that chunks of writers that send at the same time are never joined. A
// message whose last chunk has come moves whole, as records (length and bytes), to the ready
// list, from which raw reads hand it to ZUR. Any local process may write to the queue from as
// many socket names as it likes, so the messages held at once are bounded in bytes and in
// number, not only each one (ZV_MSGQUEUE_MAX_GATHER_TOTAL, ZV_MSGQUEUE_MAX_GATHER_WRITERS): past
// either, the oldest unfinished message is dropped.
class MsgQueueGather {
public:
    enum class Outcome {
        Direct,    // the chunk is a whole message of its own: the caller keeps it in place
        Held,      // kept (or dropped) until the rest of its message comes
        Ready,     // it completed a message, now on the ready list
        Dropped,   // the last chunk of a message that was being dropped silently
        TooLong,   // the last chunk of a message that passed the gathering bound
    };

    MsgQueueGather() { ZUR_BufferInit(&ready_); }
    ~MsgQueueGather() { ZUR_BufferRelease(&ready_); }
    MsgQueueGather(const MsgQueueGather&) = delete;
    MsgQueueGather& operator=(const MsgQueueGather&) = delete;

    bool HasReady() const { return ZUR_BufferDataLen(&ready_) != 0; }

    // Moves whole records from the front of the ready list into buffer; the bytes moved.
    uint32_t Deliver(uint8_t* buffer, uint32_t size) {
        const uint8_t* data = ZUR_BufferData(&ready_);
        const uint32_t held = ZUR_BufferDataLen(&ready_);
        uint32_t done = 0;
        while (held - done >= kRecordHeader) {
            uint32_t n = 0;
            ZV_GetBe32(&n, data + done);
            if (uint64_t{kRecordHeader} + n > size - done) break;
            done += kRecordHeader + n;
        }
        std::memcpy(buffer, data, done);
        ZUR_BufferErase(&ready_, 0, done);
        return done;
    }

    // Files one chunk of n bytes from sender key.
    int32_t Take(const std::string& key, const uint8_t* chunk, uint32_t n, bool continues,
                 Outcome* outcome) try {
        auto it = senders_.find(key);
        if (!continues) {
            if (it == senders_.end()) {
                *outcome = Outcome::Direct;
                return ZV_OK;
            }
            Sender& sender = it->second;
            int32_t rc = ZV_OK;
            if (sender.discarding) {
                *outcome = sender.report ? Outcome::TooLong : Outcome::Dropped;
            } else {
                *outcome = Outcome::Ready;
                rc = AppendRecord(&sender.records, chunk, n);
                if (rc == ZV_OK) {
                    rc = ZUR_BufferAppend(&ready_, ZUR_BufferData(&sender.records),
                                          ZUR_BufferDataLen(&sender.records));
                }
            }
            Forget(it);
            return rc;
        }
        if (it == senders_.end()) {
            // A new writer's message: the oldest unfinished one goes when the count is full.
            if (gathering_ >= ZV_MSGQUEUE_MAX_GATHER_WRITERS) DropOldest(nullptr);
            it = Begin(key);
            ++gathering_;
        }
        Sender& sender = it->second;
        *outcome = Outcome::Held;
        if (sender.discarding) return ZV_OK;
        if (uint64_t{sender.bytes} + n > ZV_MSGQUEUE_MAX_GATHER) {
            Drop(sender, true);
            return ZV_OK;
        }
        while (held_ + n > ZV_MSGQUEUE_MAX_GATHER_TOTAL && DropOldest(&sender)) {
        }
        const int32_t rc = AppendRecord(&sender.records, chunk, n);
        if (rc != ZV_OK) {
            Drop(sender, false);
            return rc;
        }
        sender.bytes += n;
        held_ += n;
        return ZV_OK;
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }

    // A chunk too long for the queue came from key: the writer's unfinished message is dropped;
    // when the chunk itself continues a message, the rest of that message is dropped silently
    // (its read already reported the loss).
    int32_t DropOversize(const std::string& key, bool continues) try {
        auto it = senders_.find(key);
        if (!continues) {
            if (it != senders_.end()) Forget(it);
            return ZV_OK;
        }
        if (it == senders_.end()) {
            it = Begin(key);
            it->second.Discard(false);
            TrimMarks();
            return ZV_OK;
        }
        Drop(it->second, false);
        return ZV_OK;
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }

private:
    struct Sender {
        ZUR_Buffer records;     // secure: the chunks are message bytes
        uint32_t bytes = 0;     // chunk bytes gathered
        uint64_t order = 0;     // when its message began, to find the oldest
        bool discarding = false;
        bool report = false;    // discarding a message that passed the bound: report its end

        Sender() { ZUR_BufferInit(&records); }
        ~Sender() { ZUR_BufferRelease(&records); }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;

        void Discard(bool report_end) {
            ZUR_BufferRelease(&records);
            bytes = 0;
            discarding = true;
            report = report_end;
        }
    };
    using Senders = std::map<std::string, Sender>;

    static int32_t AppendRecord(ZUR_Buffer* b, const uint8_t* chunk, uint32_t n) {
        uint8_t length[kRecordHeader];
        ZV_PutBe32(length, n);
        return ZUR_BufferAppend2(b, length, kRecordHeader, chunk, n);
    }

    // A new entry for key, newer than every other.
    Senders::iterator Begin(const std::string& key) {
        auto it = senders_.try_emplace(key).first;
        it->second.order = next_order_++;
        return it;
    }

    // Stops gathering the sender's message: its bytes go, and the rest of its chunks are dropped
    // (with report, its last chunk's read gives ZV_EMSGSIZE). The sender may be forgotten here.
    void Drop(Sender& sender, bool report) {
        if (!sender.discarding) {
            held_ -= sender.bytes;
            --gathering_;
        }
        sender.Discard(report);
        TrimMarks();
    }

    void Forget(Senders::iterator it) {
        if (!it->second.discarding) {
            held_ -= it->second.bytes;
            --gathering_;
        }
        senders_.erase(it);
    }

    // Drops the oldest message still gathered, other than keep's; false when there is none.
    bool DropOldest(const Sender* keep) {
        Sender* oldest = nullptr;
        for (auto& [name, sender] : senders_) {
            if (sender.discarding || &sender == keep) continue;
            if (oldest == nullptr || sender.order < oldest->order) oldest = &sender;
        }
        if (oldest == nullptr) return false;
        Drop(*oldest, true);
        return true;
    }

    // The senders whose rest is being dropped hold no bytes but are bounded as well: past the
    // bound the oldest is forgotten (a chunk of its message that still comes starts a new one).
    void TrimMarks() {
        while (senders_.size() - gathering_ > kMaxDropMarks) {
            auto oldest = senders_.end();
            for (auto it = senders_.begin(); it != senders_.end(); ++it) {
                if (it->second.discarding &&
                    (oldest == senders_.end() || it->second.order < oldest->second.order))
                    oldest = it;
            }
            senders_.erase(oldest);
        }
    }

    Senders senders_;
    uint64_t held_ = 0;        // chunk bytes of the messages being gathered
    uint32_t gathering_ = 0;   // senders whose message is being gathered (not dropped)
    uint64_t next_order_ = 0;
    ZUR_Buffer ready_;   // records of whole messages, in the order they were completed
};

// --- senders -------------------------------------------------------------------------------------

// Whose messages a reader takes, by the kernel's credentials of each sender (those a mailslot's
// datagram carries, SO_PASSCRED; those of a pipe's client at its connect, SO_PEERCRED): root,
// the service (the owner of the product root) and the reader's own user; when the reader is
// root or the service, also the user the installation named by giving it the queue's folder
// (the PDV front-end's); and the users of the group the caller names (ZV_MsgQueueAcceptGroup),
// or of the group its source gives at each check (ZV_MsgQueueAcceptGroupFrom).
// The queue's folder keeps everyone else from the socket; this check is the defence behind it,
// for an installation that gave the folder to a wider group: their messages are refused here.
class MsgQueueSenders {
public:
    static constexpr uid_t kNoUser = static_cast<uid_t>(-1);
    static constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

    // The senders of q's reader, as the root and the queue's folder stand now; NULL when out of
    // memory.
    static MsgQueueSenders* ForReader(const ZV_MsgQueue* q) {
        const uid_t service = ServiceUser(q->pipe);
        return new (std::nothrow) MsgQueueSenders(service, NamedOwner(q->path, service));
    }

    // Whether uid is one of the senders every reader takes: root, the service, the reader's own
    // user, the named front-end's (the users the queue's folder is given to).
    bool Named(uid_t uid) const {
        return uid == 0 || uid == self_ || uid == service_ || (uid == named_ && uid != kNoUser);
    }

    void AcceptGroup(gid_t group) {
        group_source_ = nullptr;
        TakeGroup(group);
    }

    // The group is asked of source at each check of a sender outside the fixed ones
    // (ZV_MsgQueueAcceptGroupFrom).
    void AcceptGroupFrom(int32_t (*source)(uint32_t* gid)) { group_source_ = source; }

    // Whether a message of user uid is taken. A user of the named group is one whose account
    // lists it now: the group the sender's process runs with is not asked, since a process
    // started before the user left the group keeps it.
    bool Takes(uid_t uid) {
        if (uid == kNoUser) return false;
        if (Named(uid)) return true;
        if (group_source_ != nullptr) {
            uint32_t given = kNoGroup;
            TakeGroup(group_source_(&given) == ZV_OK ? given : kNoGroup);
        }
        if (group_ == kNoGroup) return false;
        // Each account is looked up again once its answer is ZV_MSGQUEUE_ACCOUNT_CHECK_MS old: a
        // flood from one sender costs one look-up an interval, and a user taken out of the group
        // is refused within it.
        const uint64_t now = NowNs();
        const uint64_t interval = static_cast<uint64_t>(g_account_check_ms) * 1000000u;
        const auto known = accounts_.find(uid);
        if (known != accounts_.end() && now - known->second.checked_ns < interval)
            return known->second.member;
        const bool member = g_account_lookup != nullptr ? g_account_lookup(uid, group_) != 0
                                                        : AccountHasGroup(uid, group_);
        if (known != accounts_.end()) {
            known->second = {member, now};
            return member;
        }
        if (accounts_.size() >= kMaxAccounts) accounts_.clear();
        try {
            accounts_.emplace(uid, Account{member, now});
        } catch (const std::bad_alloc&) {
        }
        return member;
    }

private:
    static constexpr size_t kMaxAccounts = 256;

    struct Account {
        bool member;           // the account listed the group
        uint64_t checked_ns;   // monotonic time of the look-up
    };

    MsgQueueSenders(uid_t service, uid_t named) : service_(service), named_(named) {}

    // The answers of the account look-ups are of the group they asked about: another group
    // forgets them.
    void TakeGroup(gid_t group) {
        if (group == group_) return;
        group_ = group;
        accounts_.clear();
    }

    // The owner of the folder holding path when the installation named it by giving it that
    // folder (its own folder takes names from root and the service only) and this reader is
    // root or the service; else kNoUser.
    static uid_t NamedOwner(const char* path, uid_t service) {
        const uid_t self = geteuid();
        if (self != 0 && self != service) return kNoUser;
        std::string folder(path);
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) return kNoUser;
        folder.resize(slash);
        struct stat info{};
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid == 0 ||
            info.st_uid == service || ZV_PathFolderPrivate(folder.c_str(), service) == 0)
            return kNoUser;
        return info.st_uid;
    }

    // Whether the account of uid lists group, as its own group or among its others.
    static bool AccountHasGroup(uid_t uid, gid_t group) try {
        std::vector<char> text(16384);
        passwd account{};
        passwd* found = nullptr;
        int error;
        while ((error = getpwuid_r(uid, &account, text.data(), text.size(), &found)) == ERANGE &&
               text.size() < (1u << 20))
            text.resize(text.size() * 2);
        if (error != 0 || found == nullptr) return false;
        if (account.pw_gid == group) return true;
        std::vector<gid_t> groups(64);
        int count = static_cast<int>(groups.size());
        while (getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) < 0) {
            // count now says how many there are.
            if (static_cast<size_t>(count) <= groups.size() || count > 65536) return false;
            groups.resize(static_cast<size_t>(count));
        }
        return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
    } catch (const std::bad_alloc&) {
        return false;
    }

    const uid_t self_ = geteuid();
    const uid_t service_;
    const uid_t named_;
    gid_t group_ = kNoGroup;
    int32_t (*group_source_)(uint32_t* gid) = nullptr;   // NULL: group_ as the caller set it
    std::map<uid_t, Account> accounts_;   // users looked up: whether their account lists group_
};

namespace {

// The users whose accounts list group gid, as their own group or among their others.
std::vector<uid_t> GroupAccounts(gid_t gid) try {
    std::vector<uid_t> uids;
    if (g_group_members != nullptr) {
        uint32_t given[256];
        const int count = std::clamp(g_group_members(gid, given, 256), 0, 256);
        uids.assign(given, given + count);
        return uids;
    }
    std::vector<char> text(16384);
    int error;
    group entry{};
    group* found = nullptr;
    while ((error = getgrgid_r(gid, &entry, text.data(), text.size(), &found)) == ERANGE &&
           text.size() < (1u << 20))
        text.resize(text.size() * 2);
    std::vector<char> account_text(16384);
    passwd account{};
    passwd* known = nullptr;
    if (error == 0 && found != nullptr) {
        for (char** name = found->gr_mem; *name != nullptr; ++name) {
            if (getpwnam_r(*name, &account, account_text.data(), account_text.size(), &known) ==
                    0 &&
                known != nullptr)
                uids.push_back(known->pw_uid);
        }
    }
    setpwent();
    for (;;) {
        error = getpwent_r(&account, account_text.data(), account_text.size(), &known);
        if (error == ERANGE && account_text.size() < (1u << 20)) {
            account_text.resize(account_text.size() * 2);
            continue;
        }
        if (error != 0 || known == nullptr) break;
        if (known->pw_gid == gid) uids.push_back(known->pw_uid);
    }
    endpwent();
    return uids;
} catch (const std::bad_alloc&) {
    return {};
}

}  // namespace

namespace {

// The users of the group of the folder seen (info) beyond those named passes (root, the
// service, the folder's own): each reaches a socket in it when that group may pass it. Their
// names into text as ZV_MsgQueueFolderOutsiders gives them; ZV_EACCES when there are some.
template <typename Named>
int32_t NameOutsiders(const struct stat& info, const Named& named, char* text, size_t size) {
    text[0] = '\0';
    // A folder its group cannot pass lets no member of it near the socket.
    if ((info.st_mode & S_IXGRP) == 0) return ZV_OK;
    std::vector<uid_t> uids = GroupAccounts(info.st_gid);
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::vector<std::string> names;
    for (const uid_t uid : uids) {
        if (named(uid)) continue;
        char who[128];
        names.emplace_back(ZV_PathOwnerText(uid, who, sizeof who));
    }
    if (names.empty()) return ZV_OK;
    // Whole names only; those that find no room are counted at the end.
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string next = listed.empty() ? names[i] : listed + ", " + names[i];
        const size_t left = names.size() - i - 1;
        const std::string mark = left == 0 ? "" : " e mais " + std::to_string(left) + " usuario(s)";
        // The rest must still fit its mark after this name.
        if (next.size() + mark.size() >= size) {
            const std::string cut = (listed.empty() ? "mais " : listed + " e mais ") +
                                    std::to_string(names.size() - i) + " usuario(s)";
            listed = cut;
            break;
        }
        listed = std::move(next);
    }
    const size_t length = std::min(listed.size(), size - 1);
    std::memcpy(text, listed.data(), length);
    text[length] = '\0';
    return ZV_EACCES;
}

// The folder of the queue at path ("." for a bare name).
std::string QueueFolder(const char* path) {
    const std::string whole(path);
    const size_t slash = whole.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
}

}  // namespace

int32_t MsgQueueFolderOutsiders(ZV_MsgQueue* q, uint32_t* gid, char* text, size_t size) {
    text[0] = '\0';
    struct stat info{};
    if (stat(QueueFolder(q->path).c_str(), &info) != 0) return ZV_ENOENT;
    *gid = info.st_gid;
    return NameOutsiders(info, [q](uid_t uid) { return q->senders->Named(uid); }, text, size);
}

int32_t MsgQueueFolderMend(const char* folder, uid_t service, uint32_t* old_mode, uint32_t* gid,
                           char* text, size_t size) {
    *old_mode = 0;
    text[0] = '\0';
    struct stat seen{};
    if (lstat(folder, &seen) != 0) return errno == ENOENT ? ZV_ENOENT : MSGQUEUE_FAIL("lstat", errno);
    if (S_ISLNK(seen.st_mode)) return ZV_ELOOP;
    if (!S_ISDIR(seen.st_mode)) return ZV_ENOTDIR;
    *gid = seen.st_gid;
    const uid_t self = geteuid();
    if (seen.st_uid == service && (self == service || self == 0)) {
        if ((seen.st_mode & 07777) == kFolderMode) return ZV_OK;
        // The mode goes to the folder seen, never through a name swapped meanwhile.
        const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return MSGQUEUE_FAIL("open", errno);
        struct stat opened{};
        int32_t rc = ZV_OK;
        if (fstat(fd, &opened) != 0) {
            rc = MSGQUEUE_FAIL("fstat", errno);
        } else if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
            rc = MSGQUEUE_FAIL("fstat", EACCES);
        } else if (fchmod(fd, kFolderMode) != 0) {
            rc = MSGQUEUE_FAIL("fchmod", errno);
        }
        close(fd);
        if (rc == ZV_OK) *old_mode = seen.st_mode & 07777;
        return rc;
    }
    // A folder the installation gave another user (the front-end's): its group may hold that
    // user and the service, no one else.
    const auto named = [&](uid_t uid) {
        return uid == 0 || uid == service || uid == self || uid == seen.st_uid;
    };
    return NameOutsiders(seen, named, text, size);
}

// --- failures, paths, sockets --------------------------------------------------------------------


int32_t MsgQueueFail(const char* function, int error, const char* file, int line) {
    return zv_failure(kMsgQueueContext, function, error, file, line);
}

int32_t MsgQueueSetPath(ZV_MsgQueue* q, const char* name) {
    if (name == nullptr || std::strpbrk(name, "<>:|?*\"") != nullptr) return ZV_EINVAL;
    const char* prefix = q->pipe ? kPipePrefix : kMailslotPrefix;
    if (std::strlen(prefix) + std::strlen(name) > kPlatformNameMax) return ZV_EINVAL;
    std::string path = SocketFolder(q->pipe) + (q->pipe ? "pranoxa:" : "");
    for (const char* c = name; *c != '\0'; ++c) {
        const bool separator = *c == '/' || *c == '\\';
        path += !separator ? *c : q->pipe ? ':' : '/';
    }
    if (path.size() >= sizeof(q->path)) return ZV_ENAMETOOLONG;
    std::memcpy(q->path, path.c_str(), path.size() + 1);
    return ZV_OK;
}

int32_t MsgQueueListen(ZV_MsgQueue* q) {
    int32_t rc = MakeParents(q->path, ServiceUser(q->pipe));
    if (rc != ZV_OK) return rc;
    q->senders = MsgQueueSenders::ForReader(q);
    if (q->senders == nullptr) return ZV_ENOMEM;
    q->fd = ReaderSocket(q, &rc);
    if (q->fd < 0) return rc;
    rc = BindReader(q);
    if (rc == ZV_OK) {
        q->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (q->wake_fd < 0) rc = MSGQUEUE_FAIL("eventfd", errno);
    }
    if (rc == ZV_OK && !q->pipe) {
        q->gather = new (std::nothrow) MsgQueueGather;
        if (q->gather == nullptr) rc = ZV_ENOMEM;
    }
    if (rc != ZV_OK) MsgQueueCloseSockets(q);
    return rc;
}

int32_t MsgQueueConnect(ZV_MsgQueue* q) {
    q->fd = WriterSocket(SocketType(q));
    if (q->fd < 0) return MSGQUEUE_FAIL("socket", errno);
    int32_t rc = ZV_OK;
    if (!q->pipe) {
        // An autobound name lets the reader tell this writer's chunks from other writers'.
        sockaddr_un self{};
        self.sun_family = AF_UNIX;
        const timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
        if (bind(q->fd, reinterpret_cast<const sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
            rc = MSGQUEUE_FAIL("bind", errno);
        } else if (setsockopt(q->fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0) {
            rc = MSGQUEUE_FAIL("setsockopt", errno);
        }
    }
    // The name looked at beneath its folder only: a mount point under it is never asked
    // anything, and holds no reader (ZV_ENOENT); nor does a link there (the connect would
    // follow it: a front-end's user could send what is the front-end's to any socket, the
    // service's own request queue among them), nor anything but a socket. Nothing under the
    // name is no reader either: the writer connects only to a socket it saw and trusts.
    struct stat reader{};
    const int32_t look = MsgQueueLookBeneath(q->path, &reader);
    if (rc == ZV_OK && look != ZV_OK) rc = look == ZV_EXDEV ? ZV_ENOENT : look;
    if (rc == ZV_OK && !S_ISSOCK(reader.st_mode)) rc = ZV_ENOENT;
    std::string where;
    uid_t owner = 0;
    if (rc == ZV_OK && !WriterTrusts(q, reader, &where, &owner)) {
        // A member of the group bound it: the message would go to them, not to the reader. The
        // member may do so at every try, so it is told in that member's share of the summary.
        const TextoMensagem recusa = FormataTextoMensagem(
            "Fila %s recusada: %s (usuario %u) nao e de root nem do servico, ou outros "
            "podem trocar seus nomes.",
            q->path, where.c_str(), static_cast<unsigned>(owner));
        OrigemMensagem origem;
        MontaOrigemMensagem(&origem, kMsgQueueContext, "msgqueue", __FILE__, __LINE__);
        EscreveErroRemetente(static_cast<uint32_t>(owner), &origem, recusa.text);
        rc = MSGQUEUE_FAIL("connect", EACCES);
    }
    if (rc == ZV_OK && g_before_connect != nullptr) g_before_connect(q->path);
    if (rc == ZV_OK) {
        const sockaddr_un address = AddressOf(q->path);
        if (connect(q->fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            const int error = errno;
            rc = MSGQUEUE_FAIL("connect", error);
            // No reader: nothing bound there, or only the socket file of a dead one.
            if (error == ENOENT || error == ECONNREFUSED) rc = ZV_ENOENT;
        }
    }
    // The connect goes by the name, which the folder's group may make in a folder given to a
    // front-end's user whenever it is free (that front-end between two lives): the socket
    // reached is the one looked at only when the name still holds it now. Anything else (a
    // socket another user bound meanwhile, or the name made anew) is no reader this writer
    // trusts: nothing is sent to it.
    struct stat after{};
    if (rc == ZV_OK &&
        (MsgQueueLookBeneath(q->path, &after) != ZV_OK || !SameSocketFile(reader, after))) {
        MSGQUEUE_FAIL("connect", ESTALE);
        rc = ZV_ENOENT;
    }
    // The socket file the name held at the connect: a name that holds another one later was
    // made anew by another reader (ZV_MsgQueueWriterCurrent).
    q->peer_device = rc == ZV_OK ? static_cast<uint64_t>(reader.st_dev) : 0;
    q->peer_inode = rc == ZV_OK ? static_cast<uint64_t>(reader.st_ino) : 0;
    q->peer_change_ns = rc == ZV_OK ? MsgQueueChangeNs(reader) : 0;
    if (rc != ZV_OK) {
        close(q->fd);
        q->fd = -1;
    }
    return rc;
}

int32_t MsgQueueCloseSockets(ZV_MsgQueue* q) {
    int32_t first = ZV_OK;
    const auto note = [&first](int32_t rc) {
        if (first == ZV_OK) first = rc;
    };
    // The reader removes its name before closing, so a new reader never loses its own to us;
    // a name that no longer refers to its socket is someone else's and stays. A creation that
    // failed before it knew its socket's file (its mode could not be set) leaves nothing behind.
    struct stat named{};
    const bool ours = MsgQueueLookBeneath(q->path, &named) == ZV_OK &&
                      ((named.st_dev == q->bound_device && named.st_ino == q->bound_inode) ||
                       q->bound_inode == 0);
    if (q->bound && ours && unlink(q->path) != 0 && errno != ENOENT)
        note(MSGQUEUE_FAIL("unlink", errno));
    q->bound = 0;
    for (int* fd : {&q->conn_fd, &q->fd}) {
        // A reader's queue may still hold passed descriptors: the closer releases them.
        if (q->side == kMsgQueueReader && q->takes_rights) {
            ReleaseReaderSocket(q, *fd);
        } else if (*fd >= 0 && close(*fd) != 0) {
            note(MSGQUEUE_FAIL("close", errno));
        }
        *fd = -1;
    }
    if (q->wake_fd >= 0 && close(q->wake_fd) != 0) note(MSGQUEUE_FAIL("close", errno));
    q->wake_fd = -1;
    q->connected = 0;
    delete q->gather;
    q->gather = nullptr;
    delete q->senders;
    q->senders = nullptr;
    return first;
}

int32_t MsgQueueRenewWriter(ZV_MsgQueue* q) {
    if (q->fd >= 0) close(q->fd);
    q->fd = -1;
    return MsgQueueConnect(q);
}

// --- raw reads and writes -------------------------------------------------------------------------

namespace {

// Room for a sender's credentials, and for as many descriptors as one message can pass: on a
// kernel whose sockets cannot refuse them, what a sender passes is installed by the receive
// (its last reference is then never the receive's own) and handed to the closer, unused.
struct ControlRoom {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(kMaxPassed * sizeof(int))];
};

// The sender's credentials of a received message into *sender; descriptors it passed go to the
// closer. True when it passed some.
bool TakeCredentials(msghdr* message, ucred* sender) {
    bool passed = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c != nullptr; c = CMSG_NXTHDR(message, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            std::memcpy(sender, CMSG_DATA(c), sizeof(ucred));
        } else if (c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(0)) {
            passed = true;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                DescriptorCloser::Of().Take(fd);
            }
        }
    }
    return passed;
}

// Whether the message file was told that a reader's receive released passed descriptors itself
// (the closer was full, or the process's descriptors ran out): told once.
bool g_release_told = false;

// One datagram into chunk (at most size bytes; its whole length is returned, as with MSG_TRUNC)
// with its sender's socket address and credentials (user -1 when none came: a shut socket with
// nothing left gives 0 bytes and none); *carried says whether it carried passed descriptors. On
// a socket that cannot refuse them, the receive has room for as many as one message passes
// while the closer has room for them: they are installed close-on-exec and go to the closer, so
// the receive is never their last reference. Past the closer's bound, the room is for the
// credentials alone again (the kernel releases what was passed in the receive, said once). -1
// with errno on failure.
ssize_t ReceiveDatagram(const ZV_MsgQueue* q, int fd, uint8_t* chunk, size_t size,
                        sockaddr_un* from, socklen_t* from_length, ucred* sender, bool* carried) {
    sender->uid = MsgQueueSenders::kNoUser;
    sender->gid = MsgQueueSenders::kNoGroup;
    *carried = false;
    iovec data{chunk, size};
    ControlRoom control;
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = *from_length;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    const bool installs = q->takes_rights && DescriptorCloser::Of().Room(kMaxPassed);
    message.msg_controllen = installs ? sizeof control.bytes : CMSG_SPACE(sizeof(ucred));
    ssize_t got;
    {
        // Past the closer's bound the receive releases what it does not install: a lingering
        // close among those ends at the bound's signal.
        std::optional<ZV_WaitTimer> bound;
        if (q->takes_rights && !installs) bound.emplace(kCloseBoundNs);
        got = recvmsg(fd, &message, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    }
    if (got < 0) return got;
    *from_length = message.msg_namelen;
    *carried = TakeCredentials(&message, sender) || (message.msg_flags & MSG_CTRUNC) != 0;
    const bool released = !installs || (message.msg_flags & MSG_CTRUNC) != 0;
    if (*carried && released && !__atomic_exchange_n(&g_release_told, true, __ATOMIC_RELAXED))
        ReportQueue(FormataTextoMensagem(
            "Fila %s: descritores passados alem do limite do processo foram liberados pelo "
            "leitor.",
            q->path));
    return got;
}

// A mailslot reader's own socket that goes, where the kernel cannot refuse descriptors: its read
// side is shut first (a later datagram fails in its sender's send), what its queue still holds is
// received as every read receives it (what was passed goes to the closer, unused), and it is
// closed at once, so that a writer still connected to it learns at its next send that nobody
// reads there, and the close releases nothing passed.
void MsgQueueCloseDatagramReader(const ZV_MsgQueue* q, int fd) {
    if (fd < 0) return;
    shutdown(fd, SHUT_RD);
    uint8_t chunk[16];
    // The queue is bounded (no datagram joins it once its read side is shut); so is the loop.
    for (int left = 1 << 16; left > 0; --left) {
        sockaddr_un from{};
        socklen_t from_length = sizeof from;
        ucred sender{};
        bool carried = false;
        const ssize_t got =
            ReceiveDatagram(q, fd, chunk, sizeof chunk, &from, &from_length, &sender, &carried);
        if (got < 0 && errno == EINTR) continue;
        // A shut socket with nothing left gives 0 bytes and no sender.
        if (got < 0 || (got == 0 && sender.uid == MsgQueueSenders::kNoUser)) break;
    }
    close(fd);
}

// Bytes of a pipe's client into buffer, as recv would, with no room for passed descriptors. With
// guard (a socket that cannot refuse them) the bytes are looked at first (MSG_PEEK: the
// kernel's copies of what they carry are not the last references), and bytes that carry
// descriptors are never received: -1 with EBADE, the client to be dropped.
ssize_t ReceiveStream(int fd, void* buffer, size_t size, bool guard) {
    iovec data{buffer, size};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (guard) {
        const ssize_t seen = recvmsg(fd, &message, MSG_PEEK | MSG_DONTWAIT);
        if (seen <= 0) return seen;
        if ((message.msg_flags & MSG_CTRUNC) != 0) {
            errno = EBADE;
            return -1;
        }
        // No more than was looked at: bytes sent after it may carry some.
        data.iov_len = static_cast<size_t>(seen);
        message.msg_flags = 0;
    }
    return recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
}


// A datagram with passed descriptors was dropped: told once per queue, with its sender.
void TellCut(ZV_MsgQueue* q, uint32_t uid) {
    if (q->cut_told) return;
    q->cut_told = 1;
    ReportQueue(FormataTextoMensagem(
        "Fila %s: uma mensagem do usuario %u trazia descritores passados e foi descartada.",
        q->path, static_cast<unsigned>(uid)));
}

// One mailslot read: whole records of the ready list, else datagrams until one completes a
// message. Each record goes into buffer as its big-endian length and its bytes.
int32_t ReadChunks(ZV_MsgQueue* q, uint8_t* buffer, uint32_t size, uint32_t* length) {
    if (size < q->maxrecv + 5) return ZV_OK;   // ZUR makes room for a whole chunk first
    if (TakeSignalledWake(q)) return ZV_EINTR;
    MsgQueueGather* gather = q->gather;
    for (;;) {
        if (gather->HasReady()) {
            *length = gather->Deliver(buffer, size);
            return ZV_OK;
        }
        // A stopped reader receives a bounded number of datagrams, whatever they hold.
        if (q->stopped && q->drain_left == 0) return ZV_ESHUTDOWN;
        uint8_t* chunk = buffer + kRecordHeader;
        sockaddr_un from{};
        socklen_t from_length = sizeof(from);
        ucred sender{};
        bool carried = false;
        const ssize_t got = ReceiveDatagram(q, q->fd, chunk, q->maxrecv + 1, &from, &from_length,
                                            &sender, &carried);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // Nothing joins a stopped reader's queue any more: empty is the end.
                return q->stopped ? ZV_ESHUTDOWN : ZV_EAGAIN;
            }
            return MSGQUEUE_FAIL("recvmsg", error);
        }
        if (q->stopped) --q->drain_left;
        // A real message never carries descriptors: the datagram goes, whoever sent it (what it
        // carried went to the closer unused), before its sender is even looked up.
        if (carried) {
            TellCut(q, sender.uid);
            continue;
        }
        // Before it joins anything: a refused sender's chunk never becomes part of a message.
        if (!q->senders->Takes(sender.uid)) {
            q->refused_uid = sender.uid;
            return ZV_EPERM;
        }
        const std::string key = SenderKey(from, from_length);
        const auto n = static_cast<uint32_t>(std::min<size_t>(got, q->maxrecv + 1));
        const bool continues = MsgQueueChunkContinues(q, chunk, n);
        if (static_cast<size_t>(got) > q->maxrecv) {
            const int32_t rc = gather->DropOversize(key, continues);
            return rc != ZV_OK ? rc : ZV_EMSGSIZE;
        }
        MsgQueueGather::Outcome outcome;
        const int32_t rc = gather->Take(key, chunk, n, continues, &outcome);
        if (rc != ZV_OK) return rc;
        switch (outcome) {
            case MsgQueueGather::Outcome::Direct:
                ZV_PutBe32(buffer, n);
                *length = kRecordHeader + n;
                return ZV_OK;
            case MsgQueueGather::Outcome::TooLong:
                return ZV_EMSGSIZE;
            default:
                break;
        }
    }
}

int32_t ReadPipe(ZV_MsgQueue* q, uint8_t* buffer, uint32_t size, uint32_t* length) {
    if (TakeSignalledWake(q)) return ZV_EINTR;
    if (!q->connected) {
        const int client = accept4(q->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
                return ZV_EAGAIN;
            }
            return MSGQUEUE_FAIL("accept4", errno);
        }
        ucred peer{};
        socklen_t peer_length = sizeof peer;
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) != 0)
            peer.uid = MsgQueueSenders::kNoUser;
        if (!q->senders->Takes(peer.uid)) {
            q->refused_uid = peer.uid;
            ReleaseReaderSocket(q, client);
            return ZV_EPERM;
        }
        q->conn_fd = client;
        q->connected = 1;
    }
    const ssize_t got = ReceiveStream(q->conn_fd, buffer, size, q->takes_rights != 0);
    if (got > 0) {
        *length = static_cast<uint32_t>(got);
        return ZV_OK;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ZV_EAGAIN;
    const int error = got == 0 ? EPIPE : errno;
    // The client went away (or passed descriptors: what it passed stays queued on its socket):
    // its unfinished frame goes with it, and the next read serves the next client.
    ReleaseReaderSocket(q, q->conn_fd);
    q->conn_fd = -1;
    q->connected = 0;
    ZUR_BufferReset(&q->zur.recv);
    return MSGQUEUE_FAIL("recv", error);
}

// Sends size bytes as one datagram (mailslot) or in whole (pipe). *length gets the bytes sent.
int32_t SendBlock(ZV_MsgQueue* q, const void* data, uint32_t size, uint32_t* length) {
    ssize_t sent;
    do {
        sent = send(q->fd, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // The send time-out of a mailslot writer: the reader did not take the chunk.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return MSGQUEUE_FAIL("send", ETIMEDOUT);
        return MSGQUEUE_FAIL("send", errno);
    }
    *length = static_cast<uint32_t>(sent);
    return static_cast<uint32_t>(sent) < size ? ZV_ECONNRESET : ZV_OK;
}

}  // namespace

int32_t MsgQueueMailslotRead(ZUR_Context* ctx, void*, uint32_t* length, void* buffer,
                             uint32_t size) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    *length = 0;
    q->last_read = ReadChunks(q, static_cast<uint8_t*>(buffer), size, length);
    return q->last_read;
}

int32_t MsgQueuePipeRead(ZUR_Context* ctx, void*, uint32_t* length, void* buffer, uint32_t size) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    *length = 0;
    q->last_read = ReadPipe(q, static_cast<uint8_t*>(buffer), size, length);
    return q->last_read;
}

int32_t MsgQueueMailslotWrite(ZUR_Context* ctx, void*, uint32_t* length, const void* data,
                              uint32_t size) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    const uint32_t chunk = q->maxsend != 0 ? std::min(size, q->maxsend) : size;
    q->last_write = SendBlock(q, data, chunk, length);
    if (q->last_write == ZV_OK) ++q->chunks_sent;
    return q->last_write;
}

int32_t MsgQueuePipeWrite(ZUR_Context* ctx, void*, uint32_t* length, const void* data,
                          uint32_t size) {
    ZV_MsgQueue* q = MsgQueueOf(ctx);
    q->last_write = SendBlock(q, data, size, length);
    return q->last_write;
}

// --- waiting and waking --------------------------------------------------------------------------

int32_t MsgQueueCheckName(ZV_MsgQueue* q) {
    q->name_checked_ns = NowNs();
    struct stat now{};
    const bool present = MsgQueueLookBeneath(q->path, &now) == ZV_OK;
    if (present && S_ISSOCK(now.st_mode) && now.st_dev == q->bound_device &&
        now.st_ino == q->bound_inode)
        return ZV_OK;
    ReportQueue(FormataTextoMensagem(
        present ? "Fila %s: o nome foi tomado pelo usuario %u; o leitor refaz a fila."
                : "Fila %s: o nome do leitor sumiu (%u); o leitor refaz a fila.",
        q->path, present ? static_cast<unsigned>(now.st_uid) : 0u));
    // A new socket under the name takes the old one's descriptor number, so that a wait of this
    // reader goes on unchanged; writers connected to the old one connect again by name.
    int32_t rc = ZV_OK;
    const int old = q->fd;
    // The old socket's queue may hold passed descriptors: a copy of it keeps the dup3 from
    // being its last close, and goes to the closer.
    const int kept = q->takes_rights ? fcntl(old, F_DUPFD_CLOEXEC, 0) : -1;
    q->fd = ReaderSocket(q, &rc);
    if (q->fd >= 0) rc = BindReader(q);
    if (rc == ZV_OK && dup3(q->fd, old, O_CLOEXEC) < 0) rc = MSGQUEUE_FAIL("dup3", errno);
    // Without the dup3 the copy is of the socket still read.
    if (rc == ZV_OK) {
        ReleaseReaderSocket(q, kept);
    } else if (kept >= 0) {
        close(kept);
    }
    // After the dup3 the old number is the new socket's too.
    if (q->fd >= 0) close(q->fd);
    q->fd = old;
    return rc;
}

int32_t MsgQueueWait(ZV_MsgQueue* q) {
    if (q->gather != nullptr && q->gather->HasReady()) return ZV_OK;
    const uint64_t interval = static_cast<uint64_t>(g_name_check_ms) * 1000000u;
    uint64_t since = NowNs() - q->name_checked_ns;
    // A stopped reader binds no new socket: nothing may join its queue again.
    if (q->bound && !q->stopped && since >= interval) {
        MsgQueueCheckName(q);
        since = 0;
    }
    pollfd fds[2] = {
        {q->pipe && q->connected ? q->conn_fd : q->fd, POLLIN, 0},
        {q->wake_fd, POLLIN, 0},
    };
    // The wait ends by the next name check at the latest; the caller then reads and waits again.
    const uint64_t wait_ns = q->bound ? interval - since : UINT64_MAX;
    const int timeout_ms =
        wait_ns == UINT64_MAX ? -1 : static_cast<int>(std::min<uint64_t>((wait_ns + 999999) / 1000000, INT32_MAX));
    if (poll(fds, 2, timeout_ms) < 0)
        return errno == EINTR ? ZV_OK : MSGQUEUE_FAIL("poll", errno);
    if ((fds[1].revents & POLLIN) && TakeWake(q)) return ZV_EINTR;
    return ZV_OK;
}

int32_t MsgQueueSignalWake(ZV_MsgQueue* q) {
    const uint64_t one = 1;
    if (write(q->wake_fd, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one)) &&
        errno != EAGAIN) {
        return MSGQUEUE_FAIL("write", errno);
    }
    // Set after the write: a reader that sees the mark finds the event signalled.
    __atomic_store_n(&q->wake_signalled, 1, __ATOMIC_RELEASE);
    return ZV_OK;
}

int32_t MsgQueueStopTaking(ZV_MsgQueue* q, uint32_t limit) {
    // The read side shut, the kernel refuses every later datagram in its sender's send (EPIPE),
    // also one whose sender waited for room, and keeps those already queued for the reads.
    if (!q->stopped && shutdown(q->fd, SHUT_RD) != 0) return MSGQUEUE_FAIL("shutdown", errno);
    q->stopped = 1;
    q->drain_left = limit;
    return ZV_OK;
}

void MsgQueueAcceptGroup(ZV_MsgQueue* q, uint32_t gid) { q->senders->AcceptGroup(gid); }

void MsgQueueAcceptGroupFrom(ZV_MsgQueue* q, int32_t (*source)(uint32_t* gid)) {
    q->senders->AcceptGroupFrom(source);
}

void ZV_MsgQueueAfterBindForTest(void (*hook)(const char* path)) { g_after_bind = hook; }

void ZV_MsgQueueBeforeConnectForTest(void (*hook)(const char* path)) { g_before_connect = hook; }

void ZV_MsgQueueNameCheckForTest(int32_t interval_ms) {
    g_name_check_ms = interval_ms > 0 ? interval_ms : ZV_MSGQUEUE_NAME_CHECK_MS;
}

void ZV_MsgQueueAccountCheckForTest(int32_t interval_ms,
                                    int (*lookup)(uint32_t uid, uint32_t gid)) {
    g_account_check_ms = interval_ms > 0 ? interval_ms : ZV_MSGQUEUE_ACCOUNT_CHECK_MS;
    g_account_lookup = lookup;
}

void ZV_MsgQueueRefuseRightsForTest(int refuse) { g_refuse_rights = refuse != 0; }

void ZV_MsgQueueGroupMembersForTest(int (*members)(uint32_t gid, uint32_t* uids, int max)) {
    g_group_members = members;
}
