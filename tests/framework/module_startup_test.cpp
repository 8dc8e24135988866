#include "framework/module_startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/dataprotect.h"
#include "framework/modulo.h"
#include "framework/monitor.h"
#include "framework/provisioning.h"
#include "framework/secureini.h"
#include "runtime/path.h"
#include "support/temp_dir.h"

namespace {

using zvtest::TempDir;

// What a child process left: its exit code (200 + the signal when killed) and its output.
struct Child {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs body in a forked child with standard output and error going to files; the child ends
// with body's result when body returns.
template <typename Body>
Child run_child(Body body) {
    TempDir io;
    const std::string out = io / "out";
    const std::string err = io / "err";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        const int rc = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(rc);
    }
    Child child;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    child.out = zvtest::file_bytes(out);
    child.err = zvtest::file_bytes(err);
    return child;
}

// The result of a child whose start-up returned.
constexpr int kStarted = 100;

// A description record as a module fills it, with the arguments given.
struct Module {
    explicit Module(std::vector<std::string> arguments) : args(std::move(arguments)) {
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        meta.versao = "6.1.4.7";
        meta.descricao = "Modulo Korvo - Vessa";
        meta.tipo_build = "producao";
        meta.commit = "0123456789ab";
        meta.data_build = "20240131";
        meta.arquitetura = "x86-64";
        meta.sistema = "linux";
        meta.compilador = "gcc-12";
        meta.empresa = "Empresa";
        meta.copyright = "Direitos";
        meta.marca = "Marca";
        meta.modo_audit = 1;
        meta.reservado = 30;
        meta.argc = static_cast<int32_t>(args.size());
        meta.modulo = 265;
        meta.argv = argv.data();
        meta.trace = &trace;
    }
    std::vector<std::string> args;
    std::vector<char*> argv;
    int32_t trace = -1;
    ZV_BASICO_META meta{};
};

const char kVersionBlock[] =
    "Description: Modulo Korvo - Vessa (0123456789ab; x86-64dp; gcc-12; ID:265)\n"
    "Version: 6.1.4.7 - 31/01/2024\n"
    "Company Name: Empresa\n"
    "Legal Copyright: Direitos\n"
    "Legal Trademark: Marca\n";

// A product root for one test, with the folder of crash reports.
class StartupTest : public testing::Test {
protected:
    // Each start finds the provisioning file and the keys as a new process does: the values,
    // the role and the key root an earlier suite of this process left are forgotten.
    void SetUp() override {
        ZV_ProvisionResetForTest();
        ZVCripDadosResetForTest();
        mkdir((root_ / "erro").c_str(), 0700);
    }

    // Starts the module with KORVO_DIR pointing at the root (or at dir when given).
    Child start(std::vector<std::string> arguments, const char* dir = nullptr,
                size_t size = ZV_BASICO_META_TAMANHO) {
        return run_child([&] {
            setenv("KORVO_DIR", dir != nullptr ? dir : root_.path().c_str(), 1);
            Module module(arguments);
            ZV_BasicoInicializaInterno(&module.meta, size);
            return kStarted;
        });
    }

    TempDir root_;
};

TEST_F(StartupTest, VersionOptionPrintsTheBlockAnywhereOnTheLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"korvessa", "a", "--version"}, {"korvessa", "-v"}, {"korvessa", "-v", "x"}}) {
        const Child child = start(args);
        EXPECT_EQ(child.code, 0);
        EXPECT_EQ(child.out, kVersionBlock);
        EXPECT_EQ(child.err, "");
    }
    // The version option wins over the size check's later steps but not over the size check.
    const Child wrong = start({"korvessa", "--version"}, nullptr, ZV_BASICO_META_TAMANHO - 4);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.out, "");
}

TEST_F(StartupTest, OtherSpellingsAreNotTheVersionOption) {
    const Child child = start({"korvessa", "-V", "-version", "--Version", "v"});
    EXPECT_EQ(child.code, kStarted) << child.err;
    EXPECT_EQ(child.out, "");
}

TEST_F(StartupTest, AWrongRecordSizeEndsTheProcess) {
    for (size_t size : {size_t{68}, ZV_BASICO_META_TAMANHO + 8, size_t{0}}) {
        const Child child = start({"korvessa"}, nullptr, size);
        EXPECT_EQ(child.code, 1) << size;
        EXPECT_EQ(child.err, "ERRO: tamanho incorreto ZV_BASICO_META\n") << size;
    }
}

// A missing root is named, with the cause, before the failure's own line, and nothing is made:
// neither the root nor its folders and files (the failure's audit and message file would make
// them under a root given but missing).
TEST_F(StartupTest, AMissingProductRootEndsTheProcess) {
    const std::string missing = root_ / "nada";
    for (const char* dir : {missing.c_str(), ""}) {
        const Child child = start({"korvessa"}, dir);
        EXPECT_EQ(child.code, 1) << dir;
        EXPECT_EQ(child.err, "ERRO: raiz do produto \"" + std::string(dir) +
                                 "\" (ZV_ENOENT)\nERRO: BK_KorvoPathChdir (ZV_ENOENT)\n")
            << dir;
        EXPECT_EQ(ZV_PathExists(missing.c_str()), 0) << dir << ": the missing root was made";
    }
    if (ZV_PathExists("/Korvo") == 0) {   // the default root, looked up case-blind
        const Child child = run_child([] {
            unsetenv("KORVO_DIR");
            Module module({"korvessa"});
            ZV_BasicoInicializaInterno(&module.meta, ZV_BASICO_META_TAMANHO);
            return kStarted;
        });
        EXPECT_EQ(child.code, 1);
        EXPECT_EQ(child.err,
                  "ERRO: raiz do produto \"/Korvo\" (ZV_ENOENT)\n"
                  "ERRO: BK_KorvoPathChdir (ZV_ENOENT)\n");
        EXPECT_EQ(ZV_PathExists("/Korvo"), 0);
    }
}

TEST_F(StartupTest, StartsInTheProductRoot) {
    const Child child = run_child([this] {
        setenv("KORVO_DIR", root_.path().c_str(), 1);
        setenv("KORTRACE", "ON", 1);
        Module module({"korvessa"});
        ZV_BasicoInicializaInterno(&module.meta, ZV_BASICO_META_TAMANHO);
        char cwd[4096] = {};
        if (getcwd(cwd, sizeof cwd) == nullptr || root_.path() != cwd) return 1;
        if (module.trace != 1) return 2;
        if (BasicoModulo() != 265) return 3;
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        // The monitor's numbers count from the start minute.
        const int minute = local.tm_hour * 60 + local.tm_min;
        char number[8] = {};
        MonitProximoNumero(number);
        const int counted = std::atoi(number) - 980000;
        if (counted != minute && counted + 1 != minute) return 4;
        return kStarted;
    });
    EXPECT_EQ(child.code, kStarted) << child.err;
    // The module's data keys were created under the root.
    EXPECT_TRUE(zvtest::exists(root_ / "etc/K1.265.bin"));
    EXPECT_TRUE(zvtest::exists(root_ / "etc/K2.265.bin"));
}

TEST_F(StartupTest, TraceSwitchIsOnOnlyForExactlyOn) {
    for (const char* value : {"on", "ON ", "OFF", ""}) {
        const Child child = run_child([&] {
            setenv("KORVO_DIR", root_.path().c_str(), 1);
            setenv("KORTRACE", value, 1);
            Module module({"korvessa"});
            ZV_BasicoInicializaInterno(&module.meta, ZV_BASICO_META_TAMANHO);
            return module.trace == 0 ? kStarted : 1;
        });
        EXPECT_EQ(child.code, kStarted) << value;
    }
}

// Starts the module and then aborts, so the crash report is written.
Child start_and_crash(const std::string& root) {
    return run_child([&] {
        setenv("KORVO_DIR", root.c_str(), 1);
        Module module({"korvessa"});
        ZV_BasicoInicializaInterno(&module.meta, ZV_BASICO_META_TAMANHO);
        std::abort();
        return kStarted;
    });
}

TEST_F(StartupTest, CrashReportIsNamedAfterTheModuleNumber) {
    const Child child = start_and_crash(root_.path());
    EXPECT_EQ(child.code, 200 + SIGABRT);
    const std::string report = zvtest::file_bytes(root_ / "erro/265.dmp");
    EXPECT_NE(report.find("x86-64_d(0123456789ab)"), std::string::npos) << report;
}

TEST_F(StartupTest, CrashReportTakesTheNetworkShortNameInLowerCase) {
    // The network list gives module 265 the short name VESSA (written in a child, so this
    // process keeps its own provisioning state).
    const Child setup = run_child([this] {
        mkdir((root_ / "etc").c_str(), 0700);
        mkdir((root_ / "aplic.win").c_str(), 0700);
        if (ZV_ProvisionLoad((root_ / "etc/provisioning.ini").c_str()) != 0) return 1;
        char key[64] = {};
        if (ZV_ProvisionGetText("secure-ini", "linkset", key, sizeof key) != 0) return 2;
        const std::string plain = root_ / "linkset.ini";
        zvtest::put_file(plain, "[nomecurtoimutavel]\r\n265=VESSA\r\n");
        const std::string secure = root_ / "aplic.win/linkset.bin";
        return BK_IniSegGravaArquivo(plain.c_str(), secure.c_str(), key) == 1 ? 0 : 3;
    });
    ASSERT_EQ(setup.code, 0) << setup.err;

    const Child child = start_and_crash(root_.path());
    EXPECT_EQ(child.code, 200 + SIGABRT);
    EXPECT_TRUE(zvtest::exists(root_ / "erro/vessa.dmp"));
    EXPECT_FALSE(zvtest::exists(root_ / "erro/265.dmp"));
}

}  // namespace
