// Members kept off the sockets: korvessa as the service on a product root the installation made
// (scripts/install-root.sh, with and without a PDV front-end of a user of its own), on this
// kernel and on one without SO_PASSRIGHTS (the oldkernel library), the service's tasks bounded
// as its unit bounds them (RLIMIT_NPROC of the service's user stands for the unit's TasksMax).
// A member of the root's group and of the PDV key's group (a forked child of a free uid) tries
// what stops or slows a reader it reaches, or a process of root leaves what could stop a later
// reader: each pass fails at its send (EACCES, the queues' folder is not the member's to pass),
// the PDV of the front-end's user buys and gets its answer, the service's tasks stay as they
// were, and the start names nobody beyond root, the service and the front-end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/pdvqueue.h"
#include "processo_korvessa.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/fuse_holder.h"
#include "support/lingering_socket.h"
#include "support/pdvpeer/switch_side.h"
#include "support/postos_de_lado.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEspera = 30000;    // ms: every wait ends by this deadline
constexpr rlim_t kTarefas = 150;  // the service's tasks at most (its unit's TasksMax)
// Tasks the service may start after its first sale besides those it had then (a thread a later
// step starts once); far below what one stuck reader a pass would add.
constexpr int kFolgaTarefas = 8;
// Starts of korvessa after an upgrade in place, each with a second one on the running root: the
// first sets aside, the second and third must find nothing to move, rename or say again (a start
// that does so does it from the second on). The walk itself is tried twenty times in the
// framework's tests, past the eighth where a name that grew at every start passed 255
// characters.
constexpr int kPartidas = 3;

using korvessatest::espera;

// Whether a live socket is bound at path (a datagram socket connects to it): a socket file that
// a killed reader left is not.
bool servido(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un para{};
    const socklen_t tamanho = zvtest::AddressOf(zvtest::Target{path}, &para);
    const bool vivo =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&para), tamanho) == 0;
    if (fd >= 0) close(fd);
    return vivo;
}

// The tasks (threads of every process) of the user uid: what RLIMIT_NPROC counts.
int tarefas_de(uid_t uid) {
    int total = 0;
    std::error_code erro;
    for (const auto& e : fs::directory_iterator("/proc", erro)) {
        const std::string nome = e.path().filename().string();
        if (nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(e.path() / "status");
        uid_t real = static_cast<uid_t>(-1);
        int threads = 0;
        for (std::string linha; std::getline(status, linha);) {
            if (linha.rfind("Uid:", 0) == 0) real = static_cast<uid_t>(std::stoul(linha.substr(4)));
            if (linha.rfind("Threads:", 0) == 0) threads = std::stoi(linha.substr(8));
        }
        if (real == uid) total += threads;
    }
    return total;
}

// The entries of folder with their owners and modes, for a failure's message.
std::string entradas(const std::string& pasta) {
    std::string texto;
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(pasta, erro)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        char linha[512];
        std::snprintf(linha, sizeof linha, "%s %u:%u %o\n", e.path().filename().c_str(), st.st_uid,
                      st.st_gid, st.st_mode);
        texto += linha;
    }
    return texto;
}

struct Arranjo {
    bool frente;         // install-root.sh --front-end: the PDV front-end runs as a user of its own
    bool kernel_antigo;  // korvessa with the oldkernel library: no SO_PASSRIGHTS
};

std::string nome_do_arranjo(const ::testing::TestParamInfo<Arranjo>& info) {
    return std::string(info.param.frente ? "FrenteDeCaixa" : "SoServico") +
           (info.param.kernel_antigo ? "KernelSemPassRights" : "EsteKernel");
}

// The accounts the installation names, made once for the suite: the root's group, the PDV key's
// group, the front-end's group; the service (of the root's group, also in the front-end's, as
// the installation's tests make it) and the front-end's user (of its group, also in the root's
// group, to reach the root, and in the key's group, to read the PDV key).
// Also a member of the root's group and of the PDV key's group with an account of its own (a
// back-office user), whom a group's list of users names.
struct Contas {
    zvtest::ContasDescartaveis feitas;
    std::string grupo, chave, grupo_frente, servico, frente, membro;
    gid_t gid_grupo = 0, gid_chave = 0, gid_frente = 0;
    zvtest::Conta conta_servico, conta_frente, conta_membro;
    bool prontas = false;

    Contas() {
        gid_grupo = feitas.NovoGrupo(&grupo);
        gid_chave = feitas.NovoGrupo(&chave);
        gid_frente = feitas.NovoGrupo(&grupo_frente);
        const uid_t s = feitas.NovoUsuario(grupo, {grupo_frente}, &servico);
        const uid_t f = feitas.NovoUsuario(grupo_frente, {grupo, chave}, &frente);
        const uid_t m = feitas.NovoUsuario(grupo, {chave}, &membro);
        const auto nenhum = static_cast<uint32_t>(-1);
        prontas = gid_grupo != nenhum && gid_chave != nenhum && gid_frente != nenhum &&
                  s != nenhum && f != nenhum && m != nenhum;
        conta_servico = {s, gid_grupo, {gid_grupo, gid_frente}};
        conta_frente = {f, gid_frente, {gid_frente, gid_grupo, gid_chave}};
        conta_membro = {m, gid_grupo, {gid_grupo, gid_chave}};
    }
};

class MembrosFora : public ::testing::TestWithParam<Arranjo> {
  protected:
    static void SetUpTestSuite() {
        if (geteuid() == 0) contas_ = new Contas();
    }
    static void TearDownTestSuite() {
        delete contas_;
        contas_ = nullptr;
    }

    void SetUp() override {
        if (contas_ == nullptr || !contas_->prontas)
            GTEST_SKIP() << "needs root and the machine's account commands";
        ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
        // The sample settings, from a prefix as the installation takes them.
        const std::string amostra = base_ / "prefix/share/korvo/korvo-root";
        fs::create_directories(amostra);
        fs::copy(KORVO_SAMPLE_ROOT, amostra, fs::copy_options::recursive);
        for (const auto& e : fs::recursive_directory_iterator(base_ / "prefix"))
            fs::permissions(
                e.path(), e.is_directory()
                              ? fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write
                              : fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
        fs::permissions(base_ / "prefix", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
        ASSERT_EQ(instala({"--prefix", base_ / "prefix"}), 0) << instalacao_;
        // The host in simulator mode, plain HTTP on its port.
        host_ = std::make_unique<vessatest::VessaHost>();
        ASSERT_NE(host_->port(), 0);
        ASSERT_EQ(
            escreve_como_servico("config/simcomuhttp.ini",
                                 "[rede-0265]\nporta=" + std::to_string(host_->port()) + "\n"),
            0);
        char fila[64];
        MontaNomeFilaPdv(fila, PDV_FILA_PEDIDOS, 265);
        fila_ = raiz_ + "/mailslot/" + fila;
        diretorio_.emplace("KORVO_DIR", raiz_);
        // korvessa's first start makes the PDV key file (the service's, 0600); the next run of
        // the installation gives it the key's group, so that the front-end's user reads it.
        // (Its leak check is off, as in the installation's tests: an end during the wait for the
        // PDV leaves the web-service client's lists on purpose, not this suite's subject.)
        {
            const char* opcoes = std::getenv("ASAN_OPTIONS");
            const zvtest::ScopedEnv sem_vazamentos(
                "ASAN_OPTIONS", std::string(opcoes != nullptr ? opcoes : "") + ":detect_leaks=0");
            ASSERT_NO_FATAL_FAILURE(inicia_servico());
        }
        ASSERT_NO_FATAL_FAILURE(para_servico());
        ASSERT_EQ(instala({}), 0) << instalacao_;
        ASSERT_NE(instalacao_.find("gave config/pdvmask.ini the PDV key's group"),
                  std::string::npos)
            << instalacao_;
    }
    void TearDown() override {
        if (korvessa_ != nullptr) {
            korvessa_->mata(SIGKILL);
            korvessa_.reset();
        }
        host_.reset();
    }

    // install-root.sh on the root for the suite's accounts (with the front-end's when the
    // arrangement names one), with mais; its exit code, its output in instalacao_.
    int instala(std::vector<std::string> mais) {
        std::vector<std::string> comando = {"/bin/bash",   KORVO_INSTALL_ROOT_SCRIPT,
                                            "--root",      raiz_,
                                            "--user",      contas_->servico,
                                            "--group",     contas_->grupo,
                                            "--key-group", contas_->chave};
        if (GetParam().frente)
            comando.insert(comando.end(),
                           {"--front-end", contas_->frente + ":" + contas_->grupo_frente});
        comando.insert(comando.end(), mais.begin(), mais.end());
        instalacao_.clear();
        return zvtest::ExecutaComo(zvtest::Conta{}, comando, &instalacao_);
    }

    // Writes the file nome of the root as the service (a new one 0600), as the service's own
    // tools write it. 0, or the step that failed.
    int escreve_como_servico(const std::string& nome, const std::string& texto) {
        const std::string caminho = raiz_ + "/" + nome;
        return zvtest::run_in_child([&] {
            if (!zvtest::TornaSe(contas_->conta_servico)) return 1;
            const int fd =
                open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return 2;
            const bool escrito =
                write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
            return close(fd) == 0 && escrito ? 0 : 3;
        });
    }

    // The libraries korvessa and the PDV start with in this arrangement.
    std::string bibliotecas() const { return GetParam().kernel_antigo ? KORVO_OLDKERNEL_PATH : ""; }

    // Starts the service's korvessa in simulator mode (as its unit would: the service's user,
    // its tasks bounded) and waits until it serves the PDV request queue.
    void inicia_servico() {
        korvessa_ = std::make_unique<korvessatest::Processo>(base_ / "saida.txt");
        korvessa_->como(contas_->conta_servico, kTarefas);
        {
            const korvessatest::Precarga precarga(bibliotecas());
            ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({"<Simulador>"}));
        }
        // (An end reaps korvessa: espera_fim(0) gives its status once it ended.)
        ASSERT_TRUE(espera([&] { return servido(fila_) || korvessa_->espera_fim(0) != -1; }) &&
                    servido(fila_))
            << "korvessa does not serve " << fila_ << diagnostico();
    }

    // One purchase by the PDV of the front-end's user (the service's without a front-end of its
    // own): pdvcarga as that user, one terminal, one purchase. The answer's code; -1 when none
    // came, -2 when the PDV could not run (its output in *saida).
    int compra(std::string* saida) {
        const zvtest::Conta& pdv =
            GetParam().frente ? contas_->conta_frente : contas_->conta_servico;
        saida->clear();
        const korvessatest::Precarga precarga(bibliotecas());
        const int rc =
            zvtest::ExecutaComo(pdv, {KORVO_PDVCARGA_PATH, "LOJA0001", "1", "1", "30000"}, saida);
        long ms = 0;
        int codigo = -1;
        if (rc != 0 || std::sscanf(saida->c_str(), "%ld %d", &ms, &codigo) != 2) return -2;
        return codigo;
    }
    // A purchase that must be approved (code 0).
    void vende(const char* quando) {
        std::string saida;
        EXPECT_EQ(compra(&saida), 0) << quando << ": " << saida << diagnostico();
    }

    // A member of the root's group and of the PDV key's group (a free uid) that runs passe and
    // holds what it made until the object goes.
    std::unique_ptr<zvtest::MemberProcess> membro(const std::function<int()>& passe) {
        const gid_t grupo = contas_->gid_grupo;
        const gid_t chave = contas_->gid_chave;
        return std::make_unique<zvtest::MemberProcess>(
            grupo,
            [=] {
                return pdvpeer::BecomeKeyUser(zvtest::kMemberUid, chave, grupo) ? passe() : 100;
            },
            false);
    }

    // After a member's pass: the PDV's next purchase is approved, the service's tasks are those
    // it had before (antes) give or take a thread a later step starts, the start named nobody
    // beyond root, the service and the front-end, and SIGTERM ends korvessa with exit 0.
    void depois_do_passe(int antes) {
        vende("the purchase after the pass");
        const int tarefas = tarefas_de(contas_->conta_servico.uid);
        EXPECT_LE(tarefas, antes + kFolgaTarefas) << diagnostico();
        EXPECT_LT(tarefas, static_cast<int>(kTarefas)) << diagnostico();
        for (const std::string& dito : {korvessa_->saida(), korvessatest::message_texts(raiz_)})
            EXPECT_EQ(dito.find("tem usuarios alem"), std::string::npos) << dito;
        para_servico();
    }

    // SIGTERM ends the service's korvessa with exit 0, and no sanitizer spoke.
    void para_servico() {
        korvessa_->sinaliza(SIGTERM);
        const int status = korvessa_->espera_fim(kEspera);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the end: " << status << diagnostico();
        const std::string relato = korvessa_->relato_sanitizer();
        EXPECT_TRUE(relato.empty()) << relato;
        korvessa_.reset();
    }

    // The service's korvessa up, its first sale approved; the service's tasks then.
    int servico_vendendo() {
        inicia_servico();
        if (::testing::Test::HasFatalFailure()) return 0;
        vende("the first purchase");
        return tarefas_de(contas_->conta_servico.uid);
    }

    std::string diagnostico() const {
        return "\n--- audit ---\n" + korvessatest::audit_texts(raiz_) +
               "--- host requests: " + std::to_string(host_ ? host_->requests().size() : 0) +
               "\n--- queues ---\n" + entradas(raiz_ + "/mailslot/Korvo/queues") +
               "--- messages ---\n" + korvessatest::message_texts(raiz_) + "--- output ---\n" +
               (korvessa_ ? korvessa_->saida() : "");
    }

    static inline Contas* contas_ = nullptr;
    zvtest::TempDir base_;
    const std::string raiz_ = base_ / "korvo";
    std::string instalacao_;
    std::string fila_;
    zvtest::ScopedEnv mascara_{"KORVO_PDVMK", std::string("pdv-mask-of-the-members-tests")};
    std::optional<zvtest::ScopedEnv> diretorio_;
    std::unique_ptr<vessatest::VessaHost> host_;
    std::unique_ptr<korvessatest::Processo> korvessa_;
};

// One suite a row, each a test of its own under CTest (each within its time-out).
class MembroDatagramaVazio : public MembrosFora {};
class MembroFuseWriteback : public MembrosFora {};
class MembroSocketsDemorados : public MembrosFora {};
class SobrasDeRoot : public MembrosFora {};
class InstalacaoAnterior : public MembrosFora {};

// The outcome of a member's pass as its child reports it.
constexpr int kRecusadoEacces = 0;  // every send refused with EACCES
constexpr const char* kPasses =
    "0: refused with EACCES; 1: the member's sends went out; 2: refused otherwise; "
    "100: the drop failed; others: a step of the pass";

// One empty datagram from a socket with no name: a reader that took it could not tell it from
// an end of the queue.
TEST_P(MembroDatagramaVazio, AMembersEmptyDatagramIsRefusedAtItsSendAndTheSalesGoOn) {
    const int antes = servico_vendendo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string fila = fila_;
    const auto passe = membro([fila] {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un para{};
        const socklen_t tamanho = zvtest::AddressOf(zvtest::Target{fila}, &para);
        if (fd < 0) return 3;
        if (sendto(fd, "", 0, 0, reinterpret_cast<const sockaddr*>(&para), tamanho) == 0) return 1;
        return errno == EACCES ? 0 : 2;
    });
    EXPECT_EQ(passe->Ready(), kRecusadoEacces) << kPasses;
    depois_do_passe(antes);
}

// A file of a FUSE mount with the writeback cache, passed 300 times, each inside a passed unix
// socket, its pages dirtied after the member's close: a reader's release of it waits for the
// write-back the server holds, past SIGKILL, and each such reader would hold a task of the
// service's 150.
TEST_P(MembroFuseWriteback, AWritebackFuseFilePassed300TimesLeavesTheTasksAndTheSales) {
    const int antes = servico_vendendo();
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<zvtest::MemberProcess> passe;
    // Declared after the member: the server goes first, so that nothing stays waiting on it.
    zvtest::FuseHolder fuse(base_.path(), zvtest::FuseHolder::Holds::kWriteback);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    const std::string fila = fila_;
    passe = membro([&fuse, fila] {
        int erro = 0;
        const int rc = zvtest::PassWritebackFiles(fuse, fila, 300, &erro);
        return rc != 0 ? rc : erro == EACCES ? 0 : 2;
    });
    EXPECT_EQ(passe->Ready(), kRecusadoEacces) << kPasses;
    depois_do_passe(antes);
}

// Ten datagrams, each a passed unix socket holding a lingering TCP connection whose peer never
// reads: its last close waits out the linger in whoever makes it.
TEST_P(MembroSocketsDemorados, TenDatagramsOfLingeringSocketsHoldNoSale) {
    const int antes = servico_vendendo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string fila = fila_;
    const auto passe = membro([fila] {
        int recusados = 0;
        int enviados = 0;
        for (int i = 0; i < 10; ++i) {
            int par = -1;  // the never-reading peer, kept open while the member lives
            int erro = 0;
            const int rc = zvtest::SendLingeringSocketTo(zvtest::Target{fila}, &par,
                                                         zvtest::Passing::kNested, &erro);
            if (rc > 1) return rc;
            if (rc == 0 && erro != EACCES) return 2;
            recusados += rc == 0;
            enviados += rc == 1;
        }
        return recusados == 10 ? 0 : 1;
    });
    EXPECT_EQ(passe->Ready(), kRecusadoEacces) << kPasses;
    depois_do_passe(antes);
}

// korvessa and a PDV front-end, each run once by hand as root on the service's root (as an
// operator may) and killed with SIGKILL once it serves its queue: what they left in the queues'
// folder (a socket, a lock of a reader) stops no later start of the service's korvessa nor the
// front-end's reply queue, and the PDV of the front-end's user buys.
TEST_P(SobrasDeRoot, WhatRunsOfRootLeftInTheQueuesFolderStopNoLaterReader) {
    std::string de_root;
    {
        // korvessa: killed once it serves its request queue (a start that refuses the root
        // leaves nothing to kill).
        korvessatest::Processo korvessa(base_ / "saida-root.txt");
        {
            const korvessatest::Precarga precarga(bibliotecas());
            ASSERT_NO_FATAL_FAILURE(korvessa.inicia({"<Simulador>"}));
        }
        espera([&] { return servido(fila_) || korvessa.espera_fim(0) != -1; });
        korvessa.mata(SIGKILL);
        de_root += "korvessa as root:\n" + korvessa.saida();
    }
    {
        // The front-end: killed once it serves its reply queue, while it waits for the module.
        char nome[64];
        MontaNomeFilaPdv(nome, PDV_FILA_RESPOSTAS, 265);
        const std::string respostas = raiz_ + "/mailslot/" + nome;
        const std::string saida = base_ / "pdv-root.txt";
        const korvessatest::Precarga precarga(bibliotecas());
        pid_t pdv = -1;
        const char* argv[] = {KORVO_PDVCARGA_PATH, "LOJA0001", "1", "1", "30000", nullptr};
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        ASSERT_EQ(posix_spawn(&pdv, argv[0], &acoes, nullptr, const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&acoes);
        // Killed once its socket is the service's, as a reader of root leaves it (a kill
        // between its bind and that step leaves only a private name: msgqueue_test's
        // WhatAReaderOfRootLeftStopsNoLaterReaderOfTheService).
        const uid_t servico = contas_->conta_servico.uid;
        espera([&] {
            struct stat st {};
            return servido(respostas) && lstat(respostas.c_str(), &st) == 0 && st.st_uid == servico;
        });
        const bool servida = servido(respostas);
        kill(pdv, SIGKILL);
        waitpid(pdv, nullptr, 0);
        ASSERT_TRUE(servida) << "the front-end as root does not serve " << respostas << "\n"
                             << zvtest::file_bytes(saida);
    }
    std::string deixado = entradas(raiz_ + "/mailslot/Korvo/queues");
    std::error_code erro;
    for (const auto& e : fs::recursive_directory_iterator(raiz_, erro)) {
        struct stat st {};
        if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == 0)
            deixado += "root's: " + e.path().string() + "\n";
    }
    SCOPED_TRACE("what the runs of root left:\n" + deixado + de_root);
    const int antes = servico_vendendo();
    ASSERT_FALSE(HasFatalFailure());
    depois_do_passe(antes);
}

// The layout an earlier installation left: the queues' folder 01770 with the PDV key's group
// (the service's, or, with a front-end of its own, that user's), the sockets the last start left
// 0660 with the root's group. The service's folder is given back 0700 at the start, said once on
// standard error and in the message file; then the key group's member (an account of its own)
// passes a lingering connection nested in a unix socket and floods the request queue with
// datagrams of 253 descriptors each: every send fails with EACCES, and the sales before, during
// and after are answered. The front-end's folder, which the service cannot change, refuses the
// start, naming the folder, the member and the installation's command.
TEST_P(InstalacaoAnterior, AnEarlierLayoutIsMendedAtTheStartOrTheStartIsRefusedNamingTheFolder) {
    const std::string filas = raiz_ + "/mailslot/Korvo/queues";
    const uid_t dono = GetParam().frente ? contas_->conta_frente.uid : contas_->conta_servico.uid;
    ASSERT_EQ(chown(filas.c_str(), dono, contas_->gid_chave), 0);
    ASSERT_EQ(chmod(filas.c_str(), 01770), 0);
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(filas, erro)) {
        if (!e.is_socket()) continue;
        ASSERT_EQ(lchown(e.path().c_str(), static_cast<uid_t>(-1), contas_->gid_grupo), 0);
        ASSERT_EQ(chmod(e.path().c_str(), 0660), 0);
    }
    korvessa_ = std::make_unique<korvessatest::Processo>(base_ / "saida.txt");
    korvessa_->como(contas_->conta_servico, kTarefas);
    {
        const korvessatest::Precarga precarga(bibliotecas());
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({"<Simulador>"}));
    }
    if (GetParam().frente) {
        const int status = korvessa_->espera_fim(kEspera);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << diagnostico();
        const std::string saida = korvessa_->saida();
        EXPECT_NE(saida.find("Raiz: a pasta das filas mailslot/Korvo/queues (do usuario " +
                             contas_->frente + ") deixa o grupo "),
                  std::string::npos)
            << saida;
        EXPECT_NE(saida.find(contas_->membro), std::string::npos) << saida;
        EXPECT_NE(saida.find("bash scripts/install-root.sh --root " + raiz_ + " --user " +
                             contas_->servico + " --group " + contas_->grupo),
                  std::string::npos)
            << saida;
        EXPECT_NE(saida.find("ERRO: raiz insegura: mailslot/Korvo/queues"), std::string::npos)
            << saida;
        EXPECT_FALSE(servido(fila_));
        korvessa_.reset();
        return;
    }
    ASSERT_TRUE(espera([&] { return servido(fila_) || korvessa_->espera_fim(0) != -1; }) &&
                servido(fila_))
        << "korvessa does not serve " << fila_ << diagnostico();
    struct stat st {};
    ASSERT_EQ(lstat(filas.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const auto vezes = [](const std::string& texto, const std::string& parte) {
        size_t n = 0;
        for (size_t at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1))
            ++n;
        return n;
    };
    const std::string dito = "a pasta das filas mailslot/Korvo/queues tinha o modo 1770";
    EXPECT_EQ(vezes(korvessa_->saida(), dito), 1u) << korvessa_->saida();
    EXPECT_EQ(vezes(korvessatest::message_texts(raiz_), dito), 1u)
        << korvessatest::message_texts(raiz_);
    vende("the first purchase");
    const int antes = tarefas_de(contas_->conta_servico.uid);
    const std::string fila = fila_;
    const zvtest::Conta membro = contas_->conta_membro;
    // The member's flood: each pass's result (0: every send refused with EACCES) through a pipe.
    int canal[2];
    ASSERT_EQ(pipe2(canal, O_CLOEXEC), 0);
    const pid_t passe = fork();
    if (passe == 0) {
        close(canal[0]);
        int rc = zvtest::TornaSe(membro) ? 0 : 100;
        std::vector<int> pares;
        for (int i = 0; rc == 0 && i < 3; ++i) {
            int par = -1;
            int erro_envio = 0;
            rc = zvtest::SendLingeringSocketTo(zvtest::Target{fila}, &par,
                                               zvtest::Passing::kNested, &erro_envio);
            if (rc == 0 && erro_envio != EACCES) rc = 2;
            pares.push_back(par);
        }
        if (rc == 0) rc = zvtest::FloodWithDescriptors(fila, 200, &pares);
        const char r = static_cast<char>(rc);
        if (write(canal[1], &r, 1) != 1) _exit(3);
        // Holds the peers until the test ends it.
        pause();
        _exit(0);
    }
    close(canal[1]);
    vende("a purchase during the member's pass");
    char resultado = -1;
    ASSERT_EQ(read(canal[0], &resultado, 1), 1);
    close(canal[0]);
    EXPECT_EQ(resultado, 0) << "0: every send refused; 1: sent; others: a step of the pass";
    depois_do_passe(antes);
    kill(passe, SIGKILL);
    waitpid(passe, nullptr, 0);
}

// While korvessa runs, a member of the root's group is put in the front-end's group (its process
// runs with that group, as its next login would) and passes the request queue a lingering
// connection as the last of 253 descriptors; then the front-end's own user sends two datagrams of
// 253 lingering connections and one of 16 unix sockets each holding one in its queue, its own
// copies closed once they went out (korvessa's release of them is the last). The member's send is
// refused (EACCES: the socket names the front-end's user and the service alone); the front-end's
// go out on a kernel without SO_PASSRIGHTS (EPERM on this one) and hold no reader: a purchase
// after each is answered, and SIGTERM ends korvessa with exit 0 within its bound.
class MembroNoGrupoDaFrente : public MembrosFora {};

TEST_P(MembroNoGrupoDaFrente, NoSenderOfDescriptorsHoldsASaleOrTheEnd) {
    const int antes = servico_vendendo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string fila = fila_;
    zvtest::Conta membro = contas_->conta_membro;
    membro.outros.push_back(contas_->gid_frente);
    const struct {
        const char* quem;
        zvtest::Conta conta;
        bool aninhados;   // the front-end's flood of nested sockets; else the member's one pass
        int esperado;     // 0: refused (EACCES for the member), 1: went out
    } remetentes[] = {
        {"a member put in the front-end's group", membro, false, 0},
        {"the front-end's user", contas_->conta_frente, true, GetParam().kernel_antigo ? 1 : 0},
    };
    for (const auto& r : remetentes) {
        SCOPED_TRACE(r.quem);
        int canal[2];
        ASSERT_EQ(pipe2(canal, O_CLOEXEC), 0);
        const zvtest::Conta conta = r.conta;
        const bool aninhados = r.aninhados;
        const pid_t passe = fork();
        if (passe == 0) {
            close(canal[0]);
            int rc = zvtest::TornaSe(conta) ? 0 : 100;
            std::vector<int> pares;
            if (rc == 0 && aninhados) {
                // Its own copies closed once they went out: korvessa's release is the last.
                int erro = 0;
                rc = zvtest::PassLingeringAndLetGo(zvtest::Target{fila}, 2, 253, false, &pares,
                                                   &erro);
                if (rc == 1)
                    rc = zvtest::PassLingeringAndLetGo(zvtest::Target{fila}, 1, 16, true, &pares,
                                                       &erro);
                if (rc == 0 && erro != EPERM) rc = 2;
            } else if (rc == 0) {
                int par = -1;
                int erro = 0;
                rc = zvtest::SendLingeringSocketTo(zvtest::Target{fila}, &par,
                                                   zvtest::Passing::kLastOfMany, &erro);
                if (rc == 0 && erro != EACCES) rc = 2;
                pares.push_back(par);
            }
            const char resultado = static_cast<char>(rc);
            if (write(canal[1], &resultado, 1) != 1) _exit(3);
            // Holds the never-reading peers until the test ends it.
            pause();
            _exit(0);
        }
        close(canal[1]);
        char resultado = -1;
        ASSERT_EQ(read(canal[0], &resultado, 1), 1);
        close(canal[0]);
        EXPECT_EQ(resultado, r.esperado)
            << "0: refused; 1: went out; 2: refused otherwise; others: a step of the pass";
        vende("a purchase after the pass");
        kill(passe, SIGKILL);
        waitpid(passe, nullptr, 0);
    }
    depois_do_passe(antes);
}

// An upgrade in place as the service's user runs it, nobody running the installation: audit/
// and the service's queues' folder back in both earlier layouts (01770 of the root's group),
// where a member (an account of its own) left a folder with a file in it (0755: the service's
// user may not move it to another parent), a file and a socket. kPartidas starts of the service's
// korvessa, each with a second one started on the running root (it walks the root too, then
// finds the request queue served): every start sells; each entry is counted set aside once in
// all, and lies where the member reaches none of it; the audit stays in audit/.
class TomadaComoServico : public MembrosFora {};

TEST_P(TomadaComoServico, EveryStartAndSecondStartAsTheServiceSells) {
    const std::string pastas[] = {"audit", "mailslot/Korvo/queues"};
    const std::string alheios[] = {"d", "f", "s"};
    for (const std::string& p : pastas) {
        const std::string pasta = raiz_ + "/" + p;
        ASSERT_EQ(chown(pasta.c_str(), contas_->conta_servico.uid, contas_->gid_grupo), 0);
        ASSERT_EQ(chmod(pasta.c_str(), 01770), 0);
        const zvtest::Conta membro = contas_->conta_membro;
        ASSERT_EQ(zvtest::run_in_child([&] {
                      if (!zvtest::TornaSe(membro)) return 100;
                      return zvtest::plant_folder_file_and_socket(pasta);
                  }),
                  0);
    }
    std::string ditas;
    for (int partida = 1; partida <= kPartidas; ++partida) {
        const std::string quando = "start " + std::to_string(partida);
        SCOPED_TRACE(quando);
        ASSERT_NO_FATAL_FAILURE(inicia_servico());
        {
            korvessatest::Processo segundo(base_ / "segunda.txt");
            segundo.como(contas_->conta_servico, kTarefas);
            {
                const korvessatest::Precarga precarga(bibliotecas());
                ASSERT_NO_FATAL_FAILURE(segundo.inicia({"<Simulador>"}));
            }
            EXPECT_NE(segundo.espera_fim(kEspera), -1)
                << "a second korvessa on a running root still runs" << segundo.saida();
        }
        vende(quando.c_str());
        para_servico();
        // The message files taken, as the front-end takes them.
        ditas += korvessatest::message_texts(raiz_);
        for (const auto& e : fs::directory_iterator(raiz_ + "/tmp"))
            if (e.path().filename().string().rfind("arq_", 0) == 0) fs::remove(e.path());
        if (HasFatalFailure()) return;
    }
    std::vector<std::string> postos;
    for (const std::string& p : pastas) {
        SCOPED_TRACE(p);
        const auto nomes = zvtest::names_in(raiz_ + "/" + p);
        for (const std::string& a : alheios) EXPECT_EQ(nomes.count(a), 0u) << a;
        // Said in a line a place, with their count: every entry counted once in all.
        const zvtest::PostosDeLado ditos = zvtest::postos_de_lado(ditas, p);
        EXPECT_EQ(ditos.total, std::size(alheios)) << ditas;
        for (const auto& [lugar, vezes] : ditos.por_lugar) {
            EXPECT_EQ(lugar.rfind(p + "/.recusados", 0), 0u) << lugar;
            EXPECT_EQ(vezes, 1u) << lugar;
        }
        std::error_code erro;
        for (auto e = fs::recursive_directory_iterator(raiz_ + "/" + p + "/.recusados", erro);
             !erro && e != fs::recursive_directory_iterator(); e.increment(erro))
            postos.push_back(e->path().string());
    }
    EXPECT_GE(postos.size(), 2 * std::size(alheios));
    const zvtest::Conta membro = contas_->conta_membro;
    EXPECT_EQ(zvtest::run_in_child([&] {
                  if (!zvtest::TornaSe(membro)) return 100;
                  int alcancados = 0;
                  for (const std::string& p : postos) {
                      struct stat st {};
                      alcancados += lstat(p.c_str(), &st) == 0 || errno != EACCES;
                  }
                  return alcancados;
              }),
              0)
        << "the member reaches what was set aside";
    EXPECT_FALSE(korvessatest::audit_texts(raiz_).empty()) << "no audit in audit/";
}

// Every layout in which an earlier installation (the history of scripts/install-root.sh) or an
// earlier start left audit/ and the service's queues' folder, the two folders the start takes
// back from the group, upgraded in place with only the programs replaced: a member (of the root's
// group and the PDV key's) left its entries in each while the group could write there (kSobras),
// and the folder may have lost the group's write since without losing them. Each cell runs two
// starts of the service's korvessa: each sells and ends with exit 0; the first sets the entries
// aside (where a member's folder cannot be moved, a new folder of the service's takes the name,
// with the root's group and the installation's mode: the key's group is not the service's to
// give); the second finds the root as the first left it and changes nothing there (names and
// inodes of every set-aside folder and of every other dot-name beside the entries); audit/ and
// the queues' folder are then as the installation makes them, and `install-root.sh --check`
// names nothing but what lies set aside. Two starts are enough: what a start does follows from
// what the root holds, so a second start that finds the first one's root and leaves it as it
// was shows that every later one does too, and a start that refuses, or leaves one folder more
// each time, shows at the first or the second. Each cell runs on one kernel's path, half of them
// on each (the walk makes no use of SO_PASSRIGHTS; the queues' readers, which do, start in the
// folder the walk left on both). (The front-end's queues' folder of --front-end is never taken
// back; every layout gave it that user and a group of its own: it is not a row.)
struct CamadaAnterior {
    const char* nome;
    mode_t audit;         // audit/'s mode (of the root's group in every layout)
    mode_t filas;         // the queues' folder's mode
    bool filas_da_chave;  // the queues' folder of the PDV key's group, else of the root's
};
constexpr CamadaAnterior kCamadas[] = {
    {"the folders an earlier start made before the installation: 01770, the root's group", 01770,
     01770, false},
    {"512e69ae: the queues' folder 01770 of the PDV key's group", 01770, 01770, true},
    {"3c4916d9 run on it, or a start's mend: the queues' folder 0700, the key's group", 01770, 0700,
     true},
    {"f5aa0a43 run on it: audit/ 0750, the queues' folder 0700, the key's group", 0750, 0700, true},
    {"f5aa0a43 run on the start's folders: audit/ 0750, the queues' folder 0700", 0750, 0700,
     false},
};
// What the member left: its folders, which the service's user may not move (the folder taken
// back goes whole and a new one takes its name), or its file, socket and FIFO, which are moved
// one by one, each by the same rename that never looks at it (together in one cell: none is
// handled apart from the others).
struct SobraDoMembro {
    const char* nome;
    bool pastas;                     // else a file, a socket and a FIFO
    std::vector<std::string> nomes;  // their names in the folder
};
const SobraDoMembro kSobras[] = {
    // With a folder under the set-aside folder's own name: the start makes its own elsewhere.
    {"folders", true, {"d", ".recusados"}},
    {"file, socket and FIFO", false, {"f", "s", "p"}},
};

class CamadasAnteriores : public MembrosFora {
  protected:
    // What a start could leave behind: each dot-name in the root, mailslot/Korvo, audit/ and the
    // queues' folder, and everything below a set-aside folder, with its inode.
    std::map<std::string, ino_t> deixados() const {
        std::map<std::string, ino_t> nomes;
        const auto inode = [](const std::string& caminho) {
            struct stat st {};
            return lstat(caminho.c_str(), &st) == 0 ? st.st_ino : 0;
        };
        for (const char* p : {"", "/mailslot/Korvo", "/audit", "/mailslot/Korvo/queues"}) {
            for (const std::string& n : zvtest::names_in(raiz_ + p)) {
                if (n[0] != '.') continue;
                const std::string caminho = raiz_ + p + "/" + n;
                nomes[caminho] = inode(caminho);
                if (n.rfind(".recusados", 0) != 0) continue;
                std::error_code erro;
                for (auto e = fs::recursive_directory_iterator(caminho, erro);
                     !erro && e != fs::recursive_directory_iterator(); e.increment(erro))
                    nomes[e->path().string()] = inode(e->path().string());
            }
        }
        return nomes;
    }
};

TEST_P(CamadasAnteriores, EveryEarlierLayoutWithAMembersEntrySellsAtEveryStartLeavingNothing) {
    const std::string pastas[] = {"audit", "mailslot/Korvo/queues"};
    const uid_t servico = contas_->conta_servico.uid;
    const zvtest::Conta membro = contas_->conta_membro;
    for (size_t c = 0; c < std::size(kCamadas); ++c) {
        for (size_t s = 0; s < std::size(kSobras); ++s) {
            // Half the cells on each kernel's path: each layout meets both.
            if ((c + s) % 2 != (GetParam().kernel_antigo ? 1u : 0u)) continue;
            const CamadaAnterior& camada = kCamadas[c];
            const SobraDoMembro& sobra = kSobras[s];
            SCOPED_TRACE(std::string(camada.nome) + "; the member's " + sobra.nome);
            const bool troca = sobra.pastas;
            const gid_t grupo_filas =
                camada.filas_da_chave ? contas_->gid_chave : contas_->gid_grupo;
            // The folders as the layout left them, without what an earlier cell set aside; the
            // member's entry made while the group could write there.
            for (const std::string& p : pastas) {
                const std::string pasta = raiz_ + "/" + p;
                for (const std::string& n : zvtest::names_in(pasta))
                    if (n.rfind(".recusados", 0) == 0) fs::remove_all(pasta + "/" + n);
                const gid_t gid = p == "audit" ? contas_->gid_grupo : grupo_filas;
                ASSERT_EQ(chown(pasta.c_str(), servico, gid), 0);
                ASSERT_EQ(chmod(pasta.c_str(), 01770), 0);
                ASSERT_EQ(
                    zvtest::run_in_child([&] {
                        if (!zvtest::TornaSe(membro)) return 100;
                        if (sobra.pastas)
                            return mkdir((pasta + "/.recusados").c_str(), 0755) != 0
                                       ? 101
                                       : zvtest::plant_entry(pasta, zvtest::Planted::kFolder);
                        for (const auto tipo : {zvtest::Planted::kFile, zvtest::Planted::kSocket,
                                                zvtest::Planted::kFifo})
                            if (const int rc = zvtest::plant_entry(pasta, tipo); rc != 0) return rc;
                        return 0;
                    }),
                    0);
                ASSERT_EQ(chmod(pasta.c_str(), p == "audit" ? camada.audit : camada.filas), 0);
            }
            std::string ditas;
            std::map<std::string, ino_t> primeira;
            for (int partida = 1; partida <= 2; ++partida) {
                const std::string quando = "start " + std::to_string(partida);
                SCOPED_TRACE(quando);
                ASSERT_NO_FATAL_FAILURE(inicia_servico());
                vende(quando.c_str());
                para_servico();
                // The message files taken, as the front-end takes them.
                const std::string desta = korvessatest::message_texts(raiz_);
                ditas += desta;
                for (const auto& e : fs::directory_iterator(raiz_ + "/tmp"))
                    if (e.path().filename().string().rfind("arq_", 0) == 0) fs::remove(e.path());
                if (HasFatalFailure()) return;
                if (partida == 2) {
                    EXPECT_EQ(deixados(), primeira) << "the second start left or moved something";
                    EXPECT_EQ(desta.find("posta de lado"), std::string::npos) << desta;
                    EXPECT_EQ(desta.find("posta(s) de lado"), std::string::npos) << desta;
                    continue;
                }
                primeira = deixados();
                for (const std::string& p : pastas) {
                    const std::string pasta = raiz_ + "/" + p;
                    struct stat st {};
                    ASSERT_EQ(lstat(pasta.c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, servico) << p;
                    EXPECT_EQ(st.st_mode & 07777, p == "audit" ? 0750u : 0700u) << p;
                    EXPECT_EQ(st.st_gid, p == "audit" || troca ? contas_->gid_grupo : grupo_filas)
                        << p;
                    const auto nomes = zvtest::names_in(pasta);
                    for (const std::string& n : nomes) {
                        ASSERT_EQ(lstat((pasta + "/" + n).c_str(), &st), 0);
                        EXPECT_TRUE(st.st_uid == servico || st.st_uid == 0) << p << "/" << n;
                    }
                    EXPECT_EQ(nomes.count(".recusados"), 1u) << p;
                    // Each entry counted once, in one line a place it went.
                    const zvtest::PostosDeLado postos = zvtest::postos_de_lado(ditas, p);
                    EXPECT_EQ(postos.total, sobra.nomes.size()) << p << "\n" << ditas;
                    EXPECT_EQ(postos.por_lugar.size(), postos.linhas) << p << "\n" << ditas;
                }
            }
            ASSERT_EQ(instala({"--check"}), 1) << instalacao_;
            std::istringstream linhas(instalacao_);
            size_t postas = 0;
            for (std::string linha; std::getline(linhas, linha);) {
                if (linha.find(" entr(ies) of ") != std::string::npos) continue;
                postas += linha.find("set aside by korvessa") != std::string::npos;
                EXPECT_NE(linha.find("set aside by korvessa"), std::string::npos)
                    << "the check names more than what lies set aside: " << linha;
            }
            EXPECT_GE(postas, 2u) << instalacao_;
        }
    }
}

// A start the service's user cannot make take the queues' folder back: it holds a member's
// folders (as 512e69ae's layout left it) and mailslot/Korvo is root's (an operator made it by
// hand), so no new folder can take the name. Each start is refused at once, with exit 1,
// naming the folder and the installation's command, and leaves the folder as it found it (its
// mode aside): nothing set aside, no set-aside folder, nothing beside it, however often the
// unit restarts it. The command named (README, step 8) then removes the member's entries and
// gives mailslot/Korvo to the service, and the next start sells.
class TomadaRecusada : public MembrosFora {};

TEST_P(TomadaRecusada, ARefusedStartLeavesNothingAndTheInstallationsCommandMendsIt) {
    const std::string filas = raiz_ + "/mailslot/Korvo/queues";
    const std::string acima = raiz_ + "/mailslot/Korvo";
    ASSERT_EQ(chown(filas.c_str(), contas_->conta_servico.uid, contas_->gid_chave), 0);
    ASSERT_EQ(chmod(filas.c_str(), 01770), 0);
    const zvtest::Conta membro = contas_->conta_membro;
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (!zvtest::TornaSe(membro)) return 100;
                  if (mkdir((filas + "/.recusados").c_str(), 0755) != 0) return 101;
                  for (const auto tipo : {zvtest::Planted::kFolder, zvtest::Planted::kFile})
                      if (const int rc = zvtest::plant_entry(filas, tipo); rc != 0) return rc;
                  return 0;
              }),
              0);
    ASSERT_EQ(chown(acima.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(acima.c_str(), 0755), 0);
    const auto arvore = [&] {
        std::map<std::string, ino_t> nomes;
        std::error_code erro;
        for (auto e = fs::recursive_directory_iterator(acima, erro);
             !erro && e != fs::recursive_directory_iterator(); e.increment(erro)) {
            struct stat st {};
            lstat(e->path().c_str(), &st);
            nomes[e->path().string()] = st.st_ino;
        }
        return nomes;
    };
    const auto antes = arvore();
    for (int partida = 1; partida <= 2; ++partida) {
        SCOPED_TRACE("start " + std::to_string(partida));
        korvessa_ = std::make_unique<korvessatest::Processo>(base_ / "saida.txt");
        korvessa_->como(contas_->conta_servico, kTarefas);
        {
            const korvessatest::Precarga precarga(bibliotecas());
            ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({"<Simulador>"}));
        }
        const int status = korvessa_->espera_fim(kEspera);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << diagnostico();
        const std::string saida = korvessa_->saida();
        EXPECT_NE(saida.find("Raiz: mailslot/Korvo/queues guarda entradas de outros usuarios"),
                  std::string::npos)
            << saida;
        EXPECT_NE(saida.find("README, passo 8: bash scripts/install-root.sh --root " + raiz_),
                  std::string::npos)
            << saida;
        EXPECT_EQ(saida.find("posta de lado"), std::string::npos) << saida;
        EXPECT_EQ(saida.find("posta(s) de lado"), std::string::npos) << saida;
        korvessa_.reset();
        EXPECT_EQ(arvore(), antes) << "a refused start moved, renamed or left something";
    }
    ASSERT_EQ(instala({}), 0) << instalacao_;
    ASSERT_EQ(instala({"--check"}), 0) << instalacao_;
    ASSERT_NO_FATAL_FAILURE(inicia_servico());
    vende("the start after the installation's run");
    para_servico();
}

// Thousands of a member's entries in an earlier layout's audit/ (01770 of the root's group):
// 20,000 files and 200 folders (0755: the service's user may not move them to another parent).
// The first start sets them aside and makes its request queue within seconds (the bound only
// catches a start that spends minutes on them), telling the set-aside in one line for each
// place the entries went, with their count, on standard error and in the message file alike,
// never a line each; then it sells.
class SobrasAosMilhares : public MembrosFora {};

TEST_P(SobrasAosMilhares, TwentyThousandEntriesAreSetAsideInOneLineAKindAndTheQueueComes) {
    constexpr int kArquivos = 20000;
    constexpr int kPastas = 200;
    constexpr int kLimite = 120000;   // ms: far above the seconds it takes
    const std::string audit = raiz_ + "/audit";
    ASSERT_EQ(chown(audit.c_str(), contas_->conta_servico.uid, contas_->gid_grupo), 0);
    ASSERT_EQ(chmod(audit.c_str(), 01770), 0);
    const zvtest::Conta membro = contas_->conta_membro;
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (!zvtest::TornaSe(membro)) return 100;
                  const int pasta = open(audit.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                  if (pasta < 0) return 101;
                  for (int i = 0; i < kArquivos; ++i) {
                      const std::string nome = "f" + std::to_string(i);
                      const int fd = openat(pasta, nome.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                      if (fd < 0) return 102;
                      close(fd);
                  }
                  for (int i = 0; i < kPastas; ++i)
                      if (mkdirat(pasta, ("d" + std::to_string(i)).c_str(), 0755) != 0) return 103;
                  close(pasta);
                  return 0;
              }),
              0);
    const auto inicio = std::chrono::steady_clock::now();
    korvessa_ = std::make_unique<korvessatest::Processo>(base_ / "saida.txt");
    korvessa_->como(contas_->conta_servico, kTarefas);
    {
        const korvessatest::Precarga precarga(bibliotecas());
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({"<Simulador>"}));
    }
    const bool servindo =
        espera([&] { return servido(fila_) || korvessa_->espera_fim(0) != -1; }, kLimite) &&
        servido(fila_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - inicio)
                        .count();
    std::printf("[ figures  ] the request queue %lld ms after the start, %d files and %d folders "
                "set aside\n",
                static_cast<long long>(ms), kArquivos, kPastas);
    ASSERT_TRUE(servindo) << "no request queue within " << kLimite << " ms" << diagnostico();
    // Nothing of the member's is left where the service writes its audit.
    for (const std::string& nome : zvtest::names_in(audit)) {
        struct stat st {};
        ASSERT_EQ(lstat((audit + "/" + nome).c_str(), &st), 0) << nome;
        EXPECT_NE(st.st_uid, contas_->conta_membro.uid) << nome;
    }
    // The set-aside told in a line a place, on standard error and in the message file alike:
    // the member's entries counted once in all, the files in one line, the folders in one.
    for (const std::string& dito : {korvessa_->saida(), korvessatest::message_texts(raiz_)}) {
        const zvtest::PostosDeLado postos = zvtest::postos_de_lado(dito, "audit");
        EXPECT_EQ(postos.total, static_cast<size_t>(kArquivos + kPastas)) << dito;
        EXPECT_EQ(postos.por_lugar.size(), postos.linhas) << "a place told twice: " << dito;
        size_t arquivos = 0;
        size_t pastas = 0;
        for (const std::string& d : postos.descricoes) {
            arquivos += d.rfind(std::to_string(kArquivos) + " arquivo(s)", 0) == 0;
            pastas += d.find(std::to_string(kPastas) + " pasta(s)") != std::string::npos;
            EXPECT_NE(d.find("; do usuario " + std::to_string(contas_->conta_membro.uid) + " (" +
                             contas_->membro + "): "),
                      std::string::npos)
                << d;
        }
        EXPECT_EQ(arquivos, 1u) << dito;
        EXPECT_EQ(pastas, 1u) << dito;
        // No line of its own for any entry.
        EXPECT_EQ(dito.find("era do usuario " + std::to_string(contas_->conta_membro.uid)),
                  std::string::npos)
            << dito;
    }
    vende("the first purchase");
    para_servico();
}

// With and without a front-end user of its own, on this kernel and on one without
// SO_PASSRIGHTS.
const auto kArranjos = ::testing::Values(Arranjo{false, false}, Arranjo{false, true},
                                         Arranjo{true, false}, Arranjo{true, true});
INSTANTIATE_TEST_SUITE_P(Instalacao, MembroDatagramaVazio, kArranjos, nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(Instalacao, MembroFuseWriteback, kArranjos, nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(Instalacao, MembroSocketsDemorados, kArranjos, nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(Instalacao, SobrasDeRoot, kArranjos, nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(Instalacao, InstalacaoAnterior, kArranjos, nome_do_arranjo);
// A start's set-aside of thousands of entries: the same on either kernel's path.
INSTANTIATE_TEST_SUITE_P(Instalacao, SobrasAosMilhares, ::testing::Values(Arranjo{false, false}),
                         nome_do_arranjo);
// The front-end's own queues' folder, whose group the front-end's user and the service share.
INSTANTIATE_TEST_SUITE_P(Instalacao, MembroNoGrupoDaFrente,
                         ::testing::Values(Arranjo{true, false}, Arranjo{true, true}),
                         nome_do_arranjo);
// The service's own queues' folder only (a front-end's is left to its rules); a suite of its own
// per kernel, each within its time-out.
INSTANTIATE_TEST_SUITE_P(InstalacaoEsteKernel, TomadaComoServico,
                         ::testing::Values(Arranjo{false, false}), nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(InstalacaoKernelSemPassRights, TomadaComoServico,
                         ::testing::Values(Arranjo{false, true}), nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(Instalacao, TomadaRecusada, ::testing::Values(Arranjo{false, true}),
                         nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(CamadasEsteKernel, CamadasAnteriores,
                         ::testing::Values(Arranjo{false, false}), nome_do_arranjo);
INSTANTIATE_TEST_SUITE_P(CamadasKernelSemPassRights, CamadasAnteriores,
                         ::testing::Values(Arranjo{false, true}), nome_do_arranjo);

}  // namespace
