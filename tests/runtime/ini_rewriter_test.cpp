/*
 * Exercises ZV_InifileRewrite, which runs a callback on each parsed line of an INI file and
 * rebuilds the file through the writer's ops table. It also checks the identity helpers that
 * describe a file on disk. keep_and_append is the callback used throughout: it lets the writer
 * learn the file's line break, header layout and key layout from every line, copies each line
 * unchanged, and at the end line writes the edit's section and keys in that style before calling
 * finish. The tests check the exact bytes written and that no temporary file is left behind. They
 * also cover failures injected through the syscall table, file modes, case-blind file lookup, a
 * read-only pass, and which identity fields ZV_InifileIdentitySame compares.
 */
#include "runtime/ini_rewriter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/temp_dir.h"

namespace {

using zvtest::dir_entries;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::TempDir;

// Edit that keeps every line as the writer reproduces it and, at the end, appends a section
// header and keys through the learned style.
struct Edit {
    // Header name written at the end line; when empty no header is written, and the keys follow
    // the file's last section.
    std::string append_section;
    // Written in vector order after the header, each through write_key so it takes the learned key
    // layout and quoting.
    std::vector<std::pair<std::string, std::string>> append_keys;
    // Checked before learn_key and copy_line, so the failing key line is neither learned nor
    // written and the whole rewrite returns this code.
    int32_t fail_with = ZV_OK;  // returned for the first key line
    // Counts every callback call, the end line included: 1 for a missing file, 3 for "[a]\nk=1\n"
    // (header, key, end).
    int lines = 0;
};

// Every line passes through learn_break before its kind is handled, so line breaks are learned
// even from lines that are only copied.
int32_t keep_and_append(ZV_INI_LINE* line, ZV_INI_WRITER* writer, void* context) {
    auto* edit = static_cast<Edit*>(context);
    const ZV_INI_WRITER_OPS* ops = writer->ops;
    // Incremented before any op runs, so a line that fails is still counted.
    ++edit->lines;
    // Because this runs on each line, the first break sets the style: "a=1\nb=2\r\nc=3\rd=4" comes
    // back with "\n" everywhere, and the last line gets a break it never had.
    int32_t rc = ops->learn_break(writer, line);
    if (rc != ZV_OK) return rc;
    switch (line->kind) {
        case ZV_INILINE_SECTION:
            // A header that stays keeps its own bytes, as the library's editors keep it.
            rc = ops->learn_section(writer, line);
            // The line is copied only after its layout was learned; a learn failure is returned
            // and the line is not written.
            return rc == ZV_OK ? ops->copy_line(writer, line) : rc;
        case ZV_INILINE_KEY:
            if (edit->fail_with != ZV_OK) return edit->fail_with;
            rc = ops->learn_key(writer, line);
            // Learning the key teaches the separator spacing, indent and quote character that
            // write_key later reuses, e.g. "\tk = v" makes the new key "\tnew = x".
            return rc == ZV_OK ? ops->copy_line(writer, line) : rc;
        case ZV_INILINE_END:
            // The end line is the only place new content is written, so appended lines always
            // follow everything the file already holds.
            if (!edit->append_section.empty()) {
                rc = ops->write_section(writer, static_cast<uint32_t>(edit->append_section.size()),
                                        edit->append_section.data());
            }
            for (const auto& [key, value] : edit->append_keys) {
                // Once a write fails the remaining keys are skipped but the loop still runs to its
                // end; rc carries the first failure.
                if (rc == ZV_OK) {
                    rc = ops->write_key(writer, static_cast<uint32_t>(key.size()), key.data(),
                                        static_cast<uint32_t>(value.size()), value.data());
                }
            }
            // finish is called only when every write succeeded; otherwise the first error code
            // goes back to ZV_InifileRewrite.
            return rc == ZV_OK ? ops->finish(writer) : rc;
        default:
            // Comments, blank lines and lines the lexer cannot classify (e.g. "bad line") are
            // copied byte for byte.
            return ops->copy_line(writer, line);
    }
}

class IniRewriterTest : public ::testing::Test {
protected:
    // The 1 asks for a real rewrite; ReadPassWritesNothingAndTakesTheIdentity passes 0 and the
    // file is left as it was. identity may be null when the test does not check it.
    int32_t rewrite(const std::string& path, Edit& edit, ZV_INIFILE_ID* identity = nullptr) {
        return ZV_InifileRewrite(identity, path.c_str(), 1, keep_and_append, &edit);
    }

    TempDir dir_;
};

TEST_F(IniRewriterTest, KeepsTheFileAndReusesItsStyle) {
    struct Case {
        const char* name;
        std::string before;
        Edit edit;
        std::string after;
    };
    // Worked cases: "k=1" has no break, so both the old line and the new one get "\r\n"; an empty
    // file gets a plain "[sec]" header and keys indented by two blanks; k='v' teaches the quote
    // character ', so " b" becomes ' b' and 'd' is wrapped again as ''d''.
    const Case cases[] = {
        {"lf file stays lf", "[a]\nk=1\n; note\n\nbad line\n  [ b ] ;x\n", {},
         "[a]\nk=1\n; note\n\nbad line\n  [ b ] ;x\n"},
        {"breaks follow the first one", "a=1\nb=2\r\nc=3\rd=4", {}, "a=1\nb=2\nc=3\nd=4\n"},
        {"no break at all gets cr lf", "k=1", {"", {{"n", "v"}}}, "k=1\r\nn=v\r\n"},
        {"tab and spaced separator", "[s]\n\tk = v\n", {"", {{"new", "x"}}},
         "[s]\n\tk = v\n\tnew = x\n"},
        {"value suffix and section style", "[ s ] ;c\r\nk\t=  v  \r\n", {"t", {{"n", "w"}}},
         "[ s ] ;c\r\nk\t=  v  \r\n[t]\r\nn\t=  w  \r\n"},
        {"defaults for an empty file", "", {"sec", {{"k", "v"}}}, "[sec]\r\n  k=v\r\n"},
        {"windows-1252 bytes untouched", "[Se\xE7\xE3o]\nChave=ol\xE1\n", {"", {{"n", "\xE9"}}},
         "[Se\xE7\xE3o]\nChave=ol\xE1\nn=\xE9\n"},
        {"learned quote character", "k='v'\n", {"", {{"a", " b"}, {"c", "'d'"}}},
         "k='v'\na=' b'\nc=''d''\n"},
    };
    for (const auto& c : cases) {
        std::string path = dir_ / "case.ini";
        put_file(path, c.before);
        // A copy is needed because the callback increments lines while the case table is const.
        Edit edit = c.edit;
        EXPECT_EQ(rewrite(path, edit), ZV_OK) << c.name;
        EXPECT_EQ(file_bytes(path), c.after) << c.name;
        // The directory listing holds only the target, so the rewrite left no temporary file
        // behind.
        EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"case.ini"}) << c.name;
    }
}

// A new section header takes the layout the file's headers show (the blanks before the bracket,
// the blanks after it at the end of a line), never a comment that follows another header, nor
// the blanks that lead to that comment.
TEST_F(IniRewriterTest, ANewHeaderTakesTheLearnedLayoutNeverAComment) {
    const struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"a comment after a spaced header",
         "[  Extra  ]   ; a comment after the header\r\nk=1\r\n",
         "[  Extra  ]   ; a comment after the header\r\nk=1\r\n"
         "[CompartilhaCanalZV_260]\r\nn=v\r\n"},
        {"a comment right after the bracket", "[s];c\n", "[s];c\n[CompartilhaCanalZV_260]\n  n=v\n"},
        {"an indented header with a comment", "\t[s]\t; nota\n",
         "\t[s]\t; nota\n\t[CompartilhaCanalZV_260]\n  n=v\n"},
        {"blanks after the bracket and nothing else", "  [s]  \n",
         "  [s]  \n  [CompartilhaCanalZV_260]  \n  n=v\n"},
        {"the last header's layout counts", "[a] ; x\n [b]\n",
         "[a] ; x\n [b]\n [CompartilhaCanalZV_260]\n  n=v\n"},
        {"a plain header", "[s]\n", "[s]\n[CompartilhaCanalZV_260]\n  n=v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "layout.ini";
        put_file(path, c.before);
        // The key layout is learned separately from the header layout: with no key line in the
        // file, "n=v" takes the two-blank default indent, while a file holding "k=1" gets "n=v"
        // flush left.
        Edit edit{"CompartilhaCanalZV_260", {{"n", "v"}}};
        ASSERT_EQ(rewrite(path, edit), ZV_OK);
        EXPECT_EQ(file_bytes(path), c.after);
    }
}

// Values written through the writer read back unchanged, whatever blanks and quotes they
// carry (one-byte values are never quoted, so a lone blank is left out).
TEST_F(IniRewriterTest, QuotedValuesReadBackUnchanged) {
    const std::vector<std::string> values = {
        " lead", "trail ", "\"q\"", "'q'", "\"", "a\"b", "\"open", "x", "", "  ", "\t\t", "'\"",
        " \"both\" ",
    };
    std::string path = dir_ / "q.ini";
    Edit edit;
    // The keys k0, k1, and so on follow the vector's order, so read_back can be compared with
    // values element for element.
    for (size_t i = 0; i < values.size(); ++i) {
        edit.append_keys.push_back({"k" + std::to_string(i), values[i]});
    }
    // The file does not exist yet, so every line comes from the writer's defaults, including its
    // default quoting.
    ASSERT_EQ(rewrite(path, edit), ZV_OK);

    std::vector<std::string> read_back;
    // The third argument 0 leaves the parse options at zero; the lambda returns ZV_OK for every
    // line so the parse runs to the end.
    ASSERT_EQ(ZV_InifileParse(
                  [](ZV_INI_LINE* line, void* user) -> int32_t {
                      // Only key lines are collected, and in file order, which is the order the
                      // keys were written in.
                      if (line->kind == ZV_INILINE_KEY) {
                          static_cast<std::vector<std::string>*>(user)->emplace_back(
                              line->value.text, line->value.length);
                      }
                      return ZV_OK;
                  },
                  &read_back, path.c_str(), 0),
              ZV_OK);
    EXPECT_EQ(read_back, values);
    // With no quote character learned, a value with a leading blank is wrapped in double quotes.
    EXPECT_NE(file_bytes(path).find("k0=\" lead\""), std::string::npos);
}

TEST_F(IniRewriterTest, MissingFileIsCreated) {
    std::string path = dir_ / "new.ini";
    Edit edit{"", {{"k", "v"}}};
    ZV_INIFILE_ID identity{};
    ASSERT_EQ(rewrite(path, edit, &identity), ZV_OK);
    EXPECT_EQ(edit.lines, 1);  // the end line only
    // Seven bytes, which is where identity.size == 7 below comes from.
    EXPECT_EQ(file_bytes(path), "  k=v\r\n");
    EXPECT_EQ(identity.size, 7);
    EXPECT_EQ(identity.state, 2);
}

TEST_F(IniRewriterTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    std::string path = dir_ / "old.ini";
    const std::string before = "[a]\nk=1\n";
    put_file(path, before);
    Edit failing;
    // The failure happens at the first key line, after the header was already copied, so partial
    // output exists and must be thrown away.
    failing.fail_with = ZV_EIO;
    EXPECT_EQ(rewrite(path, failing), ZV_EIO);
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"old.ini"});

    // A line too long for the lexer.
    const std::string overlong = "k=" + std::string(5000, 'x') + "\n";
    put_file(path, overlong);
    Edit plain;
    // The lexer's failure is reported as ZV_EILSEQ, and the callback's edit never reaches the
    // file.
    EXPECT_EQ(rewrite(path, plain), ZV_EILSEQ);
    EXPECT_EQ(file_bytes(path), overlong);
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"old.ini"});

    // A path that cannot be read as a file.
    std::string folder = dir_ / "folder.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Only failure is required, not a particular code; the listing shows no temporary file was
    // left beside the directory.
    EXPECT_NE(rewrite(folder, plain), ZV_OK);
    EXPECT_EQ(dir_entries(dir_.path()), (std::vector<std::string>{"folder.ini", "old.ini"}));
}

// A failing write, flush to disk or rename leaves the old file whole and removes the
// temporary file.
TEST_F(IniRewriterTest, SystemFailuresLeaveTheOldFileWhole) {
    struct Case {
        const char* name;
        void (*inject)(ZV_FILE_SYSCALLS*);
        int32_t expected;
    };
    const Case cases[] = {
        {"disk full", [](ZV_FILE_SYSCALLS* sys) {
             // errno is set before returning -1 because the expected result is the matching ZV_
             // code (ENOSPC to ZV_ENOSPC).
             sys->write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
         }, ZV_ENOSPC},
        {"flush to disk", [](ZV_FILE_SYSCALLS* sys) {
             sys->fsync = [](int) { errno = EIO; return -1; };
         }, ZV_EIO},
        {"rename", [](ZV_FILE_SYSCALLS* sys) {
             // The replacement rename takes a third flags argument, so the patch must match that
             // signature rather than rename(2).
             sys->rename = [](const char*, const char*, unsigned int) { errno = EXDEV; return -1; };
         }, ZV_EXDEV},
    };
    const std::string path = dir_ / "safe.ini";
    const std::string before = "[a]\r\nk=1\r\n";
    for (const auto& c : cases) {
        put_file(path, before);
        Edit edit{"", {{"n", "2"}}};
        {
            // The patch lives only for this block, so the file checks below run after it has been
            // destroyed.
            zvtest::SyscallsPatch patch;
            // ZV_FileSyscalls returns the table the rewrite calls through, so editing it here
            // reaches the rewrite.
            c.inject(ZV_FileSyscalls());
            EXPECT_EQ(rewrite(path, edit), c.expected) << c.name;
        }
        EXPECT_EQ(file_bytes(path), before) << c.name;
        EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"safe.ini"}) << c.name;
    }
}

// Names are found without regard to case: the file on disk is the one replaced.
TEST_F(IniRewriterTest, ReplacesTheFileFoundCaseBlind) {
    put_file(dir_ / "Conf.INI", "k=1\n");
    Edit edit{"", {{"n", "2"}}};
    ASSERT_EQ(rewrite(dir_ / "conf.ini", edit), ZV_OK);
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"Conf.INI"});
    // The existing name "Conf.INI" is kept and the new key follows the file's "\n" break.
    EXPECT_EQ(file_bytes(dir_ / "Conf.INI"), "k=1\nn=2\n");
}

TEST_F(IniRewriterTest, KeepsTheOldFilePermissions) {
    std::string path = dir_ / "perm.ini";
    put_file(path, "k=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    Edit edit{"", {{"n", "2"}}};
    ASSERT_EQ(rewrite(path, edit), ZV_OK);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Masking with 07777 compares the permission and special bits only, not the file-type bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(file_bytes(path), "k=1\nn=2\n");
}

// The modes the creating opens of a rewrite asked for (a plain open records nothing).
std::vector<mode_t> g_create_modes;
int recording_open(const char* path, int flags, mode_t mode) {
    // Only opens with O_CREAT are recorded, so reading the old file adds nothing.
    if ((flags & O_CREAT) != 0) g_create_modes.push_back(mode);
    // Forwarding to the default table keeps the real file operation, so the rewrite still
    // succeeds.
    return ZV_FileSyscallsDefault()->open(path, flags, mode);
}

// The rewrite is written under a private mode (a file the group may only read is never
// group-writable under the temporary name) and takes the old mode only when whole; a new file
// gets ZV_FILE_MODE_NEW whatever the umask (002 is the service's), never the group's write.
TEST_F(IniRewriterTest, TheTemporaryFileOfAnExistingFileIsPrivate) {
    const struct Case {
        const char* name;
        bool exists;
        mode_t created;   // the mode of the temporary file's create call
        mode_t after;     // the file's mode afterwards (umask 002)
    } cases[] = {
        {"existing 0644", true, 0600, 0644},
        {"missing", false, 0600, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "private.ini";
        // Removes the file left by the previous case so the "missing" case really starts without
        // one.
        unlink(path.c_str());
        if (c.exists) {
            put_file(path, "k=1\n");
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        }
        g_create_modes.clear();
        Edit edit{"", {{"n", "2"}}};
        // umask is set around the rewrite and restored afterwards so later tests are unaffected.
        const mode_t previous = umask(002);
        {
            zvtest::SyscallsPatch patch;
            patch->open = recording_open;
            EXPECT_EQ(rewrite(path, edit), ZV_OK);
        }
        umask(previous);
        // Exactly one creating open per rewrite, the temporary file, and it always asks for 0600.
        EXPECT_EQ(g_create_modes, std::vector<mode_t>{c.created});
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after);
    }
}

TEST_F(IniRewriterTest, ReadPassWritesNothingAndTakesTheIdentity) {
    std::string path = dir_ / "read.ini";
    put_file(path, "[a]\nk=1\n");
    Edit edit{"b", {{"x", "y"}}};
    ZV_INIFILE_ID identity{};
    // A read pass: the callback still sees every line, including the end line with its section and
    // key, yet nothing is written.
    ASSERT_EQ(ZV_InifileRewrite(&identity, path.c_str(), 0, keep_and_append, &edit), ZV_OK);
    // Three calls: "[a]", "k=1" and the end line.
    EXPECT_EQ(edit.lines, 3);
    EXPECT_EQ(file_bytes(path), "[a]\nk=1\n");
    EXPECT_EQ(dir_entries(dir_.path()), std::vector<std::string>{"read.ini"});
    // 8 is the byte length of "[a]\nk=1\n".
    EXPECT_EQ(identity.size, 8);
    EXPECT_EQ(identity.state, 2);

    ZV_INIFILE_ID of_path{};
    ASSERT_EQ(ZV_InifileIdentityOfPath(&of_path, path.c_str(), true), ZV_OK);
    EXPECT_TRUE(ZV_InifileIdentitySame(&identity, &of_path));
    // Written long ago, the file is settled: a later write cannot share its time stamp.
    const timespec long_ago[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    ASSERT_EQ(ZV_InifileRewrite(&identity, path.c_str(), 0, keep_and_append, &edit), ZV_OK);
    ASSERT_EQ(ZV_InifileIdentityOfPath(&of_path, path.c_str(), true), ZV_OK);
    EXPECT_EQ(identity.unsettled, 0);
    // The stored time keeps full nanosecond precision, which is what makes the Same comparison
    // with of_path exact.
    EXPECT_EQ(identity.last_write.nanoseconds, 123456789);
    EXPECT_TRUE(ZV_InifileIdentitySame(&identity, &of_path));
    // Stamped at or after the tick of the read (here far ahead), it is unsettled.
    const timespec ahead[2] = {{4102444800, 0}, {4102444800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ahead, 0), 0);
    ASSERT_EQ(ZV_InifileRewrite(&identity, path.c_str(), 0, keep_and_append, &edit), ZV_OK);
    EXPECT_EQ(identity.unsettled, 1);

    Edit missing;
    ASSERT_EQ(ZV_InifileRewrite(&identity, (dir_ / "none.ini").c_str(), 0, keep_and_append,
                                &missing),
              ZV_OK);
    // A missing file reads as an empty pass (ZV_OK) with size -1 and no index.
    EXPECT_EQ(identity.size, -1);
    EXPECT_EQ(identity.state, 2);
    EXPECT_EQ(identity.has_index, 0);
}

TEST_F(IniRewriterTest, RewriteIdentityMatchesTheReplacedFile) {
    std::string path = dir_ / "id.ini";
    put_file(path, "k=1\n");
    Edit edit{"", {{"n", "2"}}};
    ZV_INIFILE_ID written{};
    ASSERT_EQ(rewrite(path, edit, &written), ZV_OK);
    ZV_INIFILE_ID of_path{};
    ASSERT_EQ(ZV_InifileIdentityOfPath(&of_path, path.c_str(), true), ZV_OK);
    // 8 bytes: "k=1\nn=2\n". The identity returned describes the file that replaced the old one,
    // not the old file.
    EXPECT_EQ(written.size, 8);
    EXPECT_TRUE(ZV_InifileIdentitySame(&written, &of_path));
}

TEST(IniIdentityTest, MissingPathGivesTheMissingIdentity) {
    ZV_INIFILE_ID identity{};
    // Preset so the test shows that ZV_InifileIdentityOfPath overwrites size for a missing path.
    identity.size = 5;
    EXPECT_EQ(ZV_InifileIdentityOfPath(&identity, "/tmp/korvo-ini-none/x.ini", true), ZV_OK);
    EXPECT_EQ(identity.size, -1);
    EXPECT_EQ(identity.has_index, 0);
    EXPECT_EQ(identity.state, 2);
    EXPECT_EQ(identity.last_write.year, 0);
}

TEST(IniIdentityTest, SameComparesSizeTimesAndIndexWhenBothHaveOne) {
    ZV_INIFILE_ID base{};
    base.creation = {2024, 2, 29, 5, 10, 20, 30, 123};
    base.last_write = {2024, 3, 1, 6, 1, 2, 3, 456000};
    base.size = 100;
    base.index = 77;
    base.has_index = 1;
    base.state = 2;

    struct Case {
        const char* name;
        void (*change)(ZV_INIFILE_ID&);
        bool same;
    };
    // Size, index and both timestamps down to the nanosecond must match. The index counts only
    // when both sides have one. Weekday, state and unsettled play no part.
    const Case cases[] = {
        {"identical", [](ZV_INIFILE_ID&) {}, true},
        {"other index", [](ZV_INIFILE_ID& id) { id.index = 78; }, false},
        {"other index, no index", [](ZV_INIFILE_ID& id) { id.index = 78; id.has_index = 0; }, true},
        {"other size", [](ZV_INIFILE_ID& id) { id.size = 101; }, false},
        {"other nanoseconds", [](ZV_INIFILE_ID& id) { id.last_write.nanoseconds++; }, false},
        {"other creation second", [](ZV_INIFILE_ID& id) { id.creation.second++; }, false},
        {"other weekday", [](ZV_INIFILE_ID& id) { id.last_write.weekday = 1; }, true},
        {"other state", [](ZV_INIFILE_ID& id) { id.state = 0; }, true},
        {"unsettled", [](ZV_INIFILE_ID& id) { id.unsettled = 1; }, true},
    };
    for (const auto& c : cases) {
        ZV_INIFILE_ID other = base;
        c.change(other);
        EXPECT_EQ(ZV_InifileIdentitySame(&base, &other), c.same) << c.name;
        // Both argument orders are checked, so the comparison must be symmetric, including the
        // case where only one side has an index.
        EXPECT_EQ(ZV_InifileIdentitySame(&other, &base), c.same) << c.name;
    }
}

}  // namespace
