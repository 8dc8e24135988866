// korvessa with the journal's chronological skip on: the program as a process of its own on a
// copy of the sample product root, the fake Vessa host on loopback over TLS, the PDV side
// through the PDV peer, the back office's decisions through libpaylnk as relkorvo sends them,
// and the states read from the journal as relkorvo reads them (no lock, nothing written).
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/provisioning.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "paylnk/paylnk.h"
#include "processo_korvessa.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "stores/journal_config.h"
#include "stores/journal_record.h"
#include "stores/log_modulo.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using korvessatest::espera;

constexpr const char kEmpresa[] = "LOJA0001";  // the sample root's company
constexpr const char kTerminal[] = "TERM0001";
constexpr const char kTrilha2[] = "4000000000000002=30122011234";
constexpr int kEspera = 30000;  // ms: every wait of the scenario ends by this deadline
constexpr int64_t kAvancoDoRelogio = 1200;  // s between the two runs' calendar clocks

uint8_t codigo(const Bytes& m) {
    return m.size() > CABECALHO_PDV_FUNCAO ? m[CABECALHO_PDV_FUNCAO] : 0xFF;
}

// The chronological skip on the real program. The first run sells; the day's files then stay
// idle past the skip's interval, and the second run's first journal operation skips: the day's
// next NSUs follow the time of day, well above the first run's records.
class SkipCronico : public ::testing::Test {
  protected:
    void SetUp() override {
        BK_CemTestReset();
        ASSERT_EQ(testca::Make(material_.path(), &ca_), 0);
        fs::copy(KORVO_SAMPLE_ROOT, root_.path(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        ASSERT_NO_FATAL_FAILURE(cria_prods());
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof definicao), ZV_OK);
        zvtest::put_file(root_ / "config/conflog.ini",
                         "[Log]\nTipoLog=1\n[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                         "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    }
    void TearDown() override {
        para_korvessa();
        host_.reset();
    }

    void cria_prods() {
        const std::string sql =
            zvtest::file_bytes(std::string(KORVO_SAMPLE_ROOT) + "/config/prods/prods.sql");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root_ / "config/prods/prods.db").c_str(), &db), SQLITE_OK);
        char* erro = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro);
        EXPECT_EQ(rc, SQLITE_OK) << (erro != nullptr ? erro : "");
        sqlite3_free(erro);
        sqlite3_close(db);
    }

    // The fake host over TLS with the test CA's host certificate, on a port the system picks
    // or on the port of an earlier host; comunic.ini points korvessa at it.
    void inicia_host(uint16_t porta = 0) {
        vessatest::Options o;
        o.tls = true;
        o.certFile = ca_.hostCert;
        o.keyFile = ca_.hostKey;
        o.port = porta;
        host_ = std::make_unique<vessatest::VessaHost>(o);
        ASSERT_NE(host_->port(), 0);
        if (porta != 0) return;
        std::string texto = "[webservice]\nurl=" + codifica(host_->url()) + "\n";
        texto += "certificado=" + codifica(ca_.caFolder) + "\n";
        zvtest::put_file(root_ / "config/vessa/comunic.ini", texto);
    }
    static std::string codifica(const std::string& texto) {
        std::vector<char> codificado(texto.size() * 2 + 1);
        CodificaUrl(texto.c_str(), codificado.data());
        return codificado.data();
    }

    // korvessa with its calendar clock, time(), desvio seconds from the machine's (the
    // clockshift library).
    void inicia_korvessa(int64_t desvio) {
        desvio_ = desvio;
        ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
        korvessa_ = std::make_unique<korvessatest::Processo>(root_ / "saida.txt");
        const zvtest::ScopedEnv deslocamento("KORVO_TEST_CLOCK_SHIFT", std::to_string(desvio));
        const korvessatest::Precarga precarga(KORVO_CLOCKSHIFT_PATH);
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({}));
        ASSERT_EQ(peer_->Conecta(kEspera), 0) << korvessa_->saida();
        ASSERT_EQ(peer_->Anuncia(), 0);
    }
    // Ends korvessa (SIGTERM) and fails the test on a sanitizer report.
    void para_korvessa() {
        if (korvessa_ == nullptr) return;
        korvessa_->mata(SIGTERM);
        const std::string relato = korvessa_->relato_sanitizer();
        EXPECT_TRUE(relato.empty()) << relato;
        korvessa_.reset();
        peer_.reset();
    }

    // A credit purchase of the amount, stamped with korvessa's calendar time.
    Bytes compra(const char* valor_centavos) const {
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = 56;
        p.sequencia = 7;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.posicionais = {"1", "3", kTrilha2, valor_centavos, "1"};
        p.timestamp = static_cast<int64_t>(std::time(nullptr)) + desvio_;
        return pdvpeer::MontaPedido(p);
    }
    // The PDV's non-confirmation (129) of a record.
    static Bytes nao_confirma(const RegistroTrn& r) {
        pdvpeer::Pedido p;
        p.funcao = 129;
        p.subcodigo = 56;
        p.sequencia = 8;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.campos = {std::string(r.Data) + r.Nsu};
        return pdvpeer::MontaPedido(p);
    }
    // Sends the request and gives its answer (empty when none came in time), the BIN list of
    // an opening (sub-code 254) and "wait" notices passed over.
    Bytes envia(const Bytes& pedido) {
        EXPECT_EQ(peer_->Envia(pedido), 0);
        for (;;) {
            const pdvpeer::Resposta r = peer_->Recebe(kEspera);
            if (r.rc != 0) return {};
            if (r.mensagem.size() > CABECALHO_PDV_SUBCODIGO &&
                (r.mensagem[CABECALHO_PDV_SUBCODIGO] == 254 ||
                 r.mensagem[CABECALHO_PDV_SUBCODIGO] == SUBCODIGO_AGUARDE))
                continue;
            return r.mensagem;
        }
    }
    // The terminal's newest record in the journal (before the day is left idle: this process's
    // locking reads are a writer's, and would skip themselves).
    RegistroTrn ultimo() {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 2, &r, complementar), 1);
        return r;
    }
    // The record's state as relkorvo reads it (no lock, nothing written); -1 when not found.
    static int estado(const RegistroTrn& r) {
        std::array<uint8_t, TRN_TAM_REGISTRO> registro{};
        return ZV_LogLeSemTrava(r.Empresa, nullptr, registro.data(), r.Nsu, r.Data) == ZV_OK
                   ? int{registro[TRN_OFFSET_ESTADO]}
                   : -1;
    }
    bool espera_estado(const RegistroTrn& r, int esperado) {
        return espera([&] { return estado(r) == esperado; }, kEspera);
    }
    size_t pedidos_em(const std::string& caminho) const {
        size_t n = 0;
        for (const auto& q : host_->requests()) n += q.path == caminho;
        return n;
    }
    std::vector<std::string> arquivos_retry() const {
        std::vector<std::string> lista;
        const fs::path pasta = root_ / "tmp/265/retry";
        if (!fs::exists(pasta)) return lista;
        for (const auto& e : fs::directory_iterator(pasta))
            if (e.path().extension() == ".mr") lista.push_back(e.path().string());
        return lista;
    }
    // The LOG day file of the company's journal, and its base index (the header's LE32 at 35).
    fs::path dia_log() const {
        for (const auto& e : fs::directory_iterator(root_ / ("log/empresas/" + std::string(kEmpresa))))
            if (e.path().filename().string().rfind("LOG_", 0) == 0) return e.path();
        return {};
    }
    uint32_t base_do_dia() const {
        const std::string bytes = zvtest::file_bytes(dia_log());
        uint32_t base = 0;
        if (bytes.size() >= 39) ZV_GetLe32(&base, bytes.data() + 35);
        return base;
    }
    // The NSU offset of the day's 500K file: the digits of its header's text at 17 (an NSU is
    // its record's index plus the offset).
    uint32_t offset_do_dia() const {
        const std::string bytes = zvtest::file_bytes(dia_log());
        uint32_t offset = 0;
        for (size_t i = 17; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
            offset = offset * 10 + static_cast<uint32_t>(bytes[i] - '0');
        return offset;
    }

    std::string diagnostico() const {
        return "\n--- audit ---\n" + korvessatest::audit_texts(root_.path()) +
               "\n--- messages ---\n" + korvessatest::message_texts(root_.path()) +
               "\n--- output ---\n" + (korvessa_ ? korvessa_->saida() : "");
    }

    zvtest::ProductRoot root_{{.chdir = true}};
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    zvtest::TempDir material_;
    testca::Files ca_;
    std::unique_ptr<vessatest::VessaHost> host_;
    std::unique_ptr<korvessatest::Processo> korvessa_;
    std::unique_ptr<pdvpeer::Peer> peer_;
    int64_t desvio_ = 0;
};

// The back office's user: a member of the PDV key's group that is neither root nor the
// service ("daemon", its own group becoming the key's, as the project's back-office scenarios
// take it). false when the machine has no such account.
bool conta_da_retaguarda(const fs::path& raiz, uid_t* uid, gid_t* grupo_chave) {
    const passwd* conta = getpwnam("daemon");
    if (conta == nullptr || conta->pw_uid == 0 || conta->pw_gid == 0 ||
        conta->pw_gid == zvtest::group_of(raiz))
        return false;
    *uid = conta->pw_uid;
    *grupo_chave = conta->pw_gid;
    return true;
}

// Sets the modification time of the company's day files (not their lock files) to quando.
void envelhece_dia(const fs::path& pasta, int64_t quando) {
    const struct timespec tempos[2] = {{static_cast<time_t>(quando), 0},
                                       {static_cast<time_t>(quando), 0}};
    for (const auto& e : fs::directory_iterator(pasta)) {
        if (e.is_regular_file() && e.path().filename().string().rfind(".trava", 0) != 0) {
            ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), tempos, 0), 0) << e.path();
        }
    }
}

// The modification time of a file in seconds since 1970 (-1 when it cannot be had).
int64_t modificado(const fs::path& arquivo) {
    struct stat st {};
    return stat(arquivo.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

// Three approved purchases; the first run, its host gone, takes the PDV's non-confirmation of
// the third (89, its reversal owed in a retry file) and stops. The second run, its clock 20
// minutes on and the host still away, takes the day up; the day's files then stay idle for two
// hours, and the back office confirms the first purchase (134) and cancels the second (135)
// through libpaylnk, as relkorvo does. Taking them, korvessa skips (the header's base moves past
// the three purchases) and still settles both: the confirmation (132) and the cancellation
// (90, its reversal owed too). The host back, both owed reversals are sent once each and
// settle their purchases (134 and 6), each found by its NSU below the new base; the next
// purchase's NSU lies above it.
TEST_F(SkipCronico, DecisionsAndOwedReversalsOfRecordsBeforeTheSkipAreDone) {
    uid_t retaguarda = 0;
    gid_t grupo_chave = 0;
    if (!conta_da_retaguarda(root_.path(), &retaguarda, &grupo_chave))
        GTEST_SKIP() << "no account of the machine to be the back office's user";
    // The two runs' clocks 20 minutes apart on the same day: the skip moves the base by about
    // 6900 slots.
    struct tm agora {};
    const std::time_t maquina = std::time(nullptr);
    localtime_r(&maquina, &agora);
    const int64_t do_dia = agora.tm_hour * 3600 + agora.tm_min * 60 + agora.tm_sec;
    const int64_t primeiro = do_dia >= kAvancoDoRelogio + 300 ? -kAvancoDoRelogio : 0;
    const int64_t segundo = primeiro + kAvancoDoRelogio;
    if (do_dia + segundo > 86400 - 300) GTEST_SKIP() << "the second run would meet midnight";

    // The key and the decisions' spool with the key's group, as the installation gives them.
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const std::string chave = root_ / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), grupo_chave), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa(primeiro));
    const std::string spool = root_ / "spool.265";
    ASSERT_TRUE(espera([&] { return zvtest::is_dir(spool); })) << diagnostico();
    ASSERT_EQ(chown(spool.c_str(), static_cast<uid_t>(-1), grupo_chave), 0);

    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    const RegistroTrn confirmada = ultimo();
    ASSERT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
    const RegistroTrn cancelada = ultimo();
    ASSERT_EQ(codigo(envia(compra("3000"))), 0) << diagnostico();
    const RegistroTrn desfeita = ultimo();
    host_.reset();
    ASSERT_EQ(peer_->Envia(nao_confirma(desfeita)), 0);
    ASSERT_TRUE(espera_estado(desfeita, TRN_ESTADO_COMPRA_ESTORNADA)) << diagnostico();
    ASSERT_TRUE(espera([&] { return arquivos_retry().size() == 1; })) << diagnostico();
    para_korvessa();
    ASSERT_EQ(base_do_dia(), 0u);

    // The second run takes the day up (its start rewrites the day's headers), then the day
    // stays idle for two hours.
    const fs::path pasta = root_ / ("log/empresas/" + std::string(kEmpresa));
    const fs::path dia = dia_log();
    ASSERT_NO_FATAL_FAILURE(envelhece_dia(pasta, 0));
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa(segundo));
    ASSERT_TRUE(espera([&] { return modificado(dia) > 0; })) << diagnostico();
    ASSERT_NO_FATAL_FAILURE(
        envelhece_dia(pasta, static_cast<int64_t>(std::time(nullptr)) + segundo - 2 * 3600));

    // The back office decides, as relkorvo does; taking the decisions, korvessa skips.
    const gid_t grupo_raiz = zvtest::group_of(root_.path());
    const int decidiu = zvtest::run_in_child([&] {
        if (!pdvpeer::BecomeKeyUser(retaguarda, grupo_chave, grupo_raiz)) return 100;
        BK_CemTestReset();
        ZV_ProvisionLoad(nullptr);
        if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
        int passo = 2;
        for (const auto& [funcao, r] : {std::pair{uint8_t{134}, confirmada},
                                        std::pair{uint8_t{135}, cancelada}}) {
            const std::string bloco = std::string(r.Data) + r.Nsu + "00";
            if (_EnviaFimTrnKorvoZ(funcao, static_cast<uint8_t>(r.TipoTransacao), 0,
                                   bloco.data(), 12, kEmpresa) != 0)
                return passo;
            ++passo;
        }
        return _DisconectaKorvo();
    });
    ASSERT_EQ(decidiu, 0) << "1: no connection; 2, 3: a decision not sent";
    EXPECT_TRUE(espera([&] { return zvtest::names_in(spool).empty(); })) << diagnostico();
    ASSERT_TRUE(espera([&] { return base_do_dia() != 0; })) << "no skip" << diagnostico();
    const uint32_t base = base_do_dia();
    const uint32_t offset = offset_do_dia();
    EXPECT_GT(offset + base, std::stoul(desfeita.Nsu)) << "the skip left the purchases above";
    EXPECT_TRUE(espera_estado(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << estado(confirmada) << diagnostico();
    EXPECT_TRUE(espera_estado(cancelada, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA))
        << estado(cancelada) << diagnostico();
    ASSERT_TRUE(espera([&] { return arquivos_retry().size() == 2; })) << diagnostico();

    // The host back and the retry files made due: each owed reversal is sent once and settles
    // its purchase.
    ASSERT_NO_FATAL_FAILURE(inicia_host(porta));
    for (const std::string& arquivo : arquivos_retry()) {
        std::string bytes = zvtest::file_bytes(arquivo);
        ASSERT_GE(bytes.size(), 77u);
        const uint32_t devido = static_cast<uint32_t>(std::time(nullptr) + segundo) - 1;
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>((devido >> (8 * i)) & 0xFF);
        zvtest::put_file(arquivo, bytes);
    }
    EXPECT_TRUE(espera([&] { return arquivos_retry().empty(); })) << diagnostico();
    EXPECT_TRUE(espera_estado(cancelada, TRN_ESTADO_PENDENTE_ESTORNADA))
        << estado(cancelada) << diagnostico();
    EXPECT_TRUE(espera_estado(desfeita, TRN_ESTADO_DESFEITA)) << estado(desfeita) << diagnostico();
    EXPECT_EQ(pedidos_em("/Cancellation"), 2u) << diagnostico();
    EXPECT_EQ(estado(confirmada), TRN_ESTADO_PENDENTE_CONFIRMADA);

    // The day's next NSU lies above the moved base (after the opening's record that the host's
    // return brings).
    ASSERT_EQ(codigo(envia(compra("4000"))), 0) << diagnostico();
    RegistroTrn nova{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 2, &nova, complementar), 1);
    EXPECT_GT(std::stoul(nova.Nsu), offset + base);
    EXPECT_EQ(estado(nova), TRN_ESTADO_APROVADA);
    EXPECT_EQ(base_do_dia(), base);
}

}  // namespace
