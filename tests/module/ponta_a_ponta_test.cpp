// korvessa end to end: the program as a process of its own on a copy of the sample product
// root, the fake Vessa host on loopback (over TLS with a test CA, or plain in simulator mode),
// the PDV side through the PDV peer, and the states read from the journal files.
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "processo_korvessa.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "stores/journal_config.h"
#include "stores/trn_record.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char kEmpresa[] = "LOJA0001";  // the sample root's company
constexpr const char kTerminal[] = "TERM0001";
constexpr const char kTrilha2[] = "4000000000000002=30122011234";
constexpr int kEspera = 30000;  // ms: every wait of these scenarios ends by this deadline

// Waits until pronto() holds, at most espera_ms; its last value.
template <typename F>
bool espera(F pronto, int espera_ms = kEspera) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(espera_ms);
    for (;;) {
        if (pronto()) return true;
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// One field of an answer: a plain field gives its letter and value; a long field (0x01 'X'
// and a 16-bit length) gives the first byte of its value as the letter and the rest as value.
struct Campo {
    char letra;
    std::string valor;
};
std::vector<Campo> campos(const Bytes& m) {
    std::vector<Campo> lista;
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i < m.size() && m[i] != 0) {
        if (m[i] == 1 && i + 4 <= m.size() && m[i + 1] == 'X') {
            const size_t n = size_t(m[i + 2]) | size_t(m[i + 3]) << 8;
            if (n == 0 || i + 4 + n > m.size()) break;
            lista.push_back({char(m[i + 4]), std::string(m.begin() + i + 5, m.begin() + i + 4 + n)});
            i += 4 + n;
            continue;
        }
        const size_t n = m[i];
        if (i + 1 + n > m.size()) break;
        lista.push_back({char(m[i + 1]), std::string(m.begin() + i + 2, m.begin() + i + 1 + n)});
        i += 1 + n;
    }
    return lista;
}
std::string valor(const Bytes& m, char letra) {
    for (const Campo& c : campos(m))
        if (c.letra == letra) return c.valor;
    return "";
}
bool tem(const Bytes& m, char letra) {
    for (const Campo& c : campos(m))
        if (c.letra == letra) return true;
    return false;
}

// The copy of the sample product root, korvessa on it, the fake host and the PDV side.
class PontaAPonta : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(testca::Make(material_.path(), &ca_), 0);
        fs::copy(KORVO_SAMPLE_ROOT, root_.path(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        ASSERT_NO_FATAL_FAILURE(cria_prods());
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof definicao), ZV_OK);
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

    // The fake host over TLS with the test CA's host certificate (or that of the other CA), on
    // a port the system picks or on the port of an earlier host.
    void inicia_host(bool outra_ca = false, uint16_t porta = 0) {
        vessatest::Options o;
        o.tls = true;
        o.certFile = outra_ca ? ca_.otherHostCert : ca_.hostCert;
        o.keyFile = outra_ca ? ca_.otherHostKey : ca_.hostKey;
        o.port = porta;
        host_ = std::make_unique<vessatest::VessaHost>(o);
        ASSERT_NE(host_->port(), 0);
    }
    void inicia_host_simples(uint16_t porta) {
        vessatest::Options o;
        o.port = porta;
        host_ = std::make_unique<vessatest::VessaHost>(o);
        ASSERT_EQ(host_->port(), porta);
    }

    // comunic.ini: the address of the host and, when given, the folder of the CA certificates
    // that verify it, both scrambled; at start korvessa copies the folder's files into the
    // certificado folders of its two services and switches their verification on.
    void aponta_comunic(const std::string& url, const std::string& pasta_ca) {
        std::string texto = "[webservice]\nurl=" + codifica(url) + "\n";
        if (!pasta_ca.empty()) texto += "certificado=" + codifica(pasta_ca) + "\n";
        zvtest::put_file(root_ / "config/vessa/comunic.ini", texto);
    }
    static std::string codifica(const std::string& texto) {
        std::vector<char> codificado(texto.size() * 2 + 1);
        CodificaUrl(texto.c_str(), codificado.data());
        return codificado.data();
    }

    void inicia_korvessa(std::vector<std::string> argumentos = {}) {
        ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
        korvessa_ = std::make_unique<korvessatest::Processo>(root_ / "saida.txt");
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia(std::move(argumentos)));
        ASSERT_EQ(peer_->Conecta(kEspera), 0) << korvessa_->saida();
        ASSERT_EQ(peer_->Anuncia(), 0);
    }
    // Ends korvessa (SIGTERM, or SIGKILL) and fails the test on a sanitizer report.
    void para_korvessa(int sinal = SIGTERM) {
        if (korvessa_ == nullptr) return;
        korvessa_->mata(sinal);
        const std::string relato = korvessa_->relato_sanitizer();
        EXPECT_TRUE(relato.empty()) << relato;
        korvessa_.reset();
        peer_.reset();
    }

    // A credit purchase in one payment of the amount, read from the card's track 2.
    static Bytes compra(const char* valor_centavos = "1000", int64_t timestamp = 0) {
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = 56;
        p.sequencia = 7;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.posicionais = {"1", "3", kTrilha2, valor_centavos, "1"};
        p.timestamp = timestamp != 0 ? timestamp : static_cast<int64_t>(std::time(nullptr));
        return pdvpeer::MontaPedido(p);
    }
    // Sends the request and gives its answer (empty when none came in time); the company's
    // BIN list that an opening pushes on the way (sub-code 254) is counted, not answered.
    Bytes envia(const Bytes& pedido, int espera_ms = kEspera) {
        EXPECT_EQ(peer_->Envia(pedido), 0);
        return recebe(espera_ms);
    }
    Bytes recebe(int espera_ms = kEspera) {
        for (;;) {
            const pdvpeer::Resposta r = peer_->Recebe(espera_ms);
            if (r.rc != 0) return {};
            if (r.mensagem.size() > CABECALHO_PDV_SUBCODIGO &&
                r.mensagem[CABECALHO_PDV_SUBCODIGO] == 254) {
                ++listas_bin_;
                continue;
            }
            return r.mensagem;
        }
    }

    // The newest record of the terminal in the journal (today and the day before).
    RegistroTrn ultimo() {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 2, &r, complementar), 1);
        return r;
    }
    uint8_t estado(const RegistroTrn& r) {
        RegistroTrn lido{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        if (LeLog(r.Empresa, &lido, complementar, r.Nsu, r.Data) != 0) return 0;
        return lido.Estado;
    }
    bool espera_estado(const RegistroTrn& r, uint8_t esperado) {
        return espera([&] { return estado(r) == esperado; });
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
    int listas_bin_ = 0;
};

TEST_F(PontaAPonta, Debug) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const Bytes r = envia(compra());
    ADD_FAILURE() << r.size() << " " << (r.size() > 2 ? int(r[2]) : -1) << diagnostico();
    for (const auto& q : host_->requests()) ADD_FAILURE() << q.path << "\n" << q.body;
    ADD_FAILURE() << zvtest::file_bytes(root_ / "config/vessa/comunic.ini");
    for (const auto& e : fs::recursive_directory_iterator(root_ / "config/vessa")) ADD_FAILURE() << e.path();
}

}  // namespace
