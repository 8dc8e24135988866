// The back office's decisions spool: the writer's file, and the taker's refusals as a table of
// real entries (a link, a FIFO, a hard link, a file of another file system under a bind mount, a
// size out of bounds, an owner outside the key's group, a temporary name, a leased file).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/pdvspool.h"
#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/pdvpeer/switch_side.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

int32_t GrupoDaChave(uint32_t* gid) {
    *gid = pdvpeer::kKeyGroup;
    return 0;
}

class SpoolPdvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(raiz.path().empty());
        ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
        SpoolPdvContaParaTeste(pdvpeer::KeyUserAccount);
        fd_raiz = open(raiz.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd_raiz, 0);
        ASSERT_EQ(AbreSpoolPdv(&spool, fd_raiz, 265, GrupoDaChave), ZV_OK);
        pasta = raiz / "spool.265";
    }
    void TearDown() override {
        FechaSpoolPdv(spool);
        if (fd_raiz >= 0) close(fd_raiz);
        SpoolPdvContaParaTeste(nullptr);
    }
    // A file of bytes bytes owned by uid in the spool.
    void arquivo(const std::string& nome, size_t bytes, uid_t uid) {
        zvtest::put_file(pasta + "/" + nome, std::string(bytes, 'x'));
        ASSERT_EQ(chown((pasta + "/" + nome).c_str(), uid, static_cast<gid_t>(-1)), 0);
    }
    zvtest::TempDir raiz;
    int fd_raiz = -1;
    SpoolPdv* spool = nullptr;
    std::string pasta;
};

// Made by the taker: a folder of the service with the key's group, mode 01730 whatever the
// umask.
TEST_F(SpoolPdvTest, TheTakerMakesTheSpoolWithItsModeAndTheKeysGroup) {
    struct stat st{};
    ASSERT_EQ(lstat(pasta.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, PDV_SPOOL_MODO_PASTA);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, pdvpeer::kKeyGroup);
}

// A member of the key's group writes one whole file under a name of its own; it cannot list
// the spool, and the taker takes its bytes.
TEST_F(SpoolPdvTest, AMemberWritesOneWholeFileTheTakerReads) {
    const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz0123456";
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    const int rc = zvtest::run_in_child([&] {
        if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz)) return 100;
        if (opendir(pasta.c_str()) != nullptr) return 1;   // the group cannot list it
        umask(0777);                                       // the mode is the create call's
        return GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(),
                                   static_cast<uint32_t>(bytes.size())) == ZV_OK
                   ? 0
                   : 2;
    });
    ASSERT_EQ(rc, 0);
    std::vector<std::string> nomes;
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    ASSERT_EQ(nomes.size(), 1u);
    EXPECT_EQ(nomes[0].size(), PDV_SPOOL_NOME);
    struct stat st{};
    ASSERT_EQ(lstat((pasta + "/" + nomes[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, PDV_SPOOL_MODO_ARQUIVO);
    EXPECT_EQ(st.st_uid, pdvpeer::kKeyUser);
    PedidoSpoolPdv pedido;
    RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
    ASSERT_EQ(TomaEntradaSpoolPdv(spool, nomes[0], &pedido, &causa), ZV_OK);
    EXPECT_EQ(causa, RecusaSpoolPdv::nenhuma);
    EXPECT_EQ(std::string(pedido.bytes.begin(), pedido.bytes.end()), bytes);
    EXPECT_EQ(RemoveEntradaSpoolPdv(spool, pedido), ZV_OK);
    EXPECT_TRUE(zvtest::names_in(pasta).empty());
}

// A writer finds no spool, or one that is not the service's: nothing is written.
TEST_F(SpoolPdvTest, AWriterRefusesASpoolThatIsNotTheServices) {
    const std::string bytes(43, 'x');
    EXPECT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 266, bytes.data(), 43), ZV_ENOENT);
    ASSERT_EQ(chmod(pasta.c_str(), 0730), 0);   // no sticky bit
    EXPECT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43), ZV_EACCES);
    ASSERT_EQ(chmod(pasta.c_str(), 01730), 0);
    ASSERT_EQ(chown(pasta.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43), ZV_EACCES);
    EXPECT_TRUE(zvtest::names_in(pasta).empty());
}

// Every entry the taker must not trust, each as a real entry: the cause, whether it stays, and
// the message file's line (once; none for a writer's temporary). The entries after a refused
// one are taken all the same.
TEST_F(SpoolPdvTest, TheTakerRefusesWhatItMustNotTrust) {
    const bool raiz_root = geteuid() == 0;
    const uid_t fora = zvtest::free_id(7);
    zvtest::TempDir outro;   // another file system for the bind mount: a tmpfs mounted here
    bool montado = false;
    pid_t arrendador = -1;
    // The lease's holder goes however the test ends.
    struct Fim {
        pid_t& pid;
        ~Fim() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } fim{arrendador};
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        RecusaSpoolPdv causa;
        bool fica;
    };
    const std::vector<Caso> casos = {
        {"aceito", [&] { arquivo("aceito", 43, pdvpeer::kKeyUser); }, RecusaSpoolPdv::nenhuma,
         true},
        {"link", [&] { ASSERT_EQ(symlink("aceito", (pasta + "/link").c_str()), 0); },
         RecusaSpoolPdv::tipo, false},
        {"fifo", [&] { ASSERT_EQ(mkfifo((pasta + "/fifo").c_str(), 0666), 0); },
         RecusaSpoolPdv::tipo, false},
        {"duro",
         [&] {
             arquivo("outro_nome", 43, pdvpeer::kKeyUser);
             ASSERT_EQ(link((pasta + "/outro_nome").c_str(), (pasta + "/duro").c_str()), 0);
         },
         RecusaSpoolPdv::vinculos, false},
        {"grande", [&] { arquivo("grande", PDV_SPOOL_MAXIMO + 1, pdvpeer::kKeyUser); },
         RecusaSpoolPdv::tamanho, false},
        {"pequeno", [&] { arquivo("pequeno", PDV_SPOOL_MINIMO - 1, pdvpeer::kKeyUser); },
         RecusaSpoolPdv::tamanho, false},
        {"estranho", [&] { arquivo("estranho", 43, fora); }, RecusaSpoolPdv::dono, false},
        {".temporario", [&] { arquivo(".temporario", 43, pdvpeer::kKeyUser); },
         RecusaSpoolPdv::temporaria, true},
        {"arrendado",
         [&] {
             arquivo("arrendado", 43, pdvpeer::kKeyUser);
             // Its owner holds a write lease and never gives it up.
             int pronto[2];
             ASSERT_EQ(pipe(pronto), 0);
             arrendador = fork();
             if (arrendador == 0) {
                 signal(SIGIO, SIG_IGN);
                 if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup,
                                             zvtest::group_of(raiz.path())))
                     _exit(1);
                 const int fd = open((pasta + "/arrendado").c_str(), O_RDONLY);
                 const char ok = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
                 (void)!write(pronto[1], &ok, 1);
                 pause();
                 _exit(0);
             }
             close(pronto[1]);
             char ok = 0;
             ASSERT_EQ(read(pronto[0], &ok, 1), 1);
             close(pronto[0]);
             ASSERT_EQ(ok, 'y') << "the owner could not take the lease";
         },
         RecusaSpoolPdv::arrendada, false},
    };
    std::vector<Caso> todos = casos;
    if (raiz_root) {
        todos.push_back(
            {"montado",
             [&] {
                 ASSERT_EQ(mount("tmpfs", outro.path().c_str(), "tmpfs", 0, "size=64k"), 0);
                 montado = true;
                 zvtest::put_file(outro / "f", std::string(43, 'x'));
                 ASSERT_EQ(chown((outro / "f").c_str(), pdvpeer::kKeyUser, -1), 0);
                 arquivo("montado", 43, pdvpeer::kKeyUser);
                 ASSERT_EQ(mount((outro / "f").c_str(), (pasta + "/montado").c_str(), nullptr,
                                 MS_BIND, nullptr),
                           0);
             },
             RecusaSpoolPdv::outro_sistema, true});
    }
    for (const Caso& c : todos) {
        SCOPED_TRACE(c.nome);
        ASSERT_NO_FATAL_FAILURE(c.prepara());
        fwtest::SinkRecording gravacao;
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
        EXPECT_EQ(TomaEntradaSpoolPdv(spool, c.nome, &pedido, &causa), ZV_OK);
        EXPECT_EQ(causa, c.causa) << TextoRecusaSpoolPdv(causa);
        EXPECT_EQ(zvtest::exists(pasta + "/" + c.nome), c.fica);
        const auto& mensagens = fwtest::Messages();
        if (c.causa == RecusaSpoolPdv::nenhuma || c.causa == RecusaSpoolPdv::temporaria) {
            EXPECT_TRUE(mensagens.empty());
        } else {
            EXPECT_EQ(mensagens.size(), 1u);
            if (!mensagens.empty()) {
                EXPECT_NE(mensagens[0].find(std::string("Pedido ") + c.nome +
                                            " da pasta spool.265 recusado: " +
                                            TextoRecusaSpoolPdv(c.causa)),
                          std::string::npos)
                    << mensagens[0];
            }
        }
        if (c.causa == RecusaSpoolPdv::nenhuma) {
            EXPECT_EQ(pedido.bytes.size(), 43u);
        }
    }
    // What could not be removed (the mount point) is named once: the next listing passes it
    // over. The writer's temporary is never listed.
    std::vector<std::string> nomes;
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    EXPECT_EQ(nomes, std::vector<std::string>({"aceito", "outro_nome"}));
    if (montado) {
        umount2((pasta + "/montado").c_str(), MNT_DETACH);
        umount2(outro.path().c_str(), MNT_DETACH);
    }
}

// A writer's temporary is left while its writer may still rename it, and removed by the listing
// once it is older than that (its writer failed or died), so that such leftovers do not pile up;
// a folder under a temporary name is never touched.
TEST_F(SpoolPdvTest, TheListingRemovesOnlyATemporaryOlderThanAnyLiveWriter) {
    struct Caso {
        int64_t idade_s;   // the age from which the listing removes one
        bool fica;
    };
    for (const Caso c : {Caso{-1, true}, Caso{0, false}}) {
        SCOPED_TRACE(c.idade_s);
        arquivo(".temporario", 43, pdvpeer::kKeyUser);
        ASSERT_TRUE(mkdir((pasta + "/.pasta").c_str(), 0700) == 0 || errno == EEXIST);
        arquivo("pedido", 43, pdvpeer::kKeyUser);
        SpoolPdvIdadeTemporariaParaTeste(c.idade_s);
        std::vector<std::string> nomes;
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        SpoolPdvIdadeTemporariaParaTeste(-1);
        EXPECT_EQ(nomes, std::vector<std::string>({"pedido"}));
        EXPECT_EQ(zvtest::exists(pasta + "/.temporario"), c.fica);
        EXPECT_TRUE(zvtest::exists(pasta + "/.pasta"));
        EXPECT_TRUE(zvtest::exists(pasta + "/pedido"));
    }
}

// A member taken out of the key's group (the key file's group changed) is refused at the next
// take: the group is asked at each take.
TEST_F(SpoolPdvTest, TheKeysGroupIsAskedAtEachTake) {
    static uint32_t grupo = pdvpeer::kKeyGroup;
    FechaSpoolPdv(spool);
    spool = nullptr;
    ASSERT_EQ(AbreSpoolPdv(&spool, fd_raiz, 265,
                           [](uint32_t* gid) {
                               *gid = grupo;
                               return int32_t{0};
                           }),
              ZV_OK);
    arquivo("primeiro", 43, pdvpeer::kKeyUser);
    arquivo("segundo", 43, pdvpeer::kKeyUser);
    PedidoSpoolPdv pedido;
    RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
    ASSERT_EQ(TomaEntradaSpoolPdv(spool, "primeiro", &pedido, &causa), ZV_OK);
    EXPECT_EQ(causa, RecusaSpoolPdv::nenhuma);
    grupo = zvtest::free_id(8);
    ASSERT_EQ(TomaEntradaSpoolPdv(spool, "segundo", &pedido, &causa), ZV_OK);
    EXPECT_EQ(causa, RecusaSpoolPdv::dono);
    grupo = pdvpeer::kKeyGroup;
}

// The taker waits for an event: a file renamed into the spool wakes it, and so does the wake.
TEST_F(SpoolPdvTest, ARenameIntoTheSpoolWakesTheTaker) {
    std::thread escritor([&] {
        const std::string bytes(43, 'x');
        GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43);
    });
    std::vector<std::string> nomes;
    // Bounded: each wait ends at an event; the writer's rename is one of them.
    for (int voltas = 0; voltas < 100 && nomes.empty(); ++voltas) {
        ASSERT_EQ(EsperaSpoolPdv(spool, 30000), ZV_OK);
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    }
    escritor.join();
    EXPECT_EQ(nomes.size(), 1u);
    ASSERT_EQ(AcordaSpoolPdv(spool), ZV_OK);
    EXPECT_EQ(EsperaSpoolPdv(spool, 30000), ZV_EINTR);
}

}  // namespace
