// The back office's decisions spool: the writer's file, and the taker's refusals as a table of
// real entries (a link, a FIFO, a hard link, a file of another file system under a bind mount, a
// size out of bounds, an owner outside the key's group, a temporary name, a leased file).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/modroutines.h"
#include "framework/pdvspool.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/sem_openat2.h"
#include "support/fuse_holder.h"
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
// the message file's line (once, by cause and owner, never by the entry's name; none for a
// writer's temporary). The entries after a refused one are taken all the same.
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
        {"pasta", [&] { ASSERT_EQ(mkdir((pasta + "/pasta").c_str(), 0700), 0); },
         RecusaSpoolPdv::tipo, true},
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
                EXPECT_NE(mensagens[0].find(std::string("Pedido da pasta spool.265 recusado: ") +
                                            TextoRecusaSpoolPdv(c.causa)),
                          std::string::npos)
                    << mensagens[0];
                // The sender's own text (the entry's name) never reaches the operator.
                EXPECT_EQ(mensagens[0].find(std::string("Pedido ") + c.nome), std::string::npos)
                    << mensagens[0];
            }
        }
        if (c.causa == RecusaSpoolPdv::nenhuma) {
            EXPECT_EQ(pedido.bytes.size(), 43u);
        }
    }
    // What could not be removed (the folder, the mount point) is named once: the next listing
    // passes it over. The writer's temporary is never listed.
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

// A writer that keeps thousands of temporaries (fresh, by chmod) costs a listing no more than
// one turn of looks: every temporary is passed over by its name, as a folder is by its type,
// and a listing looks at PDV_SPOOL_LOTE of them at most, in turn, so that each is still looked
// at within a few listings and those whose writer died all go. The looks beneath the spool are
// counted through the system-call table.
TEST_F(SpoolPdvTest, AWritersThousandsOfTemporariesCostAListingOneTurnOfLooks) {
    constexpr size_t kTemporarias = 3 * PDV_SPOOL_LOTE + 10;
    constexpr size_t kVoltas = (kTemporarias + PDV_SPOOL_LOTE - 1) / PDV_SPOOL_LOTE + 1;
    for (size_t i = 0; i < kTemporarias; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, ".t%05zu", i);
        ASSERT_NO_FATAL_FAILURE(arquivo(nome, 43, pdvpeer::kKeyUser));
    }
    ASSERT_NO_FATAL_FAILURE(arquivo("pedido", 43, pdvpeer::kKeyUser));
    const auto restam = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(pasta))
            n += e.path().filename().string()[0] == '.';
        return n;
    };
    // The looks, and the temporaries looked at (the listing's thread alone looks).
    static size_t olhadas = 0;
    static std::set<std::string> olhadas_temporarias;
    olhadas_temporarias.clear();
    zvtest::SyscallsPatch patch;
    patch->open_beneath = [](int pasta_fd, const char* nome, const struct open_how* como,
                             size_t tamanho) {
        ++olhadas;
        if (nome[0] == '.') olhadas_temporarias.insert(nome);
        return ZV_FileSyscallsDefault()->open_beneath(pasta_fd, nome, como, tamanho);
    };
    // Kept fresh: nothing goes, no listing looks at more than one turn, and every temporary is
    // looked at within the turns it takes to reach them all.
    for (size_t volta = 0; volta < kVoltas; ++volta) {
        SCOPED_TRACE(volta);
        olhadas = 0;
        std::vector<std::string> nomes;
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        EXPECT_EQ(nomes, std::vector<std::string>({"pedido"}));
        EXPECT_LE(olhadas, PDV_SPOOL_LOTE + 1) << "the request's look and one turn";
    }
    EXPECT_EQ(olhadas_temporarias.size(), kTemporarias);
    EXPECT_EQ(restam(), kTemporarias);
    // Their writer died: a turn of them goes at each listing, and every one within the turns it
    // takes to reach them all.
    SpoolPdvIdadeTemporariaParaTeste(0);
    size_t antes = restam();
    for (size_t volta = 0; volta < kVoltas && antes > 0; ++volta) {
        std::vector<std::string> nomes;
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        const size_t depois = restam();
        EXPECT_LE(antes - depois, PDV_SPOOL_LOTE);
        antes = depois;
    }
    SpoolPdvIdadeTemporariaParaTeste(-1);
    EXPECT_EQ(antes, 0u) << "temporaries left after " << kVoltas << " listings";
    EXPECT_TRUE(zvtest::exists(pasta + "/pedido"));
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

// Whether EsperaSpoolPdv with no bound comes back by itself (no event, no wake): waited for a
// generous bound, then woken, so that a wait that does not come back fails the test instead of
// holding it.
bool EsperaVoltaSo(SpoolPdv* spool) {
    auto volta = std::async(std::launch::async, [spool] { return EsperaSpoolPdv(spool, -1); });
    if (volta.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        return volta.get() == ZV_OK;
    AcordaSpoolPdv(spool);
    volta.get();
    return false;
}

// A member's folder in the spool with a mount on it whose server never answers (a member's FUSE
// mount with allow_other): the listing passes it over by its type and the take refuses it
// beneath the spool, and the server hears nothing; the member's request beside it is taken.
TEST_F(SpoolPdvTest, AMembersMountInTheSpoolIsPassedOverUntouched) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    const std::string bytes(43, 'm');
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    ASSERT_EQ(
        zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz))
                return 100;
            if (mkdir((pasta + "/montada").c_str(), 0755) != 0) return 1;
            return GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43) == ZV_OK ? 0 : 2;
        }),
        0);
    auto fuse = zvtest::FuseHolder::At(pasta + "/montada", zvtest::FuseHolder::Holds::kEverything);
    if (!fuse.Ready()) {
        GTEST_SKIP() << "no FUSE here";
    }
    // The taker's work on a thread of its own: a call that meets the server is held until the
    // server is killed.
    std::promise<void> feito;
    auto fim = feito.get_future();
    std::vector<std::string> nomes;
    std::map<std::string, RecusaSpoolPdv> causas;
    std::thread tomador([&] {
        if (ListaSpoolPdv(spool, &nomes) == ZV_OK) {
            std::vector<std::string> todos = nomes;
            todos.push_back("montada");
            for (const std::string& nome : todos) {
                PedidoSpoolPdv pedido;
                RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
                if (TomaEntradaSpoolPdv(spool, nome, &pedido, &causa) == ZV_OK)
                    causas[nome] = causa;
            }
        }
        feito.set_value();
    });
    // Either the taker ends or the server hears a request; bounded for a taker that does neither.
    std::vector<zvtest::FuseHolder::Held> ouvidos;
    for (int voltas = 0;
         voltas < 300 && fim.wait_for(std::chrono::seconds(0)) != std::future_status::ready;) {
        zvtest::FuseHolder::Held ouvido{};
        if (fuse.NextRequest(100, &ouvido)) {
            if (ouvido.opcode != FUSE_INIT) ouvidos.push_back(ouvido);
            if (!ouvidos.empty()) break;
        } else {
            ++voltas;
        }
    }
    for (const auto& o : fuse.AllRequests())
        if (o.opcode != FUSE_INIT) ouvidos.push_back(o);
    fuse.Release();  // a held call goes on
    tomador.join();
    EXPECT_TRUE(ouvidos.empty()) << "the server heard opcode " << ouvidos.front().opcode;
    ASSERT_EQ(nomes.size(), 1u);
    EXPECT_EQ(causas[nomes[0]], RecusaSpoolPdv::nenhuma);
    EXPECT_EQ(causas["montada"], RecusaSpoolPdv::outro_sistema);
}

// An entry refused that cannot be removed is passed over only while its name holds that very
// inode unchanged: a member's folder is refused and stays; removed, its inode number goes to
// the next file made in the spool, and that request is listed and taken.
TEST_F(SpoolPdvTest, AFreedInodeOfAPassedOverFolderIsTakenWhenReused) {
    bool reusado = false;
    for (int tentativa = 0; tentativa < 200 && !reusado; ++tentativa) {
        ASSERT_EQ(mkdir((pasta + "/x").c_str(), 0700), 0);
        ASSERT_EQ(chown((pasta + "/x").c_str(), pdvpeer::kKeyUser, -1), 0);
        struct stat da_pasta {};
        ASSERT_EQ(lstat((pasta + "/x").c_str(), &da_pasta), 0);
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
        ASSERT_EQ(TomaEntradaSpoolPdv(spool, "x", &pedido, &causa), ZV_OK);
        ASSERT_EQ(causa, RecusaSpoolPdv::tipo);
        ASSERT_TRUE(zvtest::exists(pasta + "/x"));  // a folder is not removed
        ASSERT_EQ(rmdir((pasta + "/x").c_str()), 0);
        arquivo("p", 43, pdvpeer::kKeyUser);
        struct stat do_arquivo {};
        ASSERT_EQ(lstat((pasta + "/p").c_str(), &do_arquivo), 0);
        reusado = do_arquivo.st_ino == da_pasta.st_ino;
        if (!reusado) {
            ASSERT_EQ(unlink((pasta + "/p").c_str()), 0);
        }
    }
    if (!reusado) {
        GTEST_SKIP() << "this file system gave no freed inode number to a new file";
    }
    std::vector<std::string> nomes;
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    EXPECT_EQ(nomes, std::vector<std::string>({"p"}));
    PedidoSpoolPdv pedido;
    RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
    EXPECT_EQ(TomaEntradaSpoolPdv(spool, "p", &pedido, &causa), ZV_OK);
    EXPECT_EQ(causa, RecusaSpoolPdv::nenhuma);
    EXPECT_EQ(pedido.bytes.size(), 43u);
}

// The unlinkat of the system-call table, refused with EPERM: a refused entry that cannot be
// removed.
int RemocaoRecusada(int, const char*, int) {
    errno = EPERM;
    return -1;
}

// Waits until the coarse clock that sets change times has passed the change time of the entry
// at path, so that a change made next gives it another one.
void PassaORelogio(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    for (;;) {
        struct timespec agora {};
        clock_gettime(CLOCK_REALTIME_COARSE, &agora);
        if (agora.tv_sec > st.st_ctim.tv_sec ||
            (agora.tv_sec == st.st_ctim.tv_sec && agora.tv_nsec > st.st_ctim.tv_nsec))
            return;
        std::this_thread::yield();
    }
}

// A refused regular file that cannot be removed is passed over while unchanged; once its owner
// changes it (a chmod sets its change time), or it is under another name, or the name holds a
// new file, it is looked at again.
TEST_F(SpoolPdvTest, APassedOverEntryIsLookedAtAgainOnceChanged) {
    struct Caso {
        const char* nome;
        std::function<std::string()> muda;  // the name to look for afterwards
        bool listada;
    };
    const std::vector<Caso> casos = {
        {"igual", [] { return std::string("igual"); }, false},
        {"mudada",
         [&] {
             PassaORelogio(pasta + "/mudada");
             EXPECT_EQ(chmod((pasta + "/mudada").c_str(), 0600), 0);
             return std::string("mudada");
         },
         true},
        {"renomeada",
         [&] {
             EXPECT_EQ(rename((pasta + "/renomeada").c_str(), (pasta + "/outra").c_str()), 0);
             return std::string("outra");
         },
         true},
        {"trocada",
         [&] {
             PassaORelogio(pasta + "/trocada");
             EXPECT_EQ(unlink((pasta + "/trocada").c_str()), 0);
             arquivo("trocada", 43, pdvpeer::kKeyUser);
             return std::string("trocada");
         },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        arquivo(c.nome, PDV_SPOOL_MINIMO - 1, pdvpeer::kKeyUser);
        auto* chamadas = ZV_FileSyscalls();
        chamadas->unlink_at = RemocaoRecusada;
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
        EXPECT_EQ(TomaEntradaSpoolPdv(spool, c.nome, &pedido, &causa), ZV_OK);
        chamadas->unlink_at = ZV_FileSyscallsDefault()->unlink_at;
        EXPECT_EQ(causa, RecusaSpoolPdv::tamanho);
        std::vector<std::string> nomes;
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        EXPECT_TRUE(nomes.empty());
        EXPECT_EQ(TomaEntradaSpoolPdv(spool, c.nome, &pedido, &causa), ZV_ENOENT);
        const std::string depois = c.muda();
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        EXPECT_EQ(nomes.size() == 1 && nomes[0] == depois, c.listada);
        for (const std::string& n : zvtest::names_in(pasta)) unlink((pasta + "/" + n).c_str());
    }
}

// The key's group as the flood test's accounts say: two members, kKeyUser and kOutroMembro.
const uid_t kOutroMembro = zvtest::free_id(9);
int DoisMembros(uint32_t uid, uint32_t gid) {
    return (uid == pdvpeer::kKeyUser || uid == kOutroMembro) && gid == pdvpeer::kKeyGroup;
}

// One member's backlog of entries holds another's decision back no more than one batch: the
// listing gives senders their turns, at most PDV_SPOOL_LOTE names, and the wait does not wait
// while names are left.
TEST_F(SpoolPdvTest, OneSendersFloodHoldsAnothersDecisionOneBatchAtMost) {
    SpoolPdvContaParaTeste(DoisMembros);
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    const size_t enchente = 4 * PDV_SPOOL_LOTE;
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz))
                      return 100;
                  const std::string bytes(43, 'e');
                  for (size_t i = 0; i < enchente; ++i) {
                      char nome[32];
                      std::snprintf(nome, sizeof nome, "/e%06zu", i);
                      const int fd =
                          open((pasta + nome).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                      if (fd < 0 || write(fd, bytes.data(), bytes.size()) != 43) return 1;
                      close(fd);
                  }
                  return 0;
              }),
              0);
    // The other member's decision, through the writer, after the whole flood.
    const auto decide = [&] {
        return zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(kOutroMembro, pdvpeer::kKeyGroup, grupo_raiz)) return 100;
            const std::string bytes(43, 'd');
            return GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43) == ZV_OK ? 0 : 2;
        });
    };
    const auto do_outro = [&](const std::string& nome) {
        struct stat st {};
        return lstat((pasta + "/" + nome).c_str(), &st) == 0 && st.st_uid == kOutroMembro;
    };
    ASSERT_EQ(decide(), 0);
    ASSERT_EQ(EsperaSpoolPdv(spool, 0), ZV_OK);  // the events of the files made so far
    std::vector<std::string> nomes;
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    ASSERT_EQ(nomes.size(), PDV_SPOOL_LOTE);
    ASSERT_GE(nomes.size(), 2u);
    EXPECT_TRUE(do_outro(nomes[0]) || do_outro(nomes[1]));
    // Names were left: the taker lists again at once.
    EXPECT_TRUE(EsperaVoltaSo(spool));
    // The batch taken, the other member decides again: its decision is in the next batch's
    // first turn, though the flood's backlog was there first.
    for (const std::string& nome : nomes) {
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
        ASSERT_EQ(TomaEntradaSpoolPdv(spool, nome, &pedido, &causa), ZV_OK);
        ASSERT_EQ(causa, RecusaSpoolPdv::nenhuma);
        ASSERT_EQ(RemoveEntradaSpoolPdv(spool, pedido), ZV_OK);
    }
    ASSERT_EQ(decide(), 0);
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    ASSERT_GE(nomes.size(), 2u);
    EXPECT_TRUE(do_outro(nomes[0]) || do_outro(nomes[1]));
}

std::atomic<int64_t> g_agora{1'900'000'000};
int64_t Agora() {
    return g_agora.load();
}

// 150 refused entries of one sender and 150 of another give one message per cause and sender,
// naming the sender by its account and never by the entry's name; the first after the interval
// carries the count of the others.
TEST_F(SpoolPdvTest, RefusalsAreToldOnceACauseAndSenderAnInterval) {
    const BK_FonteTempo antes = BK_DefineFonteTempo(Agora);
    fwtest::SinkRecording gravacao;
    const uid_t fora = zvtest::free_id(7);
    struct Remessa {
        uid_t dono;
        size_t tamanho;
        RecusaSpoolPdv causa;
    };
    const std::vector<Remessa> remessas = {
        {pdvpeer::kKeyUser, PDV_SPOOL_MINIMO - 1, RecusaSpoolPdv::tamanho},
        {pdvpeer::kKeyUser, PDV_SPOOL_MAXIMO + 1, RecusaSpoolPdv::tamanho},
        {fora, 43, RecusaSpoolPdv::dono},
    };
    const auto recusa_150 = [&](const Remessa& r, int lote, int quantos) {
        for (int i = 0; i < quantos; ++i) {
            const std::string nome =
                "nome_do_remetente_" + std::to_string(lote) + "_" + std::to_string(i);
            arquivo(nome, r.tamanho, r.dono);
            PedidoSpoolPdv pedido;
            RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
            ASSERT_EQ(TomaEntradaSpoolPdv(spool, nome, &pedido, &causa), ZV_OK);
            ASSERT_EQ(causa, r.causa);
        }
    };
    for (size_t i = 0; i < remessas.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(recusa_150(remessas[i], static_cast<int>(i), 150));
    EXPECT_TRUE(zvtest::names_in(pasta).empty());
    const auto& mensagens = fwtest::Messages();
    // Two causes and senders: the two sizes are one cause of one sender.
    ASSERT_EQ(mensagens.size(), 2u);
    const auto texto = [](RecusaSpoolPdv causa, uid_t dono) {
        return std::string("Pedido da pasta spool.265 recusado: ") + TextoRecusaSpoolPdv(causa) +
               ", do " + zvtest::usuario_texto(dono) + "; removido";
    };
    EXPECT_EQ(mensagens[0], texto(RecusaSpoolPdv::tamanho, pdvpeer::kKeyUser));
    EXPECT_EQ(mensagens[1], texto(RecusaSpoolPdv::dono, fora));
    for (const std::string& m : mensagens)
        EXPECT_EQ(m.find("nome_do_remetente"), std::string::npos) << m;
    // The interval over: the next of each kind is told with the count of those held back.
    g_agora += RESUMO_INTERVALO_S;
    ASSERT_NO_FATAL_FAILURE(recusa_150(remessas[0], 9, 1));
    ASSERT_NO_FATAL_FAILURE(recusa_150(remessas[2], 10, 1));
    ASSERT_EQ(mensagens.size(), 4u);
    EXPECT_EQ(mensagens[2], texto(RecusaSpoolPdv::tamanho, pdvpeer::kKeyUser) +
                                " (mais 299 vezes nos 60 s anteriores)");
    EXPECT_EQ(mensagens[3],
              texto(RecusaSpoolPdv::dono, fora) + " (mais 149 vezes nos 60 s anteriores)");
    BK_DefineFonteTempo(antes);
}

// The reopen and read of the system-call table failing with errno g_erro.
std::atomic<int> g_erro{0};
int AberturaFalha(const char* caminho, int flags, mode_t modo) {
    if (std::strncmp(caminho, "/proc/self/fd/", 14) != 0)
        return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
    errno = g_erro.load();
    return -1;
}
ssize_t LeituraFalha(int, void*, size_t) {
    errno = g_erro.load();
    return -1;
}
std::atomic<int> g_conta_resposta{1};
int ContaResponde(uint32_t uid, uint32_t gid) {
    return uid == pdvpeer::kKeyUser && gid == pdvpeer::kKeyGroup ? g_conta_resposta.load() : 0;
}

// A failure at the take that says nothing of the entry leaves it for a later pass (the wait is
// bounded meanwhile), and the entry is taken once the failure is gone; only what is positively
// refused is removed.
TEST_F(SpoolPdvTest, ATransientFailureAtTheTakeLeavesTheEntry) {
    SpoolPdvContaParaTeste(ContaResponde);
    enum class Onde { abertura, leitura, conta };
    struct Caso {
        const char* nome;
        Onde onde;
        int erro;              // errno, or the account look-up's answer
        RecusaSpoolPdv causa;  // nenhuma: left for a later pass
    };
    const std::vector<Caso> casos = {
        {"emfile", Onde::abertura, EMFILE, RecusaSpoolPdv::nenhuma},
        {"enfile", Onde::abertura, ENFILE, RecusaSpoolPdv::nenhuma},
        {"enomem", Onde::abertura, ENOMEM, RecusaSpoolPdv::nenhuma},
        {"eio", Onde::leitura, EIO, RecusaSpoolPdv::nenhuma},
        {"nss", Onde::conta, -1, RecusaSpoolPdv::nenhuma},
        {"eacces", Onde::abertura, EACCES, RecusaSpoolPdv::ilegivel},
        {"sem_conta", Onde::conta, 0, RecusaSpoolPdv::dono},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        arquivo(c.nome, 43, pdvpeer::kKeyUser);
        ASSERT_EQ(EsperaSpoolPdv(spool, 0), ZV_OK);  // the events of the file made
        std::vector<std::string> nomes;
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        auto* chamadas = ZV_FileSyscalls();
        g_erro = c.erro;
        if (c.onde == Onde::abertura) chamadas->open = AberturaFalha;
        if (c.onde == Onde::leitura) chamadas->read = LeituraFalha;
        if (c.onde == Onde::conta) g_conta_resposta = c.erro;
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
        const int32_t rc = TomaEntradaSpoolPdv(spool, c.nome, &pedido, &causa);
        chamadas->open = ZV_FileSyscallsDefault()->open;
        chamadas->read = ZV_FileSyscallsDefault()->read;
        g_conta_resposta = 1;
        EXPECT_EQ(causa, c.causa);
        if (c.causa != RecusaSpoolPdv::nenhuma) {
            EXPECT_EQ(rc, ZV_OK);
            EXPECT_FALSE(zvtest::exists(pasta + "/" + c.nome));
            continue;
        }
        EXPECT_NE(rc, ZV_OK);
        EXPECT_TRUE(zvtest::exists(pasta + "/" + c.nome));
        // Looked at again without a new event, and taken now.
        EXPECT_TRUE(EsperaVoltaSo(spool));
        ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
        EXPECT_EQ(nomes, std::vector<std::string>({c.nome}));
        EXPECT_EQ(TomaEntradaSpoolPdv(spool, c.nome, &pedido, &causa), ZV_OK);
        EXPECT_EQ(causa, RecusaSpoolPdv::nenhuma);
        EXPECT_EQ(pedido.bytes.size(), 43u);
        EXPECT_EQ(RemoveEntradaSpoolPdv(spool, pedido), ZV_OK);
    }
}

// Where openat2 is refused (an old kernel, or a filter of the system's that answers ENOSYS, or
// EPERM as one written before the call existed does), the taker looks at no name at all:
// nothing is listed, taken or removed, and the operator is told why the decisions wait, the call
// named.
TEST_F(SpoolPdvTest, WithoutOpenat2NothingIsLookedAtAndTheOperatorIsTold) {
    arquivo("pedido", 43, pdvpeer::kKeyUser);
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        const int rc = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            fwtest::SinkRecording gravacao;
            std::vector<std::string> nomes;
            if (ListaSpoolPdv(spool, &nomes) != ZV_OK || !nomes.empty()) return 1;
            PedidoSpoolPdv pedido;
            RecusaSpoolPdv causa = RecusaSpoolPdv::ilegivel;
            if (TomaEntradaSpoolPdv(spool, "pedido", &pedido, &causa) != ZV_ENOSYS ||
                causa != RecusaSpoolPdv::nenhuma)
                return 2;
            const auto& mensagens = fwtest::Messages();
            if (mensagens.size() != 1 ||
                mensagens[0] != "Pasta spool.265: o sistema recusa a chamada openat2 (um kernel "
                                "sem ela, ou um filtro de conteiner); as decisoes da retaguarda "
                                "esperam nela")
                return 3;
            return 0;
        });
        EXPECT_EQ(rc, 0) << "100: no filter; 1: a name listed; 2: the take went on; 3: not told";
        EXPECT_TRUE(zvtest::exists(pasta + "/pedido"));
    }
}

}  // namespace
