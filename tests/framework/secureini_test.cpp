/*
 * Tests the secure-INI functions. BK_IniSegGravaArquivo turns a plain INI file into a scrambled
 * one, and BK_IniSegAbre, BK_IniSegLeString, BK_IniSegLeSecoes and BK_IniSegFecha read it back
 * through a handle. Also covered are the scrambling round trip against fixed bytes, how a write
 * treats a name a group member planted, the removal of leftover plain files, and the network
 * look-ups that read linkset.bin under the product root. The put_secure and read_string helpers
 * wrap writing and reading. Look-ups that change the current folder run in a child process, so the
 * change cannot reach later tests.
 */
#include "framework/secureini.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

using zvtest::file_bytes;
using zvtest::names_in;
using zvtest::ProductRoot;
using zvtest::put_file;
using zvtest::run_in_child;

// Key under which the look-up tests write linkset.bin, which BK_RedeLabel and BK_RedeNomeCurto
// then read successfully; other tests reuse it as their working key.
constexpr const char* kLinksetKey = "90902424";

// Writes text as a secure file at path, scrambled under key.
void put_secure(const std::string& path, const std::string& text, const char* key) {
    // BK_IniSegGravaArquivo reads its input from a path, so the text first goes to a sibling
    // ".plain" file, which is removed afterwards so the folder keeps only the secure file.
    const std::string plain = path + ".plain";
    put_file(plain, text);
    // A result of 1 means success here, as it does for BK_IniSegAbre.
    ASSERT_EQ(BK_IniSegGravaArquivo(plain.c_str(), path.c_str(), key), 1);
    std::remove(plain.c_str());
}

std::string read_string(void* handle, const char* section, const char* key,
                        const char* fallback = "(default)") {
    char value[64];
    // A 64-byte buffer; the check below makes sure the returned length matches what was written,
    // also when the fallback is used.
    const uint32_t length = BK_IniSegLeString(section, key, fallback, value, sizeof value, handle);
    EXPECT_EQ(length, std::strlen(value));
    return value;
}

// A double-NUL list as its items.
std::vector<std::string> items_of(const char* list) {
    std::vector<std::string> items;
    // Each item ends at its own NUL and an empty item ends the list, so "ab\0c\0\0" gives {"ab",
    // "c"}.
    for (const char* item = list; *item != '\0'; item += std::strlen(item) + 1)
        items.push_back(item);
    return items;
}

TEST(SecureIni, ScramblesToItsGoldenBytesAndBack) {
    const std::string text = "[LABEL]\n265=X\n";
    // The fixed bytes pin the scrambled form, so any change to the algorithm fails here; there are
    // 14, as many as the text, so scrambling keeps the size.
    const uint8_t golden[] = {0x0D, 0xBB, 0x69, 0x91, 0x4E, 0x7E, 0x9B,
                              0x0F, 0xB0, 0xFE, 0x3A, 0x7D, 0x9D, 0x09};
    std::string buffer = text;
    BK_IniSegEmbaralha(buffer.data(), static_cast<uint32_t>(buffer.size()), kLinksetKey);
    EXPECT_EQ(buffer, std::string(reinterpret_cast<const char*>(golden), sizeof golden));
    // Only the first 8 bytes of a key count.
    std::string longer = text;
    BK_IniSegEmbaralha(longer.data(), static_cast<uint32_t>(longer.size()), "90902424-extra");
    EXPECT_EQ(longer, buffer);
    // Unscrambling in place with the same key restores the text.
    BK_IniSegDesembaralha(buffer.data(), static_cast<uint32_t>(buffer.size()), kLinksetKey);
    EXPECT_EQ(buffer, text);

    // Every byte value, under a second key, checks that the round trip holds beyond printable
    // text.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
    std::string copy = all;
    BK_IniSegEmbaralha(copy.data(), 256, "31317979");
    EXPECT_NE(copy, all);
    BK_IniSegDesembaralha(copy.data(), 256, "31317979");
    EXPECT_EQ(copy, all);
}

TEST(SecureIni, AScrambledFileReadsBackAsIni) {
    zvtest::TempDir dir;
    put_secure(dir / "linkset.bin",
               "; networks\n"
               "[LABEL]\n"
               "265=Vessa Pagamentos\n"
               "100=\"Rede Cem\"\n"
               "[ifs]\n"
               "265=IF-VESSA\n"
               "265=second\n"
               "[nomecurtoimutavel]\n"
               "265=VESSA\n",
               kLinksetKey);
    void* handle = nullptr;
    ASSERT_EQ(BK_IniSegAbre(dir.path().c_str(), "linkset.bin", kLinksetKey, &handle), 1);
    ASSERT_NE(handle, nullptr);
    // Section names match in any case and surrounding quotes are stripped. Of the two 265 keys
    // under [ifs], the first one wins. A missing key or section gives the fallback.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"LABEL", "265", "Vessa Pagamentos"}, {"label", "100", "Rede Cem"},
        {"IFS", "265", "IF-VESSA"},           {"nomecurtoimutavel", "265", "VESSA"},
        {"LABEL", "999", "(default)"},        {"absent", "265", "(default)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_string(handle, c.section, c.key), c.value);
    char cut[5];
    // A 5-byte buffer holds 4 characters plus the NUL, so the value is cut and 4 is returned.
    EXPECT_EQ(BK_IniSegLeString("LABEL", "265", "", cut, sizeof cut, handle), 4u);
    EXPECT_STREQ(cut, "Vess");

    char list[64];
    // "LABEL", "ifs" and "nomecurtoimutavel", each with its NUL, take 6 + 4 + 18 = 28 bytes; the
    // closing NUL is not counted. Names keep the case they have in the file.
    EXPECT_EQ(BK_IniSegLeSecoes(list, sizeof list, handle), 28u);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"LABEL", "ifs", "nomecurtoimutavel"}));
    // With 12 bytes, "LABEL\0ifs\0" takes 10 plus the closing NUL, and the third name does not
    // fit, so only whole names are listed and 10 is returned.
    EXPECT_EQ(BK_IniSegLeSecoes(list, 12, handle), 10u);
    EXPECT_EQ(items_of(list), (std::vector<std::string>{"LABEL", "ifs"}));

    // Closing nulls the handle, and closing the null handle again is harmless; a null handle reads
    // as the fallback and as an empty list of length 0.
    BK_IniSegFecha(&handle);
    EXPECT_EQ(handle, nullptr);
    BK_IniSegFecha(&handle);
    EXPECT_EQ(read_string(nullptr, "LABEL", "265"), "(default)");
    EXPECT_EQ(BK_IniSegLeSecoes(list, sizeof list, nullptr), 0u);
    EXPECT_STREQ(list, "");
}

// The writer's folder may be one the group can write (the program folder of an older
// installation): whatever a member put under the name, a link to a file of the service's user or
// a file of its own that it keeps open, the write replaces the name with a new file of the writer
// (mode 0644) and never writes through it.
TEST(SecureIni, AWriteReplacesWhatAMemberPutUnderTheNameAndNeverFollowsIt) {
    zvtest::TempDir dir;
    // The folders are made group-writable, and chmod follows mkdir so the umask cannot clear the
    // group bits.
    ASSERT_EQ(chmod(dir.path().c_str(), 0770), 0);
    const std::string folder = dir / "aplic.win";
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    const std::string victim = dir / "provisioning.ini";
    const std::string destination = folder + "/linkset.bin";
    const std::string plain = dir / "linkset.plain";
    put_file(plain, "[LABEL]\n265=Vessa\n");
    // The member process runs under the temporary folder's group, so it can write in the program
    // folder.
    const gid_t group = zvtest::group_of(dir.path());
    struct Case {
        const char* name;
        std::function<int()> plant;   // run as the member
    } cases[] = {
        {"link", [&] { return symlink(victim.c_str(), destination.c_str()) == 0 ? 0 : 1; }},
        {"member's file",
         [&] {
             // O_EXCL makes the member create a new file of its own; fchmod sets 0666 because the
             // umask may have masked the mode given to open.
             const int fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && fchmod(fd, 0666) == 0 ? 0 : 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(victim, "[keys]\nk1=kept\n");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        // Each case starts with no name at the destination.
        unlink(destination.c_str());
        // The member holds what it planted (an open descriptor of its file) while the write runs.
        zvtest::MemberProcess member(group, [&] {
            if (c.plant() != 0) return 1;
            // The member reports ready once its plant is in place and it holds it open. On the
            // link, O_NOFOLLOW fails with ELOOP, which also counts as in place.
            return open(destination.c_str(), O_RDONLY | O_NOFOLLOW) >= 0 || errno == ELOOP ? 0 : 2;
        });
        ASSERT_EQ(member.Ready(), 0);
        ASSERT_EQ(BK_IniSegGravaArquivo(plain.c_str(), destination.c_str(), kLinksetKey), 1);
        member.Stop();
        // The victim is unchanged, so the write did not go through the link.
        EXPECT_EQ(file_bytes(victim), "[keys]\nk1=kept\n");
        struct stat status {};
        // lstat rather than stat, so a link left at the name would show as a link and not as its
        // target.
        ASSERT_EQ(lstat(destination.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(status.st_mode & 07777, 0644u);
        void* handle = nullptr;
        ASSERT_EQ(BK_IniSegAbre(folder.c_str(), "linkset.bin", kLinksetKey, &handle), 1);
        EXPECT_EQ(read_string(handle, "LABEL", "265"), "Vessa");
        BK_IniSegFecha(&handle);
        // No temporary or plain file is left beside the result.
        EXPECT_EQ(names_in(folder), std::set<std::string>{"linkset.bin"});
    }
}

// A wrong key still opens (result 1) but yields no readable keys. An empty file opens. A missing
// file returns 0 and nulls the handle.
TEST(SecureIni, WrongKeyEmptyAndMissingFiles) {
    zvtest::TempDir dir;
    put_secure(dir / "a.bin", "[LABEL]\n265=Vessa\n", kLinksetKey);
    put_file(dir / "empty.bin", "");
    struct Case {
        const char* name;
        const char* key;
        int32_t opened;
    } cases[] = {
        {"a.bin", "31317979", 1},
        {"empty.bin", kLinksetKey, 1},
        {"missing.bin", kLinksetKey, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle starts non-null so that a failed open is seen to clear it.
        void* handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(BK_IniSegAbre(dir.path().c_str(), c.name, c.key, &handle), c.opened);
        EXPECT_EQ(handle != nullptr, c.opened == 1);
        EXPECT_EQ(read_string(handle, "LABEL", "265"), "(default)");
        BK_IniSegFecha(&handle);
    }
}

// Names with the prefix "bk_iniseg_1_" in any case, even the bare prefix, are removed, and other
// files stay.
TEST(SecureIni, LeftoverPlainFilesOfOlderVersionsAreRemoved) {
    zvtest::TempDir dir;
    for (const char* name : {"bk_iniseg_1_a1b2c3", "bk_iniseg_1_", "BK_INISEG_1_old", "keep.ini"})
        put_file(dir / name, "[LABEL]\n");
    // The folder is passed with a trailing slash.
    BK_IniSegApagaTemps((dir.path() + "/").c_str());
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"keep.ini"});
    // A folder that does not exist is passed to show the call returns without failing.
    BK_IniSegApagaTemps((dir / "missing/").c_str());
}

// Sets up linkset.bin under the product root for the network look-ups.
void put_linkset(const ProductRoot& root, const std::string& text) {
    // mkdir's result is ignored, since the folder may already exist.
    mkdir((root / "aplic.win").c_str(), 0755);
    put_secure(root / "aplic.win/linkset.bin", text, kLinksetKey);
}

TEST(SecureIni, NetworkNamesComeFromLinksetWithTheirFallbacks) {
    ProductRoot root;
    // LABEL 265 is empty, so BK_RedeLabel takes the [IFS] value for 265. For 100 the LABEL value
    // wins over [IFS]. Network 7 is in neither section.
    put_linkset(root,
                "[LABEL]\n265=\n100=Rede Cem\n"
                "[IFS]\n265=IF Vessa\n100=IF Cem\n"
                "[nomecurtoimutavel]\n265=VESSA\n");
    // Leftover plain files, which the first open must remove.
    for (const char* name : {"bk_iniseg_1_AAAAAA", "bk_iniseg_1_BBBBBB", "bk_iniseg_1_CCCCCC"})
        put_file(root / name, "[LABEL]\n");
    // The look-ups resolve linkset.bin against the product root, which is the current folder
    // of a started module: run them in a process of their own.
    EXPECT_EQ(run_in_child([&] {
                  // Changes into the product root so the look-ups find aplic.win/linkset.bin
                  // relative to it.
                  if (BK_KorvoPathChdir(nullptr) != 0) return 1;
                  // Any file that appears in the product root while the look-ups run.
                  const int watch = inotify_init1(IN_NONBLOCK);
                  if (watch < 0) return 2;
                  inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO);
                  inotify_add_watch(watch, "aplic.win", IN_CREATE | IN_MOVED_TO);
                  struct Case {
                      bool label;
                      int32_t network;
                      const char* fallback;
                      const char* expected;
                  } cases[] = {
                      {true, 265, "dflt", "IF Vessa"}, {true, 100, "dflt", "Rede Cem"},
                      {true, 7, "dflt", "dflt"},       {true, 7, nullptr, ""},
                      {false, 265, "265", "VESSA"},    {false, 100, "100", "100"},
                  };
                  // The exit code names the failing case: 10 for the first, up to 15 for the last.
                  int code = 10;
                  for (const auto& c : cases) {
                      // The output starts as "junk", so each case must write it, even when the
                      // result is empty.
                      char output[64] = "junk";
                      if (c.label)
                          BK_RedeLabel(c.network, c.fallback, output, sizeof output);
                      else
                          BK_RedeNomeCurto(c.network, c.fallback, output, sizeof output);
                      if (std::strcmp(output, c.expected) != 0) {
                          std::fprintf(stderr, "network %d: \"%s\"\n", c.network, output);
                          return code;
                      }
                      ++code;
                  }
                  char events[4096];
                  // The watch is non-blocking, so read returns -1 when nothing happened; any event
                  // means the look-ups created or moved a file in.
                  if (read(watch, events, sizeof events) > 0) return 3;
                  // The first open removed the plain files an older version left behind.
                  if (names_in(".") != std::set<std::string>{"aplic.win", "etc"}) return 4;
                  return 0;
              }),
              0);
}

// With no linkset.bin, both look-ups return their fallbacks. BK_LinksetCnfAbre returns 0 and nulls
// the handle, and BK_LinksetCnfConsulta calls its callback once, with a null handle.
TEST(SecureIni, WithoutLinksetTheNamesAreTheFallbacks) {
    ProductRoot root;
    EXPECT_EQ(run_in_child([&] {
                  if (BK_KorvoPathChdir(nullptr) != 0) return 1;
                  char output[64];
                  BK_RedeNomeCurto(265, "265", output, sizeof output);
                  if (std::strcmp(output, "265") != 0) return 2;
                  BK_RedeLabel(265, "Vessa", output, sizeof output);
                  if (std::strcmp(output, "Vessa") != 0) return 3;
                  // The handle starts non-null, so a null afterwards is the function's own result.
                  void* handle = reinterpret_cast<void*>(1);
                  if (BK_LinksetCnfAbre(&handle) != 0 || handle != nullptr) return 4;
                  int calls = 0;
                  BK_LinksetCnfConsulta(
                      [](void** h, void* user) {
                          if (h == nullptr) ++*static_cast<int*>(user);
                      },
                      &calls);
                  return calls == 1 ? 0 : 5;
              }),
              0);
}

}  // namespace
