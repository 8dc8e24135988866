// A member's mounts whose servers never answer, on names in the folders korvessa writes that
// another user may write too, or could under an earlier installation (a FUSE server run as root
// with allow_other stands in for a user's mount, as a member may make one where /etc/fuse.conf
// has user_allow_other), on this kernel and on one without SO_PASSRIGHTS (the oldkernel library):
// - the lowest free message slot "tmp/arq_0000.msg" (tmp/ stays the group's): korvessa starts,
//   answers every purchase of 8 terminals, ends with exit 0 at SIGTERM and sells again at its
//   next start, and the server is asked nothing; the member's folder under an older audit
//   file's name, left while audit/ was the group's (01770), is set aside at the start;
// - a mount in a folder the start takes back for the service alone, in both earlier layouts
//   (audit/ 01770 of the root's group; the queues' folder 01770 of the group, on a name like the
//   request queue's private names): the start is refused at once, naming the mount and the
//   commands that clear it, no server asked anything; once it is gone the next start sets aside
//   what the member left there, sells, and writes its audit files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "cenario_korvessa.h"
#include "processo_korvessa.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/nome_privado.h"
#include "support/postos_de_lado.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;

using korvessatest::kEspera;
constexpr int kTerminais = 8;
constexpr int kCompras = 5;       // each terminal's, one after the other
// An older audit file's name (the first of January, 00:00) and the lowest message slot.
constexpr const char kAuditAntigo[] = "audit/01010000.265";
constexpr const char kSlot[] = "tmp/arq_0000.msg";
// Starts of korvessa after an upgrade in place, each with a second one on the running root: the
// first sets aside, the second and third must find nothing to move, rename or say again (a start
// that does so does it from the second on). The walk itself is tried twenty times in the
// framework's tests, past the eighth where a name that grew at every start passed 255
// characters.
constexpr int kPartidas = 3;

using korvessatest::espera;

// Whether a live socket is bound at path (a datagram socket connects to it).
bool servido(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un para{};
    para.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof para.sun_path) {
        if (fd >= 0) close(fd);
        return false;
    }
    path.copy(para.sun_path, path.size());
    const bool vivo = connect(fd, reinterpret_cast<const sockaddr*>(&para), sizeof para) == 0;
    close(fd);
    return vivo;
}

class NomesMontados : public ::testing::TestWithParam<bool>, protected korvessatest::Cenario {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
        ASSERT_NO_FATAL_FAILURE(copia_raiz());
        host_ = std::make_unique<vessatest::VessaHost>();
        ASSERT_NE(host_->port(), 0);
        zvtest::put_file(raiz_ + "/config/simcomuhttp.ini",
                         "[rede-0265]\nporta=" + std::to_string(host_->port()) + "\n");
        char fila[64];
        MontaNomeFilaPdv(fila, PDV_FILA_PEDIDOS, 265);
        fila_ = raiz_ + "/mailslot/" + fila;
        // The shared folders as an earlier installation left them: "tmp" and "audit" the
        // service's (here root's), sticky, the root's group writing.
        const gid_t grupo = zvtest::group_of(raiz_);
        ASSERT_EQ(chmod(raiz_.c_str(), 0750), 0);
        for (const char* pasta : {"tmp", "audit"}) {
            const std::string caminho = raiz_ + "/" + pasta;
            ASSERT_TRUE(fs::create_directories(caminho) || fs::is_directory(caminho));
            ASSERT_EQ(chown(caminho.c_str(), 0, grupo), 0);
            ASSERT_EQ(chmod(caminho.c_str(), 01770), 0);
        }
        // A member of the root's group makes the folders the mounts go on.
        const std::string slot = raiz_ + "/" + kSlot;
        const std::string antigo = raiz_ + "/" + kAuditAntigo;
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      return mkdir(slot.c_str(), 0755) == 0 && mkdir(antigo.c_str(), 0755) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
    }
    void TearDown() override { encerra(SIGKILL); }

    std::string bibliotecas() const { return GetParam() ? KORVO_OLDKERNEL_PATH : ""; }

    // korvessa in simulator mode, until it serves the PDV request queue.
    void inicia() {
        kernel_antigo_ = GetParam();
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa({"<Simulador>"}, false));
        ASSERT_TRUE(espera([&] { return servido(fila_) || korvessa_->espera_fim(0) != -1; }) &&
                    servido(fila_))
            << "korvessa does not serve " << fila_ << diagnostico();
    }

    // terminais terminals buy compras times each (pdvcarga): every purchase answered and
    // approved.
    void vende(const char* quando, int terminais = kTerminais, int compras = kCompras) {
        std::string saida;
        const korvessatest::Precarga precarga(bibliotecas());
        const int rc = zvtest::ExecutaComo(
            zvtest::Conta{},
            {KORVO_PDVCARGA_PATH, "LOJA0001", std::to_string(terminais),
             std::to_string(compras), std::to_string(kEspera)},
            &saida);
        ASSERT_EQ(rc, 0) << quando << ": " << saida;
        std::istringstream linhas(saida);
        int aprovadas = 0;
        int outras = 0;
        for (std::string linha; std::getline(linhas, linha);) {
            long ms = 0;
            int codigo = -1;
            char nome[32];
            if (std::sscanf(linha.c_str(), "%ld %d %31s", &ms, &codigo, nome) != 3) continue;
            (codigo == 0 ? aprovadas : outras) += 1;
        }
        EXPECT_EQ(aprovadas, terminais * compras) << quando << ": " << saida << diagnostico();
        EXPECT_EQ(outras, 0) << quando << ": " << saida;
    }

    // "mailslot" and "mailslot/Korvo" as the installation makes them, and the queues' folder
    // in them (the test gives it the earlier layout's mode).
    void inicia_raiz_das_filas(gid_t grupo) {
        for (const char* pasta : {"mailslot", "mailslot/Korvo", "mailslot/Korvo/queues"}) {
            const std::string caminho = raiz_ + "/" + pasta;
            ASSERT_TRUE(fs::create_directories(caminho) || fs::is_directory(caminho));
            ASSERT_EQ(chown(caminho.c_str(), 0, grupo), 0);
            ASSERT_EQ(chmod(caminho.c_str(), 0750), 0);
        }
    }

    // SIGTERM: exit 0 within the wait, no sanitizer report. (A korvessa still running then
    // waits on a server, past SIGKILL: the server goes first, then it is killed.)
    void para(zvtest::FuseHolder& slot) {
        korvessa_->sinaliza(SIGTERM);
        int status = korvessa_->espera_fim(kEspera);
        if (status == -1) {
            ADD_FAILURE() << "korvessa still runs after SIGTERM" << diagnostico();
            slot.Release();
            status = korvessa_->mata(SIGKILL);
        }
        EXPECT_TRUE(saiu_com_zero(status)) << "the end: " << status << diagnostico();
        korvessa_.reset();
    }

    // Nothing reached the server (a fatal failure: what asked waits on it, so the test ends
    // and the server goes).
    void nada_pedido(zvtest::FuseHolder& slot, const char* quando) {
        ASSERT_TRUE(slot.AllRequests().empty())
            << quando << ": the slot's server was asked" << diagnostico();
    }

    // Once started: a run's sales, the stop, the next start, its sales and its stop, none of
    // them asking the slot's server anything.
    void vende_para_e_reinicia(zvtest::FuseHolder& slot) {
        vende("the first run");
        ASSERT_NO_FATAL_FAILURE(nada_pedido(slot, "the first run"));
        para(slot);
        ASSERT_NO_FATAL_FAILURE(nada_pedido(slot, "the stop"));
        ASSERT_NO_FATAL_FAILURE(inicia());
        ASSERT_NO_FATAL_FAILURE(nada_pedido(slot, "the next start"));
        vende("the next start");
        para(slot);
        nada_pedido(slot, "the next run");
    }

    // (No audit texts: the audit folder holds a mount point.)
    std::string diagnostico() const {
        return "\n--- messages ---\n" + mensagens() + "--- output ---\n" +
               (korvessa_ ? korvessa_->saida() : "");
    }

    const std::string raiz_ = root_.path();
    std::string fila_;
};

class Montagens : public NomesMontados {};

TEST_P(Montagens, AMountOnTheNextSlotHoldsNoSaleStopOrStart) {
    // The server, on the member's folder (released at the end of the test, before korvessa is
    // killed should a step have failed: whatever waits on it then goes on).
    zvtest::FuseHolder slot =
        zvtest::FuseHolder::At(raiz_ + "/" + kSlot, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(slot.Ready()) << "FUSE could not be mounted";
    ASSERT_NO_FATAL_FAILURE(inicia());
    // The start's walk took the group's write from audit/ and set the member's folder there
    // aside, and said so: past the mounted slot.
    EXPECT_TRUE(espera([&] { return fs::exists(raiz_ + "/tmp/arq_0001.msg"); }, kEspera))
        << diagnostico();
    ASSERT_NO_FATAL_FAILURE(nada_pedido(slot, "the start"));
    struct stat st {};
    ASSERT_EQ(stat((raiz_ + "/audit").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    EXPECT_NE(mensagens().find("modo(s) corrigido(s) em audit"), std::string::npos)
        << diagnostico();
    EXPECT_FALSE(fs::exists(raiz_ + "/" + kAuditAntigo));
    EXPECT_EQ(zvtest::postos_de_lado(mensagens(), "audit").total, 1u) << diagnostico();
    vende_para_e_reinicia(slot);
}

// The same where a container's filter refuses openat2 (ENOSYS or EPERM, as the parameter's
// oldkernel choice picks the kernel): the start, the sales, the stop and the next start pass the
// mounted slot by without asking its server anything.
class MontagensSemOpenat2 : public NomesMontados {};

TEST_P(MontagensSemOpenat2, AMountOnTheNextSlotHoldsNoSaleStopOrStart) {
    zvtest::FuseHolder slot =
        zvtest::FuseHolder::At(raiz_ + "/" + kSlot, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(slot.Ready()) << "FUSE could not be mounted";
    openat2_recusado_ = GetParam() ? EPERM : ENOSYS;
    ASSERT_NO_FATAL_FAILURE(inicia());
    EXPECT_TRUE(espera([&] { return fs::exists(raiz_ + "/tmp/arq_0001.msg"); }, kEspera))
        << diagnostico();
    ASSERT_NO_FATAL_FAILURE(nada_pedido(slot, "the start"));
    EXPECT_NE(mensagens().find("Raiz: o sistema recusa a chamada openat2"), std::string::npos)
        << diagnostico();
    vende_para_e_reinicia(slot);
}

// The two earlier layouts that let the group make names in a folder the start now takes back
// for the service alone, each with a member's folder (and a file in it) and a member's mount.
class PastasTomadas : public NomesMontados {
  protected:
    struct Caso {
        const char* nome;
        const char* pasta;   // below the root
        std::string montada;  // the mount's name in it
    };

    // The audit file's name of this minute, as the start would make it.
    static std::string audit_deste_minuto() {
        const std::time_t agora = std::time(nullptr);
        std::tm local{};
        localtime_r(&agora, &local);
        char nome[32];
        std::strftime(nome, sizeof nome, "%m%d%H%M.265", &local);
        return nome;
    }
};

TEST_P(PastasTomadas, AMountInAFolderTheStartTakesBackRefusesItAtOnceAndTheNextStartSells) {
    const gid_t grupo = zvtest::group_of(raiz_);
    ASSERT_NO_FATAL_FAILURE(inicia_raiz_das_filas(grupo));
    const Caso casos[] = {
        {"audit/ 01770 (bebf4404's layout)", "audit", audit_deste_minuto()},
        {"the queues' folder 01770 (30dd0744's layout)", "mailslot/Korvo/queues",
         zvtest::inicio_nome_privado(fila_.substr(fila_.rfind('/') + 1)) + "AbCdEfGhIjKlMnOp"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string pasta = raiz_ + "/" + c.pasta;
        ASSERT_EQ(chmod(pasta.c_str(), 01770), 0);
        ASSERT_EQ(chown(pasta.c_str(), 0, grupo), 0);
        const std::string montada = pasta + "/" + c.montada;
        const std::string deixada = pasta + "/deixada";
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      if (mkdir(montada.c_str(), 0755) != 0 || mkdir(deixada.c_str(), 0755) != 0)
                          return 1;
                      zvtest::put_file(deixada + "/dentro", "x");
                      return 0;
                  }),
                  0);
        zvtest::FuseHolder fuse = zvtest::FuseHolder::At(montada, zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";

        // The start, bounded: it ends (refused) having asked the server nothing.
        int status = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&fuse}, [&] {
            kernel_antigo_ = GetParam();
            inicia_korvessa({"<Simulador>"}, false);
            if (korvessa_) status = korvessa_->espera_fim(kEspera);
        });
        ASSERT_TRUE(korvessa_ != nullptr);
        if (status == -1) status = korvessa_->mata(SIGKILL);
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server, or the "
                                 << "start did not end" << diagnostico();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status << diagnostico();
        const std::string dito = korvessa_->saida() + mensagens();
        const std::string nome = std::string(c.pasta) + "/" + c.montada;
        EXPECT_NE(dito.find("Raiz: " + nome + " e um ponto de montagem"), std::string::npos)
            << diagnostico();
        EXPECT_NE(dito.find("(umount " + montada + ")"), std::string::npos) << diagnostico();
        EXPECT_NE(dito.find("install-root.sh --root " + raiz_), std::string::npos)
            << diagnostico();
        EXPECT_TRUE(korvessa_->relato_sanitizer().empty()) << korvessa_->relato_sanitizer();
        korvessa_.reset();

        // The mount goes (and its folder): the next start sets aside what the member left,
        // sells, and writes its audit file.
        fuse.Release();
        const size_t auditado = audit().size();
        ASSERT_NO_FATAL_FAILURE(inicia());
        EXPECT_FALSE(fs::exists(deixada));
        EXPECT_TRUE(fs::exists(fs::symlink_status(raiz_ + "/" + c.pasta + "/.recusados/deixada")));
        EXPECT_GE(zvtest::postos_de_lado(mensagens(), c.pasta).total, 1u) << diagnostico();
        vende(c.nome);
        korvessa_->sinaliza(SIGTERM);
        EXPECT_TRUE(saiu_com_zero(korvessa_->espera_fim(kEspera))) << diagnostico();
        korvessa_.reset();
        EXPECT_GT(audit().size(), auditado) << "no audit of the sales";
    }
}

// An upgrade in place with nobody running the installation: audit/ and the queues' folder as
// both earlier layouts left them (01770 of the root's group), each holding a member's file,
// folder (with a file in it) and socket. kPartidas starts, each with a second korvessa started on
// the running root (it walks the root too, then finds the request queue served): every start
// sells, the second ones never keep the first from selling, each entry is said set aside once in
// all, into the service's closed set-aside folder where the member reaches none of it, and
// nothing there is moved or renamed again.
// (A suite of its own per kernel: each within its time-out.)
class PastasTomadasRepetidas : public PastasTomadas {};

TEST_P(PastasTomadasRepetidas, EveryStartAndSecondStartAfterAnUpgradeInPlaceSells) {
    const gid_t grupo = zvtest::group_of(raiz_);
    ASSERT_NO_FATAL_FAILURE(inicia_raiz_das_filas(grupo));
    const std::string pastas[] = {"audit", "mailslot/Korvo/queues"};
    const std::string alheios[] = {"d", "f", "s"};
    for (const std::string& p : pastas) {
        const std::string pasta = raiz_ + "/" + p;
        ASSERT_EQ(chmod(pasta.c_str(), 01770), 0);
        ASSERT_EQ(chown(pasta.c_str(), 0, grupo), 0);
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      return zvtest::plant_folder_file_and_socket(pasta);
                  }),
                  0);
    }
    // The set-aside folders' trees (name and inode) after the first start.
    const auto arvores = [&] {
        std::map<std::string, ino_t> nomes;
        for (const std::string& p : pastas) {
            std::error_code erro;
            for (auto e = fs::recursive_directory_iterator(raiz_ + "/" + p + "/.recusados", erro);
                 !erro && e != fs::recursive_directory_iterator(); e.increment(erro)) {
                struct stat st {};
                lstat(e->path().c_str(), &st);
                nomes[e->path().string()] = st.st_ino;
            }
        }
        return nomes;
    };
    std::map<std::string, ino_t> primeira;
    // What every run said (message files taken, as the front-end takes them, after each run).
    std::string ditas;
    const auto colhe = [&] {
        ditas += mensagens();
        for (const auto& e : fs::directory_iterator(raiz_ + "/tmp"))
            if (e.path().filename().string().rfind("arq_", 0) == 0) fs::remove(e.path());
    };
    for (int partida = 1; partida <= kPartidas; ++partida) {
        const std::string quando = "start " + std::to_string(partida);
        SCOPED_TRACE(quando);
        ASSERT_NO_FATAL_FAILURE(inicia());
        {
            korvessatest::Processo segundo(raiz_ + "/segunda.txt");
            {
                const korvessatest::Precarga precarga(bibliotecas());
                ASSERT_NO_FATAL_FAILURE(segundo.inicia({"<Simulador>"}));
            }
            const int status = segundo.espera_fim(kEspera);
            EXPECT_NE(status, -1) << "a second korvessa on a running root still runs"
                                  << segundo.saida();
        }
        vende(quando.c_str(), 2, 1);
        korvessa_->sinaliza(SIGTERM);
        EXPECT_TRUE(saiu_com_zero(korvessa_->espera_fim(kEspera))) << diagnostico();
        korvessa_.reset();
        colhe();
        if (partida == 1) primeira = arvores();
        else EXPECT_EQ(arvores(), primeira) << "a later start moved or renamed something";
        if (HasFatalFailure()) return;
    }
    for (const std::string& p : pastas) {
        const auto nomes = zvtest::names_in(raiz_ + "/" + p);
        // (audit/ also holds the member's folder under an older audit file's name.)
        std::vector<std::string> deixados(std::begin(alheios), std::end(alheios));
        if (p == "audit") deixados.push_back(std::string(kAuditAntigo).substr(6));
        for (const std::string& a : deixados) {
            SCOPED_TRACE(p + "/" + a);
            EXPECT_EQ(nomes.count(a), 0u);
            EXPECT_TRUE(fs::exists(fs::symlink_status(raiz_ + "/" + p + "/.recusados/" + a)));
        }
        // Said set aside once in all, in one line with their count, and nothing else.
        const zvtest::PostosDeLado postos = zvtest::postos_de_lado(ditas, p);
        EXPECT_EQ(postos.total, deixados.size()) << ditas;
        EXPECT_EQ(postos.linhas, 1u) << ditas;
        EXPECT_EQ(postos.por_lugar.count(p + "/.recusados"), 1u) << ditas;
    }
    // The member reaches none of it.
    EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                  int alcancados = 0;
                  for (const auto& [nome, inode] : primeira) {
                      struct stat st {};
                      alcancados += lstat(nome.c_str(), &st) == 0 || errno != EACCES;
                  }
                  return alcancados;
              }),
              0)
        << "the member reaches what was set aside";
    EXPECT_GE(primeira.size(), 2 * std::size(alheios));
}

INSTANTIATE_TEST_SUITE_P(Nomes, PastasTomadas, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KernelSemPassRights"
                                                           : "EsteKernel");
                         });

INSTANTIATE_TEST_SUITE_P(NomesEsteKernel, PastasTomadasRepetidas, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(NomesKernelSemPassRights, PastasTomadasRepetidas,
                         ::testing::Values(true));

INSTANTIATE_TEST_SUITE_P(Nomes, Montagens, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KernelSemPassRights"
                                                           : "EsteKernel");
                         });

INSTANTIATE_TEST_SUITE_P(Nomes, MontagensSemOpenat2, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KernelSemPassRightsEPERM"
                                                           : "EsteKernelENOSYS");
                         });

}  // namespace
