// The report program's event log: it records nothing, and it gives the login name.
#include "report/evtlog.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// Builds, logs and finalises inside a scratch working directory with stdout and stderr captured.
// Nothing may be printed and no file may be created.
TEST(EvtLogTest, CreatingFinalisingAndLoggingLeaveNoTrace) {
    zvtest::TempDir dir;
    const auto antes = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // An executable name of 300 characters is kept as its first 255.
        TEvtLog log("VevezUzu", std::string(300, 'r'));
        EXPECT_EQ(log.Titulo(), "VevezUzu");
        EXPECT_EQ(log.Executavel(), std::string(255, 'r'));
        log.GravaEvento("Acesso negado", "", 2, 4, "", "", "");
        log.GravaEvento(std::string(1000, 'm'), "texto", -1, 0, "a", "b", "c");
        // Finaliza is called twice, with both flag values, to check that repeat calls also stay
        // silent.
        log.Finaliza(true);
        log.Finaliza(false);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::filesystem::current_path(antes);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The expected name is the effective user's passwd entry, or empty if there is none.
TEST(EvtLogTest, NetworkUserIsTheLoginName) {
    const passwd* registro = getpwuid(geteuid());
    const std::string esperado = registro != nullptr ? registro->pw_name : "";
    TEvtLog log("VevezUzu", "relkorvo");
    // Preset so the check shows the value was overwritten.
    std::string usuario = "anterior";
    log.ObtemUsuarioRede(usuario);
    EXPECT_EQ(usuario, esperado);
}

TEST(EvtLogTest, UserWithoutLoginNameGivesAnEmptyName) {
    const uid_t kSemRegistro = zvtest::kMemberUid;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without an entry";
    // The user id is changed in a child process so that the test process keeps its own id. The
    // exit code carries the result: 0 for an empty name, 1 for a name, 2 if seteuid failed.
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        if (seteuid(kSemRegistro) != 0) _exit(2);
        TEvtLog log("VevezUzu", "relkorvo");
        std::string usuario = "anterior";
        log.ObtemUsuarioRede(usuario);
        _exit(usuario.empty() ? 0 : 1);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
}

}  // namespace
