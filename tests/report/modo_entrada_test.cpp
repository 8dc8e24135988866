/*
 * Tests how the entry mode of a loaded record becomes a description and a set of kind predicates.
 * Each case builds a record with RegistroBuilder and loads it with Carrega. DescreveModoEntrada
 * then writes COL_MODO_ENTRADA of Relatorio, while the Eh* predicates read the record last loaded.
 * The result depends on network, mode text, transaction code, state and response. Network 125
 * takes its mode from the day's extension file, found through REG_INDICE_EXTENSAO.
 */
#include "report/modo_entrada.h"

#include <gtest/gtest.h>

#include <string>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/registro.h"

namespace {

using reporttest::ExtensaoTest;
using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

// An approved record (state 4, response "00") of network rede with mode modo.
RegistroBuilder Aprovado(uint8_t rede, const std::string& modo, uint8_t transacao = 0x30) {
    RegistroBuilder r;
    r.Rede(rede).Estado(4).Resposta("00").Transacao(transacao);
    // An empty mode leaves the field unwritten, which is the case where the transaction code
    // decides.
    if (!modo.empty()) r.Texto(REG_MODO_ENTRADA, modo);
    return r;
}

std::string Descricao() {
    // Runs the description step again, so each call reflects only the record loaded last.
    DescreveModoEntrada();
    return Relatorio().campos[COL_MODO_ENTRADA];
}

using ModoEntradaTest = ExtensaoTest;

TEST_F(ModoEntradaTest, Descriptions) {
    struct Caso {
        uint8_t rede;
        const char* modo;
        uint8_t transacao;
        std::string esperado;
    };
    const Caso casos[] = {
        {5, "911", 0x30, "Contactless TARJA"},   // step 7 overwrites step 5
        {4, "908", 0x30, "contactless TARJA"},
        {4, "078", 0x30, "contactless EMV"},
        {70, "801", 0x30, "Fallback Magn\xE9tico"},
        {201, "811", 0x30, "FallBack Magn\xE9tico"},
        {203, "051", 0x30, "Web"},
        {30, "051", 0x30, "Chip"},
        {30, "012", 0x30, "Digitado"},
        {52, "412", 0x30, "Digitado"},
        {52, "821", 0x30, "Fallback Magn\xE9tico"},
        {30, "", 48, "Magn\xE9tico"},
        {30, "", 57, "Digitado"},
        {30, "", 0x31, ""},
        {30, "999", 0x30, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.rede) + " " + c.modo);
        Aprovado(c.rede, c.modo, c.transacao).Carrega();
        EXPECT_EQ(Descricao(), c.esperado);
    }
    // With network byte 0, the 16-bit code 289 picks the rule.
    Aprovado(0, "031").Codigo(289).Carrega();
    EXPECT_EQ(Descricao(), "Chip");
    Aprovado(0, "801").Codigo(298).Carrega();
    EXPECT_EQ(Descricao(), "Fallback Magn\xE9tico");  // step 7 again
}

TEST_F(ModoEntradaTest, EmptyModeWithCode48IsMagneticNotChip) {
    Aprovado(30, "", 48).Carrega();
    EXPECT_TRUE(EhModoMagnetico());
    EXPECT_FALSE(EhModoChip());
    EXPECT_FALSE(EhModoDigitado());
}

TEST_F(ModoEntradaTest, KindsRequireAnApprovedState) {
    // State 5 or response "05" rule the kind out. Network 4 with response "11" still counts as
    // approved, and so does state 148.
    Aprovado(30, "051").Estado(5).Carrega();
    EXPECT_FALSE(EhModoChip());
    Aprovado(30, "051").Resposta("05").Carrega();
    EXPECT_FALSE(EhModoChip());
    Aprovado(4, "051").Resposta("11").Carrega();
    EXPECT_TRUE(EhModoChip());
    Aprovado(30, "051").Estado(148).Carrega();
    EXPECT_TRUE(EhModoChip());
}

TEST_F(ModoEntradaTest, Network125UsesItsExtensionMode) {
    // Records are taken by position: only record 1 carries field 149 "051". Records 0 and 2 are
    // empty.
    Escreve("log/ext_0315.125", {RegistroExt(2314, {}), RegistroExt(2314, {{149, "051"}}),
                                 RegistroExt(2314, {})});
    auto registro = [](uint16_t indice, const std::string& modo) {
        RegistroBuilder r;
        r.Rede(125).Estado(4).Texto(REG_CODIGO_RESPOSTA, "000").U16(REG_INDICE_EXTENSAO, indice);
        if (!modo.empty()) r.Texto(REG_MODO_ENTRADA, modo);
        r.Carrega();
    };
    registro(1, "021");
    EXPECT_EQ(Descricao(), "Chip");
    EXPECT_TRUE(EhModoChip());
    EXPECT_FALSE(EhModoMagnetico());

    // An empty network-125 mode: no text, none of kinds 33 to 35; 36 to 38 test offset 194.
    registro(2, "911");
    EXPECT_EQ(Descricao(), "");
    EXPECT_FALSE(EhModoDigitado());
    EXPECT_FALSE(EhModoMagnetico());
    EXPECT_FALSE(EhModoChip());
    EXPECT_TRUE(EhModoContactless());
    EXPECT_TRUE(EhModoContactlessTarja());
    EXPECT_FALSE(EhModoContactlessEmv());

    // A missing file leaves no mode of an earlier record behind.
    registro(1, "");
    EXPECT_EQ(Descricao(), "Chip");
    // Once the listing date names another day, the file written above is no longer the one read.
    // The mode comes back empty instead of keeping the earlier record's.
    ativo_.escolhas.data_listagem = "16/03/2026";
    EXPECT_EQ(Descricao(), "");
    EXPECT_FALSE(EhModoChip());
}

TEST_F(ModoEntradaTest, ContactlessKinds) {
    struct Caso {
        uint8_t rede;
        const char* modo;
        bool contactless, emv, tarja;
    };
    const Caso casos[] = {
        {30, "071", true, true, false},  {30, "078", false, true, false},
        {4, "078", true, true, false},   {21, "918", true, false, true},
        {30, "918", false, false, false}, {181, "091", true, false, true},
        {30, "911", true, false, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.rede) + " " + c.modo);
        // Network 4 gets response "11" and the others "00", each an approved response for its
        // network. "078" counts as contactless only on network 4, though it is EMV on both.
        Aprovado(c.rede, c.modo).Resposta(c.rede == 4 ? "11" : "00").Carrega();
        EXPECT_EQ(EhModoContactless(), c.contactless);
        EXPECT_EQ(EhModoContactlessEmv(), c.emv);
        EXPECT_EQ(EhModoContactlessTarja(), c.tarja);
    }
}

TEST_F(ModoEntradaTest, OfflineWithoutChip) {
    // Only network 161 with processing code "223810" is offline without chip. Another code, or
    // network 160 with the same code, is not.
    RegistroBuilder().Rede(161).Texto(REG_CODIGO_PROCESSAMENTO, "223810").Carrega();
    EXPECT_TRUE(EhOfflineSemChip());
    RegistroBuilder().Rede(161).Texto(REG_CODIGO_PROCESSAMENTO, "003000").Carrega();
    EXPECT_FALSE(EhOfflineSemChip());
    RegistroBuilder().Rede(160).Texto(REG_CODIGO_PROCESSAMENTO, "223810").Carrega();
    EXPECT_FALSE(EhOfflineSemChip());
}

}  // namespace
