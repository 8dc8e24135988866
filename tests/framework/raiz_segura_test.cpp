// The product root made safe at a module's start: planted faults and what the walk makes of
// them (repaired, set aside, or refused with the path), and the check of one entry.
#include "framework/raiz_segura.h"
#include "framework/msgqueue.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filelock.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/sem_openat2.h"
#include "support/fuse_holder.h"
#include "support/postos_de_lado.h"
#include "support/product_root.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

const uid_t kOutro = zvtest::kMemberUid;

mode_t modo(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
uid_t dono(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}
bool pasta(const std::string& path, mode_t m) {
    return mkdir(path.c_str(), m) == 0 && chmod(path.c_str(), m) == 0;
}
bool arquivo(const std::string& path, mode_t m) {
    zvtest::put_file(path, "x");
    return chmod(path.c_str(), m) == 0;
}
// The walk's own messages (a machine without fs.protected_hardlinks adds one at every walk).
size_t mensagens_da_raiz() {
    size_t n = 0;
    for (const auto& m : fwtest::Messages())
        n += m.rfind("Raiz:", 0) == 0 && m.find("protected_hardlinks") == std::string::npos;
    return n;
}

// The names of the root's top folder that begin with prefix (folders set aside).
int postas_de_lado(const std::string& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& name : zvtest::names_in(folder)) n += name.rfind(prefix, 0) == 0;
    return n;
}

// "mailslot" and "mailslot/Korvo" of mode acima, and in them the queue folder of mode fila
// that the front-end's user owns.
bool fila_do_outro(const zvtest::ProductRoot& r, mode_t acima, mode_t fila) {
    return pasta(r / "mailslot", acima) && pasta(r / "mailslot/Korvo", acima) &&
           pasta(r / "mailslot/Korvo/queues", fila) &&
           chown((r / "mailslot/Korvo/queues").c_str(), kOutro, 0) == 0;
}

struct Caso {
    const char* falha;
    std::function<bool(const zvtest::ProductRoot&)> planta;
    int32_t resultado;
    const char* caminho;  // the path named by a refusal
    std::function<bool(const zvtest::ProductRoot&)> depois;
};

// Each fault on a fresh root that is the working directory, as after the start-up's chdir.
TEST(RaizVerifica, PlantedFaultsAreRepairedSetAsideOrRefusedWithThePath) {
    const Caso casos[] = {
        {"the root writable by the group",
         [](auto& r) { return chmod(r.path().c_str(), 0770) == 0; }, ZV_OK, "",
         [](auto& r) { return modo(r.path()) == 0750; }},
        {"the root readable by users outside the group",
         [](auto& r) { return chmod(r.path().c_str(), 0755) == 0; }, ZV_OK, "",
         [](auto& r) { return modo(r.path()) == 0750; }},
        {"a journal day writable by the group, in folders writable by the group",
         [](auto& r) {
             return pasta(r / "log", 02775) && pasta(r / "log/empresas", 0770) &&
                    arquivo(r / "log/empresas/LOG_0315.265", 0664);
         },
         ZV_OK, "",
         [](auto& r) {
             return modo(r / "log") == 02755 && modo(r / "log/empresas") == 0750 &&
                    modo(r / "log/empresas/LOG_0315.265") == 0644;
         }},
        // Settings a member could have written are not repaired but set aside, unloaded.
        {"a company's settings writable by others",
         [](auto& r) {
             return pasta(r / "config", 0755) && pasta(r / "config/empresas", 02775) &&
                    pasta(r / "config/empresas/LOJA0001", 02775) &&
                    arquivo(r / "config/empresas/LOJA0001/vessa.ini", 0666);
         },
         ZV_OK, "",
         [](auto& r) {
             const std::string loja = r / "config/empresas/LOJA0001";
             return modo(loja) == 02755 && !zvtest::exists(loja + "/vessa.ini") &&
                    postas_de_lado(loja, "vessa.ini.recusada.") == 1;
         }},
        {"tmp without the sticky bit, and the module's folder in it writable by the group",
         [](auto& r) {
             return pasta(r / "tmp", 0770) && pasta(r / "tmp/265", 0770) &&
                    pasta(r / "tmp/265/retry", 0750);
         },
         ZV_OK, "",
         [](auto& r) { return modo(r / "tmp") == 01770 && modo(r / "tmp/265") == 0750; }},
        {"a journal day of another user",
         [](auto& r) {
             return pasta(r / "log", 0750) && arquivo(r / "log/LOG_0315.265", 0640) &&
                    chown((r / "log/LOG_0315.265").c_str(), kOutro, 0) == 0;
         },
         ZV_EACCES, "log/LOG_0315.265", nullptr},
        {"the retry folder of another user",
         [](auto& r) {
             return pasta(r / "tmp", 01770) && pasta(r / "tmp/265", 0750) &&
                    pasta(r / "tmp/265/retry", 0750) &&
                    chown((r / "tmp/265/retry").c_str(), kOutro, 0) == 0;
         },
         ZV_EACCES, "tmp/265/retry", nullptr},
        {"a link among the settings",
         [](auto& r) {
             return pasta(r / "config", 0750) &&
                    symlink("/etc/passwd", (r / "config/korvocfg.ini").c_str()) == 0;
         },
         ZV_ELOOP, "config/korvocfg.ini", nullptr},
        {"a link in place of the journal folder",
         [](auto& r) { return symlink("/tmp", (r / "log").c_str()) == 0; }, ZV_ELOOP, "log",
         nullptr},
        {"a FIFO among the key material",
         [](auto& r) { return mkfifo((r / "etc/K1.265.bin").c_str(), 0600) == 0; }, ZV_EACCES,
         "etc/K1.265.bin", nullptr},
        {"the crash reports' folder writable by the group",
         [](auto& r) { return pasta(r / "erro", 0770); }, ZV_OK, "",
         [](auto& r) { return modo(r / "erro") == 0750; }},
        {"the queue folder a member made while mailslot/Korvo was the group's",
         [](auto& r) { return fila_do_outro(r, 01770, 01770); }, ZV_OK, "",
         [](auto& r) {
             return dono(r / "mailslot/Korvo/queues") == 0 &&
                    modo(r / "mailslot/Korvo/queues") == 0700 &&
                    modo(r / "mailslot/Korvo") == 01750 &&
                    postas_de_lado(r / "mailslot/Korvo", "queues.recusada.") == 1;
         }},
        {"the queue folder the installation gave the front-end's user",
         [](auto& r) { return fila_do_outro(r, 0750, 01770); }, ZV_OK, "",
         [](auto& r) {
             return dono(r / "mailslot/Korvo/queues") == kOutro &&
                    postas_de_lado(r / "mailslot/Korvo", "queues.recusada.") == 0;
         }},
        // The installation named the front-end's user, but left the folder open: any local
        // user could rename the service's request queue away.
        {"the front-end's queue folder writable by all, not sticky",
         [](auto& r) { return fila_do_outro(r, 0750, 0777); }, ZV_EACCES,
         "mailslot/Korvo/queues", nullptr},
        {"the front-end's queue folder writable by the group, not sticky",
         [](auto& r) { return fila_do_outro(r, 0750, 0770); }, ZV_EACCES,
         "mailslot/Korvo/queues", nullptr},
        {"the front-end's queue folder writable by all, sticky",
         [](auto& r) { return fila_do_outro(r, 0750, 01777); }, ZV_EACCES,
         "mailslot/Korvo/queues", nullptr},
        {"a link in place of the audit folder",
         [](auto& r) { return symlink("/tmp", (r / "audit").c_str()) == 0; }, ZV_OK, "",
         [](auto& r) {
             return modo(r / "audit") == 0750 && postas_de_lado(r.path(), "audit.recusada.") == 1;
         }},
        // Only the service writes there: an earlier installation's shared folder becomes its
        // own, and one a member made (a folder where the root was open) is set aside.
        {"the audit folder an earlier installation shared with the group",
         [](auto& r) { return pasta(r / "audit", 01770); }, ZV_OK, "",
         [](auto& r) { return modo(r / "audit") == 0750; }},
        {"another user's audit folder",
         [](auto& r) {
             return pasta(r / "audit", 0700) && chown((r / "audit").c_str(), kOutro, 0) == 0;
         },
         ZV_OK, "",
         [](auto& r) {
             struct stat st{};
             return modo(r / "audit") == 0750 && lstat((r / "audit").c_str(), &st) == 0 &&
                    st.st_uid == geteuid() && postas_de_lado(r.path(), "audit.recusada.") == 1;
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.falha);
        zvtest::ProductRoot root({.chdir = true});
        fwtest::SinkRecording recording;
        ASSERT_TRUE(c.planta(root)) << std::strerror(errno);
        char caminho[260] = "?";
        EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), c.resultado);
        EXPECT_STREQ(caminho, c.caminho);
        if (c.depois) {
            EXPECT_TRUE(c.depois(root));
        }
        if (c.resultado == ZV_OK) {
            // A second start finds nothing more to do.
            const size_t antes = mensagens_da_raiz();
            EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
            EXPECT_EQ(mensagens_da_raiz(), antes);
        }
    }
}

// Users of the root's group for the check of the queues' folder: root and the member.
int RootAndMember(uint32_t gid, uint32_t* uids, int max) {
    if (gid != 0 || max < 2) return 0;
    uids[0] = 0;
    uids[1] = kOutro;
    return 2;
}

// The queues' folder as an earlier installation left it (the service's, 01770 with a group whose
// members then reached every socket the service reads) gets the installation's mode at the
// start, said once; the front-end's folder whose group lists anyone beyond root, the service and
// that user refuses the start, naming the folder, those users and the command that mends it;
// with its group holding nobody else it stays.
TEST(RaizVerifica, TheQueuesFolderGetsTheInstallationsModeOrTheStartIsRefusedNamingIt) {
    ZV_MsgQueueGroupMembersForTest(RootAndMember);
    struct Caso {
        const char* falha;
        bool do_servico;   // else the front-end's (kOutro's)
        mode_t modo;
        int32_t resultado;
        mode_t depois;
        const char* dito;   // said in the message file
    } casos[] = {
        {"the service's, 01770", true, 01770, ZV_OK, 0700,
         "a pasta das filas mailslot/Korvo/queues tinha o modo 1770 com o grupo 0"},
        {"the service's, 0750", true, 0750, ZV_OK, 0700, "modo corrigido para 0700"},
        {"the front-end's, its group lists the member", false, 01770, ZV_EACCES, 01770,
         "bash scripts/install-root.sh --root "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.falha);
        zvtest::ProductRoot root({.chdir = true});
        fwtest::SinkRecording recording;
        // The front-end's user is not the member the group lists.
        ASSERT_TRUE(c.do_servico ? pasta(root / "mailslot", 0750) &&
                                       pasta(root / "mailslot/Korvo", 0750) &&
                                       pasta(root / "mailslot/Korvo/queues", c.modo)
                                 : fila_do_outro(root, 0750, c.modo) &&
                                       chown((root / "mailslot/Korvo/queues").c_str(),
                                             zvtest::free_id(7, 60000), 0) == 0);
        char caminho[260] = "?";
        EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), c.resultado);
        EXPECT_STREQ(caminho, c.resultado == ZV_OK ? "" : "mailslot/Korvo/queues");
        EXPECT_EQ(modo(root / "mailslot/Korvo/queues"), c.depois);
        std::string todas;
        for (const auto& m : fwtest::Messages()) todas += m + "\n";
        EXPECT_NE(todas.find(c.dito), std::string::npos) << todas;
        if (c.resultado != ZV_OK) {
            EXPECT_NE(todas.find(zvtest::usuario_texto()), std::string::npos) << todas;
            continue;
        }
        const size_t antes = mensagens_da_raiz();
        EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
        EXPECT_EQ(mensagens_da_raiz(), antes) << "said once";
    }
    // The front-end's folder whose group holds root and that user alone stays as it is.
    ZV_MsgQueueGroupMembersForTest(nullptr);
    zvtest::ProductRoot root({.chdir = true});
    fwtest::SinkRecording recording;
    ASSERT_TRUE(fila_do_outro(root, 0750, 01770));
    char caminho[260] = "?";
    EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK) << caminho;
    EXPECT_EQ(modo(root / "mailslot/Korvo/queues"), 01770u);
}

// The users the root's group (gid 0) lists for the periodic look: root, then as many others
// (kOutro, then free uids) as g_outros says.
int g_outros = 0;
int RootAndOthers(uint32_t gid, uint32_t* uids, int max) {
    if (gid != 0 || max < 1 + g_outros) return 0;
    uids[0] = 0;
    for (int i = 0; i < g_outros; ++i)
        uids[1 + i] = i == 0 ? kOutro : zvtest::free_id(static_cast<uint32_t>(i), zvtest::kFreeIdsMany);
    return 1 + g_outros;
}

// The messages that name users beyond root, the service and the front-end in the queues'
// folder (a long one comes in parts: counted by its first).
size_t alheios_ditos() {
    size_t n = 0;
    for (const auto& m : fwtest::Messages())
        n += m.find("Raiz: a pasta das filas mailslot/Korvo/queues (do usuario ") !=
             std::string::npos;
    return n;
}

// A user put in the group of the front-end's queues' folder while the module runs: the
// periodic look names the folder, the user and the installation's command, as the start does,
// once for each change of those users, and nothing while the group holds no one new; a look
// within its interval looks at nothing. The service's own folder widened while the module runs
// gets its mode back, said.
TEST(RaizVigiaFilas, AUserPutInTheFrontEndsGroupAfterTheStartIsToldOnceForEachChange) {
    ZV_MsgQueueGroupMembersForTest(RootAndOthers);
    zvtest::ProductRoot root({.chdir = true});
    fwtest::SinkRecording recording;
    const std::string filas = root / "mailslot/Korvo/queues";
    ASSERT_TRUE(fila_do_outro(root, 0750, 01770) &&
                chown(filas.c_str(), zvtest::free_id(7, 60000), 0) == 0);
    g_outros = 0;
    char caminho[260] = "?";
    ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK) << caminho;
    EXPECT_EQ(BK_RaizVigiaFilas(0), ZV_OK);
    EXPECT_EQ(alheios_ditos(), 0u);
    struct Passo {
        int outros;         // users of the group beyond root and the front-end's
        int32_t intervalo;  // of the look
        int32_t resultado;
        size_t ditos;       // the messages naming them so far
    } passos[] = {
        {1, 0, ZV_EACCES, 1},       // the member put in the group: told
        {1, 0, ZV_EACCES, 1},       // nothing new: said once
        {2, 0, ZV_EACCES, 2},       // another one: told again
        {0, 0, ZV_OK, 2},           // both taken out: nothing to tell
        {1, 0, ZV_EACCES, 3},       // the member again
        {2, 3600000, ZV_EACCES, 3}, // within the interval: nothing looked at
    };
    for (const Passo& p : passos) {
        SCOPED_TRACE(std::to_string(p.outros) + " other user(s)");
        g_outros = p.outros;
        EXPECT_EQ(BK_RaizVigiaFilas(p.intervalo), p.resultado);
        EXPECT_EQ(alheios_ditos(), p.ditos);
    }
    // The messages joined again, a long one's parts without their marks.
    std::string todas;
    for (const auto& m : fwtest::Messages()) {
        const size_t fim = m.rfind("(parte ", 0) == 0 ? m.find(") ") : std::string::npos;
        todas += fim == std::string::npos ? m + "\n" : m.substr(fim + 2);
    }
    EXPECT_NE(todas.find("korvessa nao escreve nos sockets deles"), std::string::npos) << todas;
    EXPECT_NE(todas.find(zvtest::usuario_texto()), std::string::npos) << todas;
    EXPECT_NE(todas.find("bash scripts/install-root.sh --root "), std::string::npos) << todas;
    EXPECT_EQ(modo(filas), 01770u) << "another user's folder is left as it is";
    // The service's own folder, widened while the module runs.
    g_outros = 0;
    ASSERT_EQ(chown(filas.c_str(), geteuid(), 0), 0);
    ASSERT_EQ(chmod(filas.c_str(), 01770), 0);
    EXPECT_EQ(BK_RaizVigiaFilas(0), ZV_OK);
    EXPECT_EQ(modo(filas), 0700u);
    todas.clear();
    for (const auto& m : fwtest::Messages()) todas += m + "\n";
    EXPECT_NE(todas.find("tinha o modo 1770 com o grupo 0"), std::string::npos) << todas;
    ZV_MsgQueueGroupMembersForTest(nullptr);
}

// A repair and a folder set aside are told to the operator, with the paths.
TEST(RaizVerifica, RepairsAndFoldersSetAsideAreWrittenToTheMessageFile) {
    zvtest::ProductRoot root({.chdir = true});
    fwtest::SinkRecording recording;
    ASSERT_TRUE(pasta(root / "log", 0770));
    ASSERT_TRUE(pasta(root / "audit", 01770));
    ASSERT_EQ(chown((root / "audit").c_str(), kOutro, 0), 0);
    ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);   // a member could have made "audit"
    char caminho[260];
    ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
    std::string todas;
    for (const auto& m : fwtest::Messages()) todas += m + "\n";
    EXPECT_NE(todas.find("modo(s) corrigido(s) em log"), std::string::npos) << todas;
    EXPECT_NE(todas.find("Raiz: audit era do " + zvtest::usuario_texto() + "; posta de lado em audit.recusada."),
              std::string::npos)
        << todas;
}

// The day's tables left writable by the group (as a umask of 002 made them): a member rewrites
// them. The start sets each such file aside, says so in one line with their count, and leaves
// none under its name, so nothing loads the member's text; the same tables closed to the group
// stay where they are.
TEST(RaizVerifica, TablesAMemberCouldWriteAreSetAsideNeverLoaded) {
    zvtest::ProductRoot root({.chdir = true});
    fwtest::SinkRecording recording;
    const std::string vessa = root / "config/vessa/LOJA0001";
    const std::string empresa = root / "config/empresas/LOJA0001";
    ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
    ASSERT_TRUE(pasta(root / "config", 0750) && pasta(root / "config/vessa", 0750) &&
                pasta(vessa, 0750) && pasta(root / "config/empresas", 0750) &&
                pasta(empresa, 0750));
    const struct {
        std::string caminho;
        mode_t modo;
        bool de_lado;
    } casos[] = {
        {vessa + "/tabelas.ini", 0664, true},
        {empresa + "/geral.emv", 0664, true},
        {empresa + "/tab_0265.emv", 0664, true},
        {empresa + "/vessa.ini", 0640, false},
    };
    for (const auto& c : casos) ASSERT_TRUE(arquivo(c.caminho, c.modo));
    // A member of the root's group writes its own tables where the group may write.
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root.path()), [&] {
                  for (const auto& c : casos) {
                      const int fd = open(c.caminho.c_str(), O_WRONLY | O_TRUNC);
                      if ((fd >= 0) != c.de_lado) return 1;
                      if (fd >= 0 && (write(fd, "membro", 6) != 6 || close(fd) != 0)) return 2;
                  }
                  return 0;
              }),
              0);
    char caminho[260];
    ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
    std::string todas;
    for (const auto& m : fwtest::Messages()) todas += m + "\n";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        const std::string nome = c.caminho.substr(c.caminho.rfind('/') + 1);
        const std::string pasta_do = c.caminho.substr(0, c.caminho.rfind('/'));
        EXPECT_EQ(zvtest::exists(c.caminho), !c.de_lado);
        EXPECT_EQ(postas_de_lado(pasta_do, nome + ".recusada."), c.de_lado ? 1 : 0);
    }
    // Told in one line with their count, the first one named (a single one is told alone).
    size_t linhas = 0;
    for (const auto& m : fwtest::Messages()) {
        if (m.find("podia") == std::string::npos) continue;
        ++linhas;
        EXPECT_EQ(m.rfind("Raiz: 3 arquivos em config podiam ser gravados por outros usuarios; "
                          "postos de lado como <nome>.recusada.<segundos>.<aleatorio>, nao serao "
                          "carregados; o primeiro: config/",
                          0),
                  0u)
            << m;
        EXPECT_NE(m.find(" (modo 0664)."), std::string::npos) << m;
    }
    EXPECT_EQ(linhas, 1u) << todas;
    // What was set aside is no longer the group's to write, and a second start leaves it.
    const size_t antes = mensagens_da_raiz();
    ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
    EXPECT_EQ(mensagens_da_raiz(), antes);
    for (const auto& nome : zvtest::names_in(vessa)) EXPECT_EQ(modo(vessa + "/" + nome), 0644u);
}

// A folder's lock file the service cannot use (root's, left by a process of root; or one the
// group could open) would refuse every write of the service to its folder for good: the
// service's start, run as its own user, sets it aside and its next lock makes the file anew,
// the service's. One in which a process holds a lock now is left to it, and told.
TEST(RaizVerifica, ALockFileTheServiceCannotUseIsSetAside) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root and the service's user";
    const struct {
        const char* nome;
        uid_t dono;  // 0: root; else the service's user
        mode_t modo;
        bool em_uso;  // a process of root holds a lock in it during the start
        bool de_lado;
    } casos[] = {
        {"root's, left by a process of root", 0, 0600, false, true},
        {"the service's, readable by the group", kOutro, 0640, false, true},
        {"the service's", kOutro, 0600, false, false},
        {"root's, locked by a process of root now", 0, 0600, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::ProductRoot root({.chdir = true, .provisioned = false});
        const gid_t grupo = zvtest::group_of(root.path());
        const std::string pasta_dia = root / "log/empresas";
        const std::string trava = pasta_dia + "/.trava";
        const std::string dia = pasta_dia + "/LOG_0315.265";
        ASSERT_TRUE(pasta(root / "log", 0750) && pasta(pasta_dia, 0750) && arquivo(trava, c.modo));
        for (const std::string& p : {root.path(), root / "log", pasta_dia})
            ASSERT_EQ(chown(p.c_str(), kOutro, grupo), 0);
        ASSERT_EQ(chown(trava.c_str(), c.dono, grupo), 0);
        int segura = -1;
        if (c.em_uso) {
            ASSERT_EQ(ZV_FileServiceLock(&segura, dia.c_str(), 5, 0, nullptr), ZV_OK);
        }
        EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                      fwtest::SinkRecording recording;
                      char caminho[260];
                      if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_OK) return 1;
                      std::string todas;
                      for (const auto& m : fwtest::Messages()) todas += m + "\n";
                      const std::string dito =
                          c.em_uso ? "Raiz: arquivo de trava log/empresas/.trava do usuario 0"
                                   : "Raiz: arquivo de trava log/empresas/.trava do usuario ";
                      const bool contado = todas.find(dito) != std::string::npos;
                      if (contado != (c.de_lado || c.em_uso)) return 2;
                      if (c.em_uso && todas.find("esta em uso; deixado como esta.") ==
                                          std::string::npos)
                          return 3;
                      if (zvtest::exists(trava) == c.de_lado) return 4;
                      if (postas_de_lado(pasta_dia, ".trava.recusada.") != (c.de_lado ? 1 : 0))
                          return 5;
                      if (c.em_uso) return 0;
                      // The service's lock works in the folder, and a second start finds nothing.
                      int fd = -1;
                      if (ZV_FileServiceLock(&fd, dia.c_str(), 5, 0, nullptr) != ZV_OK) return 6;
                      ZV_FileServiceUnlock(&fd);
                      if (dono(trava) != kOutro || modo(trava) != 0600) return 7;
                      const size_t antes = mensagens_da_raiz();
                      if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_OK ||
                          mensagens_da_raiz() != antes)
                          return 8;
                      return 0;
                  }),
                  0);
        ZV_FileServiceUnlock(&segura);
    }
}

// The PDV key file is read by the service and the group the installation gave it: the start
// takes from it what would let every member of the root's group, or others, read it.
TEST(RaizVerifica, ThePdvKeyIsReadOnlyByItsOwnGroup) {
    static const gid_t kGrupoChave = zvtest::free_id(1);
    const struct {
        const char* nome;
        bool do_grupo_chave;  // else of the root's group
        mode_t modo, depois;
    } casos[] = {
        {"the key's group reads it", true, 0640, 0640},
        {"the service alone", false, 0600, 0600},
        {"the root's group reads it", false, 0640, 0600},
        {"others read it too", true, 0644, 0640},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::ProductRoot root({.chdir = true});
        fwtest::SinkRecording recording;
        const std::string chave = root / "config/pdvmask.ini";
        ASSERT_TRUE(pasta(root / "config", 0750) && arquivo(chave, c.modo));
        ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1),
                        c.do_grupo_chave ? kGrupoChave : zvtest::group_of(root.path())),
                  0);
        char caminho[260];
        ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
        EXPECT_EQ(modo(chave), c.depois);
        EXPECT_EQ(mensagens_da_raiz(), c.modo == c.depois ? 0u : 1u);
        // A member of the root's group alone cannot read it.
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root.path()), [&] {
                      return open(chave.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1;
                  }),
                  0);
    }
}

// Where the installation gave "tmp" to the front-end's user (01770), a member (a forked child
// that drops to its uid) makes "tmp/265" while the name is free. A service that may move it
// (root here) sets it aside and makes the folder anew; the service's own user, which may not
// move an entry in another user's sticky folder, ends the start naming "tmp/265" and says that
// the installation makes it when it gives "tmp" away.
TEST(RaizVerifica, AModuleFolderAMemberMadeInAGivenTmpIsSetAsideOrTheInstallationIsTold) {
    static const uid_t kFrontEnd = zvtest::free_id(2);
    static const uid_t kServico = zvtest::free_id(3);
    for (const bool servico_root : {true, false}) {
        SCOPED_TRACE(servico_root ? "the service runs as root" : "the service's own user");
        zvtest::ProductRoot root({.chdir = true});
        fwtest::SinkRecording recording;
        const gid_t grupo = zvtest::group_of(root.path());
        const std::string tmp = root / "tmp";
        const std::string modulo = root / "tmp/265";
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        if (!servico_root) {
            for (const std::string& p : {root.path(), root.etc(), root.provisioning()})
                ASSERT_EQ(chown(p.c_str(), kServico, grupo), 0);
        }
        ASSERT_TRUE(pasta(tmp, 01770));
        ASSERT_EQ(chown(tmp.c_str(), kFrontEnd, grupo), 0);
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] { return mkdir(modulo.c_str(), 0777); }), 0);
        if (servico_root) {
            char caminho[260] = "?";
            EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
            EXPECT_STREQ(caminho, "");
            EXPECT_EQ(dono(modulo), 0u);
            EXPECT_EQ(modo(modulo), 0750u);
            EXPECT_EQ(postas_de_lado(tmp, "265.recusada."), 1);
            bool dito = false;
            for (const auto& m : fwtest::Messages())
                dito |= m.rfind("Raiz: tmp/265 era do " + zvtest::usuario_texto() + "; posta de lado em ", 0) == 0;
            EXPECT_TRUE(dito);
            const size_t antes = mensagens_da_raiz();
            EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
            EXPECT_EQ(mensagens_da_raiz(), antes);
            continue;
        }
        // The service's user is a member of the root's group, as the installation makes it.
        EXPECT_EQ(zvtest::run_in_child([&] {
                      if (setgroups(1, &grupo) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
                          setresuid(kServico, kServico, kServico) != 0)
                          return 100;
                      char caminho[260] = "?";
                      if (BK_RaizVerifica(265, caminho, sizeof caminho) == ZV_OK) return 1;
                      if (std::strcmp(caminho, "tmp/265") != 0) return 2;
                      bool dito = false;
                      for (const auto& m : fwtest::Messages())
                          dito |= m.find("a instalacao que da tmp a outro usuario faz antes "
                                         "tmp/265") != std::string::npos;
                      return dito ? 0 : 3;
                  }),
                  0);
        EXPECT_EQ(dono(modulo), zvtest::kMemberUid);
        EXPECT_EQ(zvtest::names_in(tmp).size(), 1u) << "nothing left behind";
    }
}

// A folder above the root that others can write, not sticky: nothing below it can be trusted.
TEST(RaizVerifica, AFolderAboveTheRootThatOthersCanWriteEndsTheStart) {
    zvtest::ProductRoot root({.chdir = true, .provisioned = false});
    ASSERT_TRUE(pasta(root / "korvo", 0750));
    ASSERT_EQ(chdir((root / "korvo").c_str()), 0);
    ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
    char caminho[260];
    EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_EACCES);
    EXPECT_EQ(caminho, root.path());
    ASSERT_EQ(chmod(root.path().c_str(), 01777), 0);   // sticky, as /tmp: ours stays ours
    EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
}

TEST(CaminhoDoServico, OnlyWhatNobodyButTheServiceCanHaveWritten) {
    zvtest::ProductRoot root({.chdir = true});
    const std::string privada = root / "config";
    const std::string partilhada = root / "tmp";
    ASSERT_TRUE(pasta(privada, 0755));
    ASSERT_TRUE(pasta(partilhada, 01770));
    const struct {
        const char* nome;
        std::function<bool()> planta;
        std::string caminho;
        uint32_t tipo;
        int32_t resultado;
    } casos[] = {
        {"the service's file", [&] { return arquivo(privada + "/a.ini", 0644); },
         privada + "/a.ini", S_IFREG, ZV_OK},
        {"spelled in another case", [&] { return arquivo(privada + "/b.ini", 0640); },
         privada + "/B.INI", S_IFREG, ZV_OK},
        {"missing", [] { return true; }, privada + "/c.ini", S_IFREG, ZV_ENOENT},
        {"writable by the group", [&] { return arquivo(privada + "/d.ini", 0664); },
         privada + "/d.ini", S_IFREG, ZV_EACCES},
        {"of another user",
         [&] {
             return arquivo(privada + "/e.ini", 0644) &&
                    chown((privada + "/e.ini").c_str(), kOutro, 0) == 0;
         },
         privada + "/e.ini", S_IFREG, ZV_EACCES},
        {"a link", [&] { return symlink("a.ini", (privada + "/f.ini").c_str()) == 0; },
         privada + "/f.ini", S_IFREG, ZV_ELOOP},
        {"in a folder the group can write", [&] { return arquivo(partilhada + "/g", 0644); },
         partilhada + "/g", S_IFREG, ZV_EACCES},
        {"a folder where a file is asked for", [&] { return pasta(privada + "/h", 0750); },
         privada + "/h", S_IFREG, ZV_EACCES},
        {"the service's folder", [&] { return pasta(privada + "/i", 0750); }, privada + "/i",
         S_IFDIR, ZV_OK},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_TRUE(c.planta());
        EXPECT_EQ(BK_CaminhoDoServico(c.caminho.c_str(), c.tipo), c.resultado);
    }
}

}  // namespace

namespace {

// Waits for the forked child pid to end, at most espera_ms (an event: its pidfd becomes
// readable); its status, or -1 when it did not end in time (it is left running).
int fim_do_filho(pid_t pid, int espera_ms) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return -1;
    pollfd pronto{pidfd, POLLIN, 0};
    const int visto = poll(&pronto, 1, espera_ms);
    close(pidfd);
    int status = 0;
    if (visto != 1 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// The start in child pid ends within 30 s, successfully, and fuse's server is asked nothing. A
// start the server holds past that fails the test: the server goes, so that the child ends.
void inicio_nada_pedido(pid_t pid, zvtest::FuseHolder& fuse) {
    const int status = fim_do_filho(pid, 30000);
    if (status == -1) {
        fuse.Release();
        waitpid(pid, nullptr, 0);
    }
    ASSERT_NE(status, -1) << "the start was held by the mount";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fuse.AllRequests().empty()) << "the start looked across the mount";
}

}  // namespace

// Before the first start "tmp/265" does not exist; a member of the group that may write "tmp"
// makes it and mounts there a file system whose server never answers (as a user's FUSE mount
// with allow_other would). The start looks at the name beneath "tmp" only: it is refused at
// once, naming the mount, and the server gets no request. Once the mount and its folder are gone
// the start makes the folder, the service's, before anything uses it.
TEST(RaizVerifica, AMountOnTheModuleFolderRefusesTheStartUntouched) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    zvtest::ProductRoot root({.chdir = true});
    const gid_t grupo = zvtest::group_of(root.path());
    const std::string tmp = root / "tmp";
    const std::string modulo = root / "tmp/265";
    ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
    ASSERT_TRUE(pasta(tmp, 01770));
    ASSERT_EQ(chown(tmp.c_str(), 0, grupo), 0);
    ASSERT_EQ(zvtest::run_as_member(grupo, [&] { return mkdir(modulo.c_str(), 0755); }), 0);
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(modulo, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";

    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        fwtest::SinkRecording recording;
        char caminho[260] = "?";
        if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_EXDEV) _exit(1);
        if (std::strcmp(caminho, "tmp/265") != 0) _exit(2);
        bool dito = false;
        for (const auto& m : fwtest::Messages())
            dito |= m.rfind("Raiz: tmp/265 e um ponto de montagem de outro sistema de arquivos",
                            0) == 0;
        _exit(dito ? 0 : 3);
    }
    ASSERT_NO_FATAL_FAILURE(inicio_nada_pedido(filho, fuse));

    fuse.Release();
    fwtest::SinkRecording recording;
    char caminho[260] = "?";
    EXPECT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK);
    EXPECT_EQ(dono(modulo), 0u);
    EXPECT_EQ(modo(modulo), 0750u);
}

// Where the system refuses openat2 (a container's filter answering ENOSYS, or EPERM as one
// written before the call existed does), the walk looks at the names as before, without
// following a link: the start still makes the root safe (the root's group write goes, a missing
// "tmp/265" is made the service's), goes on, and says once that it ran without the call.
TEST(RaizVerifica, WithoutOpenat2TheWalkStillMakesTheRootSafe) {
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        zvtest::ProductRoot root({.chdir = true});
        ASSERT_EQ(chmod(root.path().c_str(), 0770), 0);
        ASSERT_TRUE(pasta(root / "tmp", 01770));
        ASSERT_TRUE(pasta(root / "log", 0770));
        const int rc = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            fwtest::SinkRecording recording;
            char caminho[260] = "?";
            if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_OK) return 1;
            int ditas = 0;
            for (const auto& m : fwtest::Messages())
                ditas += m == "Raiz: o sistema recusa a chamada openat2 (um kernel sem ela, ou "
                              "um filtro de conteiner); raiz verificada sem ela; as decisoes da "
                              "retaguarda esperam no spool.";
            return ditas == 1 ? 0 : 2;
        });
        ASSERT_EQ(rc, 0) << "100: no filter; 1: the start was refused; 2: not said once";
        EXPECT_EQ(modo(root.path()), 0750u);
        EXPECT_EQ(modo(root / "log"), 0750u);
        EXPECT_EQ(modo(root / "tmp/265"), 0750u);
    }
}

// Both earlier layouts that let the group make names in a folder the service now keeps for
// itself: "audit" 01770 (the service's audit alone since) and the queues' folder 01770 (the
// service's alone since, 0700). A member left there a folder with a file in it, a file, a link
// and a folder with a never-answering server mounted on it (run as root with allow_other, as a
// member's mount). The walk looks at each name beneath the folder only: it asks the server
// nothing and refuses the start at once, naming the mount and the commands that clear it; once
// the mount is gone the next walk sets aside every entry of the member (each said), keeps the
// service's own, and the folder has the installation's mode. Where openat2 is refused the mount
// is still told, from what the kernel already knows of it (ZV_StatNoOpenat2).
TEST(RaizVerifica, AMembersEntriesInAFolderTheServiceTakesBackAreSetAsideAndAMountRefusesAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    struct Caso {
        const char* pasta;
        mode_t modo;        // after the walk
        bool sem_openat2;   // the refused walk runs where openat2 is refused
    } casos[] = {{"audit", 0750, false},
                 {"mailslot/Korvo/queues", 0700, false},
                 {"audit", 0750, true},
                 {"mailslot/Korvo/queues", 0700, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.pasta) + (c.sem_openat2 ? ", openat2 refused" : ""));
        zvtest::ProductRoot root({.chdir = true});
        const gid_t grupo = zvtest::group_of(root.path());
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        ASSERT_TRUE(pasta(root / "mailslot", 0750) && pasta(root / "mailslot/Korvo", 0750));
        const std::string alvo = root / c.pasta;
        ASSERT_TRUE(pasta(alvo, 01770));
        ASSERT_EQ(chown(alvo.c_str(), 0, grupo), 0);
        ASSERT_TRUE(arquivo(alvo + "/nosso", 0600));
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      const bool feito = mkdir((alvo + "/d").c_str(), 0755) == 0 &&
                                         mkdir((alvo + "/montada").c_str(), 0755) == 0 &&
                                         symlink("/etc", (alvo + "/l").c_str()) == 0;
                      if (!feito) return 1;
                      zvtest::put_file(alvo + "/d/dentro", "x");
                      zvtest::put_file(alvo + "/f", "x");
                      return 0;
                  }),
                  0);
        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(alvo + "/montada", zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        const std::string montada = std::string(c.pasta) + "/montada";

        const pid_t filho = fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            if (c.sem_openat2 && !zvtest::RecusaOpenat2()) _exit(100);
            fwtest::SinkRecording recording;
            char caminho[260] = "?";
            std::string erro;
            {
                fwtest::StderrCapture capture;
                if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_EXDEV) _exit(1);
                erro = capture.Text();
            }
            if (montada != caminho) _exit(2);
            // The whole text on standard error; the message file has it in numbered pieces.
            const bool dito =
                erro.find("Raiz: " + montada + " e um ponto de montagem") != std::string::npos &&
                erro.find("(umount " + alvo + "/montada)") != std::string::npos &&
                erro.find("install-root.sh --root " + root.path() + " --user ") !=
                    std::string::npos;
            bool na_mensagem = false;
            for (const auto& m : fwtest::Messages())
                na_mensagem |= m.find("Raiz: " + montada + " e um ponto de montagem") !=
                               std::string::npos;
            _exit(dito && na_mensagem ? 0 : 3);
        }
        ASSERT_NO_FATAL_FAILURE(inicio_nada_pedido(filho, fuse));

        fuse.Release();   // unmounted, and its folder removed
        fwtest::SinkRecording recording;
        char caminho[260] = "?";
        ASSERT_EQ(BK_RaizVerifica(265, caminho, sizeof caminho), ZV_OK) << caminho;
        EXPECT_EQ(modo(alvo), c.modo);
        const auto nomes = zvtest::names_in(alvo);
        EXPECT_EQ(nomes.count("nosso"), 1u);
        // Each into the service's set-aside folder, under its own name.
        EXPECT_EQ(modo(alvo + "/.recusados"), 0700u);
        for (const char* alheio : {"d", "f", "l"}) {
            EXPECT_EQ(nomes.count(alheio), 0u) << alheio;
            EXPECT_EQ(dono(alvo + "/.recusados/" + alheio), kOutro) << alheio;
        }
        // Said in one line, with their count and kinds.
        std::string ditas;
        for (const auto& m : fwtest::Messages()) ditas += m + "\n";
        const zvtest::PostosDeLado postos = zvtest::postos_de_lado(ditas, c.pasta);
        EXPECT_EQ(postos.total, 3u) << ditas;
        EXPECT_EQ(postos.linhas, 1u) << ditas;
        EXPECT_EQ(postos.por_lugar.count(std::string(c.pasta) + "/.recusados"), 1u) << ditas;
        for (const std::string& d : postos.descricoes)
            EXPECT_EQ(d, "1 arquivo(s), 1 pasta(s), 1 link(s) simbolico(s); do " +
                             zvtest::usuario_texto() + ": 3")
                << ditas;
    }
}

// An upgrade in place: "audit" and the service's queues' folder as an earlier installation left
// them (01770, the group writing), holding a member's file, folder (with a file in it), socket
// and link, a folder under the set-aside folder's own name, and a name of 250 characters. Twenty
// starts, as root and as the service's user (who may not move a member's folder to another
// parent: the folder taken back goes with it), with and without openat2: every walk passes;
// the first sets each of the member's entries aside, once, into a folder of the service's
// (0700) where the member reaches none of them, and says each once; no later walk moves,
// renames or says anything, and no name ever grows.
TEST(RaizVerifica, WhatAStartSetsAsideIsSetAsideOnceOutOfReachAndNoLaterStartIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root, the service and a member";
    const uid_t servico = zvtest::free_id(1);
    const std::string longo(250, 'x');
    struct Caso {
        const char* pasta;
        bool como_servico;  // the walk as the service's user, else as root
        int sem_openat2;    // the errno a filter refusing openat2 gives, else 0
    } casos[] = {{"audit", false, 0},
                 {"mailslot/Korvo/queues", false, 0},
                 {"audit", true, 0},
                 {"mailslot/Korvo/queues", true, 0},
                 {"audit", true, ENOSYS},
                 {"mailslot/Korvo/queues", true, EPERM}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.pasta) + (c.como_servico ? ", as the service" : ", as root") +
                     (c.sem_openat2 != 0 ? ", openat2 refused" : ""));
        zvtest::ProductRoot root({.chdir = true});
        const gid_t grupo = zvtest::group_of(root.path());
        const uid_t dono_raiz = c.como_servico ? servico : 0;
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        ASSERT_TRUE(pasta(root / "mailslot", 0750) && pasta(root / "mailslot/Korvo", 0750));
        const std::string alvo = root / c.pasta;
        ASSERT_TRUE(pasta(alvo, 01770));
        ASSERT_TRUE(arquivo(alvo + "/nosso", 0600));
        // The service's tree, as the installation gives it.
        ASSERT_EQ(lchown(root.path().c_str(), dono_raiz, grupo), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
            ASSERT_EQ(lchown(e.path().c_str(), dono_raiz, grupo), 0) << e.path();
        const std::string alheios[] = {"d", "f", "s", "l", ".recusados", longo};
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      if (mkdir((alvo + "/.recusados").c_str(), 0755) != 0 ||
                          mkdir((alvo + "/" + longo).c_str(), 0755) != 0 ||
                          symlink("/etc", (alvo + "/l").c_str()) != 0)
                          return 4;
                      return zvtest::plant_folder_file_and_socket(alvo);
                  }),
                  0);
        // Every name below the folder (not followed), with its inode, as root sees them.
        const auto arvore = [&] {
            std::map<std::string, ino_t> nomes;
            for (auto e = std::filesystem::recursive_directory_iterator(alvo);
                 e != std::filesystem::recursive_directory_iterator(); ++e) {
                struct stat st {};
                lstat(e->path().c_str(), &st);
                nomes[e->path().string().substr(alvo.size() + 1)] = st.st_ino;
            }
            return nomes;
        };
        std::map<std::string, ino_t> primeira;
        int ditas = 0;
        for (int partida = 0; partida < 20; ++partida) {
            SCOPED_TRACE("start " + std::to_string(partida + 1));
            // The walk in a child as the service's user (or root): the number of the member's
            // entries said set aside, plus 10; 1 when the walk refused, 2 when a place said
            // does not exist.
            const int rc = zvtest::run_in_child([&] {
                const zvtest::Conta conta{servico, grupo, {grupo}};
                if (c.como_servico && !zvtest::TornaSe(conta)) return 100;
                if (c.sem_openat2 != 0 && !zvtest::RecusaOpenat2(c.sem_openat2)) return 101;
                fwtest::SinkRecording recording;
                char caminho[260] = "?";
                if (BK_RaizVerifica(265, caminho, sizeof caminho) != ZV_OK) {
                    std::fprintf(stderr, "refused: %s\n", caminho);
                    for (const auto& m : fwtest::Messages())
                        std::fprintf(stderr, "%s\n", m.c_str());
                    return 1;
                }
                std::string ditas;
                for (const auto& m : fwtest::Messages()) ditas += m + "\n";
                const zvtest::PostosDeLado postos = zvtest::postos_de_lado(ditas, c.pasta);
                // Each place said is a folder of the service's, closed to the member.
                for (const auto& [lugar, vezes] : postos.por_lugar) {
                    struct stat st {};
                    if (vezes != 1 || lstat(lugar.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                        st.st_uid != dono_raiz || (st.st_mode & 077) != 0) {
                        std::fprintf(stderr, "%s: no closed folder of the service's\n%s",
                                     lugar.c_str(), ditas.c_str());
                        return 2;
                    }
                }
                return 10 + static_cast<int>(postos.total);
            });
            ASSERT_GE(rc, 10) << "100/101: no drop or filter; 1: refused; 2: a place said is wrong";
            ditas += rc - 10;
            const auto agora = arvore();
            if (partida == 0) {
                primeira = agora;
                // Only the service's entries stay in the folder; the set-aside folder is closed.
                for (const auto& n : zvtest::names_in(alvo))
                    EXPECT_EQ(dono(alvo + "/" + n), dono_raiz) << n;
                EXPECT_EQ(modo(alvo + "/.recusados"), 0700u);
                EXPECT_EQ(dono(alvo + "/nosso"), dono_raiz);
                EXPECT_EQ(modo(alvo), std::string(c.pasta) == "audit" ? 0750u : 0700u);
            } else {
                EXPECT_EQ(agora, primeira) << "a later start moved or renamed something";
            }
            for (const auto& [nome, inode] : agora) {
                const size_t barra = nome.rfind('/');
                EXPECT_LE(nome.size() - (barra == std::string::npos ? 0 : barra + 1), longo.size())
                    << nome;
            }
        }
        EXPECT_EQ(ditas, static_cast<int>(std::size(alheios)));
        // Each of the member's entries is somewhere below the set-aside folder, and the member
        // reaches none of what lies there.
        int achados = 0;
        std::vector<std::string> postos;
        for (const auto& [nome, inode] : primeira) {
            if (nome.rfind(".recusados/", 0) != 0) continue;
            postos.push_back(alvo + "/" + nome);
            achados += dono(alvo + "/" + nome) == kOutro &&
                       std::find(std::begin(alheios), std::end(alheios),
                                 nome.substr(nome.rfind('/') + 1)) != std::end(alheios);
        }
        EXPECT_EQ(achados, static_cast<int>(std::size(alheios)));
        EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                      int alcancados = 0;
                      for (const auto& p : postos) {
                          struct stat st {};
                          alcancados += lstat(p.c_str(), &st) == 0 || errno != EACCES;
                      }
                      return alcancados;
                  }),
                  0)
            << "the member reaches what was set aside";
    }
}

// Every name below folder (not followed) with its inode, as root sees them.
std::map<std::string, ino_t> arvore_de(const std::string& folder) {
    std::map<std::string, ino_t> nomes;
    std::error_code erro;
    for (auto e = std::filesystem::recursive_directory_iterator(folder, erro);
         !erro && e != std::filesystem::recursive_directory_iterator(); e.increment(erro)) {
        struct stat st {};
        lstat(e->path().c_str(), &st);
        nomes[e->path().string().substr(folder.size() + 1)] = st.st_ino;
    }
    return nomes;
}

// A member's leftovers in a folder the start takes back: a folder with a file in it (0755: the
// service's user may not move it to another parent), a folder under the set-aside folder's own
// name, a file, a socket and a FIFO. 0, or the step that failed.
int planta_sobras(const std::string& alvo) {
    if (mkdir((alvo + "/.recusados").c_str(), 0755) != 0) return 4;
    if (zvtest::plant_entry(alvo, zvtest::Planted::kFifo) != 0) return 5;
    return zvtest::plant_folder_file_and_socket(alvo);
}

// An upgrade in place from the layout an earlier installation made: the service's queues'
// folder 01770 with the PDV key's group, which the service's user is not in, and audit/ 01770
// with the root's group, each holding a member's leftovers (planta_sobras). The walks as the
// service's user, with and without openat2: the first sets every entry aside; where a member's
// folder cannot be moved, the folder taken back goes whole and a new one takes its name, of
// the service's, with the mode and the group the installation gives it (the root's group:
// the key's is not the service's to give); the second walk changes nothing. A service's user
// outside the root's group (an installation that did not make it so) gives the new folder the
// group it is made with, its own.
TEST(RaizVerifica, AFolderTakenBackFromAGroupTheServiceIsNotInIsMadeAnewWithTheRootsGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root, the service and a member";
    const uid_t servico = zvtest::free_id(1);
    const gid_t chave = zvtest::free_id(2);    // the PDV key's group, not the service's
    const gid_t proprio = zvtest::free_id(3);  // a group of the service's own
    struct Caso {
        int sem_openat2;     // the errno a filter refusing openat2 gives, else 0
        bool fora_do_grupo;  // the service's user is not in the root's group
    } casos[] = {{0, false}, {ENOSYS, false}, {0, true}};
    for (const Caso& c : casos) {
        const int sem_openat2 = c.sem_openat2;
        SCOPED_TRACE(std::string(sem_openat2 != 0 ? "openat2 refused" : "openat2 there") +
                     (c.fora_do_grupo ? ", the service outside the root's group" : ""));
        zvtest::ProductRoot root({.chdir = true});
        const gid_t grupo = zvtest::group_of(root.path());
        const gid_t do_servico = c.fora_do_grupo ? proprio : grupo;
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        ASSERT_TRUE(pasta(root / "mailslot", 0750) && pasta(root / "mailslot/Korvo", 0750) &&
                    pasta(root / "audit", 01770) && pasta(root / "mailslot/Korvo/queues", 01770));
        ASSERT_EQ(lchown(root.path().c_str(), servico, grupo), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
            ASSERT_EQ(lchown(e.path().c_str(), servico, grupo), 0) << e.path();
        ASSERT_EQ(chown((root / "mailslot/Korvo/queues").c_str(), servico, chave), 0);
        const zvtest::Conta membro{kOutro, grupo, {grupo, chave}};
        for (const char* p : {"audit", "mailslot/Korvo/queues"})
            ASSERT_EQ(zvtest::run_in_child(
                          [&] { return zvtest::TornaSe(membro) ? planta_sobras(root / p) : 100; }),
                      0)
                << p;
        std::map<std::string, ino_t> primeira;
        for (int partida = 0; partida < 2; ++partida) {
            SCOPED_TRACE("start " + std::to_string(partida + 1));
            const int rc = zvtest::run_in_child([&] {
                if (!zvtest::TornaSe(zvtest::Conta{servico, do_servico, {do_servico}})) return 100;
                if (sem_openat2 != 0 && !zvtest::RecusaOpenat2(sem_openat2)) return 101;
                fwtest::SinkRecording recording;
                char caminho[260] = "?";
                if (BK_RaizVerifica(265, caminho, sizeof caminho) == ZV_OK) return 0;
                std::fprintf(stderr, "refused: %s\n", caminho);
                for (const auto& m : fwtest::Messages()) std::fprintf(stderr, "%s\n", m.c_str());
                return 1;
            });
            ASSERT_EQ(rc, 0) << "1: refused; 100/101: no drop or filter";
            for (const char* p : {"audit", "mailslot/Korvo/queues"}) {
                SCOPED_TRACE(p);
                const std::string alvo = root / p;
                struct stat st {};
                ASSERT_EQ(lstat(alvo.c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, servico);
                EXPECT_EQ(st.st_gid, do_servico);
                EXPECT_EQ(st.st_mode & 07777, std::string(p) == "audit" ? 0750u : 0700u);
                for (const auto& n : zvtest::names_in(alvo))
                    EXPECT_EQ(dono(alvo + "/" + n), servico) << n;
                EXPECT_EQ(modo(alvo + "/.recusados"), 0700u);
            }
            // Nothing left beside the folders taken back (a new folder's provisional name).
            EXPECT_EQ(postas_de_lado(root.path(), ".audit."), 0);
            EXPECT_EQ(postas_de_lado(root / "mailslot/Korvo", ".queues."), 0);
            std::map<std::string, ino_t> agora = arvore_de(root / "audit");
            for (const auto& [nome, inode] : arvore_de(root / "mailslot/Korvo"))
                agora["mailslot/Korvo/" + nome] = inode;
            if (partida == 0)
                primeira = agora;
            else
                EXPECT_EQ(agora, primeira) << "the second start moved or renamed something";
        }
    }
}

// A start that cannot take a folder back (the member's folder cannot be moved, and the folder
// above, root's, takes no new folder of the service's) is refused naming the folder and the
// installation's command, and puts back what it set aside: three such starts leave the folder's
// tree as they found it, no set-aside folder of theirs, nothing beside it.
TEST(RaizVerifica, AStartRefusedWhereItTakesAFolderBackLeavesItAsItFoundIt) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root, the service and a member";
    const uid_t servico = zvtest::free_id(1);
    struct Caso {
        const char* pasta;
        const char* acima;  // root's, 0750
    } casos[] = {{"audit", "."}, {"mailslot/Korvo/queues", "mailslot/Korvo"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.pasta);
        zvtest::ProductRoot root({.chdir = true});
        const gid_t grupo = zvtest::group_of(root.path());
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        ASSERT_TRUE(pasta(root / "mailslot", 0750) && pasta(root / "mailslot/Korvo", 0750) &&
                    pasta(root / c.pasta, 01770));
        ASSERT_EQ(lchown(root.path().c_str(), servico, grupo), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
            ASSERT_EQ(lchown(e.path().c_str(), servico, grupo), 0) << e.path();
        ASSERT_EQ(chown((root / c.acima).c_str(), 0, grupo), 0);
        const std::string alvo = root / c.pasta;
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] { return planta_sobras(alvo); }), 0);
        const auto antes = arvore_de(alvo);
        const auto acima = zvtest::names_in(root / c.acima);
        for (int partida = 0; partida < 3; ++partida) {
            SCOPED_TRACE("start " + std::to_string(partida + 1));
            const int rc = zvtest::run_in_child([&] {
                if (!zvtest::TornaSe(zvtest::Conta{servico, grupo, {grupo}})) return 100;
                fwtest::SinkRecording recording;
                fwtest::StderrCapture capture;
                char caminho[260] = "?";
                if (BK_RaizVerifica(265, caminho, sizeof caminho) == ZV_OK) return 1;
                if (c.pasta != std::string(caminho)) return 2;
                const std::string erro = capture.Text();
                const bool dito =
                    erro.find("Raiz: " + std::string(c.pasta) + " guarda entradas de outros") !=
                        std::string::npos &&
                    erro.find("README, passo 8: bash scripts/install-root.sh --root " +
                              root.path()) != std::string::npos;
                for (const auto& m : fwtest::Messages())
                    if (m.find("posta de lado") != std::string::npos ||
                        m.find("posta(s) de lado") != std::string::npos)
                        return 4;
                return dito ? 0 : 3;
            });
            ASSERT_EQ(rc, 0) << "1: not refused; 2: another path; 3: not said; 4: said set aside";
            EXPECT_EQ(arvore_de(alvo), antes) << "a refused start moved, renamed or left something";
            EXPECT_EQ(zvtest::names_in(root / c.acima), acima);
        }
    }
}
