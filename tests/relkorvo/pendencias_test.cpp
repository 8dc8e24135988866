// The switch connection (ParamRel.cfg, the address dialog, the exchange and its reply) and the
// pending maintenance of report kind 8, over a fake switch behind libpaylnk and a clock whose
// waits move it on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <optional>
#include <functional>
#include <grp.h>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/file_pool.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "paylnk/paylnk.h"
#include "listagem_fixture.h"
#include "relat_config_fixture.h"
#include "relkorvo/conexao_korvo.h"
#include "relkorvo/decisao_pendente.h"
#include "report/banco_prods.h"
#include "report/colunas.h"
#include "report/registro.h"
#include "report/totais.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/paylnk_fake.h"
#include "support/product_root.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/scoped_env.h"
#include "support/journalwriter/journalwriter.h"
#include "support/prods_sql.h"
#include "stores/journal_record.h"
#include "stores/trn_record.h"

namespace {

using zvtest::SwitchFake;

constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;
// The box of a decision sent whose outcome was not seen in the time allowed.
constexpr std::string_view kEnviadaNaoVista =
    "A decisão foi enviada ao Korvo, mas o seu resultado ainda não foi visto no diário."_w1252;
// The box of a decision on a purchase the PDV cancelled meanwhile.
constexpr std::string_view kCanceladaNoPdv =
    "Transação já cancelada no PDV: a decisão não foi tomada."_w1252;

// The rows of the grid whose state text is "PENDENTE".
size_t LinhasPendentes(const GradeAlinhada& g) {
    size_t pendentes = 0;
    for (size_t l = 2; l < g.Linhas(); ++l)
        for (size_t k = 0; k < g.Colunas(); ++k) pendentes += g.Celula(k, l).rfind("PENDENTE", 0) == 0;
    return pendentes;
}

// A clock whose waits pass at once and move it on by their length.
class RelogioQueAnda : public Relogio {
  public:
    ZV_DATETIME agora{2024, 3, 18, 2, 10, 0, 0, 0};
    int32_t esperas = 0;
    int64_t esperado_ms = 0;
    ZV_DATETIME Agora() override { return agora; }
    bool Espera(std::chrono::milliseconds limite, const std::function<bool()>& terminou) override {
        ++esperas;
        esperado_ms += limite.count();
        Avanca(limite.count() / 1000);
        return terminou && terminou();
    }
    void Avanca(int64_t segundos) {
        struct tm t {};
        ZV_TimeToTm(&t, &agora);
        const time_t s = timegm(&t) + segundos;
        struct tm novo {};
        gmtime_r(&s, &novo);
        ZV_TimeFromTm(&agora, &novo);
    }
    void Define(int dia, int mes, int ano, int hora) {
        agora = ZV_DATETIME{static_cast<int16_t>(ano), static_cast<uint8_t>(mes),
                            static_cast<uint8_t>(dia), 1, static_cast<uint8_t>(hora), 0, 0, 0};
    }
};

// The view: the pending dialog answered with one button.
class VisaoFake : public VisaoRelat {
  public:
    Tf_relat* j = nullptr;
    char botao = 'D';            // 'E' Efetua local, 'C' Cancela local, 'D' Desiste
    int32_t dialogos = 0;
    void MostraKorPend() override {
        ++dialogos;
        j->F_kor_pend.FormActivate();
        if (botao == 'E') j->F_kor_pend.btoklcClick();
        if (botao == 'C') j->F_kor_pend.btcblcClick();
        if (botao == 'D') j->F_kor_pend.desisteClick();
    }
};

// A 214-byte journal record.
struct Registro {
    std::string terminal = "PDV00001";
    std::string nsu = "150001";
    uint8_t estado = 2;
    uint8_t codigo = 0x31;
    int32_t rede = 207;
    char byte166 = '0';
    std::string empresa = "EMP00001";

    std::string Bytes() const {
        std::string r(TAM_REGISTRO_LOG, '\0');
        r.replace(0, terminal.size(), terminal);
        r.replace(12, nsu.size(), nsu);
        r[29] = static_cast<char>(estado);
        r[30] = static_cast<char>(codigo);
        if (rede < 256) {
            r[140] = static_cast<char>(rede);
        } else {
            r[210] = static_cast<char>(rede & 0xFF);
            r[211] = static_cast<char>(rede >> 8);
        }
        r[166] = byte166;
        r.replace(185, empresa.size(), empresa);
        return r;
    }
};

class Pendencias : public zvtest::RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        ambiente.relogio = &relogio_;
        ambiente.relogio_ms = [this] { return agora_ms_; };
        DefineTransportePaylnk(&fake);
        ConexaoKorvo() = ConexaoKorvoEstado{};
    }
    void TearDown() override {
        DefineTransportePaylnk(nullptr);
        ConexaoKorvo() = ConexaoKorvoEstado{};
        RelatConfig::TearDown();
    }
    std::string Le(const std::string& relativo) {
        std::ifstream arquivo(raiz + relativo, std::ios::binary);
        std::stringstream texto;
        texto << arquivo.rdbuf();
        return texto.str();
    }
    // The window in kind 8 with its grid titles and one pending row of record index 1.
    Tf_relat& Kind8(const std::string& autorizador, const std::string& estado = "PENDENTE",
                    const std::string& empresa = "EMP00001") {
        Tf_relat& j = Inicia();
        visao_.j = &j;
        visao_.dialogos = 0;
        j.DefineVisao(&visao_);
        j.LeParamRel();   // as the window's activation does
        j.monta_titulos_grade();
        j.TipoRelatorio = 8;
        j.Pastas().pasta_log_unico = raiz + "log";
        j.cb_data_log.itens = {"15/03/2024"};  // the date list the listing again checks
        j.cb_data_log.texto = "15/03/2024";
        GradeAlinhada& g = j.StringGrid_relatorio;
        const auto poe = [&](ColunaRelatorio c, const std::string& texto) {
            if (Colunas().posicoes[c] >= 0)
                g.DefineCelula(static_cast<size_t>(Colunas().posicoes[c]), 2, texto);
        };
        poe(COL_HORA, "10:00:00");
        poe(COL_ESTADO, estado);
        poe(COL_AUTORIZ, autorizador);
        poe(COL_EMPRESA, empresa);
        g.DefineCelula(g.Colunas() - 1, 2, "1");
        j.linha_selecionada = 2;
        return j;
    }
    // A journal of a header and one record.
    void Diario(const std::string& relativo, const Registro& r) {
        Escreve(relativo, std::string(TAM_REGISTRO_LOG, '\0') + r.Bytes());
    }
    // The connection state as the pending maintenance leaves it before an exchange: the
    // loopback address, TCP, the record's network and a confirmation (134) to send.
    ConexaoKorvoEstado& ConexaoPronta(const std::string& rede) {
        ConexaoKorvoEstado& c = ConexaoKorvo();
        c.endereco = "127.0.0.1";
        c.tipo_conexao = "TCP";
        c.rede_atual = rede;
        c.pedido.funcao = 134;
        return c;
    }
    std::string Pedido(size_t i = 0) const {
        return std::string(fake.envios.at(i).pedido.begin(), fake.envios.at(i).pedido.end());
    }

    // The switch settles record indice of the journal: its state byte becomes estado.
    void MudaEstado(const std::string& relativo, int64_t indice, uint8_t estado) {
        std::fstream f(raiz + relativo, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(indice * static_cast<int64_t>(TAM_REGISTRO_LOG) + REG_ESTADO);
        f.put(static_cast<char>(estado));
        ASSERT_TRUE(f.good()) << relativo;
    }

    RelogioQueAnda relogio_;
    int64_t agora_ms_ = 1000000;   // the monotonic clock of the decisions' watch
    SwitchFake fake;
    VisaoFake visao_;
};

// ---- ParamRel.cfg -----------------------------------------------------------------------------

TEST_F(Pendencias, ConfirmingAnEmptyAddressWritesTheLoopbackImage) {
    Tf_relat& j = Inicia();
    j.frmConf_Tcpip.FormActivate();
    EXPECT_EQ(j.frmConf_Tcpip.ed_end_tcpip, "");
    EXPECT_EQ(ConexaoKorvo().endereco, "127.0.0.1");
    dialogs.respostas = {BOTAO_SIM};
    bool fechou = false;
    j.frmConf_Tcpip.fecha = [&] { fechou = true; };
    j.frmConf_Tcpip.bt_confirmaClick();
    EXPECT_TRUE(fechou);
    const std::string esperado =
        std::string("TCP 127.0.0.1") + std::string(1, '\0') + std::string(154 - 14, ' ');
    EXPECT_EQ(Le("bin/ParamRel.cfg"), esperado);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Confirma a Configuração ?"_w1252);
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Pergunta);
}

TEST_F(Pendencias, AddressDialogCases) {
    struct Caso {
        const char* nome;
        std::string arquivo;           // ParamRel.cfg before (empty: none)
        std::string digitado;          // typed and confirmed (nullptr-like "-": not confirmed)
        std::string endereco;          // the switch's address afterwards
        std::string caixa;             // the error box, if any
    };
    std::string outro(154, ' ');
    outro.replace(0, 4, "UDP.");
    outro.replace(4, 12, std::string("192.168.0.10") + '\0');
    std::string longo(154, ' ');
    longo.replace(4, 20, std::string(20, '9'));
    const Caso casos[] = {
        {"20 characters are cut to 15", "", "123456789012345678AB", "123456789012345", ""},
        {"153 bytes are an empty file", std::string(153, ' '), "-", "",
         std::string("Arquivo de parâmetros vazio"_w1252)},
        {"offsets 0 to 3 are not looked at", outro, "-", "192.168.0.10", ""},
        {"an address without NUL is offsets 4 to 23", longo, "-", std::string(20, '9'), ""},
    };
    for (const Caso& c : casos) {
        ConexaoKorvo() = ConexaoKorvoEstado{};
        dialogs.caixas.clear();
        std::remove((raiz + "bin/ParamRel.cfg").c_str());
        if (!c.arquivo.empty()) Escreve("bin/ParamRel.cfg", c.arquivo);
        Tf_relat& j = Inicia();
        j.frmConf_Tcpip.FormActivate();
        if (c.digitado != "-") {
            dialogs.respostas = {BOTAO_SIM};
            j.frmConf_Tcpip.ed_end_tcpip = c.digitado;
            j.frmConf_Tcpip.bt_confirmaClick();
            EXPECT_EQ(Le("bin/ParamRel.cfg").size(), 154u) << c.nome;
            j.LeParamRel();
        }
        EXPECT_EQ(ConexaoKorvo().endereco, c.endereco) << c.nome;
        if (c.caixa.empty()) {
            EXPECT_EQ(ConexaoKorvo().tipo_conexao, "TCP") << c.nome;
            EXPECT_EQ(j.frmConf_Tcpip.ed_end_tcpip, c.endereco) << c.nome;
        } else {
            ASSERT_FALSE(dialogs.caixas.empty()) << c.nome;
            EXPECT_EQ(dialogs.caixas.back().texto, c.caixa) << c.nome;
            EXPECT_EQ(dialogs.caixas.back().icone, IconeDialogo::Erro) << c.nome;
        }
    }
}

TEST_F(Pendencias, NoOnConfirmAndEncerraWriteNothing) {
    Tf_relat& j = Inicia();
    j.frmConf_Tcpip.ed_end_tcpip = "10.0.0.1";
    dialogs.respostas = {BOTAO_NAO};
    j.frmConf_Tcpip.bt_confirmaClick();
    j.frmConf_Tcpip.bt_encerraClick();
    struct stat st {};
    EXPECT_NE(stat((raiz + "bin/ParamRel.cfg").c_str(), &st), 0);
}

// "Configurar TCP/IP" confirmed by root on a root the service owns while the service exchanges
// the working folder (bin/) with a link to a folder of root's outside the root (renameat2
// RENAME_EXCHANGE) in a loop: each save lands in the working folder as the service's file or is
// refused with the box; root's folder gets nothing, no temporary is left, nothing there is root's.
TEST_F(Pendencias, RootsAddressSaveRacingAnExchangedFolderStaysInTheRootAsTheService) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    Tf_relat& j = Inicia();
    const uid_t servico = zvtest::kMemberUid;
    const gid_t grupo = zvtest::free_id(2);
    const std::string topo = raiz.substr(0, raiz.size() - 1);
    const std::string bin = raiz + "bin";
    const std::string ligada = raiz + "ligada";
    const std::string fora = dir.path() + "/fora";  // root's, 0755: only root writes it
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(mkdir(fora.c_str(), 0755), 0);
    for (const std::string& p : {topo, bin}) ASSERT_EQ(chown(p.c_str(), servico, grupo), 0);
    ASSERT_EQ(symlink(fora.c_str(), ligada.c_str()), 0);
    ASSERT_EQ(lchown(ligada.c_str(), servico, grupo), 0);
    int gravadas = 0;
    constexpr int kVoltas = 400;
    {
        zvtest::MemberLoop troca(grupo, [] { return 0; }, [&] {
            renameat2(AT_FDCWD, bin.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE);
        });
        ASSERT_EQ(troca.Ready(), 0);
        for (int volta = 0; volta < kVoltas; ++volta) gravadas += j.GravaParamRel("10.0.0.1") ? 1 : 0;
    }
    struct stat estado {};
    ASSERT_EQ(lstat(bin.c_str(), &estado), 0);
    if (S_ISLNK(estado.st_mode)) {
        ASSERT_EQ(renameat2(AT_FDCWD, bin.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(fora));
    EXPECT_GT(gravadas, 0);
    // A refused save says so.
    EXPECT_EQ(dialogs.caixas.size(), static_cast<size_t>(kVoltas - gravadas));
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(bin)) {
        nomes.push_back(e.path().filename());
        ASSERT_EQ(lstat(e.path().c_str(), &estado), 0);
        EXPECT_EQ(estado.st_uid, servico) << e.path();
    }
    EXPECT_EQ(nomes, std::vector<std::string>{"ParamRel.cfg"});
    EXPECT_EQ(Le("bin/ParamRel.cfg").substr(0, 13), "TCP 10.0.0.1" + std::string(1, '\0'));
}

// ---- The reply ---------------------------------------------------------------------------------

TEST(RespostaKorvo, FirstFieldIsReadWithinTheReplyAndTheTextArea) {
    struct Caso {
        const char* nome;
        std::vector<uint8_t> resposta;
        bool lido;
        std::string exibicao;
        int32_t segundo;
    };
    std::vector<uint8_t> longa = {255, 'D'};
    longa.resize(300, 'z');
    std::vector<uint8_t> curta = {255, 'D', 'a', 'b', 'c'};
    const Caso casos[] = {
        {"length 6, kind D", {6, 'D', 'T', 'u', 'd', 'o', 'k', 9, 'A'}, true, "Tudok", -1},
        {"length 0", {0, 'D', 'x'}, true, "", -1},
        {"255 bytes announced, 3 came", curta, true, "abc", -1},
        {"255 bytes into 100", longa, true, std::string(100, 'z'), -1},
        {"kind A", {3, 'A', 'o', 'k'}, true, "", 2},
        {"other kind", {3, 'X', 'o', 'k'}, false, "", -1},
    };
    for (const Caso& c : casos) {
        ConexaoKorvo() = ConexaoKorvoEstado{};
        ConexaoKorvoEstado& e = ConexaoKorvo();
        std::copy(c.resposta.begin(), c.resposta.end(), e.resposta.begin());
        e.tam_resposta = static_cast<int32_t>(c.resposta.size());
        EXPECT_EQ(TrataRespostaKorvo(), c.lido) << c.nome;
        EXPECT_EQ(MontaStringCurta(e.texto_exibicao.data(), e.tam_texto_exibicao), c.exibicao)
            << c.nome;
        if (c.segundo >= 0) {
            EXPECT_EQ(e.tam_segundo_texto, c.segundo) << c.nome;
        }
    }
    ConexaoKorvo() = ConexaoKorvoEstado{};
}

// ---- The exchange ------------------------------------------------------------------------------

// The switch answers no decision: the request is sent and nothing is awaited on the connection.
TEST_F(Pendencias, TheRequestIsSentAndNoReplyIsAwaited) {
    ConexaoPronta("125");
    ASSERT_EQ(ConectaSeTcp(), 0);
    EXPECT_EQ(FinalizaPendenciaSeTcp(), 0);
    EXPECT_EQ(fake.envios.size(), 1u);
    EXPECT_EQ(fake.polls, 0);
    EXPECT_EQ(relogio_.esperas, 0);
    EXPECT_EQ(fake.fechamentos, 0);
    // The next connection closes the one left open first.
    ASSERT_EQ(AbreConexaoKorvo(), 0);
    EXPECT_EQ(fake.fechamentos, 1);
}

TEST_F(Pendencias, FailuresOfTheExchange) {
    struct Caso {
        const char* nome;
        int32_t falha_envia;
        int32_t resultado;
        int32_t fechamentos;
    };
    const Caso casos[] = {
        {"send fails", -111, -1, 1},
        {"sent", 0, 0, 0},
    };
    for (const Caso& k : casos) {
        ConexaoKorvo() = ConexaoKorvoEstado{};
        fake.fechamentos = 0;
        ConexaoKorvoEstado& c = ConexaoPronta("125");
        c.sequencia_recebida = 9;
        fake.falha_envia = k.falha_envia;
        ASSERT_EQ(ConectaSeTcp(), 0) << k.nome;
        EXPECT_EQ(FinalizaPendenciaSeTcp(), k.resultado) << k.nome;
        EXPECT_EQ(fake.fechamentos, k.fechamentos) << k.nome;
        // The request carries the sequence of the last reply.
        EXPECT_EQ(fake.envios.back().pedido[0], 9) << k.nome;
    }
}

// ---- Network codes ----------------------------------------------------------------------------

TEST_F(Pendencias, MontaCodigoRede) {
    Tf_relat& j = Inicia();
    const std::pair<int32_t, const char*> casos[] = {{5, "05"},   {100, "A0"}, {125, "AP"},
                                                     {135, "AZ"}, {136, "B0"}, {207, "CZ"},
                                                     {1035, "ZZ"}, {1036, ""}, {-1, ""}};
    for (const auto& [rede, codigo] : casos) EXPECT_EQ(j.MontaCodigoRede(rede), codigo) << rede;
}

// ---- Picking and sending ----------------------------------------------------------------------

TEST_F(Pendencias, TheDialogsButtonDecidesTheFunctionCode) {
    struct Caso {
        char botao;
        int32_t envios;
        uint8_t funcao;
    };
    const Caso casos[] = {{'C', 1, 135}, {'E', 1, 134}, {'D', 0, 0}};
    for (const Caso& c : casos) {
        fake.envios.clear();
        Diario("log/log_0315.207", Registro{});
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = c.botao;
        dialogs.respostas = {BOTAO_SIM};
        j.efetua_cancela_local();
        EXPECT_EQ(visao_.dialogos, 1) << c.botao;
        ASSERT_EQ(static_cast<int32_t>(fake.envios.size()), c.envios) << c.botao;
        if (c.envios == 0) continue;
        const std::string pedido = Pedido();
        EXPECT_EQ(static_cast<uint8_t>(pedido[2]), c.funcao);
        EXPECT_EQ(static_cast<uint8_t>(pedido[3]), 0x31);
        EXPECT_EQ(pedido.substr(4, 8), "PDV00001");
        EXPECT_EQ(pedido.substr(20, 8), "EMP00001");
        EXPECT_EQ(pedido.substr(30, 13), std::string("0315150001CZ") + '\0');
    }
}

TEST_F(Pendencias, TheBlockOfTheRequest) {
    Registro r;
    r.nsu = "123456";
    Diario("log/log_0315.207", r);
    Tf_relat& j = Kind8("Elavon");
    visao_.botao = 'E';
    dialogs.respostas = {BOTAO_SIM};
    j.efetua_cancela_local();
    ASSERT_EQ(fake.envios.size(), 1u);
    EXPECT_EQ(Pedido().substr(30, 12), "0315123456CZ");
    // No reply at the one poll of network 207: nothing is shown, the connection is closed.
    EXPECT_EQ(dialogs.caixas.size(), 1u);   // the question only
    EXPECT_EQ(fake.fechamentos, 1);
}

// Network 125 connects as "TQ846303" whatever the record's terminal, and its connection stays
// open after the send; no reply is read.
TEST_F(Pendencias, Network125ConnectsAsTQ846303AndKeepsTheConnection) {
    Registro r;
    r.rede = 125;
    Diario("log/log_0315.125", r);
    Tf_relat& j = Kind8("CIELO");
    visao_.botao = 'E';
    dialogs.respostas = {BOTAO_SIM};
    j.efetua_cancela_local();
    ASSERT_EQ(fake.envios.size(), 1u);
    EXPECT_EQ(Pedido().substr(4, 8), "TQ846303");
    EXPECT_EQ(fake.envios.back().pedido[40], 'A');
    EXPECT_EQ(fake.envios.back().pedido[41], 'P');
    EXPECT_EQ(fake.polls, 0);
    EXPECT_TRUE(fake.aberta);
}

TEST_F(Pendencias, ACommunicationFailureIsToldOnEveryNetwork) {
    for (int32_t rede : {207, 125}) {
        Registro r;
        r.rede = rede;
        Diario(rede == 125 ? "log/log_0315.125" : "log/log_0315.207", r);
        Tf_relat& j = Kind8(rede == 125 ? "CIELO" : "Elavon");
        visao_.botao = 'C';
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        fake.falha_envia = -111;
        j.efetua_cancela_local();
        ASSERT_EQ(dialogs.caixas.size(), 2u) << rede;
        EXPECT_EQ(dialogs.caixas[1].texto, "Não comunicou com o Korvo"_w1252) << rede;
        EXPECT_EQ(dialogs.caixas[1].icone, IconeDialogo::Erro) << rede;
    }
}

// The send of a decision (which waits for the request to be on stable storage) runs on a thread
// of its own: the pick returns with the decision on its way and nothing sent yet; another
// decision meanwhile is refused with a box and sends nothing; the watch takes the send's result:
// sent, the decision is watched; failed, "Não comunicou com o Korvo".
TEST_F(Pendencias, TheSendRunsOffTheWindowsThreadAndTheWatchTakesItsResult) {
    const std::thread::id janela = std::this_thread::get_id();
    for (const int32_t falha : {0, -111}) {
        SCOPED_TRACE(falha);
        std::promise<void> solta;
        const std::shared_future<void> pode = solta.get_future().share();
        std::atomic<int> envios_na_janela{0};
        ambiente.envio_em_segundo_plano = true;
        ambiente.ao_enviar = [&envios_na_janela, pode, janela] {
            if (std::this_thread::get_id() == janela) ++envios_na_janela;
            pode.wait();
        };
        Diario("log/log_0315.207", Registro{});
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = 'E';
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        fake.envios.clear();
        fake.falha_envia = falha;
        j.efetua_cancela_local();
        EXPECT_TRUE(j.DecisaoACaminho());
        EXPECT_EQ(j.DecisoesAguardadas(), 1u);
        ASSERT_EQ(dialogs.caixas.size(), 1u);   // the question alone
        // Another pick while the first decision is on its way: refused before its dialog.
        const int dialogos_antes = visao_.dialogos;
        j.efetua_cancela_local();
        EXPECT_EQ(visao_.dialogos, dialogos_antes);
        ASSERT_EQ(dialogs.caixas.size(), 2u);
        EXPECT_EQ(dialogs.caixas[1].texto,
                  "Uma decisão ainda está a caminho do Korvo: aguarde o seu resultado."_w1252);
        j.AcompanhaDecisoes();   // the send has not returned: nothing to tell
        EXPECT_EQ(dialogs.caixas.size(), 2u);
        EXPECT_TRUE(j.DecisaoACaminho());

        solta.set_value();
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (j.DecisaoACaminho() && std::chrono::steady_clock::now() < limite) {
            j.AcompanhaDecisoes();
            std::this_thread::yield();
        }
        ASSERT_FALSE(j.DecisaoACaminho());
        EXPECT_EQ(envios_na_janela.load(), 0);
        EXPECT_EQ(fake.envios.size(), 1u);
        if (falha == 0) {
            EXPECT_EQ(dialogs.caixas.size(), 2u);
            EXPECT_EQ(j.DecisoesAguardadas(), 1u);   // watched now
        } else {
            ASSERT_EQ(dialogs.caixas.size(), 3u);
            EXPECT_EQ(dialogs.caixas[2].texto, "Não comunicou com o Korvo"_w1252);
            EXPECT_EQ(j.DecisoesAguardadas(), 0u);
        }
    }
    ambiente.ao_enviar = nullptr;
}

// ---- The outcome of a decision -----------------------------------------------------------------

// What the window tells after a decision is what the switch did to the record: read again at
// each step of the watch (steps at chosen times on the watch's clock, the record changed between
// them as the switch writes it). The pick returns at once, having waited for nothing.
TEST_F(Pendencias, TheOutcomeIsTheRecordsStateInTheJournal) {
    struct Caso {
        const char* nome;
        int32_t rede;
        char botao;
        int64_t muda_em;       // the step (ms after the send) before which the switch writes
        uint8_t estado;        // the state it writes
        int64_t dito_em;       // the step at which the outcome is told
        const char* titulo;    // the box: "" the window's caption
        std::string texto;
        IconeDialogo icone;
    };
    const std::string nao_visto(kEnviadaNaoVista);
    const std::string rejeitada(std::string_view("Transação Rejeitada"_w1252));
    const Caso casos[] = {
        {"confirmed at once", 125, 'E', 0, 132, 0, "Mensagem", "Efetuada Local",
         IconeDialogo::Informacao},
        {"not confirmed at once", 125, 'C', 0, 90, 0, "Mensagem", "Cancelada Local",
         IconeDialogo::Informacao},
        {"reversed later", 125, 'C', 5000, 134, 5000, "Mensagem", "Cancelada Local",
         IconeDialogo::Informacao},
        {"a cancellation confirmed", 207, 'E', 1000, 4, 1000, "Mensagem", "Efetuada Local",
         IconeDialogo::Informacao},
        {"a cancellation not confirmed", 207, 'C', 0, 150, 0, "Mensagem", "Cancelada Local",
         IconeDialogo::Informacao},
        {"settled by another process", 125, 'E', 1000, 6, 1000, "", rejeitada,
         IconeDialogo::Erro},
        {"never moved", 125, 'E', -1, 0, 250000, "", nao_visto, IconeDialogo::Aviso},
        {"never moved, another network", 207, 'C', -1, 0, 250000, "", nao_visto,
         IconeDialogo::Aviso},
    };
    const int64_t passos[] = {0, 1000, 5000, 60000, 249999, 250000, 260000};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Registro r;
        r.rede = c.rede;
        const std::string diario = "log/log_0315." + std::to_string(c.rede);
        Diario(diario, r);
        Tf_relat& j = Kind8(c.rede == 125 ? "CIELO" : "Elavon");
        visao_.botao = c.botao;
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        relogio_.esperas = 0;
        fake.polls = 0;
        const int64_t enviada = agora_ms_;
        j.efetua_cancela_local();
        ASSERT_EQ(fake.envios.size(), 1u);
        fake.envios.clear();
        // Only the question: the pick waited for nothing.
        EXPECT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(relogio_.esperas, 0);
        EXPECT_EQ(fake.polls, 0);
        EXPECT_EQ(j.DecisoesAguardadas(), 1u);
        int64_t dito = -1;
        for (const int64_t passo : passos) {
            if (passo == c.muda_em) MudaEstado(diario, 1, c.estado);
            agora_ms_ = enviada + passo;
            j.AcompanhaDecisoes();
            if (dito < 0 && dialogs.caixas.size() > 1) dito = passo;
        }
        EXPECT_EQ(dito, c.dito_em);
        ASSERT_EQ(dialogs.caixas.size(), 2u);
        const auto& caixa = dialogs.caixas[1];
        EXPECT_EQ(caixa.titulo, *c.titulo == '\0' ? j.titulo : std::string(c.titulo));
        EXPECT_EQ(caixa.texto, c.texto);
        EXPECT_EQ(caixa.icone, c.icone);
        EXPECT_EQ(j.DecisoesAguardadas(), 0u);
        // The grid was listed again: the row put there by hand is gone.
        const GradeAlinhada& g = j.StringGrid_relatorio;
        size_t pendentes = 0;
        for (size_t l = 2; l < g.Linhas(); ++l)
            for (size_t k = 0; k < g.Colunas(); ++k)
                pendentes += g.Celula(k, l).rfind("PENDENTE", 0) == 0;
        EXPECT_EQ(pendentes, 0u);
    }
}

// Inserts into the switch's journal (defined: DefineDiarioDoSwitch) a record of empresa on day
// mmdd in state estado, the n-th of the test, as the switch writes it; its NSU.
std::string InsereNoDiarioDoSwitch(const char* empresa, const char* mmdd, uint8_t estado,
                                   uint32_t n) {
    journalwriter::Registros r{};
    journalwriter::MontaRegistros(empresa, {125, 0, n}, &r);
    r.principal[TRN_OFFSET_ESTADO] = estado;
    CampoLog campos[5] = {};
    for (int i = 0; i < 4; ++i)
        campos[i] = {journalwriter::kCodigosCampos[i],
                     r.principal + journalwriter::kOffsetsCampos[i]};
    EXPECT_EQ(ZV_LogInsereCacheV(empresa, nullptr, r.principal, r.complementar, mmdd, 0, campos),
              ZV_OK);
    return std::string(reinterpret_cast<const char*>(r.principal) + TRN_OFFSET_NSU, 6);
}

// The switch settles its record of nsu (empresa, mmdd): its state becomes estado.
void LiquidaNoDiarioDoSwitch(const char* empresa, const char* mmdd, const std::string& nsu,
                             uint8_t estado) {
    journalwriter::Registros r{};
    ASSERT_EQ(ZV_LogLeCache(empresa, nullptr, r.principal, r.complementar, nsu.c_str(), mmdd),
              ZV_OK);
    r.principal[TRN_OFFSET_ESTADO] = estado;
    ASSERT_EQ(ZV_LogGravaCache(empresa, nullptr, r.principal, nullptr, nsu.c_str(), mmdd, 0),
              ZV_OK);
}

// A record of empresa on day mmdd put into the switch's journal as the switch writes it (the
// n-th of the test) and settled there to estado (2: left pending): its NSU.
std::string NoDiarioDoSwitch(const char* empresa, const char* mmdd, uint8_t estado, uint32_t n) {
    const std::string nsu = InsereNoDiarioDoSwitch(empresa, mmdd, 2, n);
    if (estado != 2) LiquidaNoDiarioDoSwitch(empresa, mmdd, nsu, estado);
    return nsu;
}

// Closes every journal file this process keeps open (the pool of a writer keeps them, and a
// forked child would inherit them), so that a member forked next reads the journal as a clerk's
// program, which never had them open, does; the next use of the journal starts the pool again.
void EsqueceArquivosAbertos() { ASSERT_EQ(ZV_FilePoolStop(), ZV_OK); }

// Gives the tree at path (the journal's) to the service's user servico and the root's group
// grupo, as the service leaves it: folders 0750, lock files 0600, day files 0640.
void ComoOServicoDeixa(const std::string& path, uid_t servico, gid_t grupo) {
    ASSERT_EQ(lchown(path.c_str(), servico, grupo), 0);
    ASSERT_EQ(chmod(path.c_str(), 0750), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
        const std::string nome = e.path().filename().string();
        const mode_t modo = e.is_directory() ? 0750 : nome == ".trava" ? 0600 : 0640;
        ASSERT_EQ(lchown(e.path().c_str(), servico, grupo), 0);
        ASSERT_EQ(chmod(e.path().c_str(), modo), 0);
    }
}

// The switch's own journal (the transaction module's 565-byte records under
// log/empresas/<company>/), defined on the root as the switch defines it, written and settled by
// the stores' writer as the switch writes it.
class DecisaoNoDiario : public Pendencias {
  protected:
    void SetUp() override {
        Pendencias::SetUp();
        korvo_dir_.emplace("KORVO_DIR", raiz.substr(0, raiz.size() - 1));
        ASSERT_EQ(DefineDiarioDoSwitch(), ZV_OK);
    }
    void TearDown() override {
        Pendencias::TearDown();
        korvo_dir_.reset();
    }
    // The clerk picks the listed Elavon record, presses "Efetua local" and Yes; the watch then
    // says "Efetuada Local" (the switch's record was settled meanwhile).
    void EfetuaLocalEVeEfetuada() {
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = 'E';
        dialogs.respostas = {BOTAO_SIM};
        j.efetua_cancela_local();
        j.AcompanhaDecisoes();
        ASSERT_EQ(dialogs.caixas.size(), 2u);
        EXPECT_EQ(dialogs.caixas[1].texto, "Efetuada Local");
    }
    // Inserts a record of EMP00001 on 0315 in state estado; its NSU.
    std::string InsereNoSwitch(uint8_t estado) {
        return InsereNoDiarioDoSwitch("EMP00001", "0315", estado, ++contador_);
    }
    // The switch settles its record of nsu: its state becomes estado.
    void LiquidaNoSwitch(const std::string& nsu, uint8_t estado) {
        LiquidaNoDiarioDoSwitch("EMP00001", "0315", nsu, estado);
    }
    // The row of r listed on 0315 and decided with botao ('E', 'C'), answered Yes: the window,
    // with the decision sent at *enviada, and nothing but the question shown.
    Tf_relat& Decide(const Registro& r, char botao, int64_t* enviada) {
        Diario("log/log_0315.207", r);
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = botao;
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        *enviada = agora_ms_;
        j.efetua_cancela_local();
        EXPECT_EQ(fake.envios.size(), 1u);
        fake.envios.clear();
        return j;
    }
    std::optional<zvtest::ScopedEnv> korvo_dir_;
    uint32_t contador_ = 0;
};

// The switch settles a decision in its own journal, never in the 214-byte record listed: the
// window reads the outcome there, by company, day and NSU, says the success text as soon as the
// switch took the decision, and the listed record then takes the state of the decision done
// locally (132, 134), so that no listing offers it again; a purchase the PDV cancelled meanwhile
// (135, 133 in part) is no decision taken: its own box, and the listed record keeps its state
// (the 214-byte layout has none for it) while the listing, reading the switch's, offers it no
// more; another state the decision does not lead to is the failure; no outcome in the time
// allowed (still pending, no such record, no journal) is said as a decision sent and not yet
// seen, the listed record stays as it was and the listing offers it again.
TEST_F(DecisaoNoDiario, TheOutcomeIsReadFromTheSwitchsOwnJournal) {
    struct Caso {
        const char* nome;
        char botao;
        int no_switch;         // 1: the switch's record of the row's NSU; 0: none of that NSU;
                               // -1: no journal at all
        int64_t muda_em;       // the step (ms after the send) before which the switch writes
        uint8_t estado;        // the state it writes
        int64_t dito_em;       // the step at which the outcome is told
        const char* titulo;    // the box: "" the window's caption
        std::string texto;
        IconeDialogo icone;
        uint8_t listado;       // the listed record's state afterwards
    };
    const std::string cancelada_no_pdv(kCanceladaNoPdv);
    const std::string nao_visto(kEnviadaNaoVista);
    const std::string rejeitada(std::string_view("Transação Rejeitada"_w1252));
    const Caso casos[] = {
        {"a purchase confirmed", 'E', 1, 1000, 132, 1000, "Mensagem", "Efetuada Local",
         IconeDialogo::Informacao, 132},
        {"a purchase not confirmed", 'C', 1, 0, 90, 0, "Mensagem", "Cancelada Local",
         IconeDialogo::Informacao, 134},
        {"its reversal answered before the first step", 'C', 1, 0, 134, 0, "Mensagem",
         "Cancelada Local", IconeDialogo::Informacao, 134},
        {"a purchase the PDV cancelled, confirmed", 'E', 1, 5000, 135, 5000, "",
         cancelada_no_pdv, IconeDialogo::Aviso, 2},
        {"a purchase the PDV cancelled in part, confirmed", 'E', 1, 1000, 133, 1000, "",
         cancelada_no_pdv, IconeDialogo::Aviso, 2},
        {"a purchase the PDV cancelled, cancelled", 'C', 1, 0, 135, 0, "", cancelada_no_pdv,
         IconeDialogo::Aviso, 2},
        {"a cancellation not confirmed", 'C', 1, 0, 150, 0, "Mensagem", "Cancelada Local",
         IconeDialogo::Informacao, 134},
        {"undone by the PDV first", 'E', 1, 1000, 6, 1000, "", rejeitada, IconeDialogo::Erro, 2},
        {"still pending", 'E', 1, -1, 0, 250000, "", nao_visto, IconeDialogo::Aviso, 2},
        {"no record of the NSU", 'C', 0, -1, 0, 250000, "", nao_visto, IconeDialogo::Aviso, 2},
        {"no journal of the day", 'E', -1, -1, 0, 250000, "", nao_visto, IconeDialogo::Aviso, 2},
    };
    const int64_t passos[] = {0, 1000, 5000, 60000, 249999, 250000, 260000};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(raiz + "log");
        std::filesystem::create_directories(raiz + "log");
        Registro r;
        r.nsu = "999999";
        if (c.no_switch >= 0) {
            const std::string nsu = InsereNoSwitch(2);
            if (c.no_switch == 1) r.nsu = nsu;
        }
        ASSERT_NE(r.nsu, "");
        int64_t enviada = 0;
        Tf_relat& j = Decide(r, c.botao, &enviada);
        EXPECT_EQ(j.DecisoesAguardadas(), 1u);
        int64_t dito = -1;
        for (const int64_t passo : passos) {
            if (passo == c.muda_em) LiquidaNoSwitch(r.nsu, c.estado);
            agora_ms_ = enviada + passo;
            j.AcompanhaDecisoes();
            if (dito < 0 && dialogs.caixas.size() > 1) dito = passo;
        }
        EXPECT_EQ(dito, c.dito_em);
        ASSERT_EQ(dialogs.caixas.size(), 2u);
        const auto& caixa = dialogs.caixas[1];
        EXPECT_EQ(caixa.titulo, *c.titulo == '\0' ? j.titulo : std::string(c.titulo));
        EXPECT_EQ(caixa.texto, c.texto);
        EXPECT_EQ(caixa.icone, c.icone);
        EXPECT_NE(caixa.texto, std::string(std::string_view("Não comunicou com o Korvo"_w1252)));
        EXPECT_EQ(j.DecisoesAguardadas(), 0u);
        const std::string listado = Le("log/log_0315.207");
        ASSERT_EQ(listado.size(), 2 * TAM_REGISTRO_LOG);
        EXPECT_EQ(static_cast<uint8_t>(listado[TAM_REGISTRO_LOG + REG_ESTADO]), c.listado);
    }
}

// A decision the switch carries out after the watch gave up (the module held past 250 s, then
// let go) is what the next listing reads: the listing's read of the switch's record of a
// pending row says a decision taken there, or a purchase the PDV cancelled, and only a record
// still pending there is offered again. The listed file is left as it was.
TEST_F(DecisaoNoDiario, ADecisionTakenAfterTheWatchIsWhatTheNextListingReads) {
    struct Caso {
        const char* nome;
        char botao;
        uint8_t estado;        // the switch's state once it let go
        bool oferecida;        // the next listing offers the row again
    };
    const Caso casos[] = {
        {"confirmed late", 'E', 132, false},    {"reversed late", 'C', 134, false},
        {"not confirmed late", 'C', 90, false}, {"the PDV cancelled it", 'E', 135, false},
        {"still held", 'C', 2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(raiz + "log");
        std::filesystem::create_directories(raiz + "log");
        Registro r;
        r.nsu = InsereNoSwitch(2);
        int64_t enviada = 0;
        Tf_relat& j = Decide(r, c.botao, &enviada);
        for (const int64_t passo : {int64_t{0}, int64_t{1000}, LIMITE_DECISAO_MS}) {
            agora_ms_ = enviada + passo;
            j.AcompanhaDecisoes();
        }
        ASSERT_EQ(dialogs.caixas.size(), 2u);
        EXPECT_EQ(dialogs.caixas[1].texto, std::string(kEnviadaNaoVista));
        const std::string bytes = r.Bytes();
        const auto* listado = reinterpret_cast<const uint8_t*>(bytes.data());
        uint8_t estado = 0;
        EXPECT_FALSE(DecididaNoSwitch(listado, "0315", &estado));
        // The module lets go and takes the decision; the next listing reads it (the listing
        // itself: PendenciasListagem.EachPendingRecordIsListedAsTheSwitchsJournalHasIt).
        LiquidaNoSwitch(r.nsu, c.estado);
        EXPECT_EQ(DecididaNoSwitch(listado, "0315", &estado), !c.oferecida);
        if (!c.oferecida) {
            EXPECT_EQ(estado, c.estado);
        }
        EXPECT_EQ(static_cast<uint8_t>(Le("log/log_0315.207")[TAM_REGISTRO_LOG + REG_ESTADO]), 2);
    }
}

// The read of the switch's journal is a reader's: where the company's folder has no lock file
// it makes none (a lock file that is not the service's would make the switch refuse that
// folder's sales), takes no lock and opens nothing for writing; the pick, the watch and the
// listing that follows read the outcome all the same.
TEST_F(DecisaoNoDiario, TheReadOfTheSwitchsJournalMakesNoFileInItsFolder) {
    Registro r;
    r.nsu = InsereNoSwitch(2);
    LiquidaNoSwitch(r.nsu, 132);
    Diario("log/log_0315.207", r);
    const std::string pasta = raiz + "log/empresas/EMP00001";
    const std::string trava = pasta + "/.trava";
    ASSERT_TRUE(std::filesystem::exists(trava));
    ASSERT_TRUE(std::filesystem::remove(trava));
    const auto nomes = [&] {
        std::vector<std::string> todos;
        for (const auto& e : std::filesystem::directory_iterator(pasta))
            todos.push_back(e.path().filename().string());
        std::sort(todos.begin(), todos.end());
        return todos;
    };
    const std::vector<std::string> antes = nomes();

    std::string bytes = r.Bytes();
    const DecisaoEnviada d =
        DecisaoDoRegistro(raiz + "log/log_0315.207", 1,
                          reinterpret_cast<const uint8_t*>(bytes.data()), 134, 0, "0315");
    uint8_t estado = 0;
    EXPECT_EQ(EstadoNoDiarioDoSwitch(d, &estado), ZV_OK);
    EXPECT_EQ(estado, 132);
    EXPECT_FALSE(std::filesystem::exists(trava));

    ASSERT_NO_FATAL_FAILURE(EfetuaLocalEVeEfetuada());
    EXPECT_TRUE(DecididaNoSwitch(reinterpret_cast<const uint8_t*>(bytes.data()), "0315", &estado));
    EXPECT_EQ(nomes(), antes);
}

// With the journal's chronological skip on, the switch's day left idle past the skip's interval
// and then written again (its base moved past the records before): the watch of a decision on a
// record from before the skip reads what the switch did with it ("Efetuada Local"), as for any
// other record, and its read writes nothing in the journal's folder.
TEST_F(DecisaoNoDiario, ARecordFromBeforeASkipIsReadAsTheSwitchSettledIt) {
    Escreve("config/conflog.ini", "[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                                  "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    ZV_InifileCacheClear();
    ASSERT_EQ(DefineDiarioDoSwitch(), ZV_OK);
    zvtest::FixedClock relogio(zvtest::local_time(2024, 3, 15, 10, 0, 0));
    Registro r;
    r.nsu = InsereNoSwitch(2);
    const std::string pasta = raiz + "log/empresas/EMP00001";
    const std::string dia = pasta + "/LOG_0315.265";
    ASSERT_TRUE(std::filesystem::exists(dia));
    // Idle from 10:00 to 12:00: the switch's next record skips.
    const int64_t dez_horas = zvtest::local_time(2024, 3, 15, 10, 0, 0);
    const struct timespec tempos[2] = {{static_cast<time_t>(dez_horas), 0},
                                       {static_cast<time_t>(dez_horas), 0}};
    for (const char* nome : {"/LOG_0315.265", "/EXT_0315.265"})
        ASSERT_EQ(utimensat(AT_FDCWD, (pasta + nome).c_str(), tempos, 0), 0) << nome;
    relogio.set(zvtest::local_time(2024, 3, 15, 12, 0, 0));
    const std::string depois = InsereNoSwitch(2);
    EXPECT_GT(std::stoul(depois), std::stoul(r.nsu) + 1000) << "no skip";
    LiquidaNoSwitch(r.nsu, 132);

    Diario("log/log_0315.207", r);
    ASSERT_TRUE(std::filesystem::remove(pasta + "/.trava"));
    const auto estado_da_pasta = [&] {
        std::vector<std::string> todos;
        for (const auto& e : std::filesystem::directory_iterator(pasta)) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            todos.push_back(e.path().filename().string() + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_size));
        }
        std::sort(todos.begin(), todos.end());
        return todos;
    };
    const std::vector<std::string> antes = estado_da_pasta();
    ASSERT_NO_FATAL_FAILURE(EfetuaLocalEVeEfetuada());
    const std::string bytes = r.Bytes();
    uint8_t estado = 0;
    EXPECT_TRUE(DecididaNoSwitch(reinterpret_cast<const uint8_t*>(bytes.data()), "0315", &estado));
    EXPECT_EQ(estado, 132);
    EXPECT_EQ(estado_da_pasta(), antes);
}

// The clerk the installation names for decisions: a member of the PDV key's group and of the
// root's group, neither root nor the service, who may read the service's day files (0640) but
// neither write them nor open their lock files (0600). The box tells at the first step what the
// switch did, and the listing's read of the row says it too, though the listed record, the
// service's, keeps its state; nothing is made in the journal's folders.
TEST_F(DecisaoNoDiario, AClerkOfTheKeyGroupLearnsAtOnceWhatTheSwitchDid) {
#ifdef __SANITIZE_THREAD__
    // The clerk is a child forked from this threaded process that starts the journal's threads,
    // which ThreadSanitizer does not support; the same clerk runs in a clean process of its own
    // in PontaAPonta.AClerkOfTheKeyGroupLearnsWhatKorvessaDidWithItsDecisions.
    GTEST_SKIP() << "a threaded child of a fork under ThreadSanitizer";
#endif
    struct Caso {
        const char* nome;
        char botao;
        uint8_t estado;
        std::string texto;
    };
    const Caso casos[] = {
        {"confirmed", 'E', 132, "Efetuada Local"},
        {"reversed", 'C', 134, "Cancelada Local"},
        {"cancelled at the PDV", 'E', 135, std::string(kCanceladaNoPdv)},
    };
    const uid_t servico = zvtest::free_id(9);
    const gid_t grupo_raiz = zvtest::group_of(raiz);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(raiz + "log");
        std::filesystem::create_directories(raiz + "log");
        Registro r;
        ASSERT_EQ(DefineDiarioDoSwitch(), ZV_OK);   // the pool again, after the last case
        r.nsu = NoDiarioDoSwitch("EMP00001", "0315", c.estado, 1);
        ASSERT_EQ(r.nsu.size(), 6u);
        Diario("log/log_0315.207", r);
        ComoOServicoDeixa(raiz + "log", servico, grupo_raiz);
        EsqueceArquivosAbertos();
        ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
        std::vector<std::string> antes;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz + "log"))
            antes.push_back(e.path().string());
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = c.botao;
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        const int resultado = zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz))
                return 100;
            if (geteuid() == 0 || geteuid() == servico) return 101;
            j.efetua_cancela_local();
            if (fake.envios.size() != 1) return 1;
            j.AcompanhaDecisoes();
            if (dialogs.caixas.size() != 2) return 2;
            if (dialogs.caixas[1].texto != c.texto) return 3;
            if (j.DecisoesAguardadas() != 0) return 4;
            // What the next listing reads of the row.
            const std::string bytes = r.Bytes();
            uint8_t estado = 0;
            if (!DecididaNoSwitch(reinterpret_cast<const uint8_t*>(bytes.data()), "0315", &estado))
                return 5;
            return estado == c.estado ? 0 : 6;
        });
        EXPECT_EQ(resultado, 0);
        EXPECT_EQ(static_cast<uint8_t>(Le("log/log_0315.207")[TAM_REGISTRO_LOG + REG_ESTADO]), 2);
        std::vector<std::string> depois;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz + "log"))
            depois.push_back(e.path().string());
        EXPECT_EQ(depois, antes);
    }
}

// One predicate says which states a decision leads to, and which still await it; a purchase
// the PDV cancelled is neither decision's, and its listed record keeps its state.
TEST(EstadoDaDecisao, TheStatesEachDecisionLeadsTo) {
    for (int e = 0; e < 256; ++e) {
        const auto estado = static_cast<uint8_t>(e);
        EXPECT_EQ(EstadoDaDecisao(134, estado), e == 4 || e == 132) << e;
        EXPECT_EQ(EstadoDaDecisao(135, estado), e == 90 || e == 134 || e == 150) << e;
        EXPECT_EQ(CanceladaPeloPdv(estado), e == 133 || e == 135) << e;
        EXPECT_EQ(EstadoListadoDoSwitch(estado),
                  e == 4 || e == 132 ? 132 : e == 90 || e == 134 || e == 150 ? 134 : 0)
            << e;
        EXPECT_FALSE(EstadoDaDecisao(128, estado)) << e;
        EXPECT_EQ(DecisaoPendenteNoEstado(134, estado), e == 1 || e == 2 || e == 170 || e == 148)
            << e;
        EXPECT_EQ(DecisaoPendenteNoEstado(135, estado), e == 1 || e == 2 || e == 170) << e;
    }
}

// A record whose decision is being watched is not decided again: the dialog does not open and
// nothing is sent until its outcome is told.
TEST_F(Pendencias, ARecordBeingWatchedIsNotDecidedAgain) {
    Diario("log/log_0315.207", Registro{});
    Tf_relat& j = Kind8("Elavon");
    visao_.botao = 'E';
    dialogs.respostas = {BOTAO_SIM, BOTAO_SIM};
    j.efetua_cancela_local();
    j.efetua_cancela_local();
    EXPECT_EQ(visao_.dialogos, 1);
    EXPECT_EQ(fake.envios.size(), 1u);
    EXPECT_EQ(j.DecisoesAguardadas(), 1u);
}

// The watch reads the record the pick read, at its index: another record there (the file
// written anew) or no file at all is no outcome, and a step never waits for a file it cannot
// open; the time allowed then ends it as without effect.
TEST_F(Pendencias, AnotherRecordOrNoFileIsNoOutcomeAndNoWait) {
    static int32_t pausas = 0;
    const auto pausa_antes = ArquivoLog::pausa;
    ArquivoLog::pausa = [](int32_t) { ++pausas; };
    struct Caso {
        const char* nome;
        std::function<void()> muda;
    };
    const Caso casos[] = {
        {"another record at the index",
         [&] {
             Registro outro;
             outro.nsu = "150002";
             outro.estado = 132;
             Diario("log/log_0315.207", outro);
         }},
        {"the file removed", [&] { std::remove((raiz + "log/log_0315.207").c_str()); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        pausas = 0;
        Diario("log/log_0315.207", Registro{});
        std::string bytes = Registro{}.Bytes();
        const DecisaoEnviada d = DecisaoDoRegistro(
            raiz + "log/log_0315.207", 1, reinterpret_cast<const uint8_t*>(bytes.data()), 134, 0);
        EXPECT_EQ(VerificaDecisao(d, 0), DesfechoDecisao::Aguarda);
        c.muda();
        uint8_t estado = 0;
        EXPECT_EQ(VerificaDecisao(d, LIMITE_DECISAO_MS - 1, LIMITE_DECISAO_MS, &estado),
                  DesfechoDecisao::Aguarda);
        EXPECT_EQ(estado, 2);
        EXPECT_EQ(VerificaDecisao(d, LIMITE_DECISAO_MS), DesfechoDecisao::SemEfeito);
        EXPECT_EQ(pausas, 0);
    }
    ArquivoLog::pausa = pausa_antes;
}

TEST_F(Pendencias, AnUnreachableSwitchIsToldWithItsAddress) {
    Diario("log/log_0315.207", Registro{});
    Tf_relat& j = Kind8("Elavon");
    visao_.botao = 'E';
    dialogs.respostas = {BOTAO_SIM};
    fake.falha_abre = -113;
    j.efetua_cancela_local();
    ASSERT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(dialogs.caixas[1].texto, "Não conseguiu conexão com o Korvo. IP:127.0.0.1"_w1252);
    EXPECT_TRUE(fake.envios.empty());
}

// Without the PDV masking key nothing may reach the switch: the box says so, not that the
// switch is unreachable, and the program's trace keeps it.
TEST_F(Pendencias, AMissingMaskingKeyIsToldAndTraced) {
    const std::pair<int32_t, std::string_view> casos[] = {
        {PAYLNK_SEM_CHAVE_PDV,
         "Não conseguiu conexão com o Korvo: a chave de mascaramento das mensagens do PDV não "
         "está definida (a variável de ambiente KORVO_PDVMK falta ou tem menos de 20 "
         "caracteres)."_w1252},
        {PAYLNK_BLOCO_CHAVE_PDV,
         "Não conseguiu conexão com o Korvo: o bloco da chave de mascaramento das mensagens do "
         "PDV da instalação falta ou está danificado."_w1252},
        {PAYLNK_GRUPO_CHAVE_PDV,
         "Não conseguiu conexão com o Korvo: este usuário não pode ler o bloco da chave de "
         "mascaramento das mensagens do PDV da instalação. Efetuar ou cancelar uma pendência "
         "pede o grupo da chave do PDV; peça-o ao administrador."_w1252},
    };
    Diario("log/log_0315.207", Registro{});
    Tf_relat& j = Kind8("Elavon");
    for (const auto& [falha, texto] : casos) {
        visao_.botao = 'E';
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        fake.falha_abre = falha;
        j.efetua_cancela_local();
        ASSERT_EQ(dialogs.caixas.size(), 2u) << falha;
        EXPECT_EQ(dialogs.caixas[1].texto, texto);
        EXPECT_EQ(dialogs.caixas[1].icone, IconeDialogo::Erro);
        std::ifstream trace(raiz + "config/trace.txt", std::ios::binary);
        const std::string rastro((std::istreambuf_iterator<char>(trace)),
                                 std::istreambuf_iterator<char>());
        EXPECT_NE(rastro.find(std::string(texto) + "\r\n-------\r\n"), std::string::npos)
            << falha;
        EXPECT_TRUE(fake.envios.empty());
    }
}

TEST_F(Pendencias, RowsThatAreNotPendingOrLackColumns) {
    struct Caso {
        const char* nome;
        std::string estado;
        bool sem_autorizador;
        std::string caixa;
    };
    const Caso casos[] = {
        {"pending without the authoriser column", "PENDENTE", true,
         std::string("A coluna do Autorizador é obrigatória "_w1252)},
        {"approved with columns missing", "APROVADA", true, ""},
        {"PENDCONF", "PENDCONF", false, "dialog"},
    };
    for (const Caso& c : casos) {
        Escreve("config/VEVEZUZU.ini",
                c.sem_autorizador
                    ? "[TELA]\nCOL_HORA=_\nCOL_ESTADO=_\nCOL_EMPRESA=_\n"
                    : "[TELA]\nCOL_HORA=_\nCOL_ESTADO=_\nCOL_EMPRESA=_\nCOL_AUTORIZ=_\n");
        Diario("log/log_0315.207", Registro{});
        Tf_relat& j = Kind8("Elavon", c.estado);
        dialogs.caixas.clear();
        visao_.botao = 'D';
        j.efetua_cancela_local();
        if (c.caixa == "dialog") {
            EXPECT_EQ(visao_.dialogos, 1) << c.nome;
        } else if (c.caixa.empty()) {
            EXPECT_TRUE(dialogs.caixas.empty()) << c.nome;
            EXPECT_EQ(visao_.dialogos, 0) << c.nome;
        } else {
            ASSERT_EQ(dialogs.caixas.size(), 1u) << c.nome;
            EXPECT_EQ(dialogs.caixas[0].texto, c.caixa) << c.nome;
            EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa) << c.nome;
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Nenhum) << c.nome;
            EXPECT_TRUE(j.caminho_pendencia.empty()) << c.nome;
        }
    }
}

TEST_F(Pendencias, Network4ThreeDaysOldIsTheAuthorisers) {
    struct Caso {
        int dia;
        char byte166;
        bool dialogo;
    };
    // Today 18/03/2024; the listing date 15/03/2024.
    const Caso casos[] = {{18, '0', false}, {17, '0', true}, {18, '1', true}};
    for (const Caso& c : casos) {
        relogio_.Define(c.dia, 3, 2024, 10);
        Registro r;
        r.rede = 4;
        r.byte166 = c.byte166;
        Diario("log/log_0315.004", r);
        Tf_relat& j = Kind8("CIELO");
        dialogs.caixas.clear();
        j.efetua_cancela_local();
        EXPECT_EQ(visao_.dialogos, c.dialogo ? 1 : 0) << c.dia << c.byte166;
        if (!c.dialogo) {
            ASSERT_EQ(dialogs.caixas.size(), 1u);
            EXPECT_EQ(dialogs.caixas[0].texto, "Consulte o Autorizador");
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        }
    }
}

TEST_F(Pendencias, JournalPathRules) {
    // CIELO with blanks and only the .125 file in the company folder.
    Escreve("config/ConfLog.ini", "[log]\nTipoLog=3\n");
    Registro r;
    r.rede = 125;
    Diario("log/Empresas/EMP00001/log_0315.125", r);
    Tf_relat& j = Kind8("  cielo ");
    j.Pastas().pasta_log_empresas = raiz + "log/Empresas";
    j.efetua_cancela_local();
    EXPECT_EQ(j.caminho_pendencia, raiz + "log/Empresas/EMP00001/log_0315.125");
    EXPECT_EQ(visao_.dialogos, 1);
}

// The transaction module's own journal of the day (network 265, written by its journal writer
// in a process of its own) holds records of another layout, which the listing never shows: a
// row of network 265 is read from the listing's journal beside it, never from that file.
TEST_F(Pendencias, AJournalOfAnotherLayoutIsNeverTheRowsFile) {
    journalwriter::Processo escritor;
    ASSERT_TRUE(escritor.Inicia(KORVO_JOURNALWRITER_TOOL,
                                {"--root", raiz, "--company", "EMP00001", "--date", "0315",
                                 "--count", "2", "--out", raiz + "escritor.txt"}));
    ASSERT_EQ(escritor.Espera(), 0);
    ASSERT_TRUE(std::filesystem::exists(raiz + "log/empresas/EMP00001/LOG_0315.265"));
    Escreve("config/ConfLog.ini", "[log]\nTipoLog=3\n");
    Registro r;
    r.rede = 265;
    Diario("log/empresas/EMP00001/log_0315.DAT", r);
    Tf_relat& j = Kind8("VESSA");
    j.Pastas().pasta_log_empresas = raiz + "log/Empresas";
    j.efetua_cancela_local();
    EXPECT_EQ(j.caminho_pendencia, raiz + "log/Empresas/EMP00001/log_0315.DAT");
    EXPECT_EQ(visao_.dialogos, 1);
    EXPECT_TRUE(dialogs.caixas.empty());
}

// The company code of the row names a folder only when it is one plain folder name: a code
// that climbs out of the companies' folder finds no journal there.
TEST_F(Pendencias, ACompanyCodeThatIsNoFolderNameFindsNoJournal) {
    Escreve("config/ConfLog.ini", "[log]\nTipoLog=3\n");
    Registro r;
    r.empresa = "..";
    // The journal the code would reach if it were joined to the companies' folder.
    Diario("log/log_0315.DAT", r);
    Tf_relat& j = Kind8("SemNome", "PENDENTE", "..");
    j.Pastas().pasta_log_empresas = raiz + "log/Empresas";
    j.efetua_cancela_local();
    EXPECT_TRUE(j.caminho_pendencia.empty()) << j.caminho_pendencia;
    j.FormClose();
}

TEST_F(Pendencias, TheGroupFolderComesBeforeTheCompanyFolder) {
    // The product database of the store tests: EMPRESA1 belongs to GRP001.
    std::filesystem::create_directories(raiz + "config/prods");
    zvtest::run_sql(raiz + "config/prods/prods.db", zvtest::prods_fixture_sql());
    Escreve("config/ConfLog.ini", "[log]\nTipoLog=3\n");
    Registro r;
    r.empresa = "EMPRESA1";
    Diario("log/Empresas/EMPRESA1/log_0315.DAT", r);
    Diario("log/Grupos/GRP001/log_0315.DAT", r);
    Tf_relat& j = Kind8("SemNome", "PENDENTE", "EMPRESA1");
    ASSERT_TRUE(j.banco_prods);
    j.efetua_cancela_local();
    EXPECT_EQ(j.caminho_pendencia, raiz + "log/Grupos/GRP001/log_0315.DAT");
    EXPECT_EQ(visao_.dialogos, 1);
    j.FormClose();
}

// The decision is the switch's to write: relkorvo only reads the picked record, so a member of
// the root's group, who may read the service's day file (0640) but not write it, still sends it.
TEST_F(Pendencias, AMemberWhoMayOnlyReadTheJournalStillSendsTheDecision) {
    Diario("log/log_0315.207", Registro{});
    ASSERT_EQ(chmod((raiz + "log/log_0315.207").c_str(), 0640), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    Tf_relat& j = Kind8("Elavon");
    visao_.botao = 'E';
    dialogs.respostas = {BOTAO_SIM};
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(raiz),
                                    [&] {
                                        j.efetua_cancela_local();
                                        if (visao_.dialogos != 1) return 1;
                                        if (fake.envios.size() != 1) return 2;
                                        return static_cast<uint8_t>(Pedido()[2]) == 134 ? 0 : 3;
                                    }),
              0);
}

// ---- The switch's queues, with a PDV front-end up ---------------------------------------------

// The pending maintenance over libpaylnk's own transport, the PDV queues of a switch under the
// root, with a PDV front-end holding its reply queue "pdvrd.7d".
class PendenciasFilas : public Pendencias {
  protected:
    void SetUp() override {
        Pendencias::SetUp();
        DefineTransportePaylnk(nullptr);
        korvo_dir_.emplace("KORVO_DIR", raiz);
        mascara_.emplace(BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests"));
        mkdir((raiz + "etc").c_str(), 0700);
        ASSERT_EQ(ZV_ProvisionLoad((raiz + "etc/provisioning.ini").c_str()), ZV_OK);
        BK_CemTestReset();
        ZV_MsgQueueAccountCheckForTest(0, pdvpeer::KeyUserAccount);
    }
    void TearDown() override {
        _DisconectaKorvo();
        ZV_MsgQueueAccountCheckForTest(0, nullptr);
        BK_CemTestReset();
        mascara_.reset();
        korvo_dir_.reset();
        Pendencias::TearDown();
    }
    // Runs body as a back-office user of the key's group (a forked child that drops to its uid).
    int ComoRetaguarda(const std::function<int()>& body) {
        const gid_t grupo_raiz = zvtest::group_of(raiz);
        return zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(pdvpeer::kKeyUser, pdvpeer::kKeyGroup, grupo_raiz))
                return 100;
            BK_CemTestReset();
            return body();
        });
    }
    std::optional<zvtest::ScopedEnv> korvo_dir_;
    std::optional<zvtest::ScopedEnv> mascara_;
};

// The switch's side in a child: starts its PDV queues (opening the front-end's reply queue),
// reads the back office's confirmation and then its cancellation of the record of
// Registro{}, and answers the front-end behind its own routing number. Exit code 0, or the
// number of the failed check.
int ModuloPendencias() {
    alarm(60);   // a module that never gets its requests ends rather than hang the test
    pdvpeer::StartSwitchSide(265);
    for (const uint8_t funcao : {uint8_t{134}, uint8_t{135}}) {
        uint8_t pedido[512];
        if (pdvpeer::ReceiveFromSpool(pedido, sizeof pedido) != 43) return 10;
        if (pedido[CABECALHO_PDV_FUNCAO] != funcao) return 11;
        if (std::memcmp(pedido + CABECALHO_PDV_TERMINAL, "PDV00001", 8) != 0) return 12;
        if (std::memcmp(pedido + 30, "0315150001CZ\0", 13) != 0) return 13;
    }
    std::vector<uint8_t> resposta = SwitchFake::Resposta_(0x0707, 0, {3, 'D', 'O', 'K'});
    std::memcpy(resposta.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    EnviaMensagemPdv(resposta.data(), static_cast<uint16_t>(resposta.size()));
    return 0;
}

// A PDV front-end is up all day, holding its reply queue. A back-office user of the PDV key's
// group picks the pending row and confirms it ("&Efetua local"), then cancels it ("&Cancela
// local"): each decision reaches the switch, nothing but the question is shown (no reply is
// awaited on network 207), and the front-end still gets the switch's next reply to it.
TEST_F(PendenciasFilas, TheBackOfficeConfirmsAndCancelsWhileAFrontEndHoldsItsReplyQueue) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod(raiz.c_str(), 0750), 0);
    {
        const zvtest::SwitchRole papel;
        ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);   // the switch's masking writes the key file
    }
    const std::string chave = raiz + "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), pdvpeer::kKeyGroup), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    std::unique_ptr<pdvpeer::Peer> frente;
    ASSERT_EQ(pdvpeer::Peer::Abre(&frente, 265), ZV_OK);
    // The queues' folder is the service's alone, as the installation makes it: the back office
    // hands its decisions over by the spool and never reaches the queues.
    ASSERT_EQ(chmod((raiz + "mailslot/Korvo/queues").c_str(), 0700), 0);
    pdvpeer::SwitchProcess modulo(ModuloPendencias);
    ASSERT_TRUE(modulo.Started());
    ASSERT_EQ(frente->Conecta(30000), ZV_OK);

    Diario("log/log_0315.207", Registro{});
    for (const char botao : {'E', 'C'}) {
        SCOPED_TRACE(botao);
        Tf_relat& j = Kind8("Elavon");
        visao_.botao = botao;
        dialogs.caixas.clear();
        dialogs.respostas = {BOTAO_SIM};
        EXPECT_EQ(ComoRetaguarda([&] {
                      j.efetua_cancela_local();
                      if (visao_.dialogos != 1) return 1;
                      // A box after the question: the connection or the exchange failed.
                      return dialogs.caixas.size() == 1 ? 0 : 2;
                  }),
                  0);
    }

    const pdvpeer::Resposta resposta = frente->Recebe(30000);
    EXPECT_EQ(modulo.Wait(), 0) << "10 and above: a decision did not reach the switch";
    ASSERT_EQ(resposta.rc, ZV_OK);
    EXPECT_EQ(resposta.roteamento, 42);
    EXPECT_EQ(std::string(resposta.mensagem.begin() + 30, resposta.mensagem.end()), "\x03" "DOK");
}

// ---- Stale records ----------------------------------------------------------------------------

class Desfeitas : public Pendencias {
  protected:
    // Lists record 1 of a journal of the date and runs the rewrite on it.
    uint8_t Marca(const std::string& data, uint8_t estado) {
        Registro r;
        r.estado = estado;
        Diario("log/log_0315.207", r);
        Tf_relat& j = Inicia();
        j.cb_data_log.texto = data;
        j.caminho_arquivo_log = raiz + "log/log_0315.207";
        j.contador_registros = 1;
        const std::string bytes = r.Bytes();
        std::copy(bytes.begin(), bytes.end(), Relatorio().registro.begin());
        j.MarcaPendenteDesfeita();
        return static_cast<uint8_t>(Le("log/log_0315.207")[TAM_REGISTRO_LOG + 29]);
    }
};

TEST_F(Desfeitas, StateOneOfAnotherBusinessDayBecomesSix) {
    struct Caso {
        const char* nome;
        int dia;
        int hora;
        std::string data;
        uint8_t estado;
        uint8_t depois;
    };
    const Caso casos[] = {
        {"yesterday after 02:00", 16, 10, "15/03/2024", 1, 6},
        {"today", 15, 10, "15/03/2024", 1, 1},
        {"yesterday's journal before 02:00", 16, 1, "15/03/2024", 1, 1},
        {"pending records are the switch's", 16, 10, "15/03/2024", 2, 2},
    };
    for (const Caso& c : casos) {
        relogio_.Define(c.dia, 3, 2024, c.hora);
        EXPECT_EQ(Marca(c.data, c.estado), c.depois) << c.nome;
        EXPECT_EQ(Relatorio().registro[29], c.depois) << c.nome;
    }
}

// A clock whose waits really pass, for the lock held by another process.
class RelogioReal : public RelogioQueAnda {
  public:
    bool Espera(std::chrono::milliseconds limite, const std::function<bool()>&) override {
        std::this_thread::sleep_for(limite);
        return false;
    }
};

TEST_F(Desfeitas, ARecordChangedUnderTheLockKeepsTheOtherProcesssState) {
    RelogioReal real;
    real.Define(16, 3, 2024, 10);
    ambiente.relogio = &real;
    Registro r;
    r.estado = 1;
    Diario("log/log_0315.207", r);
    const std::string caminho = raiz + "log/log_0315.207";
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    const pid_t filho = fork();
    if (filho == 0) {
        // Another writer of the switch: holds the file's byte-0 lock, changes the record to
        // state 4, lets go.
        ZV_FILE* f = nullptr;
        if (ZV_FileOpen(&f, caminho.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING, nullptr) != 0)
            _exit(1);
        uint64_t dispositivo = 0;
        uint64_t inode = 0;
        int trava = -1;
        if (ZV_FileIdentity(&f, &dispositivo, &inode) != 0 ||
            ZV_FileServiceLock(&trava, caminho.c_str(), inode, 0, nullptr) != 0)
            _exit(2);
        const char pronto = 1;
        if (write(canal[1], &pronto, 1) != 1) _exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint8_t quatro = 4;
        size_t n = 0;
        ZV_FilePWrite(&f, &n, &quatro, 1, TAM_REGISTRO_LOG + 29);
        ZV_FileServiceUnlock(&trava);
        ZV_FileClose(&f);
        _exit(0);
    }
    char pronto = 0;
    ASSERT_EQ(read(canal[0], &pronto, 1), 1);
    Tf_relat& j = Inicia();
    j.cb_data_log.texto = "15/03/2024";
    j.caminho_arquivo_log = caminho;
    j.contador_registros = 1;
    const std::string bytes = r.Bytes();
    std::copy(bytes.begin(), bytes.end(), Relatorio().registro.begin());
    j.MarcaPendenteDesfeita();
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_EQ(static_cast<uint8_t>(Le("log/log_0315.207")[TAM_REGISTRO_LOG + 29]), 4);
    EXPECT_EQ(Relatorio().registro[29], 4);
    EXPECT_TRUE(dialogs.caixas.empty());
    close(canal[0]);
    close(canal[1]);
}

// Root on a product root the service owns rewrites a stale record as the service: the day file
// and the lock file are the service's to open, and the lock file it makes is the service's,
// whether the folder is the service's alone or its group writes there too (where a file root
// made would stay root's and a day file of the service would not be root's own).
TEST_F(Desfeitas, AsRootOnTheServicesRootTheRewriteIsTheOwners) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t servico = zvtest::free_id(11);
    for (const mode_t modo : {mode_t{0750}, mode_t{0770}}) {
        SCOPED_TRACE(modo);
        relogio_.Define(16, 3, 2024, 10);
        std::filesystem::remove_all(raiz + "log");
        Registro r;
        r.estado = 1;
        Diario("log/log_0315.207", r);
        Tf_relat& j = Inicia();
        ComoOServicoDeixa(raiz + "log", servico, servico);
        ASSERT_EQ(chmod((raiz + "log").c_str(), modo), 0);
        ASSERT_EQ(lchown(raiz.c_str(), servico, servico), 0);
        j.cb_data_log.texto = "15/03/2024";
        j.caminho_arquivo_log = raiz + "log/log_0315.207";
        j.contador_registros = 1;
        const std::string bytes = r.Bytes();
        std::copy(bytes.begin(), bytes.end(), Relatorio().registro.begin());
        dialogs.caixas.clear();
        j.MarcaPendenteDesfeita();
        EXPECT_TRUE(dialogs.caixas.empty());
        EXPECT_EQ(static_cast<uint8_t>(Le("log/log_0315.207")[TAM_REGISTRO_LOG + REG_ESTADO]), 6);
        EXPECT_EQ(Relatorio().registro[REG_ESTADO], 6);
        struct stat trava {};
        ASSERT_EQ(lstat((raiz + "log/.trava").c_str(), &trava), 0);
        EXPECT_EQ(trava.st_uid, servico);
        EXPECT_EQ(trava.st_mode & 07777, 0600u);
        ASSERT_EQ(lchown(raiz.c_str(), 0, 0), 0);
    }
}

// The service swaps the day's folder for a link into a folder only root may read: root's rewrite
// opens, locks and makes nothing there, changes no byte, and says the update failed.
TEST_F(Desfeitas, AsRootAFolderSwappedForALinkIsNeitherOpenedNorChanged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    relogio_.Define(16, 3, 2024, 10);
    Registro r;
    r.estado = 1;
    Diario("log/Empresas/A/log_0315.207", r);
    const std::string segredo = dir.path() + "/segredo";
    ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((segredo + "/B").c_str(), 0700), 0);
    const std::string alvo = segredo + "/B/log_0315.207";
    {
        std::ofstream f(alvo, std::ios::binary);
        f << std::string(TAM_REGISTRO_LOG, '\0') + r.Bytes();
    }
    ASSERT_EQ(chmod(alvo.c_str(), 0600), 0);
    const uid_t servico = zvtest::free_id(12);
    Tf_relat& j = Inicia();
    ComoOServicoDeixa(raiz + "log", servico, servico);
    ASSERT_EQ(symlink((segredo + "/B").c_str(), (raiz + "log/Empresas/B").c_str()), 0);
    ASSERT_EQ(lchown((raiz + "log/Empresas/B").c_str(), servico, servico), 0);
    ASSERT_EQ(lchown(raiz.c_str(), servico, servico), 0);
    j.cb_data_log.texto = "15/03/2024";
    j.caminho_arquivo_log = raiz + "log/Empresas/B/log_0315.207";
    j.contador_registros = 1;
    const std::string bytes = r.Bytes();
    std::copy(bytes.begin(), bytes.end(), Relatorio().registro.begin());
    struct stat antes {};
    ASSERT_EQ(stat(alvo.c_str(), &antes), 0);
    dialogs.caixas.clear();
    j.MarcaPendenteDesfeita();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, std::string("Erro na atualização do arquivo."_w1252));
    std::ifstream f(alvo, std::ios::binary);
    const std::string depois((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(depois.size(), 2 * TAM_REGISTRO_LOG);
    EXPECT_EQ(static_cast<uint8_t>(depois[TAM_REGISTRO_LOG + REG_ESTADO]), 1);
    EXPECT_EQ(Relatorio().registro[REG_ESTADO], 1);
    // Nothing was made there, and the file was not written.
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(segredo + "/B"))
        nomes.push_back(e.path().filename().string());
    EXPECT_EQ(nomes, std::vector<std::string>{"log_0315.207"});
    struct stat agora {};
    ASSERT_EQ(stat(alvo.c_str(), &agora), 0);
    EXPECT_EQ(agora.st_ctim.tv_nsec, antes.st_ctim.tv_nsec);
    EXPECT_EQ(agora.st_mtim.tv_sec, antes.st_mtim.tv_sec);
    EXPECT_EQ(agora.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
    ASSERT_EQ(lchown(raiz.c_str(), 0, 0), 0);
}

}  // namespace

namespace {

// The rewrite as the kind-8 listing runs it, through the list button.
class PendenciasListagem : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
    }
    // The day file of 12/12/2026 as the service leaves it (0640), two records still waiting for
    // the host around a pending one, listed the next day in kind 8.
    Tf_relat& DiaSeguinte() {
        Diario({zvtest::Compra(1).Estado(1), zvtest::Compra(2).Estado(2),
                zvtest::Compra(3).Estado(1)});
        EXPECT_EQ(chmod(Dia().c_str(), 0640), 0);
        relogio.agora.day = 13;
        relogio.agora.hour = 10;
        Tf_relat& j = Pronta();
        j.ItemMenuClick("ManutenodePendncias1");
        j.cb_data_log.texto = "12/12/2026";
        dialogs.caixas.clear();
        return j;
    }
    std::string Dia() const { return raiz + "log/log_1212.dat"; }
    std::string Bytes(const std::string& caminho) const {
        std::ifstream arquivo(caminho, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(arquivo)), {});
    }
    // The box of a day file this user may not write (named as the box shows it, given where
    // the path is not ASCII).
    std::string SemGravacao(const std::string& nome = {}) const {
        return std::string("Sem permissão para gravar o arquivo ["_w1252) +
               (nome.empty() ? Dia() : nome) +
               std::string("]: as transações deste arquivo que ainda aguardam a resposta do autorizador só "
               "podem ser marcadas como desfeitas pelo usuário do serviço do Korvo. Nenhum "
               "registro foi alterado."_w1252);
    }
    // Lists j where its user may not write the day file: 0 when the box came once, in the
    // listing's words, and the pending row is listed; else the number of what went wrong.
    int ListaSemGravar(Tf_relat& j) {
        dialogs.caixas.clear();
        Lista(j);
        if (dialogs.caixas.size() != 1) return 1;
        if (dialogs.caixas[0].texto != SemGravacao()) return 2;
        if (dialogs.caixas[0].titulo != kTituloCaixa) return 3;
        if (j.StringGrid_relatorio.Linhas() != 3) return 4;
        if (Celula(j, COL_ESTADO, 2).substr(0, 8) != "PENDENTE") return 5;
        return 0;
    }
    // The state bytes of the three records.
    std::string Estados() const {
        const std::string bytes = Bytes(Dia());
        std::string estados;
        for (size_t i = 1; i <= 3 && (i + 1) * TAM_REGISTRO_LOG <= bytes.size(); ++i)
            estados += static_cast<char>('0' + bytes[i * TAM_REGISTRO_LOG + 29]);
        return estados;
    }
};

// The kind-8 listing lists each pending record as the switch's journal has it, whoever lists
// and whenever the switch settled it: a record the switch confirmed or undid, or a purchase the
// PDV cancelled, is offered no more; one still pending there, or of which the switch has no
// record, is. A clerk of the root's group who may not write the day files nor open their lock
// files lists it so too. The listed file is left as it was and nothing is made in the
// journal's folders.
TEST_F(PendenciasListagem, EachPendingRecordIsListedAsTheSwitchsJournalHasIt) {
#ifdef __SANITIZE_THREAD__
    // As in DecisaoNoDiario.AClerkOfTheKeyGroupLearnsAtOnceWhatTheSwitchDid: the member's listing
    // is a forked child that starts threads, which ThreadSanitizer does not support.
    GTEST_SKIP() << "a threaded child of a fork under ThreadSanitizer";
#endif
    struct Caso {
        const char* nome;
        int estado;        // the switch's state of the record; -1: no record of its NSU
        bool membro;       // listed by a member, not the service's user
        bool oferecida;
    };
    const Caso casos[] = {
        {"still pending", 2, false, true},
        {"confirmed", 132, false, false},
        {"reversed", 134, false, false},
        {"not confirmed", 90, false, false},
        {"cancelled at the PDV", 135, false, false},
        {"no record in the switch", -1, false, true},
        {"confirmed, listed by a clerk", 132, true, false},
        {"still pending, listed by a clerk", 2, true, true},
    };
    const zvtest::ScopedEnv korvo_dir("KORVO_DIR", raiz.substr(0, raiz.size() - 1));
    const uid_t servico = zvtest::free_id(9);
    const gid_t grupo_raiz = zvtest::group_of(raiz);
    uint32_t n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(raiz + "log");
        std::filesystem::create_directories(raiz + "log");
        ASSERT_EQ(DefineDiarioDoSwitch(), ZV_OK);
        std::string nsu = "129999";
        if (c.estado >= 0)
            nsu = NoDiarioDoSwitch("00000001", "1212", static_cast<uint8_t>(c.estado), ++n);
        ASSERT_EQ(nsu.size(), 6u);
        Diario({zvtest::Compra(1).NsuKorvo(nsu).Estado(2)});
        if (c.membro) {
            ComoOServicoDeixa(raiz + "log", servico, grupo_raiz);
            ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
            EsqueceArquivosAbertos();
        }
        std::vector<std::string> antes;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz + "log"))
            antes.push_back(e.path().string());
        relogio.agora.day = 13;
        relogio.agora.hour = 10;
        Tf_relat& j = Pronta();
        j.ItemMenuClick("ManutenodePendncias1");
        j.cb_data_log.texto = "12/12/2026";
        const auto lista = [&] {
            Lista(j);
            return static_cast<int>(LinhasPendentes(j.StringGrid_relatorio));
        };
        const int pendentes = c.membro ? zvtest::run_as_member(grupo_raiz, lista) : lista();
        EXPECT_EQ(pendentes, c.oferecida ? 1 : 0);
        EXPECT_EQ(static_cast<uint8_t>(Bytes(Dia())[TAM_REGISTRO_LOG + REG_ESTADO]), 2);
        std::vector<std::string> depois;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz + "log"))
            depois.push_back(e.path().string());
        EXPECT_EQ(depois, antes);
    }
}

TEST_F(PendenciasListagem, Kind8RewritesStateOneOnlyInAnotherBusinessDaysJournal) {
    struct Caso {
        const char* nome;
        uint8_t dia;
        uint8_t hora;
        char estado;
    };
    const Caso casos[] = {{"the next day at 10:00", 13, 10, 6},
                          {"the same day", 12, 10, 1},
                          {"the next day at 01:00", 13, 1, 1}};
    for (const Caso& c : casos) {
        Diario({zvtest::Compra(1).Estado(1), zvtest::Compra(2).Estado(2)});
        relogio.agora.day = c.dia;
        relogio.agora.hour = c.hora;
        Tf_relat& j = Pronta();
        j.ItemMenuClick("ManutenodePendncias1");
        j.cb_data_log.texto = "12/12/2026";
        dialogs.caixas.clear();
        Lista(j);
        std::ifstream arquivo(raiz + "log/log_1212.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(arquivo)), {});
        ASSERT_EQ(bytes.size(), 3 * TAM_REGISTRO_LOG) << c.nome;
        EXPECT_EQ(bytes[TAM_REGISTRO_LOG + 29], c.estado) << c.nome;
        EXPECT_EQ(bytes[2 * TAM_REGISTRO_LOG + 29], 2) << c.nome;
        EXPECT_EQ(Celula(j, COL_ESTADO, 2).substr(0, 8), "PENDENTE") << c.nome;
        EXPECT_TRUE(Textos().empty()) << c.nome;
    }
}

// A member of the root's group (another user than the journal's) reads the day file but may
// not write it: the rewrite says so once, changes no byte, and the listing still lists; the
// owner then lists the same day and the rewrite happens.
TEST_F(PendenciasListagem, AMemberListsTheDayButOnlyTheOwnerRewritesIt) {
    Tf_relat& j = DiaSeguinte();
    // The root as the installation leaves it: the group may enter and read, not write.
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    const std::string antes = Bytes(Dia());
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(raiz), [&] { return ListaSemGravar(j); }),
              0);
    EXPECT_TRUE(Bytes(Dia()) == antes);
    EXPECT_EQ(Estados(), "121");

    dialogs.caixas.clear();
    Lista(j);
    EXPECT_TRUE(Textos().empty());
    EXPECT_EQ(Estados(), "626");
    EXPECT_EQ(Celula(j, COL_ESTADO, 2).substr(0, 8), "PENDENTE");
}

// The journal is written by its owner only, as the switch's writers open it: a day file of
// another user is left alone by this one too (root included), and the program's trace keeps
// why.
TEST_F(PendenciasListagem, ADayFileOfAnotherUserIsToldAndTracedNotWritten) {
    Tf_relat& j = DiaSeguinte();
    ASSERT_EQ(chown(Dia().c_str(), zvtest::kMemberUid, zvtest::group_of(raiz)), 0);
    const std::string antes = Bytes(Dia());
    EXPECT_EQ(ListaSemGravar(j), 0);
    EXPECT_TRUE(Bytes(Dia()) == antes);
    EXPECT_EQ(Estados(), "121");
    EXPECT_NE(Bytes(raiz + "config/trace.txt").find(SemGravacao() + "\r\n-------\r\n"),
              std::string::npos);
    // Each listing tells it again.
    EXPECT_EQ(ListaSemGravar(j), 0);
}

// A root below a folder whose name holds a letter outside ASCII ("Área de Trabalho", UTF-8 on
// the file system): the box names the day file as it is, in the box's code page, and the trace
// keeps the same text.
TEST_F(PendenciasListagem, ADayFileNotWrittenIsNamedAsTheFileSystemHasIt) {
    const std::string base = dir.path() + "/\xC3\x81rea de Trabalho";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    Tf_relat& j = DiaSeguinte();
    ASSERT_EQ(chown(Dia().c_str(), zvtest::kMemberUid, zvtest::group_of(raiz)), 0);
    Lista(j);
    const std::string caixa =
        SemGravacao(dir.path() + "/\xC1rea de Trabalho/r/log/log_1212.dat");
    EXPECT_EQ(Textos(), std::vector<std::string>{caixa});
    EXPECT_NE(Bytes(raiz + "config/trace.txt").find(caixa + "\r\n-------\r\n"), std::string::npos);
}

}  // namespace
