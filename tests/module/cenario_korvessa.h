// The scenario the suites that run the real korvessa share: a copy of the sample product root
// (its products database made), the fake Vessa host on loopback (over TLS with a test CA, or
// plain), korvessa as a process of its own (with the test libraries a scenario asks for), the
// PDV side through the PDV peer, the purchase and record requests a PDV sends, the journal's
// records as the switch reads them, and the back office's user deciding through libpaylnk.
// A fixture derives from a gtest fixture and from Cenario, calls prepara() (or copia_raiz())
// in its SetUp and encerra() in its TearDown.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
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
#include "framework/korvo_path.h"
#include "framework/pdvspool.h"
#include "paylnk/paylnk.h"
#include "paylnk/transporte_paylnk.h"
#include "processo_korvessa.h"
#include "runtime/errors.h"
#include "runtime/scramblers.h"
#include "stores/journal_config.h"
#include "stores/log_modulo.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace korvessatest {

using Bytes = std::vector<uint8_t>;

inline constexpr char kEmpresa[] = "LOJA0001";  // the sample root's company
inline constexpr char kTerminal[] = "TERM0001";
inline constexpr char kTrilha2[] = "4000000000000002=30122011234";
inline constexpr int kEspera = 30000;  // ms: every wait of the scenarios ends by this deadline

// The reply code of a PDV answer (0xFF when it has none).
inline uint8_t codigo(const Bytes& m) {
    return m.size() > CABECALHO_PDV_FUNCAO ? m[CABECALHO_PDV_FUNCAO] : 0xFF;
}

// The text as comunic.ini keeps it (scrambled).
inline std::string codifica(const std::string& texto) {
    std::vector<char> codificado(texto.size() * 2 + 1);
    CodificaUrl(texto.c_str(), codificado.data());
    return codificado.data();
}

// Confirmation (128) and non-confirmation (129) of a record, as the PDV of terminal sends them;
// an undo (function 2) names no record: it undoes the terminal's last sale (its sequence byte
// plus one).
inline Bytes pedido_registro(uint8_t funcao, const RegistroTrn& r,
                             const std::string& terminal = kTerminal) {
    pdvpeer::Pedido p;
    p.funcao = funcao;
    p.subcodigo = 56;
    p.sequencia = 8;
    p.terminal = terminal;
    p.roteamento = "042";
    p.empresa = kEmpresa;
    if (funcao != 2) p.campos = {std::string(r.Data) + r.Nsu};
    return pdvpeer::MontaPedido(p);
}
inline Bytes desfazimento(uint8_t sequencia) {
    pdvpeer::Pedido p;
    p.funcao = 2;
    p.subcodigo = 56;
    p.sequencia = sequencia;
    p.terminal = kTerminal;
    p.roteamento = "042";
    p.empresa = kEmpresa;
    return pdvpeer::MontaPedido(p);
}

// The record's state as the switch reads it (0 when it cannot be read).
inline uint8_t estado(const RegistroTrn& r) {
    RegistroTrn lido{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    if (LeLog(r.Empresa, &lido, complementar, r.Nsu, r.Data) != 0) return 0;
    return lido.Estado;
}

// The spool transport of a back-office user who kept the masking armed when the key file was
// readable to it: masks with that armed state (BK_CemMascara) and writes the request into the
// module's spool as the library does.
class ChaveGuardada : public TransportePaylnk {
  public:
    int32_t Abre(const std::string&, int32_t) override { return 0; }
    int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) override {
        std::vector<uint8_t> mascarado(pedido);
        BK_CemMascara(mascarado.data(), static_cast<int32_t>(mascarado.size()));
        char raiz[4096];
        BK_KorvoPathRoot(raiz, sizeof raiz);
        const int32_t rc = GravaPedidoSpoolPdv(raiz, modulo, mascarado.data(),
                                               static_cast<uint32_t>(mascarado.size()));
        return rc == ZV_OK ? 0 : -rc;
    }
    int32_t Recebe(std::vector<uint8_t>*) override { return 0; }
    void Fecha() override {}
};

class Cenario {
  protected:
    // The copy of the sample product root with its products database.
    void copia_raiz() {
        namespace fs = std::filesystem;
        fs::copy(KORVO_SAMPLE_ROOT, root_.path(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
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
    // The test CA, the root, and the journal's layout of this process: each root has a PDV key
    // block of its own, so the PDV side of this process arms anew.
    void prepara() {
        BK_CemTestReset();
        ASSERT_EQ(testca::Make(material_.path(), &ca_), 0);
        ASSERT_NO_FATAL_FAILURE(copia_raiz());
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof definicao), ZV_OK);
    }
    void encerra(int sinal = SIGTERM) {
        para_korvessa(sinal);
        host_.reset();
    }

    // The fake host over TLS with the test CA's host certificate (or that of the other CA), on
    // a port the system picks or on the port of an earlier host.
    void inicia_host(bool outra_ca = false, uint16_t porta = 0) {
        vessatest::Options o;
        o.tls = true;
        o.certFile = outra_ca ? ca_.otherHostCert : ca_.hostCert;
        o.keyFile = outra_ca ? ca_.otherHostKey : ca_.hostKey;
        o.port = porta;
        o.receiptPerRequest = recibo_por_pedido_;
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

    // Starts korvessa with the arguments and the test libraries the flags below ask for;
    // com_pdv: the PDV side's reply queue is made first and the PDV announces itself, else no
    // PDV is up. env: variables of korvessa's environment.
    void inicia_korvessa(std::vector<std::string> argumentos = {}, bool com_pdv = true,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
        if (com_pdv) {
            ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
        }
        korvessa_ = std::make_unique<Processo>(root_ / "saida.txt");
        std::vector<std::unique_ptr<zvtest::ScopedEnv>> ambiente;
        for (const auto& [nome, valor] : env)
            ambiente.push_back(std::make_unique<zvtest::ScopedEnv>(nome.c_str(), valor));
        std::string bibliotecas;
        const auto acrescenta = [&](const char* biblioteca) {
            bibliotecas += std::string(bibliotecas.empty() ? "" : ":") + biblioteca;
        };
        const auto define = [&](const char* nome, const std::string& valor) {
            ambiente.push_back(std::make_unique<zvtest::ScopedEnv>(nome, valor));
        };
        if (relogio_movido_) {
            acrescenta(KORVO_CLOCKSHIFT_PATH);
            define("KORVO_TEST_CLOCK_SHIFT", std::to_string(desvio_));
        }
        if (falha_flush_) {
            acrescenta(KORVO_FLUSHFAULT_PATH);
            define("KORVO_TEST_FALHA_FLUSH", bandeira_falha_flush());
            define("KORVO_TEST_FALHA_FLUSH_ALVO", "/empresas/" + std::string(kEmpresa) + "/");
            define("KORVO_TEST_FLUSH_LENTO", bandeira_disco_lento());
            define("KORVO_TEST_FLUSH_LENTO_MS", std::to_string(disco_lento_ms_));
        }
        if (kernel_antigo_) acrescenta(KORVO_OLDKERNEL_PATH);
        if (openat2_recusado_ != 0) {
            acrescenta(KORVO_SEMOPENAT2_PATH);
            define("KORVO_TEST_OPENAT2_RECUSA", std::to_string(openat2_recusado_));
        }
        const Precarga precarga(bibliotecas);
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia(std::move(argumentos)));
        if (!com_pdv) return;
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

    // Whether korvessa's status (from espera_fim once its end began; -1: it still runs) is
    // exit 0; a sanitizer report of the run fails the test.
    bool saiu_com_zero(int status) const {
        const std::string relato = korvessa_->relato_sanitizer();
        EXPECT_TRUE(relato.empty()) << relato;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The calendar time korvessa sees, in seconds since 1970.
    int64_t agora_korvessa() const { return static_cast<int64_t>(std::time(nullptr)) + desvio_; }

    // A credit purchase in one payment of the amount, read from the card's track 2, stamped
    // with korvessa's calendar time unless a stamp is given.
    Bytes compra(const char* valor_centavos = "1000", int64_t timestamp = 0,
                 const char* terminal = kTerminal, const char* trilha2 = kTrilha2) const {
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = 56;
        p.sequencia = 7;
        p.terminal = terminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.posicionais = {"1", "3", trilha2, valor_centavos, "1"};
        p.timestamp = timestamp != 0 ? timestamp : agora_korvessa();
        return pdvpeer::MontaPedido(p);
    }
    // Sends the request and gives its answer (empty when none came in time); the company's
    // BIN list that an opening pushes on the way (sub-code 254) is counted, and a "wait"
    // notice passed over.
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
            // "Aguarde..." while the exchange tries again is not the answer either.
            if (r.mensagem.size() > CABECALHO_PDV_SUBCODIGO &&
                r.mensagem[CABECALHO_PDV_SUBCODIGO] == SUBCODIGO_AGUARDE)
                continue;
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
    bool espera_estado(const RegistroTrn& r, uint8_t esperado) {
        return espera([&] { return estado(r) == esperado; }, kEspera);
    }
    size_t pedidos_em(const std::string& caminho) const {
        size_t n = 0;
        for (const auto& q : host_->requests()) n += q.path == caminho;
        return n;
    }

    std::string mensagens() const { return message_texts(root_.path()); }
    std::string audit() const { return audit_texts(root_.path()); }
    std::string diagnostico() const {
        return "\n--- audit ---\n" + audit() + "\n--- messages ---\n" + mensagens() +
               "\n--- output ---\n" + (korvessa_ ? korvessa_->saida() : "");
    }

    // The account that plays the back office's user (a member of the PDV key's group who is
    // neither root nor the service): a throwaway account of the machine whose own group is a
    // throwaway group the test makes the key's, removed with the fixture. false when they cannot
    // be made (not root, or the machine's account commands failed).
    bool conta_da_retaguarda(uid_t* uid, gid_t* grupo_chave) {
        if (geteuid() != 0) return false;
        contas_retaguarda_ = std::make_unique<zvtest::ContasDescartaveis>();
        std::string grupo, usuario;
        const gid_t g = contas_retaguarda_->NovoGrupo(&grupo);
        if (g == static_cast<gid_t>(-1)) return false;
        const uid_t u = contas_retaguarda_->NovoUsuario(grupo, {}, &usuario);
        if (u == static_cast<uid_t>(-1)) return false;
        *uid = u;
        *grupo_chave = g;
        return true;
    }
    // The key file's group and mode as the README's installation gives them.
    void da_o_grupo_a_chave(gid_t grupo_chave) {
        const std::string chave = root_ / "config/pdvmask.ini";
        ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), grupo_chave), 0);
        ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    }
    // The back office's decisions spool has the key's group, as the installation gives it.
    // korvessa makes it at the start of its run.
    void da_o_spool_ao_grupo(gid_t grupo_chave) {
        const std::string spool = root_ / "spool.265";
        ASSERT_TRUE(espera([&] { return zvtest::is_dir(spool); }, kEspera)) << diagnostico();
        ASSERT_EQ(chown(spool.c_str(), static_cast<uid_t>(-1), grupo_chave), 0);
    }
    // The back office's user sends each decision {function, record} through libpaylnk, as
    // relkorvo does, from a forked child of that user: le_a_chave, reading the key as its user
    // (the library reads it at each connection), or else with the masking the test armed kept (a
    // transport of the test's that masks with it and writes the spool as the library's does),
    // so that a user the key file's group no longer names still sends. 0, or the failed step.
    int decide_como(uid_t usuario, gid_t grupo_chave,
                    const std::vector<std::pair<uint8_t, RegistroTrn>>& decisoes,
                    bool le_a_chave = false) {
        const gid_t grupo_raiz = zvtest::group_of(root_.path());
        return zvtest::run_in_child([&] {
            if (!pdvpeer::BecomeKeyUser(usuario, grupo_chave, grupo_raiz)) return 100;
            ChaveGuardada guardada;
            if (le_a_chave) {
                BK_CemTestReset();
                ZV_ProvisionLoad(nullptr);
            } else {
                DefineTransportePaylnk(&guardada);
            }
            if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
            for (const auto& [funcao, r] : decisoes) {
                const std::string bloco = std::string(r.Data) + r.Nsu + "00";
                if (_EnviaFimTrnKorvoZ(funcao, static_cast<uint8_t>(r.TipoTransacao), 0,
                                       bloco.data(), 12, kEmpresa) != 0)
                    return 2;
            }
            return _DisconectaKorvo();
        });
    }

    zvtest::ProductRoot root_{{.chdir = true}};
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    zvtest::TempDir material_;
    testca::Files ca_;
    std::unique_ptr<vessatest::VessaHost> host_;
    std::unique_ptr<Processo> korvessa_;
    std::unique_ptr<pdvpeer::Peer> peer_;
    std::unique_ptr<zvtest::ContasDescartaveis> contas_retaguarda_;
    int listas_bin_ = 0;              // BIN lists (sub-code 254) the answers brought on the way
    bool recibo_por_pedido_ = false;  // the host's receipts of its own for every request
    bool relogio_movido_ = false;     // korvessa starts with the clockshift library
    int64_t desvio_ = 0;              // seconds korvessa's calendar clock is ahead of the machine's
    // korvessa starts with the flushfault library: while bandeira_falha_flush() exists, the
    // flushes of the company's journal files fail (the day file then refuses writes until a
    // check of it passes).
    bool falha_flush_ = false;
    std::string bandeira_falha_flush() const { return root_ / "falha_flush"; }
    // With the flushfault library, while bandeira_disco_lento() exists each flush of the
    // company's journal files first waits disco_lento_ms_, as a slow disk does.
    std::string bandeira_disco_lento() const { return root_ / "disco_lento"; }
    int disco_lento_ms_ = 300;
    // korvessa starts with the oldkernel library: its sockets meet a kernel without
    // SO_PASSRIGHTS, which cannot refuse the descriptors a sender passes.
    bool kernel_antigo_ = false;
    // Nonzero: korvessa starts with the semopenat2 library, every openat2 of it answering this
    // errno (ENOSYS, or EPERM), as under a container's filter that does not know the call.
    int openat2_recusado_ = 0;
};

}  // namespace korvessatest
