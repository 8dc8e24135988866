// The chip-card query: its answer (card parameters, allowed transactions, data to collect, the
// stripe and chip blocks) for typed, track and chip cards, credit and debit, and its refusals.
#include "module/consulta_chip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "resposta_host_fixture.h"
#include "runtime/byteorder.h"
#include "stores/produto.h"

namespace {

using emptest::Bytes;
using resptest::kEmpresa;
using resptest::rotulos;
using resptest::valor;
using zvtest::linha_aid;
using zvtest::linha_bandeira;
using zvtest::linha_bin;
using zvtest::linha_chave;

constexpr const char kDigitado[] = "4000000000000002";
constexpr const char kTrilhaSemSenha[] = "4000000000000002=30122010000000000";  // service 201
constexpr const char kTrilhaComSenha[] = "4000000000000002=30122060000000000";  // service 206
constexpr const char kTrilhaSemChip[] = "4000000000000002=30121010000000000";   // service 101
constexpr const char kAid[] = "A000000004";
// Every accepted answer's field 5 starts with this text; the cases append AID:1; and/or CSEG:1; to
// it.
const std::string kColeta = "DEDEDO:2;SADQ:1;CONFPAN:1;FLAGCHIP:1;";

// Field '1' from the positions that are not '0'.
std::string parametros(char pin, bool credito, bool sem_chip, bool chip) {
    // The field starts as TAM_PARAMETROS_CARTAO zeros with 0265 at positions 0-3, the PIN flag at
    // 14, and the chip flag at 42. For a typed credit card, parametros('0', true, true, false)
    // also puts 0112 at 16-19 and '1' at 40.
    std::string v(TAM_PARAMETROS_CARTAO, '0');
    v.replace(0, 4, "0265");
    v[14] = pin;
    if (credito) {
        v.replace(16, 4, "0112");
        // sem_chip only has an effect for credit; debit leaves positions 16-40 as zeros.
        if (sem_chip) v[40] = '1';
    }
    if (chip) v[42] = '1';
    return v;
}

std::string bloco_pedido_emv(char produto) {
    uint8_t out[200];
    const int32_t n = korvessa::MontaCampoPedidoEmv(out, produto);
    // The first five bytes the builder writes are dropped so the rest compares with what valor
    // returns for field 'R'; n is assumed to be at least 5.
    return std::string(reinterpret_cast<char*>(out + 5), size_t(n - 5));
}

class ConsultaChip : public resptest::RespostaHostFixture {
  protected:
    void SetUp() override {
        RespostaHostFixture::SetUp();
        zvtest::TabelasIni t;
        // BIN 40… maps to flag 001 with product '2', 50… to 002 with '1', and 70… to 050 with '3',
        // the last being the only place a 70… card is known.
        t.bandeiras = {linha_bandeira("001", "CREDITO", '2'), linha_bandeira("002", "DEBITO", '1'),
                       linha_bandeira("050", "DEBITO ALTERNATIVO", '3')};
        t.bins = {linha_bin("4000000000", "4099999999", "001"),
                  linha_bin("5000000000", "5099999999", "002"),
                  linha_bin("7000000000", "7099999999", "050")};
        t.aid = {linha_aid(5, kAid)};
        t.chaves = {linha_chave("01")};
        zvtest::escreve_tabelas_ini(root_.path(), kEmpresa, zvtest::texto_tabelas_ini(t));
        ZV_InifileCacheClear();
        ASSERT_TRUE(CarregaTabelasEmpresa(&empresa));
        // Draining the message pushed by the load leaves only the query's answer for the next
        // recebe.
        ASSERT_FALSE(recebe().empty());  // the BIN list the load pushes
        // The company flags are set after the load, and the expected field 2 texts in the cases
        // assume these values.
        empresa.CreditoVista = 1;
        empresa.ParceladoJurosEmissor = 0;
        empresa.ParceladoJurosEstabelecimento = 1;
        empresa.Cancelamento = 1;
        empresa.NumeroParcelas = 12;
        empresa.DebitoVista = 1;
        empresa.DebitoCancelamento = 0;
        empresa.BandeiraPadraoHabilitada = 0;
    }

    struct Consulta {
        // By default a query has no AID, tipo "0", decisao "0" and no extra fields, which is a
        // typed or track query not handled by the PIN pad.
        Consulta(std::string m, std::string c, std::string a = "", std::string t = "0",
                 std::string d = "0", std::vector<std::string> k = {})
            : modo(std::move(m)), cartao(std::move(c)), aid(std::move(a)), tipo(std::move(t)),
              decisao(std::move(d)), campos(std::move(k)) {}
        std::string modo, cartao, aid, tipo, decisao;
        std::vector<std::string> campos;
    };

    // Runs the query; the answer and the product letter it chose.
    Bytes consulta(const Consulta& q, char* produto = nullptr) {
        ContextoTrn* c = pedido_pdv(21, {q.modo, q.cartao, "", "", q.aid, "", q.tipo, q.decisao},
                                    q.campos);
        TrataConsultaChip(c);
        // The product letter is read before the context is freed.
        if (produto != nullptr) *produto = c->Dados.Produto;
        LiberaContexto(c);
        return recebe();
    }
};

TEST_F(ConsultaChip, AcceptedCardsGetTheirFieldsAndBlocks) {
    struct Caso {
        const char* nome;
        Consulta consulta;
        std::string p1, p2, p5;
        bool faixa;     // stripe block
        bool chip;      // chip start block
        char produto;
    };
    const std::string credito = "11000100000";
    // Q023 appears only for track cards, and R only when an AID, tipo 3 and decisao 0 are given
    // together; decisao 1 drops R. The card field takes up to 99 characters (16 + 83); 100 is
    // refused in RefusedQueries.
    const Caso casos[] = {
        {"typed credit", {"0", kDigitado}, parametros('0', true, true, false), credito,
         kColeta + "CSEG:1;", false, false, '2'},
        {"track credit, chip service code, no PIN", {"0", kTrilhaSemSenha},
         parametros('0', true, true, true), credito, kColeta + "AID:1;CSEG:1;", true, false, '2'},
        {"track credit asking for the PIN", {"0", kTrilhaComSenha},
         parametros('1', true, true, true), credito, kColeta + "AID:1;CSEG:1;", true, false, '2'},
        {"track credit without chip", {"0", kTrilhaSemChip}, parametros('0', true, true, false),
         credito, kColeta + "AID:1;CSEG:1;", true, false, '2'},
        {"chip credit processed by the PIN pad", {"0", kTrilhaSemSenha, kAid, "3", "0"},
         parametros('1', true, false, true), credito, kColeta + "AID:1;", true, true, '2'},
        {"chip credit decided offline", {"0", kTrilhaSemSenha, kAid, "3", "1"},
         parametros('1', true, false, true), credito, kColeta + "AID:1;", true, false, '2'},
        {"typed debit", {"1", "5000000000000001"}, parametros('1', false, false, false),
         "1000000000", kColeta, false, false, '1'},
        {"debit known only under product 3", {"1", "7000000000000000"},
         parametros('1', false, false, false), "1000000000", kColeta, false, false, '3'},
        {"TPTERM 5 with a typed card", {"0", kDigitado, "", "0", "0", {"TPTERM:5"}},
         parametros('0', true, true, false), credito, kColeta + "CSEG:1;", false, false, '2'},
        {"card field of 99 characters", {"0", kDigitado + std::string(83, '1')},
         parametros('0', true, true, false), credito, kColeta + "CSEG:1;", false, false, '2'},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        char produto = 0;
        const Bytes m = consulta(caso.consulta, &produto);
        ASSERT_GT(m.size(), size_t(CABECALHO_PDV_TAMANHO));
        EXPECT_EQ(m[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_ACEITA);
        EXPECT_EQ(m[CABECALHO_PDV_SUBCODIGO], 21);
        EXPECT_EQ(m[CABECALHO_PDV_SEQUENCIA], 7);
        uint16_t dados = 0;
        // The data length is read little-endian and must equal the message size minus the header.
        ZV_GetLe16(&dados, &m[CABECALHO_PDV_TAMANHO_DADOS]);
        // The check pins the header's length field to the whole body.
        EXPECT_EQ(size_t(dados) + CABECALHO_PDV_TAMANHO, m.size());
        std::vector<std::string> esperados = {"1", "2", "5"};
        if (caso.faixa) esperados.push_back("Q023");
        if (caso.chip) esperados.push_back("R");
        EXPECT_EQ(rotulos(m), esperados);
        EXPECT_EQ(valor(m, '1'), caso.p1);
        EXPECT_EQ(valor(m, '2'), caso.p2);
        EXPECT_EQ(valor(m, '5'), caso.p5);
        EXPECT_EQ(valor(m, 'Q'), caso.faixa ? "023103316103305" : "");
        EXPECT_EQ(valor(m, 'R'), caso.chip ? bloco_pedido_emv(caso.produto) : "");
        EXPECT_EQ(produto, caso.produto);
    }
}

TEST_F(ConsultaChip, RefusedQueries) {
    struct Caso {
        const char* nome;
        Consulta consulta;
        const char* display;
        const char* codigo;
    };
    const Caso casos[] = {
        {"card mode 2", {"2", kDigitado}, "Modo invalido", "S4"},
        {"card mode not a number", {"x", kDigitado}, "Modo invalido", "S4"},
        {"AID not in the table", {"0", kTrilhaSemSenha, "A0000000999999", "3", "0"},
         "Aplic. chip invalida", "S4"},
        {"TPTERM 5 with a track", {"0", kTrilhaSemSenha, "", "0", "0", {"TPTERM:5"}},
         "Modo operacao invalido", "S1"},
        {"TPTERM 5 with a chip processed by the PIN pad",
         {"0", kTrilhaSemSenha, kAid, "3", "0", {"TPTERM:51"}}, "Modo operacao invalido", "S1"},
        {"unknown credit card", {"0", "9000000000000000"}, "Cartao Invalido", "S4"},
        {"unknown debit card", {"1", "4000000000000002"}, "Cartao Invalido", "S4"},
        {"card field of 100 characters", {"0", kDigitado + std::string(84, '1')},
         "Dados Invalidos", "S4"},
        {"AID of 40 characters", {"0", kDigitado, std::string(40, 'A'), "3", "0"},
         "Dados Invalidos", "S4"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const Bytes m = consulta(caso.consulta);
        // A refusal carries only a display text D and a field H whose first two characters are the
        // code.
        EXPECT_EQ(m[CABECALHO_PDV_FUNCAO], RESPOSTA_PDV_RECUSADA);
        EXPECT_EQ(rotulos(m), (std::vector<std::string>{"D", "H"}));
        EXPECT_EQ(valor(m, 'D'), caso.display);
        EXPECT_EQ(valor(m, 'H').substr(0, 2), caso.codigo);
        // An empty wait with kEsperaNada shows no second message was sent for the same query.
        EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());  // answered once
    }
}

// With BandeiraPadraoHabilitada the card's BIN product gives positions 4-8 its service code.
TEST_F(ConsultaChip, ServiceCodeOfTheBinProduct) {
    empresa.BandeiraPadraoHabilitada = 1;
    char servico[6] = {};
    // The expected text is taken from the same call the query relies on, and it must not be all
    // zeros or the replacement below would prove nothing.
    ASSERT_EQ(RetornaCodigoServicoCartao(servico, "001"), 1);
    ASSERT_STRNE(servico, "00000");
    const Bytes m = consulta({"0", kDigitado});
    std::string esperado = parametros('0', true, true, false);
    esperado.replace(4, 5, servico);
    EXPECT_EQ(valor(m, '1'), esperado);
}

TEST_F(ConsultaChip, AidCheck) {
    ContextoTrn* c = pedido_pdv(21);
    struct Caso {
        const char* aid;
        const char* cartao;
        int32_t decisao;
        int32_t resultado;
        int32_t servico_chip;
    };
    // A known AID with a chip service code gives 1 when decisao is 0 and 0 when it is 1. Track
    // without chip or a typed card give 0 with servico_chip 0. An AID not in the table gives -1.
    const Caso casos[] = {
        {kAid, kTrilhaSemSenha, 0, 1, 1},  {kAid, kTrilhaSemSenha, 1, 0, 1},
        {kAid, kTrilhaSemChip, 0, 0, 0},   {kAid, kDigitado, 0, 0, 0},
        {"A000000005", kTrilhaSemSenha, 0, -1, -7},
    };
    for (const Caso& caso : casos) {
        // -7 is a marker: it remains only when the call does not write servico_chip, as with the
        // unknown AID.
        int32_t servico_chip = -7;
        EXPECT_EQ(VerificaAplicacaoChip(caso.aid, int32_t(std::strlen(caso.aid)), c, caso.decisao,
                                        caso.cartao, &servico_chip),
                  caso.resultado)
            << caso.aid << " " << caso.cartao;
        EXPECT_EQ(servico_chip, caso.servico_chip);
    }
    LiberaContexto(c);
}

}  // namespace
