// The module's replies to the PDV, captured by a PDV-side peer through the real PDV queues in a
// temporary product root.
#include "module/resposta_pdv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pdv_modulo.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"
#include "module/registro_trn.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "stores/company_record.h"
#include "support/fixed_clock.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/sink_capture.h"

namespace {

// The wait passed to both the peer's Conecta and Recebe.
constexpr int32_t kEspera = 5000;

using Bytes = std::vector<uint8_t>;

// The string's bytes without a terminator, in the form that field values and expected bodies are
// compared in.
Bytes texto(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One parsed body field. The letter says which field it is; `valor` holds only the bytes that
// follow the field's own prefix.
struct Campo {
    char letra;
    Bytes valor;  // after the letter ('X': after the 16-bit length)
};

// The fields after the header; a field that runs past the end fails the test.
std::vector<Campo> campos(const Bytes& m) {
    // Fields come back in wire order, so tests can check their sequence and index into it.
    std::vector<Campo> lista;
    // The body starts right after the fixed header.
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i < m.size()) {
        // A chip block is marked by 0x01 and 'X', followed by a little-endian 16-bit length, so it
        // can outgrow a one-byte length. For example, 01 'X' 05 00 and then five value bytes moves
        // `i` on by 9.
        if (m[i] == 0x01 && i + 4 <= m.size() && m[i + 1] == 'X') {
            uint16_t n = 0;
            ZV_GetLe16(&n, &m[i + 2]);
            // An overrun only records a failure here; the slice on the next line still uses `n`.
            EXPECT_LE(i + 4 + n, m.size());
            lista.push_back({'X', Bytes(m.begin() + i + 4, m.begin() + i + 4 + n)});
            i += 4 + n;
            continue;
        }
        // In any other field, the first byte counts the letter plus the value, so the value is l-1
        // bytes. For example, 16 'D' followed by the 15 characters of "Dados invalidos".
        const size_t l = m[i];
        EXPECT_LE(i + 1 + l, m.size());
        // A zero length would never move `i` forward, and an overrun cannot be sliced, so parsing
        // stops at either one.
        if (i + 1 + l > m.size() || l == 0) break;
        lista.push_back({char(m[i + 1]), Bytes(m.begin() + i + 2, m.begin() + i + 1 + l)});
        i += 1 + l;
    }
    return lista;
}

// The declared body length, little-endian in the header. `cabecalho` writes it at bytes 28-29, low
// byte first.
uint16_t tamanho_dados(const Bytes& m) {
    uint16_t n = 0;
    ZV_GetLe16(&n, &m[CABECALHO_PDV_TAMANHO_DADOS]);
    return n;
}

// The expected 'H' value: TAM_VALOR_H bytes holding the two code characters, then zeros.
Bytes valor_h(const char* codigo) {
    Bytes v(TAM_VALOR_H, 0);
    v[0] = uint8_t(codigo[0]);
    v[1] = uint8_t(codigo[1]);
    return v;
}

// A zeroed record with fixed terminal, company, routing, sequence and word. `cabecalho` reproduces
// the header these fields yield.
RegistroTrn registro(uint16_t subcodigo) {
    RegistroTrn r;
    // Zero fill keeps every field that is not set here, and the tail of each copied text, at zero.
    // That matches the zero bytes `cabecalho` leaves.
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.Terminal, "TERM0001", 8);
    std::memcpy(r.Empresa, "EMPR0001", 8);
    std::memcpy(r.Roteamento, "042", 3);
    std::memcpy(r.RoteamentoPdv, "042", 3);
    r.Sequencia = 7;
    r.Palavra = 0x1234;
    r.SubCodigo = subcodigo;
    return r;
}

// The header of an answer built from registro(subcodigo).
Bytes cabecalho(uint8_t codigo, uint8_t subcodigo, uint16_t dados) {
    Bytes h(CABECALHO_PDV_TAMANHO, 0);
    // Palavra 0x1234, low byte first.
    h[0] = 0x34;
    h[1] = 0x12;
    h[2] = codigo;
    h[3] = subcodigo;
    // Terminal at 4-11, routing at 12-14, sequence at 15, bytes 16-19 left zero, company at 20-27,
    // data length at 28-29.
    std::memcpy(&h[4], "TERM0001", 8);
    std::memcpy(&h[12], "042", 3);
    h[15] = 7;
    std::memcpy(&h[20], "EMPR0001", 8);
    // For example, 104 is written as 0x68, 0x00.
    h[28] = uint8_t(dados & 0xFF);
    h[29] = uint8_t(dados >> 8);
    return h;
}

// A request header as a PDV sends it, with a data length and bytes 16-19 set.
Bytes pedido() {
    pdvpeer::Pedido p;
    // Gives each header byte a distinct value, so an echoed header can be checked offset by offset
    // against the request.
    for (size_t i = 0; i < p.cabecalho.size(); ++i) p.cabecalho[i] = uint8_t(0x80 + i);
    p.terminal = "TERM0002";
    p.roteamento = "017";
    p.empresa = "EMPR0002";
    p.campos = {"TIMESTAMP:1", "DEDEDO:1"};
    return pdvpeer::MontaPedido(p);
}

// What the lookup callback returns for any name. Tests set it before DefineBuscaEmpresa and reset
// it to null after freeing.
BK_InfoEmpresa* g_empresa = nullptr;
BK_InfoEmpresa* empresa_de_teste(const char*) {
    return g_empresa;
}

class RespostaPdv : public ::testing::Test {
  protected:
    // Mask state is reset and TruncaDisplay is saved and forced to 0 before the PDV side is opened
    // for module 265. The peer then connects.
    void SetUp() override {
        BK_CemTestReset();
        // Saved before being overwritten, so TearDown can put back the module's own value.
        trunca_ = Modulo().TruncaDisplay;
        Modulo().TruncaDisplay = 0;
        // AbrePdvDoModulo asserts internally; a fatal failure there ends SetUp before the peer is
        // used.
        ASSERT_NO_FATAL_FAILURE(AbrePdvDoModulo(&peer_, 265));
        ASSERT_EQ(peer_->Conecta(kEspera), ZV_OK);
    }
    // Every hook a test may install is reset to null, so the next test starts from the module's
    // defaults.
    void TearDown() override {
        FinalizaComunicacaoPdv();
        BK_CemTestReset();
        Modulo().TruncaDisplay = trunca_;
        DefineBuscaEmpresa(nullptr);
        DefineConsultaCartaoProduto(nullptr);
        DefineInicioTarefa(nullptr);
    }

    // Takes one message from the peer. When a header is present, it checks that the total size
    // equals the header plus the declared data length. It can also report the routing the peer
    // received the message on.
    Bytes recebe(uint16_t* roteamento = nullptr) {
        pdvpeer::Resposta r = peer_->Recebe(kEspera);
        EXPECT_EQ(r.rc, ZV_OK);
        if (roteamento != nullptr) *roteamento = r.roteamento;
        // A shorter message skips the check, since `tamanho_dados` would read past its end.
        if (r.mensagem.size() >= CABECALHO_PDV_TAMANHO) {
            EXPECT_EQ(r.mensagem.size(), CABECALHO_PDV_TAMANHO + tamanho_dados(r.mensagem));
        }
        return r.mensagem;
    }

    // A fixed clock, which the opening-field test uses to turn the agenda's day count into a date.
    zvtest::ProductRoot root_{{.clock = zvtest::local_time(2026, 3, 3, 12)}};
    // A member, so it is set before SetUp opens the PDV side and undone after TearDown.
    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    std::unique_ptr<pdvpeer::Peer> peer_;
    // The TruncaDisplay value found at SetUp.
    int32_t trunca_ = 0;
};

TEST_F(RespostaPdv, DisplayIsCutTo16CharactersUnderTruncaDisplayInEveryReply) {
    struct Caso {
        const char* texto;
        int32_t trunca;
        const char* enviado;
    };
    // The 15-character texts go out unchanged either way. The 22-character text is cut to its
    // first 16 characters only when `trunca` is 1.
    const Caso casos[] = {
        {"Servico indisp.", 0, "Servico indisp."},
        {"Servico indisp.", 1, "Servico indisp."},
        {"Tente novamente", 0, "Tente novamente"},
        {"Tente novamente", 1, "Tente novamente"},
        {"Modo operacao invalido", 0, "Modo operacao invalido"},
        {"Modo operacao invalido", 1, "Modo operacao in"},
    };
    // Built once, since the echoed request does not depend on the case.
    const Bytes requisicao = pedido();
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + (c.trunca ? " truncated" : ""));
        Modulo().TruncaDisplay = c.trunca;
        const RegistroTrn r = registro(56);
        // Each case sends two replies, one built from a record and one echoing the request. The
        // inner loop reads both, in that order.
        RespondePdv(RESPOSTA_PDV_RECUSADA, c.texto, "S1", &r, nullptr);
        RespondePdvIndisp(requisicao.data(), c.texto, nullptr);
        for (int i = 0; i < 2; ++i) {
            const auto lista = campos(recebe());
            ASSERT_GE(lista.size(), 1u);
            EXPECT_EQ(lista[0].letra, 'D');
            EXPECT_EQ(lista[0].valor, texto(c.enviado));
        }
    }
}

TEST_F(RespostaPdv, RefusalCarriesDisplayThenTheResponseCode) {
    const RegistroTrn r = registro(56);
    RespondePdv(RESPOSTA_PDV_RECUSADA, "Dados invalidos", "S4", &r, nullptr);
    // Code 255 for a refusal. The data length is 104: the 'D' field is its length byte 16 plus the
    // byte itself (17 bytes), and the 'H' field is 86 plus 1 (87 bytes).
    Bytes esperado = cabecalho(255, 56, 17 + 87);
    esperado.push_back(16);
    esperado.push_back('D');
    const Bytes d = texto("Dados invalidos");
    esperado.insert(esperado.end(), d.begin(), d.end());
    // The length byte counts the letter plus the TAM_VALOR_H bytes that follow.
    esperado.push_back(86);
    esperado.push_back('H');
    const Bytes h = valor_h("S4");
    esperado.insert(esperado.end(), h.begin(), h.end());
    EXPECT_EQ(recebe(), esperado);
}

TEST_F(RespostaPdv, AcceptedAnswerHasNoResponseCodeAndOnlyOpening1CarriesTheOpeningBlock) {
    // A default company record behind the lookup, from which the opening block of subcode 1 is
    // built.
    g_empresa = BK_InfoEmpresaAloca();
    BK_InfoEmpresaPadrao(g_empresa);
    ASSERT_NE(g_empresa->registro, nullptr);
    DefineBuscaEmpresa(empresa_de_teste);
    struct Caso {
        uint16_t subcodigo;
        std::vector<char> letras;
    };
    // Only subcode 1 adds the 'C' opening field after the display; subcodes 3 and 56 get the
    // display alone.
    const Caso casos[] = {{1, {'D', 'C'}}, {3, {'D'}}, {56, {'D'}}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.subcodigo);
        const RegistroTrn r = registro(c.subcodigo);
        RespondePdv(RESPOSTA_PDV_ACEITA, "Aprovada", "00", &r, nullptr);
        const Bytes m = recebe();
        std::vector<char> letras;
        for (const Campo& f : campos(m)) letras.push_back(f.letra);
        EXPECT_EQ(letras, c.letras);
        // Code 0 for an accepted answer. Only bytes 0-27 are compared, because the data length at
        // 28-29 depends on which fields follow.
        const Bytes h = cabecalho(0, uint8_t(c.subcodigo), 0);
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 28), Bytes(h.begin(), h.begin() + 28));
    }
    // Cleared after freeing, because the lookup stays installed until TearDown.
    BK_InfoEmpresaLibera(g_empresa);
    g_empresa = nullptr;
}

TEST_F(RespostaPdv, OpeningFieldOfADefaultCompanyRecord) {
    g_empresa = BK_InfoEmpresaAloca();
    BK_InfoEmpresaPadrao(g_empresa);
    ASSERT_NE(g_empresa->registro, nullptr);
    DefineBuscaEmpresa(empresa_de_teste);
    BK_RegistroEmpresa& reg = *g_empresa->registro;
    // Each field gets a distinct value, so its position and byte order in the output can be
    // recognised.
    reg.reg_oper.timeout_operador = 0x0102;
    reg.reg_loj.num_parcelas_debito = 0x0304;
    reg.reg_loj.intervalo_parcelas_debito = 0x0506;
    reg.reg_loj.parcela_debito_vista = 7;
    reg.reg_loj.mes_fechado = 8;
    reg.reg_loj.nota_promissoria = 'N';
    std::memcpy(reg.reg_loj.data_agenda, "5\0\0\0", 4);  // a count of days

    // 83 bytes: the length byte 82 (letter plus 81), 'C', 72 bytes of the record's stored image,
    // then 9 bytes of chosen fields.
    uint8_t out[83] = {};
    ASSERT_EQ(korvessa::MontaCampoAbertura(out, "EMPR0001"), 83);
    EXPECT_EQ(out[0], 82);
    EXPECT_EQ(out[1], 'C');
    // Today (3 March) plus 5 days, kept in the cached record.
    EXPECT_EQ(std::string(reg.reg_loj.data_agenda, 4), "0308");
    // The opening block must match bytes 28-99 of the record's stored form.
    uint8_t* imagem = BK_InfoEmpresaConverteGravacao(&reg);
    ASSERT_NE(imagem, nullptr);
    EXPECT_EQ(Bytes(out + 2, out + 74), Bytes(imagem + 28, imagem + 100));
    ZV_MemFree(imagem);
    // 16-bit values go low byte first; for example, 0x0102 becomes 02 01.
    EXPECT_EQ(Bytes(out + 74, out + 83), (Bytes{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 7, 8, 'N'}));
    // The agenda bytes within the 72: data_agenda lies at 88 of the record, 60 of the block.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 2 + 60), 4), "0308");

    // A second build leaves the date already stored as it is, instead of reading "0308" as a day
    // count again.
    EXPECT_EQ(korvessa::MontaCampoAbertura(out, "EMPR0001"), 83);
    EXPECT_EQ(std::string(reg.reg_loj.data_agenda, 4), "0308");
    BK_InfoEmpresaLibera(g_empresa);
    g_empresa = nullptr;
    // With no company found, nothing is built and the size is 0.
    EXPECT_EQ(korvessa::MontaCampoAbertura(out, "EMPR0001"), 0);
}

TEST_F(RespostaPdv, Unavailable131EchoesTheRequestHeader) {
    const Bytes requisicao = pedido();
    RespondePdvServicoIndisp(requisicao.data());
    const Bytes m = recebe();
    ASSERT_GE(m.size(), size_t{CABECALHO_PDV_TAMANHO});
    for (size_t i = 0; i < CABECALHO_PDV_TAMANHO; ++i) {
        // Only the code byte and the data length at 28-29 may differ from the request; every other
        // header byte is echoed.
        if (i == 2 || i == 28 || i == 29) continue;
        EXPECT_EQ(m[i], requisicao[i]) << "offset " << i;
    }
    EXPECT_EQ(m[2], 131);
    const auto lista = campos(m);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].valor, texto("Servico indisp."));
    EXPECT_EQ(lista[1].letra, 'H');
    EXPECT_EQ(lista[1].valor, valor_h("S0"));
    // 104 bytes: the 'D' field takes 17 and the 'H' field takes 87.
    EXPECT_EQ(tamanho_dados(m), 17 + 87);

    RespondePdvIndisp(nullptr, "nada", nullptr);  // sends nothing
}

TEST_F(RespostaPdv, WaitingNoticeHasSubCode15AndOneDisplay) {
    const RegistroTrn r = registro(56);
    RespondePdvAguarde(&r);
    // Code 0 and subcode 15, whatever the record's subcode. The data length is 12: the length byte
    // 11 ('D' plus the 10 characters of "Aguarde...") plus 1.
    Bytes esperado = cabecalho(0, 15, 12);
    esperado.push_back(11);
    esperado.push_back('D');
    const Bytes d = texto("Aguarde...");
    esperado.insert(esperado.end(), d.begin(), d.end());
    EXPECT_EQ(recebe(), esperado);
}

TEST(BlocoChip, GoldenBytesAndTheDataLengthItAdds) {
    struct Caso {
        const char* codigo;
        int32_t flag;
        char produto;
        const char* texto;
    };
    const Caso casos[] = {
        {"Z3", 1, '3',
         "R1100Z3000000"
         "0669F269F279F109F379F36959C829F1A9F339F0B9F025F2A9A9F345F345F209F1250"},
        {"00", 0, '1',
         "R111000000000"
         "06282955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        // A data length of 5 is preset at 28 and the block is appended at 35. The returned `n`
        // includes the four-byte 01 'X' length prefix.
        uint8_t resposta[TAM_BUFFER_RESPOSTA] = {};
        ZV_PutLe16(resposta + 28, 5);
        const int32_t n = AnexaBlocoChip(resposta, 35, c.codigo, c.flag, c.produto);
        const std::string t = c.texto;
        ASSERT_EQ(n, int32_t(t.size()) + 4);
        EXPECT_EQ(resposta[35], 0x01);
        EXPECT_EQ(resposta[36], 'X');
        uint16_t l = 0;
        ZV_GetLe16(&l, resposta + 37);
        EXPECT_EQ(l, t.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(resposta + 39), t.size()), t);
        uint16_t dados = 0;
        ZV_GetLe16(&dados, resposta + 28);
        // The header's data length grows by exactly `n`, here 5 + n.
        EXPECT_EQ(dados, 5 + n);
    }
}

TEST(BlocoChip, ResultCarriesDataOnlyForDecisions0And9) {
    struct Caso {
        char decisao;
        bool com_dados;
    };
    for (const Caso& c : {Caso{'0', true}, Caso{'9', true}, Caso{'1', false}}) {
        uint8_t out[256] = {};
        // The text compared starts five bytes into the output, and `n` counts those five bytes.
        const int32_t n = korvessa::MontaCampoResultadoEmv(out, "9F2701", 6, "00", c.decisao, '1');
        const std::string t(reinterpret_cast<char*>(out + 5), size_t(n - 5));
        EXPECT_EQ(t.substr(0, 11),
                  std::string("11") + c.decisao + "000006" + (c.com_dados ? "9F" : "00"));
        // The data passed in appears at position 9 only for decisions '0' and '9'.
        EXPECT_EQ(t.find("9F2701") == 9, c.com_dados) << c.decisao;
    }
}

// A product lookup that knows only product '3'; `conhece_ambos` below knows every product.
bool conhece_so_3(BK_InfoEmpresa*, const DadosPedido*, char produto) {
    return produto == '3';
}
bool conhece_ambos(BK_InfoEmpresa*, const DadosPedido*, char) {
    return true;
}

TEST_F(RespostaPdv, ChipAnswerCarriesZ3WithTheProductLetter) {
    struct Caso {
        uint16_t subcodigo;
        char produto;
        ConheceCartaoProduto conhece;
        char esperado;
    };
    // Without a lookup, subcodes 56 and 0x30 give '2' and subcode 32 gives '1'. The lookup can
    // raise 32 to '3'. A product already in the request ('2') is kept even when the lookup knows
    // '3'.
    const Caso casos[] = {
        {56, 0, nullptr, '2'},      {0x30, 0, nullptr, '2'},     {32, 0, nullptr, '1'},
        {32, 0, conhece_so_3, '3'}, {35, 0, conhece_ambos, '1'}, {32, '2', conhece_so_3, '2'},
    };
    // Only a non-null company is needed for the block; the last checks show that null drops it.
    BK_InfoEmpresa empresa{};
    // Reused across cases and reset each time, so no case inherits the previous one's product.
    auto dados = std::make_unique<DadosPedido>();
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.subcodigo << " " << c.esperado);
        DefineConsultaCartaoProduto(c.conhece);
        *dados = DadosPedido{};
        dados->Chip = 1;
        dados->Produto = c.produto;
        const RegistroTrn r = registro(c.subcodigo);
        RespondePdvChip(RESPOSTA_PDV_RECUSADA, "Cartao chip", "S7", &r, nullptr, dados.get(),
                        &empresa);
        const auto lista = campos(recebe());
        ASSERT_EQ(lista.size(), 3u);
        EXPECT_EQ(lista[2].letra, 'X');
        const std::string t(lista[2].valor.begin(), lista[2].valor.end());
        // Letter '3' expects the same tail as the "Z3" golden case; the other letters expect the
        // tail of the "00" case.
        EXPECT_EQ(t.substr(0, 7), "R1100Z3");
        EXPECT_EQ(t.substr(13),
                  c.esperado == '3'
                      ? "0669F269F279F109F379F36959C829F1A9F339F0B9F025F2A9A9F345F345F209F1250"
                      : "06282955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250");
    }
    // No block without the company or for a request that did not come from a chip card.
    const RegistroTrn r = registro(56);
    RespondePdvChip(RESPOSTA_PDV_RECUSADA, "x", "S7", &r, nullptr, dados.get(), nullptr);
    EXPECT_EQ(campos(recebe()).size(), 2u);
    dados->Chip = 0;
    RespondePdvChip(RESPOSTA_PDV_RECUSADA, "x", "S7", &r, nullptr, dados.get(), &empresa);
    EXPECT_EQ(campos(recebe()).size(), 2u);
}

TEST_F(RespostaPdv, ChipUnavailableCarriesCode00WithoutTheFlag) {
    const Bytes requisicao = pedido();
    auto dados = std::make_unique<DadosPedido>();
    dados->Chip = 1;
    dados->Produto = '3';
    RespondePdvServicoIndispChip(requisicao.data(), dados.get());
    const Bytes m = recebe();
    const auto lista = campos(m);
    ASSERT_EQ(lista.size(), 3u);
    const std::string t(lista[2].valor.begin(), lista[2].valor.end());
    EXPECT_EQ(t.substr(0, 15), "R11100000000006");
    // Data length: 'D' field 17, 'H' field 87, the chip block's 4-byte prefix, then its text.
    EXPECT_EQ(tamanho_dados(m), 17 + 87 + 4 + t.size());
}

TEST_F(RespostaPdv, BrandMarkedRecordStillReachesThePdvThatAsked) {
    RegistroTrn r = registro(32);
    r.Roteamento[0] = '#';  // brand 5
    r.Roteamento[1] = 5;
    r.Roteamento[2] = 0;
    std::memcpy(r.RoteamentoPdv, "042", 3);
    RespondePdv(RESPOSTA_PDV_RECUSADA, "Cartao invalido", "S4", &r, nullptr);
    uint16_t roteamento = 0;
    const Bytes m = recebe(&roteamento);
    // The routing used is "042" from RoteamentoPdv, read by the peer as 42, and the header's bytes
    // 12-14 carry it too.
    EXPECT_EQ(roteamento, 42);
    EXPECT_EQ(std::string(m.begin() + 12, m.begin() + 15), "042");
}

// A task-start hook that returns ZV_ENOMEM without running the routine.
int32_t falha_inicio(int32_t (*)(void*), void*) {
    return ZV_ENOMEM;
}

TEST_F(RespostaPdv, FailedHostTaskStartAnswersUnavailableAndDropsItsHolder) {
    // Records audits so that the failure's audit line can be found afterwards.
    fwtest::SinkRecording gravacao;
    DefineInicioTarefa(falha_inicio);
    ContextoTrn* c = AlocaContexto();
    ASSERT_NE(c, nullptr);
    const Bytes requisicao = pedido();
    // Allocated with ZV_MemMalloc, as a message read from the PDV would be.
    c->MensagemPdv = static_cast<uint8_t*>(ZV_MemMalloc(uint32_t(requisicao.size())));
    std::memcpy(c->MensagemPdv, requisicao.data(), requisicao.size());
    EXPECT_NE(DisparaTrataMsgHost(c), 0);
    // After the failed start, the context is left with no extra holder counted.
    EXPECT_EQ(c->Detentores, 0);
    const auto lista = campos(recebe());
    ASSERT_GE(lista.size(), 1u);
    EXPECT_EQ(lista[0].valor, texto("Servico indisp."));
    bool registrado = false;
    for (const auto& a : fwtest::Audits())
        registrado |= a.data == "ERRO no ZV_ThreadInit - TrataMsgHost";
    EXPECT_TRUE(registrado);
    LiberaContexto(c);  // the PDV worker's own holder: the last one
}

// The started tasks run on threads the test joins, so none outlives it.
std::vector<std::thread>& tarefas() {
    static std::vector<std::thread> lista;
    return lista;
}

TEST_F(RespostaPdv, StartedHostTaskAndTheWorkerReleaseInAnyOrder) {
    // Each task runs on a real thread, so its release races the LiberaContexto that follows.
    DefineInicioTarefa([](int32_t (*rotina)(void*), void* argumento) -> int32_t {
        tarefas().emplace_back(rotina, argumento);
        return 0;
    });
    // Fifty rounds, so that both orders of the two releases get a chance to happen.
    for (int i = 0; i < 50; ++i) {
        ContextoTrn* c = AlocaContexto();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(DisparaTrataMsgHost(c), 0);
        LiberaContexto(c);
    }
    // Joined before clearing; destroying a joinable std::thread calls std::terminate.
    for (std::thread& t : tarefas()) t.join();
    tarefas().clear();
    DefineInicioTarefa(nullptr);
}

}  // namespace
