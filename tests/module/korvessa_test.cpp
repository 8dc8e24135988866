// The start-up of the korvessa program, run as a process of its own on a temporary root.
#include "module/korvessa.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/pdvmask.h"
#include "networks/msgfile.h"
#include "runtime/auditcipher.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "stores/journal_config.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"
#include "processo_korvessa.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using korvessatest::audit_texts;
using korvessatest::message_texts;

// A korvessa process on a temporary product root (KORVO_DIR), its output in "saida.txt".
class KorvessaStart : public ::testing::Test {
  protected:
    zvtest::ProductRoot root;

    void SetUp() override {
        for (const char* folder : {"config", "config/vessa"}) mkdir((root / folder).c_str(), 0700);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    void start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KORVESSA_PATH);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = root / "saida.txt";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&pid_, KORVESSA_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit code once the process ended by itself within 20 s; -1 otherwise.
    int wait_exit() {
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string output() { return zvtest::file_bytes(root / "saida.txt"); }

    // Starts korvessa in simulator mode with a PDV peer and waits for its request queue and
    // its announcement (the request queue is made early in the start-up; the announcement
    // comes once the start-up is over). Simulator mode starts the web-service client too,
    // which needs its settings file.
    void start_with_pdv(std::vector<std::string> arguments) {
        zvtest::put_file(root / "config/vessa/comunic.ini", "[webservice]\nurl=00\n");
        ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
        start(std::move(arguments));
        ASSERT_EQ(peer_->Conecta(20000), 0) << output();
        for (int i = 0; i < 200 && peer_->anuncios() == 0; ++i) peer_->Recebe(100);
        ASSERT_GT(peer_->anuncios(), 0) << output();
    }

    pid_t pid_ = -1;
    std::unique_ptr<pdvpeer::Peer> peer_;
};

TEST_F(KorvessaStart, StartsOnlyWithItsWebServiceAddressOutsideSimulatorMode) {
    for (const char* argumento : {"", "<simulador>", "<SIMULADOR>"}) {
        start(argumento[0] != '\0' ? std::vector<std::string>{argumento}
                                   : std::vector<std::string>{});
        EXPECT_EQ(wait_exit(), 1) << argumento << output();
        EXPECT_NE(
            message_texts(root.path())
                .find(
                    "Falha na leitura do arquivo de configuracoes: \"./config/vessa/comunic.ini\""),
            std::string::npos)
            << argumento;
        // The failure is said where an operator of a service looks, too.
        EXPECT_NE(output().find("korvessa: a partida falhou: LeConfiguracoesGerais"),
                  std::string::npos)
            << argumento << output();
        fs::remove_all(root / "tmp");
    }
}

// KORVO_DIR naming a folder that does not exist: the start names it on standard error with the
// cause, ends with exit code 1, and makes nothing (neither the folder nor anything in it), so the
// next start fails the same way and says so again.
TEST_F(KorvessaStart, AMissingProductRootIsNamedAndNothingIsMade) {
    const std::string ausente = root / "ausente";
    const char* antes = std::getenv("KORVO_DIR");
    const std::string raiz = antes != nullptr ? antes : "";
    ASSERT_EQ(setenv("KORVO_DIR", ausente.c_str(), 1), 0);
    for (const char* vez : {"first start", "second start"}) {
        SCOPED_TRACE(vez);
        start({});
        EXPECT_EQ(wait_exit(), 1) << output();
        const std::string saida = output();
        EXPECT_NE(saida.find("ERRO: raiz do produto \"" + ausente + "\" (ZV_ENOENT)\n"),
                  std::string::npos)
            << saida;
        EXPECT_NE(saida.find("ERRO: BK_KorvoPathChdir (ZV_ENOENT)\n"), std::string::npos)
            << saida;
        EXPECT_FALSE(fs::exists(ausente)) << "the start made the missing root";
    }
    if (antes != nullptr) {
        setenv("KORVO_DIR", raiz.c_str(), 1);
    } else {
        unsetenv("KORVO_DIR");
    }
}

TEST_F(KorvessaStart, FailedWebServiceStartEndsTheStart) {
    // Simulator mode skips the seeding of the settings file, and the client needs it.
    start({"<Simulador>"});
    EXPECT_EQ(wait_exit(), 1) << output();
    EXPECT_NE(audit_texts(root.path()).find("Arquivo de configuracao ausente."), std::string::npos)
        << audit_texts(root.path());
}

TEST_F(KorvessaStart, FullStartWaitsForThePdvAndRunsUntilEnded) {
    // The second argument is never examined.
    start_with_pdv({"<Simulador>", "-x"});
    EXPECT_TRUE(running());
    EXPECT_NE(message_texts(root.path()).find("Versao 6.1.4.7 ativado corretamente..."),
              std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(running());
    // Requests carry track data: the running module leaves no core file.
    const std::string limits = zvtest::file_bytes("/proc/" + std::to_string(pid_) + "/limits");
    const size_t core = limits.find("Max core file size");
    ASSERT_NE(core, std::string::npos) << limits;
    std::istringstream line(limits.substr(core + std::strlen("Max core file size")));
    std::string soft, hard;
    line >> soft >> hard;
    EXPECT_EQ(soft + " " + hard, "0 0");
    // SIGTERM ends it in order, with 0.
    kill(pid_, SIGTERM);
    EXPECT_EQ(wait_exit(), 0) << output();
    EXPECT_NE(message_texts(root.path()).find("Encerramento concluido"), std::string::npos);
}

TEST_F(KorvessaStart, TheReaderAndWorkersAnswerThePdv) {
    zvtest::ScopedEnv mascara(BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests"));
    BK_CemTestReset();
    start_with_pdv({"<Simulador>"});
    ASSERT_EQ(peer_->Anuncia(), 0);
    struct Caso {
        uint8_t funcao;
        const char* display;
        const char* codigo;
    };
    const Caso casos[] = {
        {7, "Trn nao existe", "S4"},
        {1, "Nao existe conf.", "S5"},
    };
    for (const Caso& c : casos) {
        pdvpeer::Pedido p;
        p.funcao = c.funcao;
        p.subcodigo = 32;
        p.terminal = "TERM0001";
        p.roteamento = "042";
        p.empresa = "NOCONF01";
        p.posicionais = {"1000", "4000000000000002=30122011234", ""};
        p.timestamp = static_cast<int64_t>(std::time(nullptr));
        ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(p)), 0);
        const pdvpeer::Resposta r = peer_->Recebe(10000);
        ASSERT_EQ(r.rc, 0) << output();
        EXPECT_EQ(r.roteamento, 42);
        ASSERT_GE(r.mensagem.size(), 30u + 2 + std::strlen(c.display));
        EXPECT_EQ(r.mensagem[2], 255);
        EXPECT_EQ(std::string(r.mensagem.begin() + 32,
                              r.mensagem.begin() + 32 + std::strlen(c.display)),
                  c.display);
        const size_t h = 30 + 2 + std::strlen(c.display);
        EXPECT_EQ(std::string(r.mensagem.begin() + h + 2, r.mensagem.begin() + h + 4), c.codigo);
    }
    BK_CemTestReset();
}

TEST_F(KorvessaStart, WorkerCountsAndTimeoutFollowTheGeneralSettings) {
    struct Caso {
        const char* geral;
        std::vector<std::string> presentes;
        std::vector<std::string> ausentes;
    };
    const Caso casos[] = {
        {"maxthreads=40\n",
         {"Abertas (5 de 5) threads para tratar mensagens do PDV."},
         {"MaxThreads ="}},
        {"maxthreads=400\nmaxTrataPdv=50\n",
         {"MaxThreads = 400", "Abertas (20 de 20) threads para tratar mensagens do PDV."},
         {}},
        {"maxTrataPdv=0\nmaxTrataHost=-2\n", {}, {"mensagens do PDV", "mensagens do Host"}},
        {"timeoutMsgAntiga=5\n", {"Timeout mensagem antiga: 15"}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.geral);
        fs::remove_all(root / "audit");
        zvtest::put_file(root / "config/vessa.ini", std::string("[geral]\n") + caso.geral);
        start_with_pdv({"<Simulador>"});
        const std::string texts = audit_texts(root.path());
        for (const auto& text : caso.presentes)
            EXPECT_NE(texts.find(text), std::string::npos) << text << "\n" << texts;
        for (const auto& text : caso.ausentes)
            EXPECT_EQ(texts.find(text), std::string::npos) << text;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        peer_.reset();
    }
}

}  // namespace

namespace {

// A mutex creation that fails for the flags given in the test.
uint32_t g_flags_falha = 0;
int32_t cria_mutex_falhando(ZV_MUTEX** handle, uint32_t flags) {
    if (flags == g_flags_falha) {
        *handle = nullptr;
        return ZV_ENOMEM;
    }
    return ZV_MutexCreate(handle, flags);
}

TEST(Inicializa, AFailedMutexEndsTheStartUpWithCode9) {
    for (uint32_t flags : {3u, 1u}) {
        zvtest::ProductRoot root{{.chdir = true}};
        // The message writer makes its folder once per process, maybe in an earlier root.
        mkdir((root / "tmp").c_str(), 0700);
        g_flags_falha = flags;
        const int code = zvtest::run_in_child([] {
            fwtest::SinkRecording sink;
            DefineDestinosTraceSink(GravaAuditTrace, GravaArqMensagemTrace);
            DefineCriacaoMutex(cria_mutex_falhando);
            char nome[] = "korvessa";
            char* argv[] = {nome, nullptr};
            Inicializa(1, argv, nullptr);
            return 0;
        });
        EXPECT_EQ(code, 9) << flags;
        EXPECT_NE(message_texts(root.path()).find("ERRO: Criacao do Semaforo"), std::string::npos)
            << flags;
    }
}

}  // namespace

namespace {

// A journal definition the journal refuses: its extension is not three characters.
void definicao_recusada(DefinicaoLog* definicao) {
    PreencheDefinicaoLogTrn(definicao);
    definicao->extensao = "26";
}

TEST(Inicializa, ARefusedJournalDefinitionEndsTheStartUpWithCode1) {
    zvtest::ProductRoot root{{.chdir = true}};
    // The message writer makes its folder once per process, maybe in an earlier root.
    mkdir((root / "tmp").c_str(), 0700);
    const int code = zvtest::run_in_child([] {
        fwtest::SinkRecording sink;
        DefineDestinosTraceSink(GravaAuditTrace, GravaArqMensagemTrace);
        DefinePreenchimentoDefinicaoLog(definicao_recusada);
        char nome[] = "korvessa";
        char* argv[] = {nome, nullptr};
        Inicializa(1, argv, nullptr);
        return 0;
    });
    EXPECT_EQ(code, 1);
    const std::string messages = message_texts(root.path());
    EXPECT_NE(messages.find("Versao 6.1.4.7 ativado corretamente..."), std::string::npos);
    EXPECT_NE(messages.find("Erro na definicao da Log"), std::string::npos) << messages;
}

}  // namespace

namespace {

// The system-log texts of the child, one a line, in a file of the root the parent reads.
std::string* g_registro_sistema = nullptr;
void registra_no_arquivo(const char* texto) {
    std::FILE* f = std::fopen(g_registro_sistema->c_str(), "a");
    if (f == nullptr) return;
    std::fprintf(f, "%s\n", texto);
    std::fclose(f);
}

// The file system under the root answers the creation of a file with the case's errno.
int g_erro_criacao = 0;
int cria_recusando(const char* caminho, int flags, mode_t modo) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        errno = g_erro_criacao;
        return -1;
    }
    return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
}

// A product root on a read-only file system: the start says so, naming the root and the cause,
// on standard error and in the system log, and ends with exit code 1. A root that refuses for
// another cause, and a writable one, pass the check.
TEST(VerificaRaizGravavel, AReadOnlyRootEndsTheStartWithItsReason) {
    struct Caso {
        const char* nome;
        int erro;
        int codigo;
    } casos[] = {
        {"read-only file system", EROFS, 1},
        {"writable", 0, 0},
        {"refused for another cause", EACCES, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        zvtest::ProductRoot root{{.chdir = true}};
        const std::string erro = root / "stderr.txt";
        std::string sistema = root / "syslog.txt";
        g_registro_sistema = &sistema;
        g_erro_criacao = caso.erro;
        const int codigo = zvtest::run_in_child([&] {
            const int saida = open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (saida < 0 || dup2(saida, 2) < 0) return 100;
            DefineRegistroSistema(registra_no_arquivo);
            zvtest::SyscallsPatch patch;
            if (caso.erro != 0) patch->open = cria_recusando;
            VerificaRaizGravavel();
            return 0;
        });
        EXPECT_EQ(codigo, caso.codigo);
        const std::string esperado = "korvessa: a raiz do produto " + root.path() +
                                     " esta em um sistema de arquivos somente leitura (" +
                                     std::strerror(EROFS) +
                                     "); nenhuma transacao pode ser registrada.\n";
        // The first line: a sanitizer may add its own notes to the child's standard error.
        const std::string saida = zvtest::file_bytes(erro);
        EXPECT_EQ(saida.substr(0, saida.find('\n') + 1), caso.codigo != 0 ? esperado : "");
        const std::string registrado =
            std::filesystem::exists(sistema) ? zvtest::file_bytes(sistema) : "";
        EXPECT_EQ(registrado, caso.codigo != 0 ? esperado : "");
        g_registro_sistema = nullptr;
    }
}

}  // namespace
