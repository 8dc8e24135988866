// libpaylnk: the request bytes, the network of a block, the four calls over a fake switch, and
// the spool transport against a real module side in a child process.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/basico_meta.h"
#include "framework/cabecalho_pdv.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "paylnk/paylnk.h"
#include "paylnk/transporte_paylnk.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/paylnk_fake.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "framework/pdvspool.h"

namespace {

using zvtest::SwitchFake;

const uint8_t* Bloco(const char* texto) { return reinterpret_cast<const uint8_t*>(texto); }

TEST(PaylnkPedido, RequestBytesAreAPdvHeaderTheBlockAndANul) {
    const std::vector<uint8_t> pedido =
        MontaPedidoPaylnk(135, 0x31, 0x0102, Bloco("0315123456CZ"), "TQ846303X", "EMPRESA12");
    const std::string esperado = std::string("\x02\x01\x87\x31TQ846303", 12) + "999" +
                                 std::string(5, '\0') + "EMPRESA1" + std::string("\x0D\x00", 2) +
                                 "0315123456CZ" + std::string(1, '\0');
    EXPECT_EQ(std::string(pedido.begin(), pedido.end()), esperado);
}

TEST(PaylnkPedido, NetworkOfTheBlock) {
    struct Caso {
        const char* bloco;
        int32_t rede;
    };
    const Caso casos[] = {{"031512345605", 5},   {"0315123456A0", 100}, {"0315123456AP", 125},
                          {"0315123456CZ", 207}, {"0315123456ZZ", 1035}, {"0315123456\0\0", -1},
                          {"0315123456-1", -1}};
    for (const Caso& c : casos) EXPECT_EQ(RedeDoBloco(Bloco(c.bloco)), c.rede) << c.bloco;
}

class PaylnkChamadas : public ::testing::Test {
  protected:
    void SetUp() override { DefineTransportePaylnk(&fake); }
    void TearDown() override { DefineTransportePaylnk(nullptr); }
    zvtest::ProductRoot raiz;
    SwitchFake fake;
};

TEST_F(PaylnkChamadas, CallsWithoutAConnectionOrWithWrongArgumentsFail) {
    uint8_t buffer[16];
    uint16_t status = 0, sequencia = 0;
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 1, 0, "0315123456CZ", 12, "E"), -1);
    EXPECT_EQ(_RecebeTrnKorvo(buffer, sizeof buffer, &status, &sequencia), -1);
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 767, 1), -1);
    EXPECT_EQ(_ConectaKorvo(nullptr, "T", 768, 1), -1);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 1, 0, "0315123456CZ", 11, "E"), -1);
    // Only the two end-of-transaction requests, which the switch does not answer, are sent:
    // the answer to any other would go to a PDV front-end's reply queue.
    for (const uint8_t funcao : {uint8_t{1}, uint8_t{2}, uint8_t{128}, uint8_t{129}, uint8_t{136}})
        EXPECT_EQ(_EnviaFimTrnKorvoZ(funcao, 1, 0, "0315123456CZ", 12, "E"), -1) << int(funcao);
    EXPECT_TRUE(fake.envios.empty());
    EXPECT_EQ(_DisconectaKorvo(), 0);
    EXPECT_EQ(fake.fechamentos, 1);
}

TEST_F(PaylnkChamadas, ModuleOfTheNetworkComesFromPaylnkIni) {
    mkdir((raiz / "config").c_str(), 0755);
    std::ofstream(raiz / "config/paylnk.ini") << "[paylnk]\nmodulo=300\n[redes]\n207=264\n";
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
    EXPECT_EQ(fake.aberturas.back().modulo, 300);
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 1, 0, "0315123456CZ", 12, "E"), 0);
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 1, 0, "0315123456AP", 12, "E"), 0);
    ASSERT_EQ(fake.envios.size(), 2u);
    EXPECT_EQ(fake.envios[0].modulo, 264);
    EXPECT_EQ(fake.envios[1].modulo, 300);
}

// With the settings open libpaylnk.so's start installs, paylnk.ini is read as before; a mount
// another account made at its name, whose server never answers, is refused without asking the
// server anything, and the module is the default.
TEST_F(PaylnkChamadas, PaylnkIniIsReadBeneathTheRootAndAMountThereIsNeverLookedAcross) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string ini = raiz / "config/paylnk.ini";
    mkdir((raiz / "config").c_str(), 0755);
    std::ofstream(ini) << "[paylnk]\nmodulo=300\n[redes]\n207=264\n";
    ZV_InifileSetReadOpen(AbreIniPaylnk);
    EXPECT_EQ(ModuloDaRede(-1), 300);
    EXPECT_EQ(ModuloDaRede(207), 264);

    ASSERT_EQ(unlink(ini.c_str()), 0);
    ASSERT_EQ(mkdir(ini.c_str(), 0750), 0);
    {
        using zvtest::FuseHolder;
        FuseHolder montagem = FuseHolder::At(ini, FuseHolder::Holds::kEverything);
        ASSERT_TRUE(montagem.Ready());
        int32_t conexao = 0;
        int32_t rede = 0;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&montagem}, [&] {
            conexao = ModuloDaRede(-1);
            rede = ModuloDaRede(207);
        });
        EXPECT_TRUE(vigia.ended) << "the server was asked " << vigia.asked.size() << " requests";
        EXPECT_EQ(conexao, PAYLNK_MODULO_PADRAO);
        EXPECT_EQ(rede, PAYLNK_MODULO_PADRAO);
    }
    ZV_InifileSetReadOpen(nullptr);
    ZV_InifileCacheClear();
}

TEST_F(PaylnkChamadas, ANewConnectionClosesTheOneLeftOpen) {
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
    EXPECT_EQ(fake.fechamentos, 1);
    EXPECT_EQ(fake.aberturas.size(), 2u);
}

TEST_F(PaylnkChamadas, ReplyFieldsAreCopiedWithinTheHeaderTheBytesAndTheBuffer) {
    struct Caso {
        const char* nome;
        std::vector<uint8_t> resposta;
        int32_t tamanho_buffer;
        int32_t esperado;
    };
    std::vector<uint8_t> campos(40, 'x');
    std::vector<uint8_t> curta = SwitchFake::Resposta_(7, 0, campos);
    curta.resize(40);   // the header counts 40 bytes of fields, 10 came
    const Caso casos[] = {
        {"whole", SwitchFake::Resposta_(7, 0, campos), 64, 40},
        {"cut by the buffer", SwitchFake::Resposta_(7, 0, campos), 16, 16},
        {"cut by what came", curta, 64, 10},
        {"no header", std::vector<uint8_t>(12, 0), 64, -ZV_EBADMSG},
    };
    for (const Caso& c : casos) {
        ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
        fake.respostas.push_back({1, c.resposta});
        std::vector<uint8_t> buffer(static_cast<size_t>(c.tamanho_buffer), 0);
        uint16_t status = 99, sequencia = 0;
        EXPECT_EQ(_RecebeTrnKorvo(buffer.data(), c.tamanho_buffer, &status, &sequencia),
                  c.esperado)
            << c.nome;
        if (c.esperado > 0) {
            EXPECT_EQ(status, 0) << c.nome;
            EXPECT_EQ(sequencia, 7) << c.nome;
        }
    }
}

TEST(PaylnkBiblioteca, TheSharedLibraryExportsTheFourCalls) {
    // Loaded once and kept, as a program keeps it: what its start-up allocates stays reachable.
    static void* lib = dlopen(KORVO_PAYLNK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* nome :
         {"_ConectaKorvo", "_EnviaFimTrnKorvoZ", "_RecebeTrnKorvo", "_DisconectaKorvo"})
        EXPECT_NE(dlsym(lib, nome), nullptr) << nome;
    EXPECT_EQ(dlsym(lib, "ModuloDaRede"), nullptr);
}

// The shared library itself, as relkorvo loads it: a connection reads paylnk.ini first, and a
// mount another account made at that name, whose server never answers, holds no call and is
// asked nothing.
TEST(PaylnkBiblioteca, AConnectionOfTheSharedLibraryLooksAcrossNoMountAtPaylnkIni) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    static void* lib = dlopen(KORVO_PAYLNK_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Conecta = int32_t (*)(const char*, const char*, uint16_t, uint16_t);
    using Desconecta = int32_t (*)();
    const auto conecta = reinterpret_cast<Conecta>(dlsym(lib, "_ConectaKorvo"));
    const auto desconecta = reinterpret_cast<Desconecta>(dlsym(lib, "_DisconectaKorvo"));
    ASSERT_TRUE(conecta != nullptr && desconecta != nullptr);
    zvtest::ProductRoot raiz;
    const std::string ini = raiz / "config/paylnk.ini";
    mkdir((raiz / "config").c_str(), 0755);
    ASSERT_EQ(mkdir(ini.c_str(), 0750), 0);
    using zvtest::FuseHolder;
    FuseHolder montagem = FuseHolder::At(ini, FuseHolder::Holds::kEverything);
    ASSERT_TRUE(montagem.Ready());
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&montagem}, [&] {
        conecta("127.0.0.1", "T", 768, 1);
        desconecta();
    });
    EXPECT_TRUE(vigia.ended) << "the server was asked " << vigia.asked.size() << " requests";
}

// ---- The spool transport ----------------------------------------------------------------------

class PaylnkFilas : public ::testing::Test {
  protected:
    void SetUp() override { BK_CemTestReset(); }
    void TearDown() override {
        _DisconectaKorvo();
        BK_CemTestReset();
        ZV_MsgQueueAccountCheckForTest(0, nullptr);
    }
    // The switch's first masking, which makes the PDV key file (0600) where it is missing, in
    // the root's config folder (made here when the test has not made it).
    int32_t ArmaComoSwitch() {
        mkdir((raiz / "config").c_str(), 0750);
        const zvtest::SwitchRole papel;
        return BK_CemInicializa();
    }
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    zvtest::ProductRoot raiz;
};

TEST_F(PaylnkFilas, OnlyALoopbackAddressConnects) {
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);
    EXPECT_LT(_ConectaKorvo("10.1.2.3", "T", 768, 1), 0);
    EXPECT_LT(_ConectaKorvo("nome", "T", 768, 1), 0);
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
}

// Without a usable masking key no message may leave: the connection says why.
TEST_F(PaylnkFilas, AMaskingKeyTooShortRefusesTheConnectionWithItsCause) {
    zvtest::ScopedEnv curta{BK_CEM_VARIABLE, std::string("curta")};
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), PAYLNK_SEM_CHAVE_PDV);
}

// The installation gives the PDV key file a group of the users it names for the front-end and
// the back office. Such a user (a member of the root's group and of the key's) connects through
// libpaylnk; another member of the root's group can neither read the key nor connect.
TEST_F(PaylnkFilas, TheNamedFrontEndUserConnectsAndNoOtherMemberReadsTheKey) {
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    ASSERT_EQ(mkdir((raiz / "config").c_str(), 0750), 0);
    // The switch's first masking writes the PDV key file.
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);
    const std::string chave = raiz / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), pdvpeer::kKeyGroup), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    for (const std::string& pasta : {raiz.path(), raiz / "config"})
        ASSERT_EQ(chmod(pasta.c_str(), 0750), 0);

    const struct {
        const char* nome;
        std::vector<gid_t> grupos;
        int32_t conecta;
        bool le_chave;
    } casos[] = {
        {"the front-end user the installation named", {grupo_raiz, pdvpeer::kKeyGroup}, 0, true},
        // The block is sound: what it lacks is the key's group, and the result says so.
        {"another member of the root's group", {grupo_raiz}, PAYLNK_GRUPO_CHAVE_PDV, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const int rc = zvtest::run_in_child([&] {
            if (setgroups(c.grupos.size(), c.grupos.data()) != 0 ||
                setresgid(grupo_raiz, grupo_raiz, grupo_raiz) != 0 ||
                setresuid(zvtest::kMemberUid, zvtest::kMemberUid, zvtest::kMemberUid) != 0)
                return 100;
            const int fd = open(chave.c_str(), O_RDONLY);
            if ((fd >= 0) != c.le_chave) return 1;
            if (fd >= 0) close(fd);
            // What the parent armed and loaded is forgotten: the child reads as its user.
            BK_CemTestReset();
            ZV_ProvisionLoad(nullptr);
            const int32_t conectou = _ConectaKorvo("127.0.0.1", "T", 768, 1);
            _DisconectaKorvo();
            return conectou == c.conecta ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
    }
}

// Every name under folder (its sub-folders' too), with its owner and mode, as one text.
std::string ArvoreDe(const std::string& pasta) {
    std::string arvore;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        arvore += e.path().string().substr(pasta.size()) + " " + std::to_string(st.st_uid) + " " +
                  std::to_string(st.st_mode & 07777) + "\n";
    }
    return arvore;
}

// The one request file in the spool, unmasked with the switch's key (armed in this process,
// as the switch is) and removed: the decision's function byte, or -1.
int FuncaoNoSpool(const std::string& pasta) {
    const auto nomes = zvtest::names_in(pasta);
    if (nomes.size() != 1) return -1;
    const std::string caminho = pasta + "/" + *nomes.begin();
    std::string bytes = zvtest::file_bytes(caminho);
    unlink(caminho.c_str());
    if (bytes.size() != 43) return -1;
    BK_CemDesmascara(bytes.data(), 43);
    return std::memcmp(bytes.data() + 30, "0315123456CZ", 12) == 0
               ? static_cast<uint8_t>(bytes[CABECALHO_PDV_FUNCAO])
               : -1;
}

// Only the switch makes its key files. On a fresh root (no provisioning file, no PDV key file)
// and after the PDV key file was removed while the switch was stopped, the back office's
// connection, as root and as a user of the key's group, is refused saying the switch has not
// made its key, and nothing appears in the root; once the switch has made the key (anew: another
// block), the same process's next connection reads it and its decision unmasks with the
// switch's key.
TEST_F(PaylnkFilas, WithoutTheSwitchsKeyNoDecisionGoesNothingIsMadeAndTheNextOneReadsIt) {
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    ASSERT_EQ(unlink(raiz.provisioning().c_str()), 0);
    const std::string chave = raiz / "config/pdvmask.ini";
    const std::string spool = raiz / "spool.265";
    ASSERT_EQ(mkdir((raiz / "config").c_str(), 0750), 0);
    ASSERT_EQ(mkdir(spool.c_str(), 01730), 0);
    ASSERT_EQ(chmod(spool.c_str(), 01730), 0);
    ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
    // The switch's making of its key, as korvessa's start does; the installation then gives it
    // the key's group. A second making (the key file removed) gives another block.
    const auto switch_faz_a_chave = [&] {
        BK_CemTestReset();
        ZV_ProvisionLoad(nullptr);
        if (ArmaComoSwitch() != BK_CEM_OK) return false;
        return chown(chave.c_str(), static_cast<uid_t>(-1), pdvpeer::kKeyGroup) == 0 &&
               chmod(chave.c_str(), 0640) == 0;
    };
    const auto decide = [] {
        const int32_t conectou = _ConectaKorvo("127.0.0.1", "TERM0001", 768, 1);
        if (conectou != 0) return conectou;
        const int32_t enviou =
            _EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001");
        _DisconectaKorvo();
        return enviou == 0 ? 0 : -1;
    };

    for (const bool como_root : {true, false}) {
        SCOPED_TRACE(como_root ? "root" : "a user of the key's group");
        // The back office in a child that stays up across the switch's making, asked for a
        // decision at each step and answering its result.
        zvtest::ChildOnCall<int32_t> filho(
            [&] {
                if (!como_root &&
                    !pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz))
                    return 100;
                BK_CemTestReset();
                return 0;
            },
            decide);
        ASSERT_TRUE(filho.Started());
        const auto decisao = [&] {
            int32_t rc = 1;
            return filho.Ask(&rc) ? rc : 1;
        };

        unlink(chave.c_str());
        const std::string antes = ArvoreDe(raiz.path());
        EXPECT_EQ(decisao(), PAYLNK_SEM_ARQUIVO_CHAVE_PDV);
        EXPECT_EQ(decisao(), PAYLNK_SEM_ARQUIVO_CHAVE_PDV);
        EXPECT_EQ(ArvoreDe(raiz.path()), antes) << "the back office made something in the root";
        ASSERT_TRUE(switch_faz_a_chave());
        EXPECT_EQ(decisao(), 0);
        EXPECT_EQ(FuncaoNoSpool(spool), 134);
        // The switch stopped, its key file removed (the installation's remaking of a key that
        // held the shipped block): refused again, nothing made; then the switch's new key.
        std::string bloco_antigo = zvtest::file_bytes(chave);
        ASSERT_EQ(unlink(chave.c_str()), 0);
        const std::string sem_chave = ArvoreDe(raiz.path());
        EXPECT_EQ(decisao(), PAYLNK_SEM_ARQUIVO_CHAVE_PDV);
        EXPECT_EQ(ArvoreDe(raiz.path()), sem_chave);
        ASSERT_TRUE(switch_faz_a_chave());
        EXPECT_NE(zvtest::file_bytes(chave), bloco_antigo);
        EXPECT_EQ(decisao(), 0);
        EXPECT_EQ(FuncaoNoSpool(spool), 134) << "masked with the key the switch no longer has";

        EXPECT_EQ(filho.End(), 0);
    }
}

// Sends a reply of the switch (sequence 0x0203, the given code and 'D' text), behind the
// library's routing number and masked, to the reply queue of module 265. 0, 1 when no reader
// has the queue, else 2.
int RespondeComoSwitch(uint8_t codigo, const std::string& texto) {
    std::vector<uint8_t> campos = {static_cast<uint8_t>(texto.size() + 1), 'D'};
    campos.insert(campos.end(), texto.begin(), texto.end());
    const std::vector<uint8_t> resposta = SwitchFake::Resposta_(0x0203, codigo, campos);
    std::vector<uint8_t> envio = {PAYLNK_ROTEAMENTO & 0xFF, PAYLNK_ROTEAMENTO >> 8};
    envio.insert(envio.end(), resposta.begin(), resposta.end());
    BK_CemMascara(envio.data(), static_cast<int32_t>(envio.size()));
    ZV_MsgQueue* q = nullptr;
    if (ZV_MsgQueueOpen(&q, "Korvo/queues/pdvrd.7d", ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED) !=
        ZV_OK)
        return 1;
    const int32_t rc = ZV_MsgQueueWrite(q, envio.data(), static_cast<uint32_t>(envio.size()));
    ZV_MsgQueueClose(q);
    return rc == ZV_OK ? 0 : 2;
}

// A connection makes no queue and binds no socket: nothing under the root's mailslot folder,
// so a member of the root's group has nowhere to answer in the switch's name (its open finds
// no reader), and the library hands out no reply.
TEST_F(PaylnkFilas, AConnectionMakesNoQueueAndReadsNothing) {
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);
    ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
    struct stat st {};
    EXPECT_NE(lstat((raiz / "mailslot").c_str(), &st), 0) << "the library made a queue folder";
    const auto responde = RespondeComoSwitch;
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(raiz.path()),
                                    [&] { return responde(0, "00 TRANSACAO APROVADA"); }),
              1)
        << "a member's answer reached a reader";
    uint8_t resposta[512];
    uint16_t status = 99, sequencia = 0;
    EXPECT_EQ(_RecebeTrnKorvo(resposta, sizeof resposta, &status, &sequencia), 0);
    EXPECT_EQ(status, 99);
}

// The switch's side in a child: starts its PDV queues (opening the front-end's reply queue),
// reads the back office's confirmation and cancellation, checks them, and then answers the
// front-end behind its own routing number. Exit code 0, or the number of the failed check.
int ModuloPendencias() {
    alarm(60);   // a module that never gets its requests ends rather than hang the test
    pdvpeer::StartSwitchSide(265);
    for (const uint8_t funcao : {uint8_t{134}, uint8_t{135}}) {
        uint8_t pedido[512];
        const uint16_t n = pdvpeer::ReceiveFromSpool(pedido, sizeof pedido);
        if (n != 43) return 10;
        if (pedido[CABECALHO_PDV_FUNCAO] != funcao || pedido[CABECALHO_PDV_SUBCODIGO] != 0x31)
            return 11;
        if (std::memcmp(pedido + CABECALHO_PDV_ROTEAMENTO, "999", 3) != 0) return 12;
        if (std::memcmp(pedido + CABECALHO_PDV_TERMINAL, "TERM0001", 8) != 0) return 13;
        if (std::memcmp(pedido + 30, "0315123456CZ\0", 13) != 0) return 14;
    }
    std::vector<uint8_t> resposta =
        SwitchFake::Resposta_(0x0707, 0, {9, 'D', 'A', 'P', 'R', 'O', 'V', 'A', 'D', 'A'});
    std::memcpy(resposta.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    EnviaMensagemPdv(resposta.data(), static_cast<uint16_t>(resposta.size()));
    return 0;
}

// A PDV front-end holds its reply queue "pdvrd.7d" all day. A back-office user of the key's
// group (a forked child that drops to its uid) connects, confirms and cancels: both requests
// reach the switch, the library takes no reply, and the front-end still gets the switch's next
// reply to it.
// What the library puts in the switch's spool: one whole file per request, under a name of its
// own (no temporary left), mode 0644, whose bytes are the masked PDV request: the header
// (sequence word, function, sub-code, terminal, routing 999, company, data length 13), the block
// and a NUL. Without the spool, or with one that is not the service's, the send fails at once.
TEST_F(PaylnkFilas, EachRequestIsOneWholeFileOfTheMaskedRequestInTheSpool) {
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001"), -ZV_ENOENT);
    const std::string pasta = raiz / "spool.265";
    ASSERT_EQ(mkdir(pasta.c_str(), 0730), 0);
    ASSERT_EQ(chmod(pasta.c_str(), 0730), 0);
    EXPECT_EQ(_EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001"), -ZV_EACCES)
        << "a spool without the sticky bit";
    ASSERT_EQ(chmod(pasta.c_str(), 01730), 0);
    ASSERT_EQ(_EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001"), 0);
    const auto nomes = zvtest::names_in(pasta);
    ASSERT_EQ(nomes.size(), 1u);
    const std::string nome = *nomes.begin();
    EXPECT_EQ(nome.size(), PDV_SPOOL_NOME);
    EXPECT_NE(nome[0], '.');
    struct stat st{};
    ASSERT_EQ(lstat((pasta + "/" + nome).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    std::string bytes = zvtest::file_bytes(pasta + "/" + nome);
    ASSERT_EQ(bytes.size(), 43u);
    BK_CemDesmascara(reinterpret_cast<uint8_t*>(bytes.data()), 43);
    const std::string esperado = std::string("\x03\x02\x86\x31TERM0001", 12) + "999" +
                                 std::string(5, '\0') + "EMP00001" + std::string("\x0D\x00", 2) +
                                 "0315123456CZ" + std::string(1, '\0');
    EXPECT_EQ(bytes, esperado);
    std::string mascarado = esperado;
    BK_CemMascara(reinterpret_cast<uint8_t*>(mascarado.data()), 43);
    EXPECT_EQ(zvtest::file_bytes(pasta + "/" + nome), mascarado) << "masked on disk";
}

TEST_F(PaylnkFilas, TheBackOfficeConfirmsAndCancelsWhileAFrontEndHoldsItsReplyQueue) {
    ZV_MsgQueueAccountCheckForTest(0, pdvpeer::KeyUserAccount);
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
    ASSERT_EQ(mkdir((raiz / "config").c_str(), 0750), 0);
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);   // writes the PDV key file
    const std::string chave = raiz / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), pdvpeer::kKeyGroup), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);

    std::unique_ptr<pdvpeer::Peer> frente;
    ASSERT_EQ(pdvpeer::Peer::Abre(&frente, 265), ZV_OK);
    // The queues' folder is the service's alone, as the installation makes it: the back office
    // hands its decisions over by the spool and never reaches the queues.
    ASSERT_EQ(chmod((raiz / "mailslot/Korvo/queues").c_str(), 0700), 0);
    pdvpeer::SwitchProcess modulo(ModuloPendencias);
    ASSERT_TRUE(modulo.Started());
    ASSERT_EQ(frente->Conecta(30000), ZV_OK);

    const int retaguarda = zvtest::run_in_child([&] {
        if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz)) return 100;
        BK_CemTestReset();
        ZV_ProvisionLoad(nullptr);
        if (_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1) != 0) return 1;
        if (_EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001") != 0) return 2;
        if (_EnviaFimTrnKorvoZ(135, 0x31, 0x0204, "0315123456CZ", 12, "EMP00001") != 0) return 3;
        uint8_t resposta[11000];
        uint16_t status = 0, sequencia = 0;
        if (_RecebeTrnKorvo(resposta, sizeof resposta, &status, &sequencia) != 0) return 4;
        return _DisconectaKorvo() == 0 ? 0 : 5;
    });
    EXPECT_EQ(retaguarda, 0) << "1: no connection; 2, 3: a request not sent; 4: a reply read";

    const pdvpeer::Resposta resposta = frente->Recebe(30000);
    EXPECT_EQ(modulo.Wait(), 0) << "10 and above: a request did not reach the switch whole";
    ASSERT_EQ(resposta.rc, ZV_OK);
    EXPECT_EQ(resposta.roteamento, 42);
    ASSERT_GT(resposta.mensagem.size(), 30u);
    EXPECT_EQ(std::string(resposta.mensagem.begin() + 31, resposta.mensagem.end()), "DAPROVADA");
}

// The groups of the key the taker of the tests accepts: root's own files need none.
int32_t SemGrupo(uint32_t*) { return ZV_ENOENT; }

// A back-office program that sent a decision forks two children, let go at once, that each send
// one through the library: the module's taker takes all three, each whole.
TEST_F(PaylnkFilas, TwoForkedChildrenOfOneSenderHaveBothDecisionsTaken) {
    ASSERT_EQ(ArmaComoSwitch(), BK_CEM_OK);
    const std::string pasta = raiz / "spool.265";
    ASSERT_EQ(mkdir(pasta.c_str(), 01730), 0);
    ASSERT_EQ(chmod(pasta.c_str(), 01730), 0);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
    ASSERT_EQ(_EnviaFimTrnKorvoZ(134, 0x31, 0x0100, "0315123456CZ", 12, "EMP00001"), 0);

    std::vector<std::function<int()>> filhos;
    for (const uint16_t sequencia : {uint16_t{0x0101}, uint16_t{0x0102}})
        filhos.push_back([sequencia] {
            return _EnviaFimTrnKorvoZ(135, 0x31, sequencia, "0315123456CZ", 12, "EMP00001") == 0 ? 0
                                                                                                : 1;
        });
    const std::vector<int> codigos = zvtest::run_children_together(filhos);
    ASSERT_EQ(codigos.size(), 2u);
    for (const int codigo : codigos) EXPECT_EQ(codigo, 0) << "a child's decision was not sent";

    const int fd_raiz = open(raiz.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_raiz, 0);
    SpoolPdv* spool = nullptr;
    ASSERT_EQ(AbreSpoolPdv(&spool, fd_raiz, 265, SemGrupo), ZV_OK);
    std::vector<std::string> nomes;
    ASSERT_EQ(ListaSpoolPdv(spool, &nomes), ZV_OK);
    std::multiset<std::pair<int, uint16_t>> tomados;   // function and sequence of each
    for (const std::string& nome : nomes) {
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
        ASSERT_EQ(TomaEntradaSpoolPdv(spool, nome, &pedido, &causa), ZV_OK);
        ASSERT_EQ(causa, RecusaSpoolPdv::nenhuma) << TextoRecusaSpoolPdv(causa);
        ASSERT_EQ(pedido.bytes.size(), 43u);
        BK_CemDesmascara(pedido.bytes.data(), 43);
        tomados.insert({pedido.bytes[CABECALHO_PDV_FUNCAO],
                        static_cast<uint16_t>(pedido.bytes[0] | (pedido.bytes[1] << 8))});
    }
    FechaSpoolPdv(spool);
    close(fd_raiz);
    EXPECT_EQ(tomados, (std::multiset<std::pair<int, uint16_t>>{
                           {134, 0x0100}, {135, 0x0101}, {135, 0x0102}}));
}

}  // namespace
