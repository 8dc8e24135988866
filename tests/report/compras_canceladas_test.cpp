/*
 * Checks how cancelled purchases are registered against a journal on disk. Each test writes a
 * header and numbered records into a temporary folder and loads a cancellation as the current
 * record. It then decodes the cancellation's switch NSU and cancelled document and calls
 * RegistraCompraCancelada, which searches the journal backwards for the purchase. Assertions read
 * the table in Relatorio(), the host's count of search calls, and whether the search file was
 * closed again. The globals g_cancelamento and g_virtual answer the two cancellation rules
 * installed in SetUp, so each test chooses which rule holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "registro_builder.h"
#include "report/decodificadores.h"
#include "support/temp_dir.h"

namespace {

using reporttest::HostAtivo;
using reporttest::RegistroBuilder;

// The rule lambdas capture nothing and read these globals at each call, so a case can change them
// later without installing the rules again.
bool g_cancelamento = true;
bool g_virtual = false;

class ComprasCanceladasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset before installing, because a previous test's loop leaves them at its last case's
        // values.
        g_cancelamento = true;
        g_virtual = false;
        Relatorio().regras_cancelamento.eh_cancelamento = [] { return g_cancelamento; };
        Relatorio().regras_cancelamento.eh_cancelamento_virtual = [] { return g_virtual; };
        // Journal writes to ativo_.escolhas.caminho_arquivo_log, so the path set here decides
        // which file the search reads.
        ativo_.ArquivoLog(pasta_ / "log_1212.dat");
    }

    // Writes the journal: header, then the records given as records 1, 2, ...
    void Journal(const std::vector<RegistroBuilder>& registros) {
        // The header is written first, so the first record given becomes record 1; the builder
        // texts at 0 and 9 are the header's own fields.
        std::string bytes = RegistroBuilder().Texto(0, "12/12/26").Texto(9, "0200").Texto();
        for (const auto& r : registros) bytes += r.Texto();
        zvtest::put_file(ativo_.escolhas.caminho_arquivo_log, bytes);
    }

    // Loads the cancellation as the current record, decodes what the search reads and
    // registers it.
    void Registra(const RegistroBuilder& cancelamento) {
        // Order matters: the decoders read the loaded record, and the registration reads the
        // columns they fill.
        cancelamento.Carrega();
        DecodificaNsuKorvo();
        DecodificaDocumentoCancelado();
        RegistraCompraCancelada();
    }

    HostAtivo ativo_;
    zvtest::TempDir pasta_;
};

TEST_F(ComprasCanceladasTest, FindsThePurchaseByTenDigitHostNsuOnce) {
    const RegistroBuilder cancelamento = RegistroBuilder().Rede(4).NsuKorvo("000003")
        .Texto(147, "4321").Valor("0000000005000");
    // Record 1 holds the ten-digit host NSU that document 4321 matches and record 2 does not
    // match. The backward search therefore reads record 2 and then record 1, which gives the two
    // calls checked below.
    Journal({RegistroBuilder().Rede(4).NsuKorvo("000001").Texto(19, "0000004321"),
             RegistroBuilder().Rede(4).NsuKorvo("000002").Texto(19, "0000009999"),
             cancelamento});
    Registra(cancelamento);
    ASSERT_EQ(Relatorio().qtd_compras_canceladas, 1);
    const CompraCancelada& entrada = Relatorio().compras_canceladas[0];
    EXPECT_STREQ(entrada.documento, "4321");
    // 3 is the cancellation's own place in the journal, the third record, while the matching
    // purchase is record 1.
    EXPECT_EQ(entrada.indice, 3);
    EXPECT_STREQ(entrada.valor, "0000000005000");
    EXPECT_EQ(ativo_.host.chamadas_procura, 2);
    EXPECT_EQ(Relatorio().arquivo_busca, nullptr);  // closed again

    EXPECT_TRUE(CompraCanceladaRegistrada());
    // Registering the same cancellation again adds no entry and does not search the journal again.
    Registra(cancelamento);
    EXPECT_EQ(Relatorio().qtd_compras_canceladas, 1);
    EXPECT_EQ(ativo_.host.chamadas_procura, 2);
}

TEST_F(ComprasCanceladasTest, FindsThePurchaseByThirteenDigitHostNsu) {
    const RegistroBuilder cancelamento = RegistroBuilder().Rede(206).NsuKorvo("000002")
        .Texto(90, "000000123456").Valor("0000000000990");
    // On network 206 the purchase's host NSU sits at 77 and the document at 90; the six digits
    // 123456 match the twelve-character document 000000123456.
    Journal({RegistroBuilder().Rede(206).NsuKorvo("000001").Texto(77, "123456"),
             cancelamento});
    Registra(cancelamento);
    ASSERT_EQ(Relatorio().qtd_compras_canceladas, 1);
    EXPECT_STREQ(Relatorio().compras_canceladas[0].documento, "000000123456");
    EXPECT_EQ(Relatorio().compras_canceladas[0].indice, 2);
}

TEST_F(ComprasCanceladasTest, NoEntryWhenTheRuleDoesNotHold) {
    struct Caso {
        const char* nome;
        bool cancelamento;
        bool virtual_;
        const char* documento;
        int32_t cheia;  // entries already taken
    };
    const Caso casos[] = {
        {"not a completed cancellation", false, false, "4321", 0},
        {"a virtual cancellation", true, true, "4321", 0},
        {"an invalid document", true, false, "43.1", 0},
        {"the table is full", true, false, "4321", MAX_COMPRAS_CANCELADAS},
    };
    // Every case expects no entry and zero search calls, so the rule is decided before the journal
    // is read.
    for (const Caso& c : casos) {
        LimpaComprasCanceladas();
        ativo_.host.chamadas_procura = 0;
        g_cancelamento = c.cancelamento;
        g_virtual = c.virtual_;
        // Setting the count to MAX_COMPRAS_CANCELADAS fills the table without writing any entry.
        Relatorio().qtd_compras_canceladas = c.cheia;
        const RegistroBuilder cancelamento =
            RegistroBuilder().Rede(4).NsuKorvo("000002").Texto(147, c.documento);
        Journal({RegistroBuilder().Rede(4).Texto(19, "4321"), cancelamento});
        Registra(cancelamento);
        EXPECT_EQ(Relatorio().qtd_compras_canceladas, c.cheia) << c.nome;
        EXPECT_EQ(ativo_.host.chamadas_procura, 0) << c.nome;
    }
}

TEST_F(ComprasCanceladasTest, SearchEndsAtTheStartWithoutAMatch) {
    // Document 5555 matches no record, so the search runs back past the header to the start and
    // ends without an entry.
    const RegistroBuilder cancelamento =
        RegistroBuilder().Rede(4).NsuKorvo("000002").Texto(147, "5555");
    Journal({RegistroBuilder().Rede(4).Texto(19, "4321"), cancelamento});
    Registra(cancelamento);
    EXPECT_EQ(Relatorio().qtd_compras_canceladas, 0);
    EXPECT_EQ(ativo_.host.chamadas_procura, 3);  // record 1, the header, then the start
    EXPECT_EQ(Relatorio().arquivo_busca, nullptr);
}

TEST_F(ComprasCanceladasTest, ZeraVariaveisCancelamentoClearsTheTable) {
    // A document in entry 8 together with a count of 8 shows that the reset clears both the count
    // and the entries' contents.
    std::strcpy(Relatorio().compras_canceladas[7].documento, "123");
    Relatorio().qtd_compras_canceladas = 8;
    ativo_.host.ZeraVariaveisCancelamento();
    EXPECT_EQ(Relatorio().qtd_compras_canceladas, 0);
    EXPECT_EQ(Relatorio().compras_canceladas[7].documento[0], '\0');
    EXPECT_EQ(ativo_.host.total_compras_canceladas, "0");
    EXPECT_EQ(ativo_.host.valor_cancelamento, 0);
    // Empty entries never match.
    RegistroBuilder().Texto(147, "123").Carrega();
    // The decoded document is the text that entry 8 held before the reset, so a leftover entry
    // would be found here.
    DecodificaDocumentoCancelado();
    EXPECT_FALSE(CompraCanceladaRegistrada());
}

}  // namespace
