// The decisions spool's writer makes a request's name durable at the cost of its own file,
// whatever else the file system holds unwritten: an fsync of the file after the rename where the
// journal commits the rename with the file (ext4, xfs, btrfs), syncfs of the whole file system
// only elsewhere (a tmpfs here).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "framework/pdvspool.h"
#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

std::vector<DescargaSpoolPdv>& descargas() {
    static std::vector<DescargaSpoolPdv> lista;
    return lista;
}

// A product root with the service's spool of module 265 as the installation makes it (of the
// root's owner, sticky, 01730), and the writer's flushes observed.
class SpoolPdvEscritor : public ::testing::Test {
  protected:
    void SetUp() override {
        descargas().clear();
        SpoolPdvObservaDescargaParaTeste([](DescargaSpoolPdv como) { descargas().push_back(como); });
    }
    void TearDown() override { SpoolPdvObservaDescargaParaTeste(nullptr); }

    static void FazSpool(const std::string& raiz) {
        const std::string pasta = raiz + "/spool.265";
        ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
        ASSERT_EQ(chmod(pasta.c_str(), 01730), 0);
    }
    // The one request in the spool of raiz holds bytes.
    static void UmPedido(const std::string& raiz, const std::string& bytes) {
        const std::set<std::string> nomes = zvtest::names_in(raiz + "/spool.265");
        ASSERT_EQ(nomes.size(), 1u);
        EXPECT_EQ(nomes.begin()->size(), PDV_SPOOL_NOME);
        EXPECT_EQ(zvtest::file_bytes(raiz + "/spool.265/" + *nomes.begin()), bytes);
    }
};

// A helper process leaves a gigabyte of writes pending on the root's file system (written, not
// synced) and ends; a decision is then written: its name is made durable by an fsync of its own
// file, never by a flush of the whole file system. The time the write took is a figure, not a
// check.
TEST_F(SpoolPdvEscritor, ADecisionIsFlushedAloneWhateverElseIsPending) {
    zvtest::TempDir raiz;
    FazSpool(raiz.path());
    struct statfs fs {};
    ASSERT_EQ(statfs(raiz.path().c_str(), &fs), 0);
    const auto tipo = static_cast<unsigned long>(fs.f_type);
    const bool com_diario =
        tipo == EXT4_SUPER_MAGIC || tipo == XFS_SUPER_MAGIC || tipo == BTRFS_SUPER_MAGIC;

    const std::string grande = raiz / "pendente";
    const int rc = zvtest::run_in_child([&] {
        const int fd = open(grande.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return 1;
        const std::string mega(1 << 20, 'p');
        for (int i = 0; i < 1024; ++i)
            if (write(fd, mega.data(), mega.size()) != static_cast<ssize_t>(mega.size())) return 2;
        return close(fd) == 0 ? 0 : 3;
    });
    ASSERT_EQ(rc, 0);

    const std::string bytes(43, 'd');
    const auto antes = std::chrono::steady_clock::now();
    ASSERT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43), ZV_OK);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              antes).count();
    unlink(grande.c_str());
    std::cout << "[ figure ] one decision with 1 GiB pending: " << ms << " ms (file system 0x"
              << std::hex << tipo << std::dec << ")\n";
    RecordProperty("decision_ms_with_1GiB_pending", std::to_string(ms));
    EXPECT_EQ(descargas(), std::vector<DescargaSpoolPdv>{com_diario ? DescargaSpoolPdv::arquivo
                                                                    : DescargaSpoolPdv::sistema});
    UmPedido(raiz.path(), bytes);
}

// On a file system whose journal is not known to commit a rename with the renamed file (a
// tmpfs), the writer flushes the whole file system, and the request is there all the same.
TEST_F(SpoolPdvEscritor, ElsewhereTheWholeFileSystemIsFlushed) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    zvtest::TempDir raiz;
    ASSERT_EQ(mount("tmpfs", raiz.path().c_str(), "tmpfs", 0, "size=256k"), 0);
    struct Desmonta {
        std::string onde;
        ~Desmonta() { umount2(onde.c_str(), MNT_DETACH); }
    } desmonta{raiz.path()};
    FazSpool(raiz.path());
    const std::string bytes(43, 't');
    ASSERT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43), ZV_OK);
    EXPECT_EQ(descargas(), std::vector<DescargaSpoolPdv>{DescargaSpoolPdv::sistema});
    UmPedido(raiz.path(), bytes);
}

// A program that wrote a decision forks two children, let go at once, that each write one: all
// three are in the spool, each under a name of its own. Children of one process draw names of
// their own from the key-quality pool, and a temporary name found taken is drawn again.
TEST_F(SpoolPdvEscritor, TwoForkedChildrenOfOneWriterBothWriteTheirDecisions) {
    zvtest::TempDir raiz;
    FazSpool(raiz.path());
    const std::string primeiro(43, 'p');
    ASSERT_EQ(GravaPedidoSpoolPdv(raiz.path().c_str(), 265, primeiro.data(), 43), ZV_OK);

    std::vector<std::function<int()>> filhos;
    for (const char letra : {'a', 'b'})
        filhos.push_back([&raiz, letra] {
            const std::string bytes(43, letra);
            return GravaPedidoSpoolPdv(raiz.path().c_str(), 265, bytes.data(), 43) == ZV_OK ? 0 : 1;
        });
    const std::vector<int> codigos = zvtest::run_children_together(filhos);
    ASSERT_EQ(codigos.size(), 2u);
    for (const int codigo : codigos) EXPECT_EQ(codigo, 0) << "a child's decision was not written";
    std::multiset<std::string> conteudos;
    for (const std::string& nome : zvtest::names_in(raiz.path() + "/spool.265")) {
        EXPECT_EQ(nome.size(), PDV_SPOOL_NOME) << nome;
        conteudos.insert(zvtest::file_bytes(raiz.path() + "/spool.265/" + nome));
    }
    EXPECT_EQ(conteudos, (std::multiset<std::string>{primeiro, std::string(43, 'a'),
                                                     std::string(43, 'b')}));
}

}  // namespace
