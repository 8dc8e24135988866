/*
 * Tests for the file utility routines: copy and move, whole-file replacement, installing a
 * temporary under a name, replacement beneath a folder descriptor through a filler callback,
 * whole-file reads with a size limit, and temporary or unique file creation. Each case works in a
 * fresh TempDir. SyscallsPatch swaps in failing read, write or open calls for the span of a scope.
 * Child processes that drop to another user check that the resulting files can or cannot be read
 * and written. The INI writer keeps a cache, so the tests clear it between cases and at the end so
 * that a stale cached copy cannot carry over.
 */
#include "runtime/fileutil.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "support/child_process.h"
#include "support/disk_log.h"
#include "support/temp_dir.h"

namespace {

using zvtest::exists;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::TempDir;
using zvtest::SyscallsPatch;
using zvtest::CwdGuard;

// Accepts only underscores and ASCII letters or digits, so an empty string passes; the temp-name
// tests use it to check the random part of a generated name.
bool random_part_ok(const std::string& text) {
    for (char c : text)
        if (!(c == '_' || std::isalnum(static_cast<unsigned char>(c)))) return false;
    return true;
}

// Each row gives the flags, whether "dst" exists beforehand, and what is expected afterwards; a
// destination of "old" means it was left untouched. For example, MOVE|FAIL_IF_EXISTS over an
// existing file returns ZV_EEXIST and keeps the source, so the existence check comes before any
// move.
TEST(FileCopy, FlagsTable) {
    struct Case {
        uint32_t flags;
        bool destination_exists;
        int32_t result;
        const char* destination;
        bool source_kept;
    } cases[] = {
        {0, false, ZV_OK, "source", true},
        {0, true, ZV_OK, "source", true},
        {ZV_COPY_FAIL_IF_EXISTS, true, ZV_EEXIST, "old", true},
        {ZV_COPY_FAIL_IF_EXISTS, false, ZV_OK, "source", true},
        {ZV_COPY_MOVE, false, ZV_OK, "source", false},
        {ZV_COPY_MOVE | ZV_COPY_FAIL_IF_EXISTS, true, ZV_EEXIST, "old", true},
    };
    // A new TempDir per row keeps files from earlier rows out of later ones.
    for (const auto& c : cases) {
        TempDir dir;
        put_file(dir / "src", "source");
        if (c.destination_exists) put_file(dir / "dst", "old");
        EXPECT_EQ(ZV_FileCopy((dir / "src").c_str(), (dir / "dst").c_str(), c.flags), c.result)
            << c.flags;
        EXPECT_EQ(file_bytes(dir / "dst"), c.destination) << c.flags;
        EXPECT_EQ(exists(dir / "src"), c.source_kept) << c.flags;
    }
}

TEST(FileCopy, KeepsModeAndLastWriteTime) {
    TempDir dir;
    put_file(dir / "src", std::string(40000, 'z'));
    ASSERT_EQ(chmod((dir / "src").c_str(), 0640), 0);
    // utimensat takes the access time first and the modification time second; only the second is
    // checked on the copy.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
    // The source is given as "SRC" although the file is "src", so the copy has to find the source
    // without regard to case.
    ASSERT_EQ(ZV_FileCopyRaw((dir / "SRC").c_str(), (dir / "dst").c_str(), 1), ZV_OK);
    struct stat status;
    ASSERT_EQ(stat((dir / "dst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(file_bytes(dir / "dst"), std::string(40000, 'z'));
}

TEST(FileCopy, FailuresLeaveNoPartialDestinationAndNeverEmptyTheSource) {
    TempDir dir;
    put_file(dir / "src", "precious");
    // A copy onto itself is refused, even when the two names differ only in case, and the source
    // must still hold "precious" afterwards.
    EXPECT_EQ(ZV_FileCopyRaw((dir / "src").c_str(), (dir / "src").c_str(), 0),
              ZV_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ZV_FileCopyRaw((dir / "src").c_str(), (dir / "SRC").c_str(), 0),
              ZV_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(file_bytes(dir / "src"), "precious");
    // A missing source fails before any destination is made.
    EXPECT_EQ(ZV_FileCopyRaw((dir / "none").c_str(), (dir / "dst").c_str(), 0), ZV_ENOENT);
    EXPECT_FALSE(exists(dir / "dst"));
    {
        SyscallsPatch patch;
        // Every write fails with ENOSPC while the patch lives; the error comes back as ZV_ENOSPC.
        patch->write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        EXPECT_EQ(ZV_FileCopyRaw((dir / "src").c_str(), (dir / "dst").c_str(), 0), ZV_ENOSPC);
    }
    // The patch has ended here, yet no half-written "dst" may remain from the failed copy.
    EXPECT_FALSE(exists(dir / "dst"));
    // A move into a missing folder fails, and the source survives, so the source is not removed
    // before the destination exists.
    EXPECT_EQ(ZV_FileCopy((dir / "src").c_str(), (dir / "missing/dst").c_str(), ZV_COPY_MOVE),
              ZV_ENOENT);
    EXPECT_TRUE(exists(dir / "src"));
}

// A replacement that returned survives a power cut: the folder is flushed after the rename
// that puts the new file under the name, by every routine that replaces a file whole.
TEST(FileReplaceContents, TheFolderIsFlushedAfterTheRename) {
    TempDir dir;
    const std::string path = dir / "dados.ini";
    const struct Case {
        const char* name;
        bool (*replace)(const std::string& path);
    } cases[] = {
        {"contents", [](const std::string& p) {
             // Four ways of replacing the file whole; each lambda reports success as a bool.
             return ZV_FileReplaceContents(p.c_str(), "a=1\n", 4, "t") == ZV_OK;
         }},
        {"contents with a mode", [](const std::string& p) {
             return ZV_FileReplaceContentsMode(p.c_str(), "a=2\n", 4, "t", 0640) == ZV_OK;
         }},
        {"INI key", [](const std::string& p) {
             // ZV_InifileWriteString reports success as nonzero, unlike the ZV_OK routines.
             return ZV_InifileWriteString("s", "a", "3", p.c_str()) != 0;
         }},
        {"installed file", [](const std::string& p) {
             put_file(p + ".novo", "[s]\na=4\n");
             // The install case also checks that the new content arrived and that the ".novo" name
             // is gone.
             return ZV_FileInstall((p + ".novo").c_str(), p.c_str()) == ZV_OK &&
                    file_bytes(p) == "[s]\na=4\n" && !exists(p + ".novo");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same content, so every replacement really rewrites the file.
        put_file(path, "[s]\na=0\n");
        // DiskLog records disk events while it lives; rename_synced then looks for a flush of the
        // folder's inode after the rename.
        zvtest::DiskLog disk(true);
        ASSERT_TRUE(c.replace(path));
        EXPECT_TRUE(zvtest::DiskLog::rename_synced(disk.events(),
                                                   zvtest::DiskLog::inode_of(dir.path())));
    }
    // Leaves no cached copy of the INI file for later tests.
    ZV_InifileCacheClear();
}

// Whatever the umask (002 is the service's), the whole-file writers never make a file that
// another user of its group can write: a member may read it, its open for writing is refused.
TEST(FileReplaceContents, ANewFileIsNeverWritableByAnotherUser) {
    TempDir dir;
    // 0755 lets the child running as a group member reach the file inside the directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "tabelas.ini";
    const struct Case {
        const char* name;
        bool (*write)(const std::string& path);
        mode_t mode;
    } cases[] = {
        {"contents", [](const std::string& p) {
             return ZV_FileReplaceContents(p.c_str(), "a=1\n", 4, "t") == ZV_OK;
         }, 0640},
        {"INI key", [](const std::string& p) {
             return ZV_InifileWriteString("s", "a", "3", p.c_str()) != 0;
         }, 0640},
        {"copy of a file all may write", [](const std::string& p) {
             put_file(p + ".origem", "a=5\n");
             return chmod((p + ".origem").c_str(), 0666) == 0 &&
                    ZV_FileCopy((p + ".origem").c_str(), p.c_str(), 0) == ZV_OK;
         }, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes each writer create a new one rather than rewrite an old
        // one.
        unlink(path.c_str());
        ZV_InifileCacheClear();
        // Under umask 002 a writer that relied on the umask would leave group write on; the umask
        // is restored before any assertion so a failure cannot leak it.
        const mode_t previous = umask(002);
        const bool written = c.write(path);
        umask(previous);
        ASSERT_TRUE(written);
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        // The copy row expects 0644 from a 0666 source: the group and others lose write and keep
        // read.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        // The child runs in the file's group. It returns 1 if the write open succeeds or fails
        // with anything but EACCES, and 2 if the read open fails, so 0 means read is allowed and
        // write is refused.
        EXPECT_EQ(zvtest::run_as_member(status.st_gid, [&] {
                      if (open(path.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                      const int fd = open(path.c_str(), O_RDONLY);
                      return fd >= 0 && close(fd) == 0 ? 0 : 2;
                  }),
                  0);
    }
    ZV_InifileCacheClear();
}

// A rewrite keeps the file's owner, group and mode whoever runs it: root rewrites a service's
// file and leaves it the service's (so the service still reads a 0640 file); a new file takes
// the owner and group of a folder only its owner adds names to, and is the writer's in a shared
// one. A process of another user keeps the group where it belongs to it; a group it may not
// give gets no more than others had. Both whole-file writers (the contents writer and the INI
// rewriter) follow it; the service (a child dropped to its uid) reads the result back.
TEST(FileReplaceContents, ARewriteKeepsTheOwnerGroupAndModeWhoeverWrites) {
    static const uid_t kServico = zvtest::kMemberUid;
    // The group comes from zvtest::free_id(101); kServico is the member uid used by the support
    // helpers.
    static const gid_t kGrupo = zvtest::free_id(101);
    struct Dono {
        uid_t uid;
        gid_t gid;
        mode_t modo;
    };
    // Worked row: the service rewrites root's 0604 file of group 0. It cannot give group 0, so the
    // file becomes the service's with group kGrupo. The group bits fall to what others had (4),
    // giving 0644. In the shared 01770 folder, a file root makes stays root's.
    const struct Case {
        const char* name;
        Dono folder;
        bool exists;
        Dono before;    // the file's, when it exists
        bool as_service;  // written by kServico (group kGrupo) instead of root
        Dono after;
    } cases[] = {
        {"root rewrites the service's 0640 file", {kServico, kGrupo, 0750}, true,
         {kServico, kGrupo, 0640}, false, {kServico, kGrupo, 0640}},
        {"root rewrites the service's 0644 file in root's folder", {0, 0, 0755}, true,
         {kServico, kGrupo, 0644}, false, {kServico, kGrupo, 0644}},
        {"root makes a file in the service's folder", {kServico, kGrupo, 0750}, false, {},
         false, {kServico, kGrupo, 0640}},
        {"root makes a file in a shared folder", {kServico, kGrupo, 01770}, false, {}, false,
         {0, 0, 0640}},
        {"the service rewrites root's file of its group", {kServico, kGrupo, 0750}, true,
         {0, kGrupo, 0640}, true, {kServico, kGrupo, 0640}},
        {"the service rewrites root's file of root's group", {kServico, kGrupo, 0750}, true,
         {0, 0, 0604}, true, {kServico, kGrupo, 0644}},
    };
    const struct Writer {
        const char* name;
        bool (*write)(const std::string& path);
    } writers[] = {
        {"contents", [](const std::string& p) {
             return ZV_FileReplaceContents(p.c_str(), "[s]\na=1\n", 8, "t") == ZV_OK;
         }},
        {"INI key", [](const std::string& p) {
             return ZV_InifileWriteString("s", "a", "1", p.c_str()) != 0;
         }},
    };
    // Both writers meet all six rows, twelve runs in all, each in its own TempDir.
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            TempDir dir;
            // The service's child must be able to pass through the temp directory to reach config.
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            const std::string folder = dir / "config";
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), c.folder.uid, c.folder.gid), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.folder.modo), 0);
            const std::string path = folder + "/comunic.ini";
            if (c.exists) {
                put_file(path, "[s]\na=0\n");
                ASSERT_EQ(chown(path.c_str(), c.before.uid, c.before.gid), 0);
                ASSERT_EQ(chmod(path.c_str(), c.before.modo), 0);
            }
            // Clears the cache so the INI writer reads the file as this row set it up.
            ZV_InifileCacheClear();
            const mode_t previous = umask(022);
            if (c.as_service) {
                // Sets the one supplementary group, then the gids, then the uid; the uid goes last
                // because once it is no longer root the group calls would be refused. 100 marks a
                // failed drop.
                EXPECT_EQ(zvtest::run_in_child([&] {
                              const gid_t grupo = kGrupo;
                              if (setgroups(1, &grupo) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
                                  setresuid(kServico, kServico, kServico) != 0)
                                  return 100;
                              return w.write(path) ? 0 : 1;
                          }),
                          0);
            } else {
                EXPECT_TRUE(w.write(path));
            }
            umask(previous);
            ZV_InifileCacheClear();
            struct stat status {};
            ASSERT_EQ(lstat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, c.after.uid);
            EXPECT_EQ(status.st_gid, c.after.gid);
            EXPECT_EQ(status.st_mode & 07777, c.after.modo);
            // Looks for "a=1" rather than the exact text, since the INI writer may lay the file
            // out in its own way.
            EXPECT_NE(file_bytes(path).find("a=1"), std::string::npos) << file_bytes(path);
            // Only the target name may remain: a leftover temporary would show up as a second
            // entry.
            EXPECT_EQ(zvtest::dir_entries(folder), std::vector<std::string>{"comunic.ini"});
        }
    }
}

// A temporary file that another user could have written (its group's or others' write, or
// another user's file, or a link) is never installed: both names keep what they held.
// The replacement beneath a folder's descriptor: what stands under the name decides (a regular
// file keeps its mode, a missing one gets the mode given, a link or a folder is refused and left
// as it is), a fill that fails changes nothing, and no temporary is ever left in the folder.
TEST(FileReplaceAt, TheEntryUnderTheNameDecidesAndNoTemporaryIsLeft) {
    struct Case {
        const char* name;
        std::function<void(const std::string& pasta)> setup;
        bool fill_fails;
        uint32_t flags;
        int32_t rc;
        const char* bytes;   // VEVE afterwards (null: as it was)
        mode_t mode;         // its mode afterwards (0: not looked at)
    };
    // One TempDir holds a separate folder pN for each case, plus "alvo", the target of the link
    // case.
    TempDir dir;
    const std::string alvo = dir.path() + "/alvo";
    const Case cases[] = {
        {"a missing file", [](const std::string&) {}, false, 0, ZV_OK, "novo", 0640},
        {"a regular file keeps its mode",
         [](const std::string& p) {
             put_file(p + "/veve", "velho");
             chmod((p + "/veve").c_str(), 0604);
         },
         false, 0, ZV_OK, "novo", 0604},
        {"an exact mode",
         [](const std::string& p) {
             put_file(p + "/veve", "velho");
             chmod((p + "/veve").c_str(), 0604);
         },
         false, ZV_REPLACE_EXACT_MODE, ZV_OK, "novo", 0640},
        {"found case-blind", [](const std::string& p) { put_file(p + "/VEVE", "velho"); }, false,
         0, ZV_OK, nullptr, 0},
        {"a link is refused",
         [&](const std::string& p) { ASSERT_EQ(symlink(alvo.c_str(), (p + "/veve").c_str()), 0); },
         false, 0, ZV_ELOOP, nullptr, 0},
        {"a folder is refused", [](const std::string& p) { mkdir((p + "/veve").c_str(), 0700); },
         false, 0, ZV_EACCES, nullptr, 0},
        {"a fill that fails",
         [](const std::string& p) { put_file(p + "/veve", "velho"); }, true, 0, ZV_EIO, "velho",
         0},
    };
    // The filler writes "novo" and then, if told to fail, returns ZV_EIO whatever the write
    // returned; the Fill object travels as the filler's context pointer.
    struct Fill {
        bool fails;
        static int32_t fill(ZV_FILE* out, void* context) {
            size_t written = 0;
            // ZV_FileWrite takes the address of the file pointer, as the other routines here do.
            const int32_t rc = ZV_FileWrite(&out, &written, "novo", 4);
            return static_cast<Fill*>(context)->fails ? ZV_EIO : rc;
        }
    };
    int n = 0;
    for (const Case& c : cases) {
        // "alvo" is rewritten each round and checked below, which proves the link case never wrote
        // through the link.
        put_file(alvo, "alvo");
        const std::string pasta = dir.path() + "/p" + std::to_string(n++);
        ASSERT_EQ(mkdir(pasta.c_str(), 0755), 0);
        c.setup(pasta);
        std::vector<std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(pasta))
            before.push_back(e.path().filename());
        const int folder = open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        Fill fill{c.fill_fails};
        const ZV_FILE_FILLER filler{Fill::fill, nullptr, &fill};
        // 0640 is the mode for a new file; the "ini" argument and the flags come from each case.
        EXPECT_EQ(ZV_FileReplaceAt(folder, "veve", &filler, "ini", 0640, c.flags), c.rc) << c.name;
        close(folder);
        std::vector<std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(pasta))
            after.push_back(e.path().filename());
        // For the missing file the only expected change is the new "veve" entry.
        if (before.empty()) before.push_back("veve");
        EXPECT_EQ(after, before) << c.name;  // the same names: no temporary left
        EXPECT_EQ(file_bytes(alvo), "alvo") << c.name;
        // The existing "VEVE" is rewritten under its own name, and since the names match those
        // from before, no lower-case "veve" was added.
        if (std::string(c.name) == "found case-blind") {
            EXPECT_EQ(file_bytes(pasta + "/VEVE"), "novo");
        }
        if (c.bytes != nullptr) {
            EXPECT_EQ(file_bytes(pasta + "/veve"), c.bytes) << c.name;
        }
        struct stat status {};
        // A mode of 0 in the table means the mode is not checked.
        if (c.mode != 0) {
            ASSERT_EQ(lstat((pasta + "/veve").c_str(), &status), 0) << c.name;
            EXPECT_EQ(status.st_mode & 07777, c.mode) << c.name;
        }
    }
}

TEST(FileInstall, ATemporaryAnotherUserCouldWriteIsNeverPutInPlace) {
    TempDir dir;
    // 0755 lets the group member reach the temporary in the TempDir.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "tabelas.ini";
    const std::string temporary = dir / "tabelas.tmp";
    const std::string target = dir / "alvo";
    const struct Case {
        const char* name;
        mode_t mode;
        bool member_owns;
        bool link;
        int32_t result;
    } cases[] = {
        {"the service's own, 0640", 0640, false, false, ZV_OK},
        {"writable by the group", 0660, false, false, ZV_EACCES},
        {"writable by others", 0646, false, false, ZV_EACCES},
        {"a member's file", 0640, true, false, ZV_EACCES},
        {"a link", 0640, false, true, ZV_ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous round's temporary, which may be a link.
        unlink(temporary.c_str());
        put_file(path, "antiga");
        put_file(target, "do membro");
        if (c.link) {
            ASSERT_EQ(symlink(target.c_str(), temporary.c_str()), 0);
        } else {
            put_file(temporary, "nova");
            ASSERT_EQ(chmod(temporary.c_str(), c.mode), 0);
            if (c.member_owns) {
                // The file becomes the member's, with group 0, while staying 0640.
                ASSERT_EQ(chown(temporary.c_str(), zvtest::kMemberUid, 0), 0);
            }
        }
        // A member of the group writes what it can: the group-writable file becomes its text.
        const bool member_writes = (c.mode & S_IWGRP) != 0;
        const std::string text = member_writes ? "do membro" : "nova";
        if (member_writes) {
            // Proves the danger is real: a group member actually overwrites the group-writable
            // temporary before the install is tried.
            ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(temporary), [&] {
                          const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC);
                          return fd >= 0 && write(fd, "do membro", 9) == 9 && close(fd) == 0 ? 0
                                                                                           : 1;
                      }),
                      0);
        }
        EXPECT_EQ(ZV_FileInstall(temporary.c_str(), path.c_str()), c.result);
        if (c.result == ZV_OK) {
            EXPECT_EQ(file_bytes(path), "nova");
            EXPECT_FALSE(exists(temporary));
        } else {
            EXPECT_EQ(file_bytes(path), "antiga");
            EXPECT_TRUE(exists(temporary));
            // file_bytes would follow a link to "alvo", so the link's content is not compared.
            if (!c.link) {
                EXPECT_EQ(file_bytes(temporary), text);
            }
        }
    }
}

// The new file gets exactly the mode asked for, whatever the umask and whatever stood under the
// name: an old file's mode, or a link, which is replaced and whose target is left alone.
TEST(FileReplaceContentsMode, ExactModeAndALinkIsReplacedNotFollowed) {
    TempDir dir;
    const std::string path = dir / "linkset.bin";
    const std::string target = dir / "target";
    const struct Case {
        const char* name;
        int kind;   // 0 nothing, 1 a file of mode 0666, 2 a link to target
    } cases[] = {{"missing", 0}, {"group-writable file", 1}, {"link", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        put_file(target, "kept");
        if (c.kind == 1) {
            put_file(path, "old");
            // A 0666 file under the name shows that the old mode is not kept.
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        }
        if (c.kind == 2) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        // With umask 0 nothing is masked away, so the 0644 result comes from the mode argument
        // alone.
        const mode_t previous = umask(0);
        EXPECT_EQ(ZV_FileReplaceContentsMode(path.c_str(), "new", 3, "t", 0644), ZV_OK);
        umask(previous);
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        EXPECT_EQ(file_bytes(path), "new");
        // The link was replaced by a regular file and its target still reads "kept".
        EXPECT_EQ(file_bytes(target), "kept");
    }
    // Mode 0 and 010000, which lies above 07777, are refused, and the file keeps "new".
    EXPECT_EQ(ZV_FileReplaceContentsMode(path.c_str(), "x", 1, "t", 0), ZV_EINVAL);
    EXPECT_EQ(ZV_FileReplaceContentsMode(path.c_str(), "x", 1, "t", 010000), ZV_EINVAL);
    EXPECT_EQ(file_bytes(path), "new");
    // No temporary is left after the successful or refused calls.
    EXPECT_EQ(zvtest::dir_entries(dir.path()), (std::vector<std::string>{"linkset.bin", "target"}));
}

// The owned writer gives the new file exactly the mode asked for and the owner and group of the
// file it replaces, or, for a new one, of a folder only its owner adds names to (the writer's in
// a shared one): a settings file root makes for the service is the service's, which reads it.
TEST(FileReplaceContentsOwned, ExactModeAndTheOwnerOfTheFileOrItsFolder) {
    static const uid_t kServico = zvtest::kMemberUid;
    static const gid_t kGrupo = zvtest::free_id(101);
    const struct Case {
        const char* name;
        mode_t folder_mode;
        bool exists;  // a file of the service's, 0600, stands under the name
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {"new, in the service's folder", 0750, false, kServico, kGrupo},
        {"new, in a shared folder", 01770, false, 0, 0},
        {"over the service's file", 0750, true, kServico, kGrupo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir / "config";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), kServico, kGrupo), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
        const std::string path = folder + "/comunic.cnf";
        if (c.exists) {
            put_file(path, "old");
            ASSERT_EQ(chown(path.c_str(), kServico, kGrupo), 0);
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        }
        // Under umask 077 a plain create would yield 0600, so 0644 shows the mode is set exactly.
        const mode_t previous = umask(077);
        EXPECT_EQ(ZV_FileReplaceContentsOwned(path.c_str(), "new", 3, "t", 0644), ZV_OK);
        umask(previous);
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.uid);
        EXPECT_EQ(status.st_gid, c.gid);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        // A child dropped to the service's uid and group reads the file back, so the owner and
        // mode really serve the service.
        EXPECT_EQ(zvtest::run_in_child([&] {
                      const gid_t grupo = kGrupo;
                      if (setgroups(1, &grupo) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
                          setresuid(kServico, kServico, kServico) != 0)
                          return 100;
                      return file_bytes(path) == "new" ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(zvtest::dir_entries(folder), std::vector<std::string>{"comunic.cnf"});
    }
    // Bad modes are refused before the path "x" is ever used.
    EXPECT_EQ(ZV_FileReplaceContentsOwned("x", "x", 1, "t", 0), ZV_EINVAL);
    EXPECT_EQ(ZV_FileReplaceContentsOwned("x", "x", 1, "t", 010000), ZV_EINVAL);
}

// A limit one short of the size gives ZV_ERANGE and a limit equal to it succeeds. "THREE" finds
// "three" without regard to case, and an empty file under limit 0 still returns a buffer holding
// just the NUL.
TEST(FileReadAll, LimitsAndContent) {
    TempDir dir;
    put_file(dir / "three", "abc");
    put_file(dir / "empty", "");
    struct Case {
        const char* name;
        uint32_t limit;
        int32_t result;
        const char* content;
    } cases[] = {
        {"three", 2, ZV_ERANGE, nullptr},
        {"three", 3, ZV_OK, "abc"},
        {"THREE", 0xFFFFFFFF, ZV_OK, "abc"},
        {"empty", 0, ZV_OK, ""},
        {"none", 100, ZV_ENOENT, nullptr},
    };
    for (const auto& c : cases) {
        int32_t result = -1;
        // 77 is a sentinel: a failure must reset the count to 0.
        uint32_t got = 77;
        auto* bytes = static_cast<char*>(
            ZV_FileReadAll(&result, &got, (dir / c.name).c_str(), c.limit));
        EXPECT_EQ(result, c.result) << c.name << " " << c.limit;
        if (c.content == nullptr) {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(got, 0u);
            continue;
        }
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(got, std::strlen(c.content));
        // Compares got + 1 bytes, so the terminating NUL is checked as well.
        EXPECT_EQ(std::memcmp(bytes, c.content, got + 1), 0);   // with the NUL
        // The buffer belongs to the caller and is released with ZV_MemFree.
        ZV_MemFree(bytes);
    }
}

TEST(FileReadAll, ReadFailureFreesAndReports) {
    TempDir dir;
    put_file(dir / "f", "abc");
    SyscallsPatch patch;
    patch->read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    int32_t result = 0;
    // The count pointer may be null; on a read error no buffer is returned and the error is
    // reported.
    EXPECT_EQ(ZV_FileReadAll(&result, nullptr, (dir / "f").c_str(), 100), nullptr);
    EXPECT_EQ(result, ZV_EIO);
}

// A file read whole beside a folder's descriptor: a link only when followed, only a regular file,
// and never more than the limit, even for a file whose status shows no size.
TEST(FileReadAt, RegularFilesWithinTheLimitThroughTheOneDescriptor) {
    TempDir dir;
    put_file(dir / "three", "abc");
    put_file(dir / "empty", "");
    // The link is relative and resolves to "three" inside the same folder.
    ASSERT_EQ(symlink("three", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct Case {
        int base;  // the folder, or AT_FDCWD with a path
        std::string name;
        int32_t follow;
        size_t limit;
        int32_t result;
        const char* content;
    } cases[] = {
        {folder, "three", 0, 3, ZV_OK, "abc"},
        {folder, "three", 0, 2, ZV_EFBIG, ""},
        {folder, "empty", 0, 0, ZV_OK, ""},
        {folder, "link", 0, 10, ZV_ELOOP, ""},
        {folder, "link", 1, 10, ZV_OK, "abc"},
        {folder, "fifo", 1, 10, ZV_ENXIO, ""},
        {folder, "sub", 1, 10, ZV_EISDIR, ""},
        {folder, "none", 1, 10, ZV_ENOENT, ""},
        {AT_FDCWD, dir / "three", 0, 10, ZV_OK, "abc"},
        // A file whose status gives no size, read past it up to the limit.
        {AT_FDCWD, "/proc/self/status", 1, 8, ZV_EFBIG, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.limit));
        // "stale" must be replaced, by "" on failure, so the output never keeps old contents.
        std::string bytes = "stale";
        EXPECT_EQ(ZV_FileReadAt(c.base, c.name.c_str(), c.follow, c.limit, &bytes), c.result);
        EXPECT_EQ(bytes, c.content);
    }
    std::string status;
    // With a limit of 1 MiB the whole of /proc/self/status is read, past the size its status
    // shows.
    EXPECT_EQ(ZV_FileReadAt(AT_FDCWD, "/proc/self/status", 1, 1 << 20, &status), ZV_OK);
    EXPECT_NE(status.find("Pid:"), std::string::npos);
    // A null name is refused even with a valid folder.
    EXPECT_EQ(ZV_FileReadAt(folder, nullptr, 0, 10, &status), ZV_EINVAL);
    close(folder);
}

TEST(FileTempName, InDirectoryBesideAPathAndInTheWorkingDirectory) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "conf").c_str(), 0755), 0);
    char name[256];
    ASSERT_EQ(ZV_FileTempName(name, sizeof name, dir.path().c_str(), nullptr, "~zv"), ZV_OK);
    std::string text = name;
    // Directory, slash, the three-character prefix and six random characters.
    ASSERT_EQ(text.size(), dir.path().size() + 1 + 3 + 6);
    EXPECT_EQ(text.substr(0, dir.path().size() + 4), dir.path() + "/~zv");
    EXPECT_TRUE(random_part_ok(text.substr(text.size() - 6)));
    EXPECT_TRUE(exists(text));
    // The name is also created on disk as an empty file.
    EXPECT_EQ(file_bytes(text), "");

    // With no directory, the folder of the given path is used: the name starts with conf/ini.
    ASSERT_EQ(ZV_FileTempName(name, sizeof name, nullptr, (dir / "conf/korvo.ini").c_str(), "ini"),
              ZV_OK);
    text = name;
    EXPECT_EQ(text.substr(0, (dir / "conf/ini").size()), dir / "conf/ini");
    EXPECT_TRUE(exists(text));

    // CwdGuard puts the working directory back when the test ends.
    CwdGuard cwd;
    ASSERT_EQ(chdir((dir / "conf").c_str()), 0);
    ASSERT_EQ(ZV_FileTempName(name, sizeof name, nullptr, nullptr, "bk_iniseg_1_"), ZV_OK);
    text = name;
    // "./" plus the 12-character prefix is 14 characters, and six random ones make 20.
    EXPECT_EQ(text.substr(0, 14), "./bk_iniseg_1_");
    EXPECT_EQ(text.size(), 20u);
    EXPECT_TRUE(exists(dir / ("conf/" + text.substr(2))));
}

TEST(FileCreateTemp, OpenForWritingWithSuffix) {
    TempDir dir;
    char name[256];
    ZV_FILE* file = nullptr;
    ASSERT_EQ(ZV_FileCreateTemp(&file, nullptr, name, sizeof name, nullptr,
                                (dir / "audit.ini").c_str(), "ini", 0, ".tmp"),
              ZV_OK);
    ASSERT_NE(file, nullptr);
    const std::string text = name;
    // With 0 as the count the random part is five characters: dir/ini + 5 + ".tmp".
    EXPECT_EQ(text.size(), (dir / "ini").size() + 5 + 4);
    EXPECT_EQ(text.substr(text.size() - 4), ".tmp");
    EXPECT_TRUE(random_part_ok(text.substr(text.size() - 9, 5)));
    size_t n = 0;
    ASSERT_EQ(ZV_FileWrite(&file, &n, "k=v\n", 4), ZV_OK);
    ZV_FileClose(&file);
    EXPECT_EQ(file_bytes(text), "k=v\n");
}

TEST(FileCreateTemp, NamesThatDoNotFit) {
    TempDir dir;
    char name[64];
    // The template "arq_" + 6 + ".tmp" is 14 bytes: it needs 17.
    EXPECT_EQ(ZV_FileCreateTemp(nullptr, nullptr, name, 16, nullptr, nullptr, "arq_", 6, ".tmp"),
              ZV_ENAMETOOLONG);
    // A directory path or a path beside which to make the file only lengthens the name, so 20
    // bytes cannot hold it.
    EXPECT_EQ(ZV_FileCreateTemp(nullptr, nullptr, name, 20, dir.path().c_str(), nullptr, "arq_",
                                6, ".tmp"),
              ZV_ENAMETOOLONG);
    EXPECT_EQ(ZV_FileCreateTemp(nullptr, nullptr, name, 20, nullptr, (dir / "x").c_str(), "arq_",
                                6, ".tmp"),
              ZV_ENAMETOOLONG);
}

// Each row says how many opens fail with EEXIST before the first call that does not, which error
// that call returns, and the expected result and open count. For example, {2, EROFS}: two EEXIST
// retries, then EROFS stops it on the third attempt.
TEST(FileCreateUnique, RetriesOnlyWhileTheNameExists) {
    struct Case {
        int exists_first;
        int other_error;
        int32_t result;
        int attempts;
    } cases[] = {
        {0, 0, ZV_OK, 1},
        {3, 0, ZV_OK, 4},
        {0, EACCES, ZV_EACCES, 1},
        {2, EROFS, ZV_EROFS, 3},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Static because the lambda below captures nothing, so it can become a plain function
        // pointer and still reach these counters.
        static int exists_left, other, attempts;
        exists_left = c.exists_first;
        other = c.other_error;
        attempts = 0;
        SyscallsPatch patch;
        patch->open = [](const char* path, int flags, mode_t mode) {
            ++attempts;
            if (exists_left > 0) {
                --exists_left;
                errno = EEXIST;
                return -1;
            }
            if (other != 0) {
                errno = other;
                return -1;
            }
            // Once the scripted failures are used up, the call goes through to the real open.
            return ZV_FileSyscallsDefault()->open(path, flags, mode);
        };
        char path[256];
        std::snprintf(path, sizeof path, "%s/tmpXXXXXX", dir.path().c_str());
        char* end = path + std::strlen(path);
        ZV_FILE file;
        // end - 6 and end bracket the six X characters that are replaced with each attempt.
        EXPECT_EQ(ZV_FileCreateUnique(&file, path, end - 6, end, nullptr), c.result);
        EXPECT_EQ(attempts, c.attempts);
        if (c.result == ZV_OK) {
            // On success no X remains and the chosen name exists.
            EXPECT_EQ(std::string(path).find("XXXXXX"), std::string::npos);
            EXPECT_TRUE(exists(path));
            ZV_FileCloseObj(&file);
        }
    }
}

}  // namespace
