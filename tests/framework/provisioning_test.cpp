#include "framework/provisioning.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/pdvmask.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::file_bytes;
using zvtest::ProductRoot;
using zvtest::put_file;
using zvtest::TempDir;

struct Name {
    const char* section;
    const char* key;
    size_t bytes;  // 0 for a text setting
};

// Every setting of the provisioning file.
std::vector<Name> all_settings() {
    std::vector<Name> names = {
        {"data-protection", "text1", 0},   {"data-protection", "text2", 0},
        {"data-protection", "text3", 0},   {"data-protection", "text4", 0},
        {"secure-ini", "linkset", 0},      {"secure-ini", "cardzv", 0},
        {"secure-ini", "depara", 0},       {"pdv-mask", "key-block", 54},
        {"pin-keys", "unseal-key", 16},    {"pin-keys", "unseal-iv", 16},
        {"pin-keys", "check-value1", 3},   {"pin-keys", "check-value2", 3},
        {"pin-keys", "letter-weights", 4},
    };
    static const char* blocks[] = {"block01", "block02", "block03", "block04", "block05", "block06",
                                   "block07", "block08", "block09", "block10", "block11", "block12",
                                   "block13", "block14", "block15", "block16"};
    for (const char* block : blocks) names.push_back({"pin-keys", block, 128});
    return names;
}

// The value of a setting as bytes, or "" when it cannot be had.
std::string value_of(const Name& name) {
    if (name.bytes == 0) {
        char text[128];
        return ZV_ProvisionGetText(name.section, name.key, text, sizeof text) == ZV_OK ? text : "";
    }
    std::string bytes(name.bytes, '\0');
    return ZV_ProvisionGetBytes(name.section, name.key, bytes.data(), bytes.size()) == ZV_OK ? bytes
                                                                                             : "";
}

std::string text_of(const char* section, const char* key) {
    char text[128];
    const int32_t result = ZV_ProvisionGetText(section, key, text, sizeof text);
    return result == ZV_OK ? text : "error " + std::to_string(result);
}

mode_t mode_of(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(Provisioning, MissingFileGivesTheDefaultsAndIsWrittenPrivately) {
    const zvtest::SwitchRole papel;
    TempDir root;
    const std::string path = root / "etc/provisioning.ini";
    ASSERT_EQ(ZV_ProvisionLoad(path.c_str()), ZV_OK);
    EXPECT_EQ(mode_of(root / "etc"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(text_of("secure-ini", "linkset"), "90902424");
    EXPECT_EQ(text_of("secure-ini", "cardzv"), "90902424");
    EXPECT_EQ(text_of("secure-ini", "depara"), "31317979");

    std::vector<std::string> defaults;
    for (const Name& name : all_settings()) {
        SCOPED_TRACE(name.key);
        defaults.push_back(value_of(name));
        EXPECT_FALSE(defaults.back().empty());
    }
    // The written file reads back as the same values.
    ASSERT_EQ(ZV_ProvisionLoad(path.c_str()), ZV_OK);
    const auto names = all_settings();
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(value_of(names[i]), defaults[i]) << names[i].key;

    const std::string text = file_bytes(path);
    EXPECT_EQ(text.rfind("; Provisioned key material of this installation.", 0), 0u);
    EXPECT_NE(text.find("\n[secure-ini]\n"
                        "; Keys of the secure INI files (the first 8 characters are used).\n"
                        "linkset=90902424\n"
                        "cardzv=90902424\n"
                        "depara=31317979\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n[pin-keys]\n"), std::string::npos);
    EXPECT_NE(text.find("\nletter-weights=070D0B1D\n"), std::string::npos);
}

// The file is born private: its temporary file gets mode 0600 in the create call itself, not a
// wider mode changed afterwards, so nobody can open it in between and read the keys.
TEST(Provisioning, TheFileIsCreatedPrivateInTheOpenItself) {
    const zvtest::SwitchRole papel;
    TempDir root;
    const std::string path = root / "etc/provisioning.ini";
    static std::vector<mode_t> create_modes;
    create_modes.clear();
    zvtest::SyscallsPatch patch;
    patch->open = [](const char* name, int flags, mode_t mode) {
        if (flags & O_CREAT) create_modes.push_back(mode);
        return ZV_FileSyscallsDefault()->open(name, flags, mode);
    };
    const mode_t saved_umask = umask(0);
    const int32_t result = ZV_ProvisionLoad(path.c_str());
    umask(saved_umask);
    ASSERT_EQ(result, ZV_OK);
    ASSERT_FALSE(create_modes.empty());
    for (const mode_t mode : create_modes) EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(mode_of(path), 0600u);
}

// The PDV key block lives in a file of its own, which the PDV side's users may read: a missing
// one is seeded with the provisioning file's value and written private (0600, for the
// installation to give the PDV key's group); once it exists it is the block's only source.
TEST(Provisioning, ThePdvKeyBlockLivesInItsOwnFile) {
    const zvtest::SwitchRole papel;
    ProductRoot root;
    ASSERT_EQ(mkdir((root / "config").c_str(), 0750), 0);
    const std::string chave = root / "config/pdvmask.ini";
    const auto bloco = [](const char* par) {
        std::string hex;
        for (int i = 0; i < 54; ++i) hex += par;
        return hex;
    };
    const auto usa = [&](const char* par) {
        put_file(root.provisioning(), "[pdv-mask]\nkey-block=" + bloco(par) + "\n");
        return ZV_ProvisionLoad(root.provisioning().c_str()) == ZV_OK
                   ? value_of({"pdv-mask", "key-block", 54})
                   : std::string("load failed");
    };
    EXPECT_EQ(usa("AB"), std::string(54, '\xAB'));
    EXPECT_EQ(mode_of(chave), 0600u);
    EXPECT_NE(file_bytes(chave).find("\n[pdv-mask]\nkey-block=" + bloco("AB") + "\n"),
              std::string::npos);
    // Another value in the provisioning file changes nothing once the key file exists ...
    EXPECT_EQ(usa("CD"), std::string(54, '\xAB'));
    // ... whose own value is the one taken.
    put_file(chave, "[pdv-mask]\nkey-block=" + bloco("EF") + "\n");
    EXPECT_EQ(usa("CD"), std::string(54, '\xEF'));
}

// The shipped key block lies in clear in every copy of the programs: a PDV key file seeded
// from it gets a block of random key material of its own instead, one per installation, which
// every process of the root then reads (one that came second takes the first one's). A key
// file that holds the shipped block is still read, and traced as such.
TEST(Provisioning, AnInstallationGetsAPdvKeyBlockOfItsOwn) {
    const zvtest::SwitchRole papel;
    const Name bloco{"pdv-mask", "key-block", 54};
    std::vector<std::string> blocos;
    for (int i = 0; i < 2; ++i) {
        ProductRoot root;
        // The shipped block, as the default provisioning file holds it.
        const std::string padrao = file_bytes(root.provisioning());
        const size_t em = padrao.find("\nkey-block=");
        ASSERT_NE(em, std::string::npos);
        const std::string hex = padrao.substr(em + 11, 108);
        std::string fabrica(54, '\0');
        for (size_t b = 0; b < 54; ++b)
            fabrica[b] = static_cast<char>(std::stoi(hex.substr(2 * b, 2), nullptr, 16));
        ASSERT_EQ(mkdir((root / "config").c_str(), 0750), 0);
        const std::string chave = root / "config/pdvmask.ini";
        const std::string proprio = value_of(bloco);
        ASSERT_EQ(proprio.size(), 54u);
        EXPECT_NE(proprio, fabrica);
        uint8_t material[32];
        EXPECT_EQ(BK_CemAbreBloco(proprio.data(), 54, material), BK_CEM_OK);
        EXPECT_EQ(mode_of(chave), 0600u);
        // Another process of the root reads the same block.
        EXPECT_EQ(zvtest::run_in_child([&] {
                      ZV_ProvisionLoad(root.provisioning().c_str());
                      return value_of(bloco) == proprio ? 0 : 1;
                  }),
                  0);
        blocos.push_back(proprio);

        // A key file with the shipped block is read, and said to be one.
        put_file(chave, "[pdv-mask]\nkey-block=" + hex + "\n");
        zvtest::TraceCapture capture;
        ASSERT_EQ(ZV_ProvisionLoad(root.provisioning().c_str()), ZV_OK);
        EXPECT_EQ(value_of(bloco), fabrica);
        ASSERT_EQ(capture.records.size(), 1u);
        EXPECT_NE(capture.records[0].message.find("shipped key block"), std::string::npos);
    }
    EXPECT_NE(blocos[0], blocos[1]);
}

// The block a key block is made of opens back to its material; one changed byte fails a check.
TEST(Provisioning, AKeyBlockMadeOpensBackToItsMaterial) {
    uint8_t material[32];
    for (int i = 0; i < 32; ++i) material[i] = static_cast<uint8_t>(7 * i + 3);
    uint8_t bloco[54];
    BK_CemMontaBloco(material, bloco);
    uint8_t aberto[32] = {};
    ASSERT_EQ(BK_CemAbreBloco(bloco, sizeof bloco, aberto), BK_CEM_OK);
    EXPECT_EQ(std::memcmp(aberto, material, sizeof material), 0);
    for (const size_t at : {size_t{0}, size_t{2}, size_t{10}, size_t{40}, size_t{50}, size_t{53}}) {
        uint8_t mudado[54];
        std::memcpy(mudado, bloco, sizeof mudado);
        mudado[at] ^= 0x01;
        EXPECT_EQ(BK_CemAbreBloco(mudado, sizeof mudado, aberto), BK_CEM_BAD_BLOCK) << at;
    }
}

TEST(Provisioning, FileValuesOverrideDefaultsAndMissingOnesKeepThem) {
    ProductRoot root;
    put_file(root.provisioning(),
             "; local values\n"
             "[SECURE-INI]\n"
             "LinkSet = ABCDEFGH12\n"
             "linkset=ignored1\n"
             "[pin-keys]\n"
             "letter-weights=01020304\n"
             "unknown=kept out\n");
    ASSERT_EQ(ZV_ProvisionLoad(root.provisioning().c_str()), ZV_OK);
    EXPECT_EQ(text_of("secure-ini", "linkset"), "ABCDEFGH12");
    EXPECT_EQ(text_of("secure-ini", "depara"), "31317979");
    uint8_t weights[4];
    ASSERT_EQ(ZV_ProvisionGetBytes("pin-keys", "letter-weights", weights, 4), ZV_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(weights), 4), std::string("\x01\x02\x03\x04"));
}

TEST(Provisioning, MalformedValueFailsOnlyItsSetting) {
    // The switch, which seeds the PDV key file from the provisioning file's block.
    const zvtest::SwitchRole papel;
    struct Case {
        const char* line;
        const char* section;
        const char* key;
        size_t bytes;
    } cases[] = {
        {"[data-protection]\ntext1=too short", "data-protection", "text1", 0},
        {"[data-protection]\ntext2=seven77", "data-protection", "text2", 0},
        {"[secure-ini]\nlinkset=1234567", "secure-ini", "linkset", 0},
        {"[pdv-mask]\nkey-block=00", "pdv-mask", "key-block", 54},
        {"[pin-keys]\ncheck-value1=BFC5B", "pin-keys", "check-value1", 3},
        {"[pin-keys]\ncheck-value1=BFC5BG", "pin-keys", "check-value1", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ProductRoot root;
        put_file(root.provisioning(), std::string(c.line) + "\n");
        zvtest::TraceCapture capture;
        EXPECT_EQ(ZV_ProvisionLoad(root.provisioning().c_str()), ZV_EBADMSG);
        ASSERT_EQ(capture.records.size(), 1u);
        EXPECT_NE(capture.records[0].message.find(c.key), std::string::npos);
        char text[128];
        uint8_t bytes[64];
        if (c.bytes == 0)
            EXPECT_EQ(ZV_ProvisionGetText(c.section, c.key, text, sizeof text), ZV_EBADMSG);
        else
            EXPECT_EQ(ZV_ProvisionGetBytes(c.section, c.key, bytes, c.bytes), ZV_EBADMSG);
        EXPECT_EQ(text_of("secure-ini", "depara"), "31317979");
    }
}

// A file that cannot be read fails every setting (no default is taken in its place) and is not
// written over; the failure is not kept: the next request once the file can be read takes its
// values.
TEST(Provisioning, UnreadableFileFailsEverySettingAndIsNotReplaced) {
    const zvtest::SwitchRole papel;
    ProductRoot root;
    put_file(root.provisioning(), "[secure-ini]\nlinkset=ABCDEFGH\n");
    ZV_FILE_SYSCALLS* calls = ZV_FileSyscalls();
    calls->read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    calls->pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    zvtest::TraceCapture capture;
    const int32_t result = ZV_ProvisionLoad(root.provisioning().c_str());
    char text[64];
    const int32_t depara = ZV_ProvisionGetText("secure-ini", "depara", text, sizeof text);
    calls->read = ZV_FileSyscallsDefault()->read;
    calls->pread = ZV_FileSyscallsDefault()->pread;
    EXPECT_EQ(result, ZV_EIO);
    EXPECT_EQ(depara, ZV_EIO);
    EXPECT_EQ(file_bytes(root.provisioning()), "[secure-ini]\nlinkset=ABCDEFGH\n");
    bool logged = false;
    for (const auto& record : capture.records)
        logged = logged || record.message.find("cannot be read") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(text_of("secure-ini", "linkset"), "ABCDEFGH");
}

TEST(Provisioning, RequestsCheckNameKindAndSize) {
    ProductRoot root;
    char text[64];
    uint8_t bytes[64];
    EXPECT_EQ(ZV_ProvisionGetText("secure-ini", "nothing", text, sizeof text), ZV_NOTFOUND);
    EXPECT_EQ(ZV_ProvisionGetText("pdv-mask", "key-block", text, sizeof text), ZV_NOTFOUND);
    EXPECT_EQ(ZV_ProvisionGetBytes("secure-ini", "linkset", bytes, 8), ZV_NOTFOUND);
    EXPECT_EQ(ZV_ProvisionGetBytes("pdv-mask", "key-block", bytes, 53), ZV_EINVAL);
    EXPECT_EQ(ZV_ProvisionGetText("secure-ini", "linkset", text, 8), ZV_ERANGE);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ZV_ProvisionGetText("secure-ini", "linkset", text, 9), ZV_OK);
    EXPECT_EQ(ZV_ProvisionGetText("secure-ini", "linkset", nullptr, 9), ZV_EINVAL);
}

TEST(Provisioning, DefaultsAreNeverWrittenOverAnExistingFile) {
    ProductRoot root;
    put_file(root.provisioning(), "[secure-ini]\n");
    EXPECT_EQ(ZV_ProvisionWriteDefaults(root.provisioning().c_str()), ZV_EEXIST);
    EXPECT_EQ(file_bytes(root.provisioning()), "[secure-ini]\n");
    // No temporary file was left behind.
    EXPECT_EQ(zvtest::names_in(root.etc()), std::set<std::string>{"provisioning.ini"});
}

}  // namespace

// The PDV key file lies in a folder the service's account writes: a link there to a file
// outside the root that holds another block is not followed, and a FIFO there is not waited
// on; the outside file and the name are left as they are, and no block is taken from them.
TEST(Provisioning, APdvKeyFileThatIsALinkOrAFifoIsNeitherFollowedNorWaitedOn) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        ProductRoot root;
        ASSERT_EQ(mkdir((root / "config").c_str(), 0750), 0);
        const std::string chave = root / "config/pdvmask.ini";
        TempDir fora;
        const std::string alheio = fora / "outro.ini";
        std::string bloco;
        for (int i = 0; i < 54; ++i) bloco += "EF";
        const std::string conteudo = "[pdv-mask]\nkey-block=" + bloco + "\n";
        put_file(alheio, conteudo);
        if (fifo)
            ASSERT_EQ(mkfifo(chave.c_str(), 0666), 0);
        else
            ASSERT_EQ(symlink(alheio.c_str(), chave.c_str()), 0);
        const int rc = zvtest::run_in_child_within([&] {
            ZV_ProvisionLoad(root.provisioning().c_str());
            std::string lido(54, '\0');
            const int32_t obtido =
                ZV_ProvisionGetBytes("pdv-mask", "key-block", lido.data(), lido.size());
            if (obtido == ZV_OK && lido == std::string(54, '\xEF')) return 1;  // followed
            return obtido == ZV_OK ? 2 : 0;  // refused, no block at all
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(file_bytes(alheio), conteudo);
        struct stat estado {};
        ASSERT_EQ(lstat(chave.c_str(), &estado), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(estado.st_mode) : S_ISLNK(estado.st_mode));
    }
}

namespace {

// A program other than the switch (this process: it plays no switch) on a root where the switch
// has not made its key files: the provisioning file's defaults are given and the PDV key block
// is refused as missing, nothing is made in the root, and neither the missing files nor a read
// are kept: a provisioning file put there is read at the next request, the PDV key file the
// switch makes is read at the next request, and so is the one it makes anew after its removal.
TEST(Provisioning, OnlyTheSwitchMakesTheKeyFilesAndAReaderFollowsThem) {
    const zvtest::ScopedEnv mascara{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    ProductRoot root({.provisioned = false});
    ASSERT_EQ(mkdir(root.etc().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root / "config").c_str(), 0750), 0);
    const Name bloco{"pdv-mask", "key-block", 54};
    ASSERT_EQ(ZV_ProvisionLoad(nullptr), ZV_OK);
    EXPECT_EQ(text_of("secure-ini", "linkset"), "90902424");
    std::string lido(54, '\0');
    EXPECT_EQ(ZV_ProvisionGetBytes("pdv-mask", "key-block", lido.data(), lido.size()), ZV_ENOENT);
    uint8_t estado[256];
    EXPECT_EQ(BK_CemDerivaChave(estado), BK_CEM_NO_KEY_FILE);
    EXPECT_TRUE(zvtest::names_in(root.etc()).empty());
    EXPECT_TRUE(zvtest::names_in(root / "config").empty());

    put_file(root.provisioning(), "[secure-ini]\nlinkset=ABCDEFGH\n");
    EXPECT_EQ(text_of("secure-ini", "linkset"), "ABCDEFGH");

    // The switch (a process of its own) makes the PDV key file at its first masking.
    const auto o_switch_faz = [&] {
        return zvtest::run_in_child([&] {
            const zvtest::SwitchRole papel;
            ZV_ProvisionLoad(nullptr);
            return BK_CemInicializa() == BK_CEM_OK ? 0 : 1;
        });
    };
    ASSERT_EQ(o_switch_faz(), 0);
    const std::string chave = root / "config/pdvmask.ini";
    const std::string primeiro = value_of(bloco);
    ASSERT_EQ(primeiro.size(), 54u);
    EXPECT_NE(file_bytes(chave).find("key-block="), std::string::npos);
    EXPECT_EQ(BK_CemDerivaChave(estado), BK_CEM_OK);

    // Removed while the switch is stopped: refused again, nothing made; then made anew, here
    // from a block the provisioning file holds (the test's children share one random state).
    ASSERT_EQ(unlink(chave.c_str()), 0);
    EXPECT_EQ(ZV_ProvisionGetBytes("pdv-mask", "key-block", lido.data(), lido.size()), ZV_ENOENT);
    EXPECT_TRUE(zvtest::names_in(root / "config").empty());
    uint8_t material[32];
    for (size_t i = 0; i < sizeof material; ++i) material[i] = static_cast<uint8_t>(5 * i + 9);
    uint8_t novo[54];
    BK_CemMontaBloco(material, novo);
    std::string hex;
    for (const uint8_t b : novo) {
        hex += "0123456789ABCDEF"[b >> 4];
        hex += "0123456789ABCDEF"[b & 15];
    }
    put_file(root.provisioning(), "[pdv-mask]\nkey-block=" + hex + "\n");
    ASSERT_EQ(o_switch_faz(), 0);
    const std::string segundo = value_of(bloco);
    ASSERT_EQ(segundo.size(), 54u);
    EXPECT_NE(segundo, primeiro);
    EXPECT_EQ(segundo, std::string(reinterpret_cast<const char*>(novo), sizeof novo));
}

// A reader the key files refuse (a user the installation has not given their group yet) is
// refused at each request until it may read them, and then reads them in the same process: a
// failed read is not kept.
TEST(Provisioning, AReadRefusedIsTriedAgainAtTheNextRequest) {
    const zvtest::ScopedEnv mascara{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    ProductRoot root;
    ASSERT_EQ(mkdir((root / "config").c_str(), 0750), 0);
    ASSERT_EQ(zvtest::run_in_child([&] {
                  const zvtest::SwitchRole papel;
                  ZV_ProvisionLoad(root.provisioning().c_str());
                  return BK_CemInicializa() == BK_CEM_OK ? 0 : 1;
              }),
              0);
    const std::string chave = root / "config/pdvmask.ini";
    for (const std::string& pasta : {root.path(), root.etc(), root / "config"})
        ASSERT_EQ(chmod(pasta.c_str(), 0755), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0600), 0);
    ASSERT_EQ(chmod(root.provisioning().c_str(), 0600), 0);

    // The reader, a child that stays up as its user and answers each request with what the
    // key-block and the linkset key reads returned.
    zvtest::ChildOnCall<std::array<int32_t, 2>> filho(
        [&] {
            const gid_t grupo = zvtest::kMemberUid;
            if (setgroups(0, nullptr) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
                setresuid(zvtest::kMemberUid, zvtest::kMemberUid, zvtest::kMemberUid) != 0)
                return 100;
            // What the parent read as root is forgotten: the child reads as its user.
            ZV_ProvisionLoad(root.provisioning().c_str());
            return 0;
        },
        [] {
            std::string bytes(54, '\0');
            char texto[64];
            return std::array<int32_t, 2>{
                ZV_ProvisionGetBytes("pdv-mask", "key-block", bytes.data(), bytes.size()),
                ZV_ProvisionGetText("secure-ini", "linkset", texto, sizeof texto)};
        });
    ASSERT_TRUE(filho.Started());
    const auto pede = [&] {
        std::array<int32_t, 2> lidos = {1, 1};
        filho.Ask(&lidos);
        return std::pair<int32_t, int32_t>{lidos[0], lidos[1]};
    };
    EXPECT_EQ(pede(), (std::pair<int32_t, int32_t>{ZV_EACCES, ZV_EACCES}));
    EXPECT_EQ(pede(), (std::pair<int32_t, int32_t>{ZV_EACCES, ZV_EACCES}));
    ASSERT_EQ(chmod(chave.c_str(), 0644), 0);
    ASSERT_EQ(chmod(root.provisioning().c_str(), 0644), 0);
    EXPECT_EQ(pede(), (std::pair<int32_t, int32_t>{ZV_OK, ZV_OK}));
    EXPECT_EQ(filho.End(), 0);
}

}  // namespace
