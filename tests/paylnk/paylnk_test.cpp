// libpaylnk: the request bytes, the network of a block, the four calls over a fake switch, and
// the PDV-queue transport against a real module side in a child process.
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
#include <fstream>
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
#include "support/child_process.h"
#include "support/lingering_socket.h"
#include "support/paylnk_fake.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"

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

// ---- The PDV-queue transport ------------------------------------------------------------------

class PaylnkFilas : public ::testing::Test {
  protected:
    void SetUp() override { BK_CemTestReset(); }
    void TearDown() override {
        _DisconectaKorvo();
        BK_CemTestReset();
    }
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    zvtest::ProductRoot raiz;
};

TEST_F(PaylnkFilas, OnlyALoopbackAddressConnects) {
    EXPECT_LT(_ConectaKorvo("10.1.2.3", "T", 768, 1), 0);
    EXPECT_LT(_ConectaKorvo("nome", "T", 768, 1), 0);
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
}

// Without a usable masking key no message may leave: the connection says why.
TEST_F(PaylnkFilas, AMaskingKeyTooShortRefusesTheConnectionWithItsCause) {
    zvtest::ScopedEnv curta{BK_CEM_VARIABLE, std::string("curta")};
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), PAYLNK_SEM_CHAVE_PDV);
}

TEST_F(PaylnkFilas, AReplyQueueHeldByAPdvFrontEndRefusesTheConnection) {
    std::unique_ptr<pdvpeer::Peer> pdv;
    ASSERT_EQ(pdvpeer::Peer::Abre(&pdv, 265), ZV_OK);
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), -ZV_EEXIST);
    pdv.reset();
    EXPECT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
}

// The installation gives the PDV key file a group of the users it names for the front-end and
// the back office. Such a user (a member of the root's group and of the key's) connects through
// libpaylnk; another member of the root's group can neither read the key nor connect.
TEST_F(PaylnkFilas, TheNamedFrontEndUserConnectsAndNoOtherMemberReadsTheKey) {
    constexpr gid_t kGrupoChave = 4243;
    const gid_t grupo_raiz = zvtest::group_of(raiz.path());
    ASSERT_EQ(mkdir((raiz / "config").c_str(), 0750), 0);
    // The switch's first masking writes the PDV key file; a connection as the service makes the
    // queue folders, as the installation does.
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "T", 768, 1), 0);
    _DisconectaKorvo();
    const std::string chave = raiz / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), kGrupoChave), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    for (const std::string& pasta : {raiz.path(), raiz / "config", raiz / "mailslot",
                                     raiz / "mailslot/Korvo"})
        ASSERT_EQ(chmod(pasta.c_str(), 0750), 0);
    ASSERT_EQ(chmod((raiz / "mailslot/Korvo/queues").c_str(), 01770), 0);

    const struct {
        const char* nome;
        std::vector<gid_t> grupos;
        int32_t conecta;
        bool le_chave;
    } casos[] = {
        {"the front-end user the installation named", {grupo_raiz, kGrupoChave}, 0, true},
        {"another member of the root's group", {grupo_raiz}, PAYLNK_BLOCO_CHAVE_PDV, false},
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

// The module side in a child: starts its PDV queues, reads one request, checks it and answers
// with a 'D' field. Exit code 0, or the number of the failed check.
int ModuloResponde() {
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = "producao";
    meta.modo_audit = 1;
    meta.reservado = 30;
    meta.modulo = 265;
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    uint8_t pedido[512];
    const uint16_t n = recebe_pdv(pedido, sizeof pedido);
    if (n != 43) return 10;
    if (pedido[CABECALHO_PDV_FUNCAO] != 134 || pedido[CABECALHO_PDV_SUBCODIGO] != 0x31) return 11;
    if (std::memcmp(pedido + CABECALHO_PDV_ROTEAMENTO, "999", 3) != 0) return 12;
    if (std::memcmp(pedido + 30, "0315123456CZ\0", 13) != 0) return 13;
    std::vector<uint8_t> resposta = SwitchFake::Resposta_(
        static_cast<uint16_t>(pedido[0] | (pedido[1] << 8)), 0, {6, 'D', 'T', 'u', 'd', 'o', 'k'});
    std::memcpy(resposta.data() + CABECALHO_PDV_ROTEAMENTO, "999", 3);
    EnviaMensagemPdv(resposta.data(), static_cast<uint16_t>(resposta.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}

TEST_F(PaylnkFilas, ARequestReachesTheModuleAndItsReplyComesBack) {
    const pid_t filho = fork();
    if (filho == 0) _exit(ModuloResponde());
    ASSERT_GT(filho, 0);
    // The module's request queue exists once it has started.
    const std::string fila = raiz / "mailslot/Korvo/queues/pdvwr.7d";
    struct stat st {};
    for (int i = 0; i < 500 && stat(fila.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
    ASSERT_EQ(_EnviaFimTrnKorvoZ(134, 0x31, 0x0203, "0315123456CZ", 12, "EMP00001"), 0);
    uint8_t resposta[11000];
    uint16_t status = 99, sequencia = 0;
    int32_t rc = 0;
    for (int i = 0; i < 500 && rc == 0; ++i) {
        rc = _RecebeTrnKorvo(resposta, sizeof resposta, &status, &sequencia);
        if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    ASSERT_EQ(rc, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(resposta), 7), "\x06" "DTudok");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sequencia, 0x0203);
}

// A member of the root's group answers the library's request "approved" in the switch's name,
// before the switch's own decline: the library passes the member's reply over (its reader goes
// on) and hands out the switch's. The member is a forked child that drops to its uid.
// Sends a reply of the switch (sequence 0x0203, the given code and 'D' text), behind the
// library's routing number and masked, to the library's reply queue. 0, or the step that failed.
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

// The library's next reply (its length; 0 when none came within a generous safety net against
// a hang, which a reply already queued never meets).
int32_t EsperaResposta(uint8_t* resposta, int32_t tamanho, uint16_t* status,
                       uint16_t* sequencia) {
    int32_t rc = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rc == 0 && std::chrono::steady_clock::now() < limite) {
        rc = _RecebeTrnKorvo(resposta, tamanho, status, sequencia);
        if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rc;
}

TEST_F(PaylnkFilas, AMembersAnswerInTheSwitchsNameIsPassedOver) {
    ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
    ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
    const auto responde = RespondeComoSwitch;
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz.path()),
                                    [&] { return responde(0, "00 TRANSACAO APROVADA"); }),
              0);
    ASSERT_EQ(responde(5, "05 NAO AUTORIZADA"), 0);

    uint8_t resposta[512];
    uint16_t status = 99, sequencia = 0;
    // A safety net against a hang only: both replies are queued already.
    const int32_t rc = EsperaResposta(resposta, sizeof resposta, &status, &sequencia);
    ASSERT_GT(rc, 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(resposta) + 2, static_cast<size_t>(rc) - 2),
              "05 NAO AUTORIZADA");
    EXPECT_EQ(_RecebeTrnKorvo(resposta, sizeof resposta, &status, &sequencia), 0)
        << "nothing else came";
}

// A member of the root's group sends a lingering socket (whose close waits while its peer does not
// read), alone or nested in a passed unix socket, to the library's reply queue before the switch
// answers. Where the kernel lets a socket refuse descriptors the queue takes none; on a kernel
// without that (the refusal taken away) the reader takes it and closes it off its reading thread.
// Either way the library's reader hands out the switch's reply as usual. A reader held by the
// member's descriptor would hand out nothing within the (generous) safety net.
TEST_F(PaylnkFilas, AMembersPassedDescriptorDoesNotHoldTheReplyReader) {
    struct Caso {
        const char* nome;
        bool kernel_recusa;
        zvtest::Passing como;
    } casos[] = {
        {"a kernel that refuses descriptors", true, zvtest::Passing::kAlone},
        {"an older kernel, alone", false, zvtest::Passing::kAlone},
        {"an older kernel, nested in a unix socket", false, zvtest::Passing::kNested},
    };
    ASSERT_EQ(chmod(raiz.path().c_str(), 0750), 0);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (!zvtest::KernelCaseRuns(c.kernel_recusa)) continue;
        ZV_MsgQueueRefuseRightsForTest(c.kernel_recusa);
        ASSERT_EQ(_ConectaKorvo("127.0.0.1", "TERM0001", 768, 1), 0);
        int segura = -1;
        zvtest::MemberProcess membro(zvtest::group_of(raiz.path()), [&] {
            return zvtest::SendLingeringSocket(raiz / "mailslot/Korvo/queues/pdvrd.7d", &segura,
                                               c.como);
        });
        EXPECT_EQ(membro.Ready(), c.kernel_recusa ? 0 : 1)
            << "refused (0), went out (1), or the step that failed";
        ASSERT_EQ(RespondeComoSwitch(0, "00 TRANSACAO APROVADA"), 0);
        uint8_t resposta[512];
        uint16_t status = 99, sequencia = 0;
        const int32_t rc = EsperaResposta(resposta, sizeof resposta, &status, &sequencia);
        membro.Stop();
        ZV_MsgQueueRefuseRightsForTest(1);
        ASSERT_GT(rc, 0) << "the library's reply reader was held";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(resposta) + 2, static_cast<size_t>(rc) - 2),
                  "00 TRANSACAO APROVADA");
        _DisconectaKorvo();
    }
}

}  // namespace
