/*
 * Tests the runtime's file objects end to end over real files in temporary directories. Most tests
 * repeat over kArrangements: the raw table, a descriptor, a C-library stream, and the buffered
 * layer at its default and a 4-byte size. That shows each operation behaves the same whatever sits
 * under the object. SyscallsPatch replaces the open, read, write or sleep the object uses, so
 * failures can be forced and waits counted without sleeping. TraceCapture collects the trace
 * records those failures produce. Several tests change owners and groups and run a second user's
 * process, covering guarded and regular opens against names another user could plant.
 */
#include "runtime/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::exists;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::TempDir;
using zvtest::SyscallsPatch;

// The four arrangements of a file object.
struct Arrangement {
    // Printed in failure messages to tell the arrangements apart.
    const char* name;
    // In these initializers the buffer size comes first, the layer mode third, the deny mode
    // fourth, the descriptor flag fifth and the permissions sixth, as the other tests' uses of
    // those fields show.
    ZV_FILE_ATTR attr;
};
// "buffered-small" asks for a 4-byte layer through ZV_FILE_SIZE_OF_ATTR, so most transfers cross
// the buffer's edge.
const Arrangement kArrangements[] = {
    {"raw", {0, 0, 0, 0, 0, 0}},
    {"descriptor", {0, 0, ZV_FILE_LAYER_NONE, 0, 1, 0}},
    {"stream", {0, 0, ZV_FILE_LAYER_STREAM, 0, 1, 0}},
    {"buffered", {0, 0, ZV_FILE_LAYER_BUFFERED, 0, 0, 0}},
    {"buffered-small", {4, 0, ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR, 0, 0, 0}},
};

// Reads 7 bytes at a time until a read fails or returns nothing. The small chunk makes longer
// files take several reads.
std::string read_all(ZV_FILE** file) {
    std::string text;
    char chunk[7];
    size_t n = 0;
    while (ZV_FileRead(file, &n, chunk, sizeof chunk) == ZV_OK && n > 0) text.append(chunk, n);
    return text;
}

// The object's logical position, or -1 after a failed (and reported) tell.
int64_t tell(ZV_FILE** file) {
    int64_t position = -1;
    EXPECT_EQ(ZV_FileTell(file, &position), ZV_OK);
    return position;
}

TEST(FileOpen, FlagsAndCreation) {
    TempDir dir;
    const std::string path = dir / "f.dat";
    // The cases show how the flags behave. 0x34 fails with ZV_EEXIST on an existing file and
    // creates a missing one. 0x54 creates or empties the file. 0x62 and 0x64 need an existing file
    // and keep its content. 0x94 creates a missing file and keeps an existing one.
    struct Case {
        uint32_t flags;
        bool before;        // the file exists before
        int32_t result;
        const char* after;  // content afterwards, NULL when it must not exist
    } cases[] = {
        {0x01, false, ZV_EINVAL, nullptr},    // access 1
        {0x42, false, ZV_EINVAL, nullptr},    // creation 0x40
        {0x32, false, ZV_OK, ""},             // create new, read access
        {0x34, true, ZV_EEXIST, "old"},
        {0x34, false, ZV_OK, ""},
        {0x54, true, ZV_OK, ""},              // emptied
        {0x54, false, ZV_OK, ""},
        {0x62, false, ZV_ENOENT, nullptr},
        {0x62, true, ZV_OK, "old"},
        {0x64, false, ZV_ENOENT, nullptr},
        {0x66, true, ZV_OK, "old"},
        {0x94, false, ZV_OK, ""},
        {0x94, true, ZV_OK, "old"},
        {0xF4, true, ZV_EINVAL, "old"},
    };
    for (const auto& c : cases) {
        ::unlink(path.c_str());
        if (c.before) put_file(path, "old");
        // A non-null dummy shows that both a refused open and a close leave the pointer nullptr.
        ZV_FILE* file = reinterpret_cast<ZV_FILE*>(1);
        EXPECT_EQ(ZV_FileOpen(&file, path.c_str(), c.flags, nullptr), c.result) << std::hex
                                                                                << c.flags;
        if (c.result == ZV_OK) {
            EXPECT_EQ(ZV_FileIsValid(&file), 1);
            EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
        }
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(ZV_FileIsValid(&file), 0);
        // A refused open must create nothing and change nothing.
        EXPECT_EQ(exists(path), c.after != nullptr) << std::hex << c.flags;
        if (c.after != nullptr) {
            EXPECT_EQ(file_bytes(path), c.after) << std::hex << c.flags;
        }
    }
}

// An object over a descriptor opened elsewhere: written through the buffered layer the
// attributes ask for, the descriptor closed with the object; refused values close it at once.
TEST(FileOpen, ADescriptorOpenedElsewhereIsTakenWithItsLayer) {
    TempDir dir;
    const std::string caminho = dir.path() + "/dado";
    // The descriptor is made here, outside the runtime, so ZV_FileOpenDescriptor takes over an
    // open it did not perform.
    int fd = open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ZV_FILE_ATTR atributos{};
    atributos.mode = ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR;
    // 4096 bytes, taken from the attributes because ZV_FILE_SIZE_OF_ATTR is set.
    atributos.buffer_size = 4096;
    ZV_FILE* arquivo = nullptr;
    ASSERT_EQ(ZV_FileOpenDescriptor(&arquivo, fd, ZV_OPEN_WRITE, &atributos), ZV_OK);
    size_t escritos = 0;
    ASSERT_EQ(ZV_FileWrite(&arquivo, &escritos, "abc", 3), ZV_OK);
    // Held in the layer until the close.
    EXPECT_EQ(file_bytes(caminho), "");
    ASSERT_EQ(ZV_FileClose(&arquivo), ZV_OK);
    EXPECT_EQ(file_bytes(caminho), "abc");
    // F_GETFD failing shows the descriptor was closed together with the object.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    struct Caso {
        uint32_t flags;
        uint32_t modo;
    } casos[] = {{0, 0}, {ZV_OPEN_WRITE, 0x300}};
    for (const Caso& c : casos) {
        fd = open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        atributos.mode = c.modo;
        EXPECT_EQ(ZV_FileOpenDescriptor(&arquivo, fd, c.flags, &atributos), ZV_EINVAL);
        EXPECT_EQ(arquivo, nullptr);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    }
}

TEST(FileOpen, BadAttributesAreRefusedBeforeOpening) {
    TempDir dir;
    const std::string path = dir / "new.dat";
    // Each attribute set is refused with ZV_EINVAL under 0x94, which would otherwise create the
    // file. The check after each case shows the refusal comes before any file is made.
    ZV_FILE_ATTR cases[] = {
        {0, 0, 0, 3, 0, 0},                                     // deny 3
        {0, 0, 0, 1, 0, 0},
        {0, 0, ZV_FILE_LAYER_BUFFERED | 0x300, 0, 0, 0},        // size bits 0x300
        {0x40001, 0, ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR, 0, 0, 0},
        {0, 0, 0, 0, 0, 010000},                                // permissions past 07777
    };
    for (const auto& attr : cases) {
        // The Obj variants work on an object the caller owns, here one on the stack.
        ZV_FILE file;
        EXPECT_EQ(ZV_FileOpenObj(&file, path.c_str(), 0x94, &attr), ZV_EINVAL);
        EXPECT_FALSE(exists(path));
    }
}

TEST(FileOpen, ExistingNamesAreFoundCaseBlind) {
    TempDir dir;
    put_file(dir / "ConfLog.ini", "[x]\n");
    ASSERT_EQ(mkdir((dir / "Config").c_str(), 0755), 0);
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, (dir / "CONFLOG.INI").c_str(), 0x62, nullptr), ZV_OK);
    EXPECT_EQ(read_all(&file), "[x]\n");
    ZV_FileClose(&file);
    // A new file keeps the spelling given, inside the directory found case-blind.
    ASSERT_EQ(ZV_FileOpen(&file, (dir / "config\\Linkset.bin").c_str(), 0x94, nullptr), ZV_OK);
    ZV_FileClose(&file);
    EXPECT_TRUE(exists(dir / "Config/Linkset.bin"));
    // An exclusive create of a name that exists in another case is refused.
    EXPECT_EQ(ZV_FileOpen(&file, (dir / "conflog.INI").c_str(), 0x34, nullptr), ZV_EEXIST);
}

TEST(FileOpen, LayerBufferOfSizeZeroMeansNoLayer) {
    TempDir dir;
    ZV_FILE_ATTR attr{0, 0, ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR, 0, 0, 0};
    ZV_FILE file;
    ASSERT_EQ(ZV_FileOpenObj(&file, (dir / "f").c_str(), 0x94, &attr), ZV_OK);
    // With buffer size 0 no layer is attached even though ZV_FILE_LAYER_BUFFERED is set; a size of
    // 16 does get one.
    EXPECT_EQ(file.layer, nullptr);
    ZV_FileCloseObj(&file);
    attr.buffer_size = 16;
    ASSERT_EQ(ZV_FileOpenObj(&file, (dir / "f").c_str(), 0x94, &attr), ZV_OK);
    EXPECT_NE(file.layer, nullptr);
    ZV_FileCloseObj(&file);
}

TEST(FileOpen, DescriptorsAreClosedOnExec) {
    TempDir dir;
    ZV_FILE file;
    ASSERT_EQ(ZV_FileOpenObj(&file, (dir / "f").c_str(), 0x94, nullptr), ZV_OK);
    EXPECT_NE(fcntl(file.handle, F_GETFD) & FD_CLOEXEC, 0);
    // The magic value marks a live object; close sets it back to 0. A path open leaves the
    // descriptor field at -1.
    EXPECT_EQ(file.magic, ZV_FILE_MAGIC);
    EXPECT_EQ(file.descriptor, -1);
    EXPECT_EQ(ZV_FileCloseObj(&file), ZV_OK);
    EXPECT_EQ(file.magic, 0u);
}

// A holder that denies writing makes an open for writing wait 64 + 128 + ... + 2048 ms (about
// four seconds) and fail; readers are let in.
TEST(FileOpen, DenyWriteHolderRefusesWriters) {
    TempDir dir;
    const std::string path = dir / "shared.dat";
    put_file(path, "x");
    ZV_FILE_ATTR deny_write{0, 0, 0, ZV_FILE_DENY_WRITE, 0, 0};
    ZV_FILE holder;
    ASSERT_EQ(ZV_FileOpenObj(&holder, path.c_str(), 0x62, &deny_write), ZV_OK);
    // Static, so the captureless lambda below (which becomes the plain sleep_ms hook) can reach
    // it.
    static std::vector<uint32_t> sleeps;
    sleeps.clear();
    SyscallsPatch patch;
    // Waits are recorded instead of slept, so the six retries take no real time.
    patch->sleep_ms = [](uint32_t ms) { sleeps.push_back(ms); };
    zvtest::TraceCapture capture;
    ZV_FILE other;
    EXPECT_EQ(ZV_FileOpenObj(&other, path.c_str(), 0x64, nullptr), ZV_ERROR_SHARING_VIOLATION);
    // Each retry doubles the wait, from 64 ms up to 2048 ms, before the open gives up.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{64, 128, 256, 512, 1024, 2048}));
    // A refused sharing open leaves no trace record.
    EXPECT_TRUE(capture.records.empty());
    // A writer that would empty the file is refused before emptying it.
    EXPECT_EQ(ZV_FileOpenObj(&other, path.c_str(), 0x54, nullptr), ZV_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(file_bytes(path), "x");    // not emptied by the refused open
    ASSERT_EQ(ZV_FileOpenObj(&other, path.c_str(), 0x62, nullptr), ZV_OK);
    ZV_FileCloseObj(&other);
    ZV_FileCloseObj(&holder);
    sleeps.clear();
    // With the holder closed, a writer opens on the first try without any wait.
    ASSERT_EQ(ZV_FileOpenObj(&other, path.c_str(), 0x64, nullptr), ZV_OK);
    EXPECT_TRUE(sleeps.empty());
    ZV_FileCloseObj(&other);
}

// A read lock over the whole file taken with command (F_OFD_SETLK or F_SETLK): fcntl's result.
int read_lock_whole(int fd, int command) {
    // The zeroed l_start and l_len of the value-initialised struct cover the whole file.
    struct flock region {};
    region.l_type = F_RDLCK;
    region.l_whence = SEEK_SET;
    return fcntl(fd, command, &region);
}

// A user who may only read a file (a member of the group, the file 0640) locks it every way a
// read-only descriptor allows and holds the locks: writers and deny-openers of the file still
// open at once, without a single wait, and the share mode among writers still holds.
TEST(FileOpen, ReadersLocksNeverHoldOffWriters) {
    TempDir dir;
    // The directory and the file are readable by the group only; a chown to root and a free group
    // id follows, so only a member of that group can open the file.
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    const std::string path = dir / "LOG_1214.265";
    put_file(path, "x");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const gid_t group = zvtest::free_id(1);
    ASSERT_EQ(chown(dir.path().c_str(), 0, group), 0);
    ASSERT_EQ(chown(path.c_str(), 0, group), 0);
    struct Case {
        const char* name;
        int (*take)(int fd);
    } cases[] = {
        {"flock exclusive", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); }},
        {"flock shared", [](int fd) { return flock(fd, LOCK_SH | LOCK_NB); }},
        {"open-file-description read lock, whole file",
         [](int fd) { return read_lock_whole(fd, F_OFD_SETLK); }},
        {"process read lock, whole file", [](int fd) { return read_lock_whole(fd, F_SETLK); }},
    };
    static std::vector<uint32_t> sleeps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto take = c.take;
        // The member's lambda result tells what happened: 0 means the lock was taken, 1 the open
        // failed, 2 the lock failed; Ready returns that result, so 0 is required.
        zvtest::MemberProcess member(group, [&] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 1;
            return take(fd) == 0 ? 0 : 2;   // the descriptor stays open while the member lives
        });
        ASSERT_EQ(member.Ready(), 0);
        sleeps.clear();
        SyscallsPatch patch;
        patch->sleep_ms = [](uint32_t ms) { sleeps.push_back(ms); };
        ZV_FILE writer;
        // A writer opens despite the member's lock.
        ASSERT_EQ(ZV_FileOpenObj(&writer, path.c_str(), 0x66, nullptr), ZV_OK);
        ZV_FileCloseObj(&writer);
        ZV_FILE_ATTR deny_write{0, 0, 0, ZV_FILE_DENY_WRITE, 0, 0};
        ZV_FILE holder;
        // A deny-write holder opens too, and neither open waited at all.
        ASSERT_EQ(ZV_FileOpenObj(&holder, path.c_str(), 0x66, &deny_write), ZV_OK);
        EXPECT_TRUE(sleeps.empty());
        ZV_FileCloseObj(&holder);
    }
}

// A guarded open of a predictable name refuses whatever another user of a shared folder could
// have planted there, and leaves the file it points at as it was.
TEST(FileOpen, GuardedOpenRefusesAnythingButOurOwnRegularFile) {
    TempDir dir;
    // Sticky and group-writable: group members can add names there but cannot remove each other's.
    ASSERT_EQ(chmod(dir.path().c_str(), 01770), 0);   // shared: the group may add names
    const std::string victim = dir / "provisioning.ini";
    const std::string path = dir / "audit.001";
    struct Case {
        const char* name;
        // Returns 0 once the name has been planted at path.
        int (*plant)(const std::string& victim, const std::string& path);
        int32_t result;
    } cases[] = {
        {"symbolic link to a file",
         [](const std::string& v, const std::string& p) { return symlink(v.c_str(), p.c_str()); },
         ZV_ELOOP},
        {"symbolic link to nothing",
         [](const std::string& v, const std::string& p) {
             return symlink((v + ".new").c_str(), p.c_str());
         },
         ZV_ELOOP},
        {"second link of a file",
         [](const std::string& v, const std::string& p) { return link(v.c_str(), p.c_str()); },
         ZV_EACCES},
        {"file of another user",
         [](const std::string&, const std::string& p) {
             put_file(p, "theirs");
             return chown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid);
         },
         ZV_EACCES},
        {"FIFO without a reader (the open must not wait)",
         [](const std::string&, const std::string& p) { return mkfifo(p.c_str(), 0660); },
         ZV_ENXIO},
    };
    // These permissions would apply only to a file the open creates.
    ZV_FILE_ATTR attr{};
    attr.permissions = 0660;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::unlink(victim.c_str());
        ::unlink((victim + ".new").c_str());
        put_file(victim, "secret");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        // A plant that could not be made is reported and its case skipped.
        if (c.plant(victim, path) != 0) {
            ADD_FAILURE() << "cannot plant: " << std::strerror(errno);
            continue;
        }
        ZV_FILE* file = nullptr;
        EXPECT_EQ(ZV_FileOpen(&file, path.c_str(), ZV_OPEN_WRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED,
                              &attr),
                  c.result);
        // A refused guarded open leaves no object behind.
        EXPECT_EQ(file, nullptr);
        struct stat status{};
        // The victim keeps its 0600 mode and content. The dangling link's target is not created,
        // so the refusal followed no link.
        ASSERT_EQ(stat(victim.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(file_bytes(victim), "secret");
        EXPECT_FALSE(exists(victim + ".new"));
    }
}

// A file another account wrote, read as it stands under its name: a regular file of another
// user opens and reads (its descriptor blocking again), a link is not followed, and a FIFO or a
// folder under the name is refused without waiting.
TEST(FileOpen, ARegularOpenTakesOnlyARegularFileUnderTheName) {
    TempDir dir;
    const std::string target = dir / "segredo";
    const std::string path = dir / "LOG_0315.265";
    struct Case {
        const char* name;
        int (*plant)(const std::string& target, const std::string& path);
        int32_t result;
    } cases[] = {
        {"regular file of another user",
         [](const std::string&, const std::string& p) {
             put_file(p, "theirs");
             return chown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid);
         },
         ZV_OK},
        {"symbolic link to a file",
         [](const std::string& t, const std::string& p) { return symlink(t.c_str(), p.c_str()); },
         ZV_ELOOP},
        {"FIFO without a writer (the open must not wait)",
         [](const std::string&, const std::string& p) { return mkfifo(p.c_str(), 0640); },
         ZV_EACCES},
        {"folder",
         [](const std::string&, const std::string& p) { return mkdir(p.c_str(), 0750); },
         ZV_EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        put_file(target, "secret");
        if (c.plant(target, path) != 0) {
            ADD_FAILURE() << "cannot plant: " << std::strerror(errno);
            continue;
        }
        // Only a read of an existing regular file; a FIFO or folder under the name gives ZV_EACCES
        // rather than a blocking open.
        ZV_FILE* file = nullptr;
        EXPECT_EQ(ZV_FileOpen(&file, path.c_str(),
                              ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR, nullptr),
                  c.result);
        if (c.result != ZV_OK) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        // The returned descriptor is blocking even though the open itself must not wait.
        EXPECT_EQ(fcntl(file->handle, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(read_all(&file), "theirs");
        ZV_FileClose(&file);
    }
}

// A second link only counts where a name can be planted: in a folder writable by nobody but its
// owner, a file that another user linked from elsewhere (a shared folder of the same file system)
// is still opened, while the same file under a name in the shared folder is refused.
TEST(FileOpen, GuardedOpenTakesAFileOfAPrivateFolderLinkedFromElsewhere) {
    TempDir dir;
    const std::string privada = dir / "log";
    const std::string partilhada = dir / "tmp";
    ASSERT_EQ(mkdir(privada.c_str(), 0750), 0);
    // chmod after mkdir sets the sticky and group-write bits whatever the umask is.
    ASSERT_EQ(mkdir(partilhada.c_str(), 0700), 0);
    ASSERT_EQ(chmod(partilhada.c_str(), 01770), 0);
    const std::string path = privada + "/K0101.log";
    const std::string elsewhere = partilhada + "/copia";
    put_file(path, "record");
    // The hard link gives the file a link count of 2, with its second name in the shared folder.
    ASSERT_EQ(link(path.c_str(), elsewhere.c_str()), 0);
    const uint32_t flags = ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED;
    const struct {
        const char* name;
        std::string path;
        mode_t folder_mode;
        int32_t result;
    } cases[] = {
        {"private folder", path, 0750, ZV_OK},
        {"private folder others may read", path, 0755, ZV_OK},
        {"the folder made group-writable", path, 0770, ZV_EACCES},
        {"the name in the shared folder", elsewhere, 0750, ZV_EACCES},
    };
    // Only the folder's mode changes between cases. Once the private folder is group-writable, or
    // the file is reached through the shared name, the same file is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(privada.c_str(), c.folder_mode), 0);
        ZV_FILE* file = nullptr;
        EXPECT_EQ(ZV_FileOpen(&file, c.path.c_str(), flags, nullptr), c.result);
        if (file != nullptr) ZV_FileClose(&file);
    }
}

TEST(FileOpen, PermissionsGoOnlyToAFileTheOpenCreates) {
    TempDir dir;
    const std::string path = dir / "audit.001";
    // A umask of 027 would clear the group write bit, yet the created file must come out 0660.
    const mode_t saved_umask = umask(027);
    ZV_FILE_ATTR attr{};
    attr.permissions = 0660;
    const uint32_t flags = ZV_OPEN_WRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED;
    auto mode_of = [](const std::string& p) {
        struct stat status{};
        return stat(p.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };

    // Made here: the bits as asked, whatever the umask; the descriptor blocks as usual.
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), flags, &attr), ZV_OK);
    EXPECT_EQ(fcntl(file->handle, F_GETFL) & O_NONBLOCK, 0);
    size_t written = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &written, "one", 3), ZV_OK);
    ZV_FileClose(&file);
    EXPECT_EQ(mode_of(path), 0660u);

    // Our own file that exists: opened as it is, its mode kept.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), flags, &attr), ZV_OK);
    ZV_FileClose(&file);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(file_bytes(path), "one");
    // The umask is restored before the patched part, which checks the create calls themselves.
    umask(saved_umask);

    // A secret is created with its bits in the create call itself, never wider for a moment.
    static std::vector<mode_t> create_modes;
    create_modes.clear();
    SyscallsPatch patch;
    // Every creating open records its mode, then goes on to the default system calls, so the file
    // is still made.
    patch->open = [](const char* p, int how, mode_t mode) {
        if (how & O_CREAT) create_modes.push_back(mode);
        return ZV_FileSyscallsDefault()->open(p, how, mode);
    };
    attr.permissions = 0600;
    for (uint32_t creation : {ZV_OPEN_CREATE_NEW, ZV_OPEN_CREATE_ALWAYS, ZV_OPEN_ALWAYS}) {
        ::unlink(path.c_str());
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), ZV_OPEN_WRITE | creation, &attr), ZV_OK);
        ZV_FileClose(&file);
        EXPECT_EQ(mode_of(path), 0600u) << std::hex << creation;
    }
    // One create call per creation mode, each already carrying 0600.
    EXPECT_EQ(create_modes, (std::vector<mode_t>{0600, 0600, 0600}));
}

// A guarded name in a folder only its owner writes is the owner's: a file that a process of root
// creates under it in the service's folder goes at once to the folder's owner and group, with
// the mode asked for, and both that process and the service's user then open it. A file found
// under the name is never given away, a third user's file is not root's to take, and in a folder
// of root or a shared folder (each name its maker's) nothing changes.
TEST(FileOpen, AGuardedFileARootProcessMakesIsTheFolderOwners) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root and a user of its own";
    TempDir dir;
    // Others may pass through the top directory but not list it, so the member can reach the log
    // folder.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const std::string folder = dir / "log";
    static const gid_t kGroup = zvtest::free_id(1);
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    // The log folder belongs to the member's user and the test's group, so files made there by
    // root are to go to that owner.
    ASSERT_EQ(chown(folder.c_str(), zvtest::kMemberUid, kGroup), 0);
    const std::string path = folder + "/LOG_0315.265";
    const uint32_t reopen = ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED;
    ZV_FILE_ATTR attr{};
    attr.permissions = 0640;
    auto owner_of = [](const std::string& p) {
        struct stat status{};
        if (stat(p.c_str(), &status) != 0) return std::string("none");
        char text[48];
        std::snprintf(text, sizeof text, "%u:%u %o", static_cast<unsigned>(status.st_uid),
                      static_cast<unsigned>(status.st_gid),
                      static_cast<unsigned>(status.st_mode & 07777));
        return std::string(text);
    };
    auto open_close = [&](const std::string& p, uint32_t flags) {
        ZV_FILE* file = nullptr;
        const int32_t result = ZV_FileOpen(&file, p.c_str(), flags, &attr);
        if (file != nullptr) ZV_FileClose(&file);
        return result;
    };
    const std::string members = std::to_string(zvtest::kMemberUid) + ":" + std::to_string(kGroup);
    const std::string shared = dir / "tmp";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01770), 0);
    ASSERT_EQ(chown(shared.c_str(), zvtest::kMemberUid, kGroup), 0);
    // Each creating mode hands the new file to the folder's owner and group with mode 640. Both
    // root's process and the member can then reopen it.
    for (uint32_t creation : {ZV_OPEN_ALWAYS, ZV_OPEN_CREATE_NEW, ZV_OPEN_CREATE_ALWAYS}) {
        SCOPED_TRACE(creation);
        ::unlink(path.c_str());
        ASSERT_EQ(open_close(path, ZV_OPEN_WRITE | creation | ZV_OPEN_GUARDED), ZV_OK);
        EXPECT_EQ(owner_of(path), members + " 640");
        EXPECT_EQ(open_close(path, reopen), ZV_OK);   // root's process keeps using it
        // run_as_member returns the lambda's result from the member's process.
        EXPECT_EQ(zvtest::run_as_member(kGroup, [&] { return open_close(path, reopen); }), ZV_OK);
    }
    struct Case {
        const char* name;
        std::string path;
        // The file is created by this test itself and then given that owner with fchown.
        uid_t planted;       // owner of a file put under the name first; (uid_t)-1: none
        int32_t result;      // of root's guarded open that may create
        std::string after;   // owner, group and mode of the file afterwards
    } cases[] = {
        {"root's file found under the name", path, 0, ZV_OK, "0:0 640"},
        {"a third user's file", path, zvtest::free_id(2), ZV_EACCES,
         std::to_string(zvtest::free_id(2)) + ":0 640"},
        {"made in a folder of root", dir / "LOG_0316.265", static_cast<uid_t>(-1), ZV_OK, "0:0 640"},
        {"made in a shared folder of the user", shared + "/audit.001", static_cast<uid_t>(-1),
         ZV_OK, "0:0 640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(c.path.c_str());
        if (c.planted != static_cast<uid_t>(-1)) {
            const int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(fchown(fd, c.planted, 0), 0);
            EXPECT_EQ(fchmod(fd, 0640), 0);
            close(fd);
        }
        EXPECT_EQ(open_close(c.path, ZV_OPEN_WRITE | ZV_OPEN_ALWAYS | ZV_OPEN_GUARDED), c.result);
        EXPECT_EQ(owner_of(c.path), c.after);
    }
}

// Truncation puts the position at the new size in every arrangement. Growing from 10 to 20 bytes
// pads with zero bytes and moves the position from 3 to 20; shrinking to 4 leaves it at 4. A
// negative size is refused.
TEST(FileTruncate, GrowShrinkAndPosition) {
    for (const auto& a : kArrangements) {
        TempDir dir;
        const std::string path = dir / "t.dat";
        put_file(path, "0123456789");
        ZV_FILE* file = nullptr;
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x66, &a.attr), ZV_OK) << a.name;
        ASSERT_EQ(ZV_FileSeek(&file, nullptr, 3, SEEK_SET), ZV_OK);
        ASSERT_EQ(ZV_FileTruncate(&file, 20), ZV_OK) << a.name;
        EXPECT_EQ(tell(&file), 20) << a.name;
        int64_t size = 0;
        EXPECT_EQ(ZV_FileSize(&file, &size), ZV_OK);
        EXPECT_EQ(size, 20);
        EXPECT_EQ(file_bytes(path), std::string("0123456789") + std::string(10, '\0')) << a.name;
        ASSERT_EQ(ZV_FileTruncate(&file, 4), ZV_OK);
        EXPECT_EQ(tell(&file), 4) << a.name;
        EXPECT_EQ(file_bytes(path), "0123") << a.name;
        EXPECT_EQ(ZV_FileTruncate(&file, -1), ZV_EINVAL);
        EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
    }
}

// A positioned transfer leaves the position at its offset plus the bytes moved: reading 3 at 2
// gives 5, and writing 2 at 8 gives 10. Reading 8 at 9 gets only "B", and a read beyond the end
// moves 0 bytes without an error.
TEST(FilePositioned, ReadAndWriteAtMoveThePosition) {
    for (const auto& a : kArrangements) {
        TempDir dir;
        const std::string path = dir / "p.dat";
        put_file(path, "0123456789");
        ZV_FILE* file = nullptr;
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x66, &a.attr), ZV_OK);
        char buffer[8] = {};
        size_t n = 0;
        ASSERT_EQ(ZV_FilePRead(&file, &n, buffer, 3, 2), ZV_OK);
        EXPECT_EQ(std::string(buffer, n), "234") << a.name;
        EXPECT_EQ(tell(&file), 5) << a.name;
        ASSERT_EQ(ZV_FilePWrite(&file, &n, "AB", 2, 8), ZV_OK);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(tell(&file), 10) << a.name;
        ASSERT_EQ(ZV_FilePRead(&file, &n, buffer, 8, 9), ZV_OK);
        EXPECT_EQ(std::string(buffer, n), "B") << a.name;
        ASSERT_EQ(ZV_FilePRead(&file, &n, buffer, 8, 50), ZV_OK);   // beyond the end
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
        EXPECT_EQ(file_bytes(path), "01234567AB") << a.name;
    }
}

// The position a positioned write leaves is where every following operation starts, on every
// table (the raw one keeps it in the object until an operation needs it).
TEST(FilePositioned, TheNextOperationStartsAfterThePositionedWrite) {
    // Each case starts after "XY" has been written at 3, with the position at 5. A write of "Z"
    // lands at 5, a read gets "56", and a seek of -1 from the current position gives 4. A line
    // read returns the rest, "56789". A size request leaves the position at 5.
    struct Case {
        const char* name;
        int32_t (*next)(ZV_FILE** file, std::string* got);
        const char* got;
        int64_t position;
        const char* content;
    } cases[] = {
        {"write",
         [](ZV_FILE** f, std::string*) {
             size_t n = 0;
             return ZV_FileWrite(f, &n, "Z", 1);
         },
         "", 6, "012XYZ6789"},
        {"read",
         [](ZV_FILE** f, std::string* got) {
             char buffer[2];
             size_t n = 0;
             const int32_t rc = ZV_FileRead(f, &n, buffer, 2);
             got->assign(buffer, n);
             return rc;
         },
         "56", 7, "012XY56789"},
        {"seek back from here",
         [](ZV_FILE** f, std::string* got) {
             int64_t at = -1;
             const int32_t rc = ZV_FileSeek(f, &at, -1, 1);
             *got = std::to_string(at);
             return rc;
         },
         "4", 4, "012XY56789"},
        {"line read",
         [](ZV_FILE** f, std::string* got) {
             char buffer[16];
             const int32_t rc = ZV_FileGets(f, buffer, sizeof buffer);
             *got = buffer;
             return rc;
         },
         "56789", 10, "012XY56789"},
        {"size",
         [](ZV_FILE** f, std::string* got) {
             int64_t size = 0;
             const int32_t rc = ZV_FileSize(f, &size);
             *got = std::to_string(size);
             return rc;
         },
         "10", 5, "012XY56789"},
        {"a refused positioned write",
         [](ZV_FILE** f, std::string*) {
             size_t n = 0;
             // The result is inverted: ZV_OK means the positioned write at -1 was refused, and the
             // position must still be 5.
             return static_cast<int32_t>(ZV_FilePWrite(f, &n, "Q", 1, -1) == ZV_OK ? ZV_EFAULT : ZV_OK);
         },
         "", 5, "012XY56789"},
    };
    // Collects the traces of the refused write so they need not be checked.
    zvtest::TraceCapture quiet;
    for (const auto& a : kArrangements) {
        for (const auto& c : cases) {
            TempDir dir;
            const std::string path = dir / "n.dat";
            put_file(path, "0123456789");
            ZV_FILE* file = nullptr;
            ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x66, &a.attr), ZV_OK);
            size_t n = 0;
            ASSERT_EQ(ZV_FilePWrite(&file, &n, "XY", 2, 3), ZV_OK);
            std::string got;
            EXPECT_EQ(c.next(&file, &got), ZV_OK) << a.name << " " << c.name;
            EXPECT_EQ(got, c.got) << a.name << " " << c.name;
            EXPECT_EQ(tell(&file), c.position) << a.name << " " << c.name;
            EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
            EXPECT_EQ(file_bytes(path), c.content) << a.name << " " << c.name;
        }
    }
}

// Each line keeps its line break. With a size of 3, at most 2 characters and a terminator fit, so
// "abcdef\n" comes back as "ab", "cd", "ef" and "\n".
TEST(FileGets, LineBreaksOnEveryTable) {
    struct Case {
        const char* content;
        size_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\ncd", 64, {"ab\r\n", "cd"}},
        {"ab\ncd\n", 64, {"ab\n", "cd\n"}},
        {"ab\rcd", 64, {"ab\r", "cd"}},
        {"abcdef\n", 3, {"ab", "cd", "ef", "\n"}},
    };
    for (const auto& a : kArrangements) {
        for (const auto& c : cases) {
            // The C-library stream ends lines at line feeds only.
            if (std::string(a.name) == "stream" && std::string(c.content) == "ab\rcd") continue;
            TempDir dir;
            const std::string path = dir / "l.txt";
            put_file(path, c.content);
            ZV_FILE* file = nullptr;
            ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, &a.attr), ZV_OK);
            for (const auto& line : c.lines) {
                char buffer[64];
                ASSERT_EQ(ZV_FileGets(&file, buffer, c.size), ZV_OK) << a.name << " " << line;
                EXPECT_EQ(std::string(buffer), line) << a.name;
            }
            char buffer[64] = "x";
            // At the end the call reports ZV_FINISHED and leaves an empty string. A size of 1
            // leaves no room for a character and is refused.
            EXPECT_EQ(ZV_FileGets(&file, buffer, c.size), ZV_FINISHED) << a.name;
            EXPECT_STREQ(buffer, "");
            EXPECT_EQ(ZV_FileGets(&file, buffer, 1), ZV_EINVAL) << a.name;
            ZV_FileClose(&file);
        }
    }
}

// Raw line reads keep a run of carriage returns with the line and give the rest back.
TEST(FileGets, RawRunOfCarriageReturns) {
    TempDir dir;
    const std::string path = dir / "cr.txt";
    put_file(path, "ab\r\r\ncd\n");
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, nullptr), ZV_OK);
    char buffer[64];
    ASSERT_EQ(ZV_FileGets(&file, buffer, sizeof buffer), ZV_OK);
    EXPECT_STREQ(buffer, "ab\r\r\n");
    // The line "ab\r\r\n" is 5 bytes; the position ends there, ready for the next line.
    EXPECT_EQ(tell(&file), 5);
    ASSERT_EQ(ZV_FileGets(&file, buffer, sizeof buffer), ZV_OK);
    EXPECT_STREQ(buffer, "cd\n");
    ZV_FileClose(&file);
}

TEST(FileDup, SharesThePositionOnlyWithoutLayers) {
    TempDir dir;
    const std::string path = dir / "d.dat";
    put_file(path, "abcdef");
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, nullptr), ZV_OK);
    ZV_FILE* copy = nullptr;
    ASSERT_EQ(ZV_FileDup(&file, &copy), ZV_OK);
    char buffer[4];
    size_t n = 0;
    // The raw copy shares the position: a 2-byte read through file puts copy at 2 too.
    ASSERT_EQ(ZV_FileRead(&file, &n, buffer, 2), ZV_OK);
    EXPECT_EQ(tell(&copy), 2);
    EXPECT_NE(fcntl(copy->handle, F_GETFD) & FD_CLOEXEC, 0);
    ZV_FileClose(&copy);
    // Closing the copy leaves the original open.
    ASSERT_EQ(ZV_FileRead(&file, &n, buffer, 2), ZV_OK);   // still open
    EXPECT_EQ(std::string(buffer, n), "cd");
    ZV_FileClose(&file);

    // Positioned transfers move the shared position too, before and after the copy is made.
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x66, nullptr), ZV_OK);
    // The read of 2 bytes at 1 puts the shared position at 3. The write at 4 moves it to 5, and
    // the copy's read at 0 moves the original to 1.
    ASSERT_EQ(ZV_FilePRead(&file, &n, buffer, 2, 1), ZV_OK);
    ASSERT_EQ(ZV_FileDup(&file, &copy), ZV_OK);
    EXPECT_EQ(tell(&copy), 3);
    ASSERT_EQ(ZV_FilePWrite(&file, &n, "X", 1, 4), ZV_OK);
    EXPECT_EQ(tell(&copy), 5);
    ASSERT_EQ(ZV_FilePRead(&copy, &n, buffer, 1, 0), ZV_OK);
    EXPECT_EQ(tell(&file), 1);
    ZV_FileClose(&copy);
    ZV_FileClose(&file);
    EXPECT_EQ(file_bytes(path), "abcdXf");

    ZV_FILE closed{};
    ZV_FILE out;
    // A zeroed object is not a live file and is refused.
    EXPECT_EQ(ZV_FileDupObj(&closed, &out), ZV_EINVAL);
    // Arrangements 2 and 3 are the stream and the default buffered layer, which cannot be
    // duplicated.
    for (int i : {2, 3}) {
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, &kArrangements[i].attr), ZV_OK);
        // The 0x5A fill shows that a refused duplicate clears the output object instead of leaving
        // garbage.
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(ZV_FileDupObj(file, &out), ZV_ENOSYS);
        EXPECT_EQ(out.magic, 0u);
        EXPECT_EQ(out.operations, nullptr);
        EXPECT_EQ(ZV_FileDup(&file, &copy), ZV_ENOSYS);
        EXPECT_EQ(copy, nullptr);
        ZV_FileClose(&file);
    }
}

TEST(FileWriteZeros, ModesAndPieces) {
    TempDir dir;
    const std::string path = dir / "z.dat";
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x56, nullptr), ZV_OK);
    size_t n = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &n, "ab", 2), ZV_OK);
    // After "ab", mode 1 writes 10000 zeros at the current position, ending at 10002. Mode 0 then
    // writes 3 zeros at 20000, ending at 20003; the hole between them reads as zeros too.
    EXPECT_EQ(ZV_FileWriteZeros(&file, 10000, 0, 1), ZV_OK);
    EXPECT_EQ(tell(&file), 10002);
    EXPECT_EQ(ZV_FileWriteZeros(&file, 3, 20000, 0), ZV_OK);
    EXPECT_EQ(tell(&file), 20003);
    // A negative offset, a negative count and mode 2 are each refused.
    EXPECT_EQ(ZV_FileWriteZeros(&file, 1, -1, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_FileWriteZeros(&file, -1, 0, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_FileWriteZeros(&file, 1, 0, 2), ZV_EINVAL);
    ZV_FileClose(&file);
    const std::string bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 20003u);
    EXPECT_EQ(bytes.substr(0, 2), "ab");
    EXPECT_EQ(bytes.find_first_not_of('\0', 2), std::string::npos);
}

TEST(FileBuffered, WritesStayInTheBufferUntilFlushedOrStated) {
    TempDir dir;
    const std::string path = dir / "b.dat";
    // No buffer size is given, so the layer uses its default, noted here as 512 bytes.
    ZV_FILE_ATTR attr{0, 0, ZV_FILE_LAYER_BUFFERED, 0, 0, 0};   // 512 bytes
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x56, &attr), ZV_OK);
    size_t n = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &n, "hello", 5), ZV_OK);
    EXPECT_EQ(file_bytes(path), "");
    ZV_STAT status;
    // Asking for a stat writes the buffered bytes out first, so the size is 5. The name is not
    // given and its valid bit stays clear.
    ASSERT_EQ(ZV_FileStat(&file, &status, ZV_STAT_SIZE | ZV_STAT_NAME), ZV_OK);
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(status.valid & ZV_STAT_NAME, 0u);
    EXPECT_EQ(file_bytes(path), "hello");
    ASSERT_EQ(ZV_FileWrite(&file, &n, " world", 6), ZV_OK);
    ASSERT_EQ(ZV_FileFlushMode(&file, ZV_FLUSH_LAYER), ZV_OK);
    EXPECT_EQ(file_bytes(path), "hello world");
    // A write after a read lands at the logical position, not after the read-ahead.
    ASSERT_EQ(ZV_FileSeek(&file, nullptr, 0, SEEK_SET), ZV_OK);
    char buffer[4];
    // Reading "he" fills the read-ahead; the next write must still land at 2.
    ASSERT_EQ(ZV_FileRead(&file, &n, buffer, 2), ZV_OK);
    ASSERT_EQ(ZV_FileWrite(&file, &n, "LL", 2), ZV_OK);
    EXPECT_EQ(tell(&file), 4);
    // The write moved the position to 4, so the read returns "o w".
    ASSERT_EQ(ZV_FileRead(&file, &n, buffer, 3), ZV_OK);
    EXPECT_EQ(std::string(buffer, n), "o w");
    EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
    EXPECT_EQ(file_bytes(path), "heLLo world");
}

TEST(FileBuffered, SizeFromTheFile) {
    TempDir dir;
    const std::string path = dir / "s.dat";
    put_file(path, std::string(100, 'q'));
    ZV_FILE_ATTR attr{0, 0, ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_FILE, 0, 0, 0};
    ZV_FILE* file = nullptr;
    // With the size taken from the file, the buffer can hold the whole 100 bytes.
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, &attr), ZV_OK);
    EXPECT_EQ(read_all(&file), std::string(100, 'q'));
    ZV_FileClose(&file);
}

TEST(FileBuffered, CloseReportsAFailedWriteOut) {
    TempDir dir;
    const std::string path = dir / "c.dat";
    ZV_FILE_ATTR attr{0, 0, ZV_FILE_LAYER_BUFFERED, 0, 0, 0};
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x56, &attr), ZV_OK);
    size_t n = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &n, "data", 4), ZV_OK);
    SyscallsPatch patch;
    patch->write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    zvtest::TraceCapture capture;
    // The held bytes are written out at close and fail there. The close reports ZV_ENOSPC yet
    // still frees the object and records one trace record.
    EXPECT_EQ(ZV_FileClose(&file), ZV_ENOSPC);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].function, "write");
    EXPECT_EQ(capture.records[0].context, "zvpr/file");
}

TEST(FileStream, ReadWriteSeekAcrossSwitches) {
    TempDir dir;
    const std::string path = dir / "s.txt";
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x56, &kArrangements[2].attr), ZV_OK);
    size_t n = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &n, "line1\nline2\n", 12), ZV_OK);
    ASSERT_EQ(ZV_FileSeek(&file, nullptr, 0, SEEK_SET), ZV_OK);
    char buffer[16];
    // Going from write to read to write on a C stream requires a positioning step in between; here
    // the object must manage that itself.
    ASSERT_EQ(ZV_FileGets(&file, buffer, sizeof buffer), ZV_OK);
    EXPECT_STREQ(buffer, "line1\n");
    ASSERT_EQ(ZV_FileWrite(&file, &n, "LINE", 4), ZV_OK);
    ASSERT_EQ(ZV_FileFlush(&file), ZV_OK);
    EXPECT_EQ(file_bytes(path), "line1\nLINE2\n");
    int64_t size = 0;
    ASSERT_EQ(ZV_FileSize(&file, &size), ZV_OK);
    // The overwrite of "line2" with "LINE" keeps the size at 12.
    EXPECT_EQ(size, 12);
    EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
}

TEST(FileFailures, WriteAndReadErrorsAreTracedAndMapped) {
    TempDir dir;
    const std::string path = dir / "e.dat";
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x56, nullptr), ZV_OK);
    SyscallsPatch patch;
    patch->write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    patch->read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    zvtest::TraceCapture capture;
    size_t n = 99;
    EXPECT_EQ(ZV_FileWrite(&file, &n, "x", 1), ZV_ENOSPC);
    // A failed write reports 0 bytes moved, not the 99 set before the call.
    EXPECT_EQ(n, 0u);
    char buffer[4];
    EXPECT_EQ(ZV_FileRead(&file, &n, buffer, 4), ZV_EIO);
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].function, "write");
    EXPECT_EQ(capture.records[0].error, ENOSPC);
    // Each failing system call leaves one record with its name, its errno and level 30.
    EXPECT_EQ(capture.records[0].level, 30);
    EXPECT_EQ(capture.records[1].function, "read");
    ZV_FileClose(&file);
}

TEST(FileUtilities, TouchSizeByPathAndStat) {
    TempDir dir;
    const std::string path = dir / "touch.dat";
    EXPECT_EQ(ZV_FileTouch(path.c_str()), ZV_OK);
    EXPECT_EQ(file_bytes(path), "");
    put_file(path, "content");
    // A name spelled in another case touches the existing file, creating nothing and keeping its
    // content.
    EXPECT_EQ(ZV_FileTouch((dir / "TOUCH.dat").c_str()), ZV_OK);
    EXPECT_EQ(file_bytes(path), "content");
    EXPECT_FALSE(exists(dir / "TOUCH.dat"));
    int64_t size = 0;
    EXPECT_EQ(ZV_FileSizeByPath(path.c_str(), &size), ZV_OK);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(ZV_FileSizeByPath((dir / "none").c_str(), &size), ZV_ENOENT);
    ZV_FILE file;
    ASSERT_EQ(ZV_FileOpenObj(&file, path.c_str(), 0x62, nullptr), ZV_OK);
    ZV_STAT status;
    ASSERT_EQ(ZV_FileStatObj(&file, &status, ZV_STAT_ALL), ZV_OK);
    EXPECT_EQ(status.size, 7u);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_FILE);
    EXPECT_NE(status.valid & ZV_STAT_INDEX, 0u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The stat index of the object is the file's inode number.
    EXPECT_EQ(status.index, st.st_ino);
    ZV_FileCloseObj(&file);
}

// The identity is the open file's, however it was opened, and stays its own once the path names
// another file.
TEST(FileIdentity, IsTheDeviceAndInodeOfTheOpenFile) {
    struct Case {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {{"plain", ZV_OPEN_READWRITE | ZV_OPEN_EXISTING},
                          {"guarded", ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "journal.dat";
        put_file(path, "old");
        struct stat old_status;
        ASSERT_EQ(stat(path.c_str(), &old_status), 0);
        ZV_FILE* file = nullptr;
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), c.flags, nullptr), ZV_OK);
        ASSERT_EQ(unlink(path.c_str()), 0);
        put_file(path, "new");
        struct stat new_status;
        ASSERT_EQ(stat(path.c_str(), &new_status), 0);
        ASSERT_NE(new_status.st_ino, old_status.st_ino);
        // Asked twice, the identity stays that of the unlinked file, not of the new one at the
        // path.
        for (int time = 0; time < 2; ++time) {
            uint64_t device = 0;
            uint64_t inode = 0;
            ASSERT_EQ(ZV_FileIdentity(&file, &device, &inode), ZV_OK);
            EXPECT_EQ(device, static_cast<uint64_t>(old_status.st_dev));
            EXPECT_EQ(inode, static_cast<uint64_t>(old_status.st_ino));
        }
        // Null outputs are refused, and so is a closed object.
        EXPECT_EQ(ZV_FileIdentity(&file, nullptr, nullptr), ZV_EINVAL);
        ZV_FileClose(&file);
        uint64_t device = 0;
        uint64_t inode = 0;
        EXPECT_EQ(ZV_FileIdentity(&file, &device, &inode), ZV_EINVAL);
    }
}

TEST(FileIsAtPath, TheOpenFileMustStillBeTheOneAtThePath) {
    TempDir dir;
    const std::string path = dir / "journal.dat";
    put_file(path, "old");
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, nullptr), ZV_OK);
    // True only while the path still names the open file, found case-blind. It is false after an
    // unlink, after the name is recreated with another inode, for a null path and for a closed
    // object.
    EXPECT_EQ(ZV_FileIsAtPath(&file, path.c_str()), 1);
    EXPECT_EQ(ZV_FileIsAtPath(&file, (dir / "JOURNAL.DAT").c_str()), 1);  // found case-blind
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(ZV_FileIsAtPath(&file, path.c_str()), 0);
    put_file(path, "new");  // recreated: another inode
    EXPECT_EQ(ZV_FileIsAtPath(&file, path.c_str()), 0);
    EXPECT_EQ(ZV_FileIsAtPath(&file, nullptr), 0);
    ZV_FileClose(&file);
    EXPECT_EQ(ZV_FileIsAtPath(&file, path.c_str()), 0);
}

TEST(FileSize, SeesWhatOthersWroteAndKeepsThePosition) {
    for (const auto& a : kArrangements) {
        TempDir dir;
        const std::string path = dir / "s.dat";
        put_file(path, "0123456789");
        ZV_FILE* file = nullptr;
        ASSERT_EQ(ZV_FileOpen(&file, path.c_str(), 0x62, &a.attr), ZV_OK) << a.name;
        ASSERT_EQ(ZV_FileSeek(&file, nullptr, 4, SEEK_SET), ZV_OK);
        {
            // Bytes appended through another open must show in the size even with a layer in
            // between.
            FILE* other = std::fopen(path.c_str(), "ab");
            ASSERT_NE(other, nullptr);
            std::fputs("abcde", other);
            std::fclose(other);
        }
        int64_t size = 0;
        EXPECT_EQ(ZV_FileSize(&file, &size), ZV_OK) << a.name;
        EXPECT_EQ(size, 15) << a.name;
        // Asking the size leaves the position where it was.
        EXPECT_EQ(tell(&file), 4) << a.name;
        EXPECT_EQ(ZV_FileClose(&file), ZV_OK);
    }
    // Not a regular file: the size comes from seeking, as before.
    ZV_FILE* device = nullptr;
    // /dev/null is not a regular file, so its size comes from a seek and is 0.
    ASSERT_EQ(ZV_FileOpen(&device, "/dev/null", 0x62, &kArrangements[0].attr), ZV_OK);
    int64_t size = -1;
    EXPECT_EQ(ZV_FileSize(&device, &size), ZV_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ZV_FileClose(&device), ZV_OK);
}

TEST(FileAttr, DefaultsAndSetters) {
    ZV_FILE_ATTR* attr = nullptr;
    ASSERT_EQ(ZV_FileAttrCreate(&attr), ZV_OK);
    EXPECT_EQ(attr->mode, 0u);
    EXPECT_EQ(ZV_FileAttrSetBufferSize(attr, 1024), ZV_OK);
    EXPECT_EQ(ZV_FileAttrSetShare(attr, ZV_FILE_HINT_RANDOM), ZV_OK);
    EXPECT_EQ(ZV_FileAttrSetMode(attr, ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR), ZV_OK);
    EXPECT_EQ(ZV_FileAttrSetDeny(attr, 0), ZV_OK);
    // Any nonzero value is stored as the flag 1.
    EXPECT_EQ(ZV_FileAttrSetDescriptor(attr, 7), ZV_OK);
    EXPECT_EQ(attr->descriptor, 1u);
    // The values of attr become the defaults that later creations start from, as second shows.
    ASSERT_EQ(ZV_FileAttrSetDefault(&attr), ZV_OK);
    ZV_FILE_ATTR* second = nullptr;
    ASSERT_EQ(ZV_FileAttrCreate(&second), ZV_OK);
    EXPECT_EQ(second->buffer_size, 1024u);
    EXPECT_EQ(second->access_hint, ZV_FILE_HINT_RANDOM);
    ZV_FILE_ATTR* none = nullptr;
    // A pointer to a null attribute is refused; a null argument resets the defaults to zero.
    EXPECT_EQ(ZV_FileAttrSetDefault(&none), ZV_EINVAL);
    EXPECT_EQ(ZV_FileAttrSetDefault(nullptr), ZV_OK);   // back to zero
    ZV_FileAttrDestroy(&second);
    ASSERT_EQ(ZV_FileAttrCreate(&second), ZV_OK);
    EXPECT_EQ(second->buffer_size, 0u);
    EXPECT_EQ(second->mode, 0u);
    ZV_FileAttrDestroy(&second);
    ZV_FileAttrDestroy(&attr);
    // Destroy also sets the caller's pointer to nullptr.
    EXPECT_EQ(attr, nullptr);
}

}  // namespace
