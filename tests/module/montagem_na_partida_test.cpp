// Before the first start "tmp/265" (the module's own folder) does not exist, and "tmp" is open
// to the group: a member makes "tmp/265" there and mounts on it a file system whose server never
// answers (a FUSE server run as root with allow_other stands in for a user's mount). The real
// korvessa looks at that name beneath "tmp" only: its start is refused at once, naming the
// mount, and the server is asked nothing; once the mount and its folder are gone the next start
// makes the folder, the service's, and ends with 0 at its stop.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/pdvmask.h"
#include "processo_korvessa.h"
#include "support/child_process.h"
#include "support/fuse_holder.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEspera = 30000;   // ms: every wait ends by this deadline

TEST(MontagemNaPartida, AMountOnTheModuleFolderRefusesTheStartAtOnceAndTheNextStartMendsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    zvtest::ProductRoot root({.chdir = true});
    zvtest::ScopedEnv mascara(BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests"));
    fs::copy(KORVO_SAMPLE_ROOT, root.path(),
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    const gid_t grupo = zvtest::group_of(root.path());
    const std::string tmp = root / "tmp";
    const std::string modulo = root / "tmp/265";
    ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01770), 0);
    ASSERT_EQ(chown(tmp.c_str(), 0, grupo), 0);
    ASSERT_FALSE(fs::exists(modulo));
    ASSERT_EQ(zvtest::run_as_member(grupo, [&] { return mkdir(modulo.c_str(), 0755); }), 0);
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(modulo, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";

    {
        korvessatest::Processo korvessa(root / "saida.txt");
        ASSERT_NO_FATAL_FAILURE(korvessa.inicia({}));
        const int status = korvessa.espera_fim(kEspera);
        if (status == -1) fuse.Release();   // held: the server goes so that the process can end
        ASSERT_NE(status, -1) << "the start was held by the mount\n" << korvessa.saida();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        EXPECT_NE(korvessa.saida().find("tmp/265 e um ponto de montagem de outro sistema de "
                                        "arquivos"),
                  std::string::npos)
            << korvessa.saida();
        EXPECT_TRUE(korvessa.relato_sanitizer().empty()) << korvessa.relato_sanitizer();
    }
    EXPECT_TRUE(fuse.AllRequests().empty()) << "korvessa looked across the mount";

    // The mount and its folder go: the next start makes the folder, the service's, and runs
    // until its stop, which ends it with 0.
    fuse.Release();
    std::unique_ptr<pdvpeer::Peer> pdv;
    ASSERT_EQ(pdvpeer::Peer::Abre(&pdv, 265), 0);
    korvessatest::Processo korvessa(root / "saida2.txt");
    ASSERT_NO_FATAL_FAILURE(korvessa.inicia({}));
    // Its request queue up: the start is past the root's walk and takes the stop in order.
    ASSERT_EQ(pdv->Conecta(kEspera), 0) << korvessa.saida();
    struct stat visto{};
    EXPECT_TRUE(lstat(modulo.c_str(), &visto) == 0 && visto.st_uid == 0 &&
                (visto.st_mode & 07777) == 0750);
    const int status = korvessa.mata(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << korvessa.saida();
    EXPECT_TRUE(korvessa.relato_sanitizer().empty()) << korvessa.relato_sanitizer();
}

}  // namespace
