/*
 * Tests for the extension-file readers. CaminhoArquivoExtensao builds a file path from the listing
 * date, the group or company choices, the log kind and the network number; for example, 15/03/2026
 * gives ext_0315.NNN. Each LeArqExtRedeNNN reads the record picked by the journal record's index,
 * where index 0 is the file's first record of the same size. The readers fill Relatorio().campos
 * and Extensao(). When the file is missing, they fall back to fixed names and clear their values;
 * the tests switch to 16/03/2026, whose files are never written, to get that case.
 */
#include "report/extensao.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/decodificadores.h"
#include "report/utilitarios.h"

namespace {

using reporttest::CampoExt;
using reporttest::ExtensaoTest;
using reporttest::RegistroBuilder;
using reporttest::RegistroExt;
using reporttest::U16Ext;

// Shorthand for one column of the shared report.
std::string& Campo(ColunaRelatorio c) { return Relatorio().campos[c]; }

// A group chosen in the combo, or a company in group mode whose journal log exists, reads from the
// group folder. A company in group mode with no journal log, or log kind "2", reads from the
// company folder. Log kind "1" or an empty kind reads from the plain log folder.
TEST_F(ExtensaoTest, ChoosesTheFolderFromGroupModeAndLogKind) {
    struct Caso {
        const char* nome;
        bool modo_grupo;
        bool grupo_do_combo;
        bool log_existe;
        const char* tipo_log;
        std::string esperado;
    };
    const std::string base = raiz_.path() + "/";
    const std::string log_existente = Escreve("log/Grupos/G1/log_0315.dat", {"x"});
    const Caso casos[] = {
        {"group chosen in the group combo", true, true, false, "", base + "log/Grupos/G1/ext_0315.005"},
        {"company of a group, journal present", true, false, true, "2", base + "log/Grupos/G1/ext_0315.005"},
        {"company of a group, journal missing", true, false, false, "", base + "log/Empresas/00000007/ext_0315.005"},
        {"company log kind", false, false, true, "2", base + "log/Empresas/00000007/ext_0315.005"},
        {"log kind 1", false, false, true, "1", base + "log/ext_0315.005"},
        {"no log kind", false, false, true, "", base + "log/ext_0315.005"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ativo_.escolhas.modo_grupo = c.modo_grupo;
        ativo_.escolhas.grupo_do_combo = c.grupo_do_combo;
        ativo_.escolhas.id_grupo = "G1";
        // The second path is never written, so that case sees no journal log.
        ativo_.ArquivoLog(c.log_existe ? log_existente : base + "log/Grupos/G1/log_0316.dat");
        Extensao().tipo_log = c.tipo_log;
        EXPECT_EQ(CaminhoArquivoExtensao(Relatorio().escolhas, 5), c.esperado);
    }
    // Network 125 with the last argument true gives the .v41 name in the plain log folder.
    EXPECT_EQ(CaminhoArquivoExtensao(Relatorio().escolhas, 125, true), base + "log/ext_0315.v41");
}

// A company or group code that is not one folder name (such as ".." or "a/b") gives no path, so
// no file outside the company's or group's folder is read.
TEST_F(ExtensaoTest, ACodeThatIsNoFolderNameGivesNoPath) {
    // The company code is checked only when the company folder is used. That is why ".." with log
    // kind "1" still gives a path. In group mode, the group id is checked instead.
    struct Caso {
        const char* empresa;
        const char* grupo;
        bool modo_grupo;
        const char* tipo_log;
        bool tem_caminho;
    };
    const Caso casos[] = {
        {"00000007", "G1", false, "2", true},  {"..", "G1", false, "2", false},
        {".", "G1", false, "2", false},        {"a/b", "G1", false, "2", false},
        {"", "G1", false, "2", false},         {"..", "G1", false, "1", true},
        {"00000007", "G1", true, "", true},    {"00000007", "..", true, "", false},
        {"00000007", "a/b", true, "", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.empresa) + " " + c.grupo);
        ativo_.escolhas.empresa = c.empresa;
        ativo_.escolhas.id_grupo = c.grupo;
        ativo_.escolhas.modo_grupo = c.modo_grupo;
        ativo_.escolhas.grupo_do_combo = true;
        Extensao().tipo_log = c.tipo_log;
        EXPECT_EQ(!CaminhoArquivoExtensao(Relatorio().escolhas, 5).empty(), c.tem_caminho);
    }
}

// Names made only of dots are accepted unless they are "." or "..". A slash, an empty name or an
// embedded NUL (a view of length 3) is rejected.
TEST(NomeDePastaSimples, OnlyOnePlainComponent) {
    for (const char* bom : {"G1", "00000007", "a.b", "..."})
        EXPECT_TRUE(NomeDePastaSimples(bom)) << bom;
    for (const char* ruim : {"", ".", "..", "a/b", "/", "../x"})
        EXPECT_FALSE(NomeDePastaSimples(ruim)) << ruim;
    EXPECT_FALSE(NomeDePastaSimples(std::string_view("a\0b", 3)));
}

// The file is written as LOG/EXT_0315.070 but still found, so the lookup ignores letter case.
TEST_F(ExtensaoTest, ReadsTheFileCaseBlind) {
    Escreve("LOG/EXT_0315.070", {RegistroExt(336, {}), RegistroExt(336, {{0, "Visa Vale"}})});
    RegistroBuilder().Rede(70).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    std::string nome;
    LeArqExtRede070(nome);
    EXPECT_EQ(nome, "Visa Vale");
}

// Reads index 2 of the 745-byte .v41 records. "00000000150" is shown as "1,50", and byte 96 gives
// juros125 = 1. On a date with no file, the name falls back to "Cielo" and every value is cleared.
TEST_F(ExtensaoTest, Network125FallsBackToTheV41FileAndClearsItsValuesWhenBothAreMissing) {
    const std::string registro = RegistroExt(
        745, {{0, "ELO CREDITO"}, {35, "TL000042"}, {96, "\x01"}, {130, "0000000005000"},
              {149, "071"}, {183, "00000000150"}});
    Escreve("log/ext_0315.v41", {RegistroExt(745, {}), RegistroExt(745, {}), registro});
    RegistroBuilder().Rede(125).U16(REG_INDICE_EXTENSAO, 2).Carrega();

    std::string nome;
    LeArqExtRede125(nome);
    EXPECT_EQ(nome, "ELO CREDITO");
    EXPECT_EQ(Campo(COL_TERMLOGICO), "TL000042");
    EXPECT_EQ(Campo(COL_TAXAEMBARQUE), "1,50");
    EXPECT_EQ(Extensao().valor_saque, "0000000005000");
    EXPECT_EQ(Extensao().juros125, 1);
    EXPECT_EQ(Extensao().entrada125, "071");

    ativo_.escolhas.data_listagem = "16/03/2026";
    RegistroBuilder().Rede(125).U16(REG_INDICE_EXTENSAO, 2).Carrega();
    LeArqExtRede125(nome);
    EXPECT_EQ(nome, "Cielo");
    EXPECT_FALSE(Extensao().entrada125.has_value());
    EXPECT_FALSE(Extensao().juros125.has_value());
    EXPECT_EQ(Extensao().valor_saque, "");
}

// When both files exist, the .125 file with 2314-byte records is read and the .v41 file is
// ignored.
TEST_F(ExtensaoTest, Network125PrefersThe125FileWithItsLargerRecords) {
    Escreve("log/ext_0315.125",
            {RegistroExt(2314, {}), RegistroExt(2314, {{0, "VISA"}, {149, "911"}})});
    Escreve("log/ext_0315.v41", {RegistroExt(745, {}), RegistroExt(745, {{0, "ERRADO"}})});
    RegistroBuilder().Rede(125).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    std::string nome;
    LeArqExtRede125(nome);
    EXPECT_EQ(nome, "VISA");
    EXPECT_EQ(Extensao().entrada125, "911");
}

// Index 0 gives the fallback name, "maestrocp " becomes "MAESTRO", and an empty name stays empty.
// With no file, the name follows the transaction: 0x21 gives MAESTRO, 0x31 gives MASTERCARD, and
// anything else gives REDECARD. The preset "antes" shows the name is always overwritten.
TEST_F(ExtensaoTest, Network5ProductNames) {
    Escreve("log/ext_0315.005", {RegistroExt(324, {}), RegistroExt(324, {{0, "maestrocp "}}),
                                 RegistroExt(324, {}), RegistroExt(324, {{0, "ELO"}, {76, "1"}})});
    struct Caso {
        const char* nome;
        uint8_t transacao;
        uint16_t indice;
        bool arquivo;
        const char* esperado;
    };
    const Caso casos[] = {
        {"index 0 on a debit code", 0x21, 0, true, "REDECARD"},
        {"debit name maestrocp", 0x21, 1, true, "MAESTRO"},
        {"empty name", 0x31, 2, true, ""},
        {"name kept", 0x31, 3, true, "ELO"},
        {"missing file, debit", 0x21, 1, false, "MAESTRO"},
        {"missing file, credit", 0x31, 1, false, "MASTERCARD"},
        {"missing file, other", 0x10, 1, false, "REDECARD"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ativo_.escolhas.data_listagem = c.arquivo ? "15/03/2026" : "16/03/2026";
        RegistroBuilder().Rede(5).Transacao(c.transacao).U16(REG_INDICE_EXTENSAO, c.indice).Carrega();
        std::string nome = "antes";
        LeArqExtRede005(nome);
        EXPECT_EQ(nome, c.esperado);
    }
    // The same record 3, with '1' at offset 76, counts as a carnê payment on 0x21 but not on 0x31.
    ativo_.escolhas.data_listagem = "15/03/2026";
    RegistroBuilder().Rede(5).Transacao(0x21).U16(REG_INDICE_EXTENSAO, 3).Carrega();
    EXPECT_TRUE(EhPagamentoCarne());
    RegistroBuilder().Rede(5).Transacao(0x31).U16(REG_INDICE_EXTENSAO, 3).Carrega();
    EXPECT_FALSE(EhPagamentoCarne());
}

TEST_F(ExtensaoTest, Code271ReadsItsRecordSizeFromTheHeaderAndPrefixesTheResponse) {
    // Header 0 at offset 39: records of 203 bytes. The reader reads 424 bytes from the record.
    const std::string registro = RegistroExt(
        424, {{16, "CARDZV GOLD"}, {47, "0000012345"}, {101, "LOJA9"}, {162, "R"}});
    const std::string sem_prefixo = RegistroExt(424, {{16, "CARDZV"}});
    Escreve("log/ext_0315.271", {RegistroExt(203, {}), registro.substr(0, 203),
                                 sem_prefixo.substr(0, 203)});
    struct Caso {
        uint16_t indice;
        const char* resposta;
        const char* esperada;
    };
    // Record 1 has 'R' at offset 162, so response "05" becomes "R-05". Record 2 has no flag there
    // and becomes "A-05". Response "00" and an empty response are left as they are.
    const Caso casos[] = {{1, "05", "R-05"}, {2, "05", "A-05"}, {1, "00", "00"}, {1, "", ""}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.esperada);
        // This code takes its index from offset 99, not from REG_INDICE_EXTENSAO.
        RegistroBuilder().Codigo(271).U16(99, c.indice).Byte(213, '1').Carrega();
        Campo(COL_CODRESP) = c.resposta;
        std::string nome;
        LeArqExtRede271(nome);
        EXPECT_EQ(Campo(COL_CODRESP), c.esperada);
        EXPECT_EQ(Extensao().destaque, "1");
    }
    RegistroBuilder().Codigo(271).U16(99, 1).Carrega();
    std::string nome;
    LeArqExtRede271(nome);
    EXPECT_EQ(nome, "CARDZV GOLD");
    EXPECT_EQ(Campo(COL_DOCCANCEL), "0000012345");
    EXPECT_EQ(Campo(COL_AUTORIZ), "CardZV\\LOJA9");
}

TEST_F(ExtensaoTest, Network160WithAnEmptyFlagKeepsTheJournalFields) {
    Escreve("log/ext_0315.160",
            {RegistroExt(256, {}), RegistroExt(256, {{87, "HIPER"}}),
             RegistroExt(256, {{87, "HIPER"}, {111, "S"}, {112, "  123456789  "}, {125, "987654 "}})});
    // Network 160 reads its index at offset 209. Record 1 has an empty flag at offset 111, so the
    // NSU and the canceled document stay as the journal gives them.
    RegistroBuilder().Rede(160).U16(209, 1).Texto(REG_DOCUMENTO_CANCELADO, "4444").Carrega();
    Campo(COL_NSUHOST) = "JOURNAL";
    std::string nome;
    LeArqExtRede160(nome);
    EXPECT_EQ(nome, "HIPER");
    EXPECT_EQ(Campo(COL_NSUHOST), "JOURNAL");
    EXPECT_TRUE(DecodificaDocumentoCancelado());
    EXPECT_EQ(Campo(COL_DOCCANCEL), "4444");

    // With 'S' at offset 111, both fields come from the extension with their spaces trimmed.
    RegistroBuilder().Rede(160).U16(209, 2).Texto(REG_DOCUMENTO_CANCELADO, "4444").Carrega();
    LeArqExtRede160(nome);
    EXPECT_EQ(Campo(COL_NSUHOST), "123456789");
    EXPECT_TRUE(DecodificaDocumentoCancelado());
    EXPECT_EQ(Campo(COL_DOCCANCEL), "987654");
}

TEST_F(ExtensaoTest, Network41DiscountedAmount) {
    Escreve("log/ext_0315.041",
            {RegistroExt(1079, {}), RegistroExt(1079, {{694, "DOC41"}, {712, "0000000000990"}}),
             RegistroExt(1079, {{694, "DOC42"}})});
    // Record 1 carries a discounted 990, so the value shows "9,90" and the discount is marked
    // "Sim".
    RegistroBuilder().Rede(41).U16(REG_INDICE_EXTENSAO, 1).Valor("0000000001000").Carrega();
    EXPECT_TRUE(DecodificaDocumentoCancelado());
    EXPECT_EQ(Campo(COL_DOCCANCEL), "DOC41");
    EXPECT_EQ(Campo(COL_VALOR), "9,90");
    EXPECT_EQ(Campo(COL_VLR_DESCONTO), "Sim");

    // Record 2 has no discounted amount, so the journal's 1000 is shown as "10,00".
    RegistroBuilder().Rede(41).U16(REG_INDICE_EXTENSAO, 2).Valor("0000000001000").Carrega();
    LeArqExtRede041();
    EXPECT_EQ(Campo(COL_VALOR), "10,00");
    EXPECT_EQ(Campo(COL_VLR_DESCONTO), "");

    // With no file, both the document and the value are left empty.
    ativo_.escolhas.data_listagem = "16/03/2026";
    RegistroBuilder().Rede(41).U16(REG_INDICE_EXTENSAO, 1).Valor("0000000001000").Carrega();
    EXPECT_TRUE(DecodificaDocumentoCancelado());
    EXPECT_EQ(Campo(COL_DOCCANCEL), "");
    EXPECT_EQ(Campo(COL_VALOR), "");
}

TEST_F(ExtensaoTest, Network21LaunchDate) {
    Escreve("log/ext_0315.021",
            {RegistroExt(535, {}),
             RegistroExt(535, {{320, "NSU21"}, {332, "P"}, {361, "0315"}, {374, "VERO ELO"}}),
             RegistroExt(535, {{332, "P"}, {333, "\x01"}, {361, "0315"}})});
    // Record 1 has no 0x01 at offset 333, so the preset launch date is kept.
    RegistroBuilder().Rede(21).Transacao(18).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    Campo(COL_DATALANCA) = "12/25";
    std::string nome;
    LeArqExtRede021(nome);
    EXPECT_EQ(Campo(COL_DATALANCA), "12/25");
    EXPECT_EQ(Campo(COL_NSUHOST), "NSU21");
    EXPECT_EQ(Extensao().tipo021, 'P');
    EXPECT_EQ(nome, "VERO ELO");

    // Byte 333 = 0x01 takes the date from offset 361: "0315" becomes "03/15".
    RegistroBuilder().Rede(21).Transacao(18).U16(REG_INDICE_EXTENSAO, 2).Carrega();
    LeArqExtRede021(nome);
    EXPECT_EQ(Campo(COL_DATALANCA), "03/15");

    // With no file, tipo021 becomes a space and the name falls back to "Vero".
    ativo_.escolhas.data_listagem = "16/03/2026";
    LeArqExtRede021(nome);
    EXPECT_EQ(Extensao().tipo021, ' ');
    EXPECT_EQ(nome, "Vero");
}

// A name that is a date, and an empty name, both give "SYSDATA".
TEST_F(ExtensaoTest, Network70DateAsNameGivesSysdata) {
    Escreve("log/ext_0315.070", {RegistroExt(336, {}), RegistroExt(336, {{0, "01/02/2019"}}),
                                 RegistroExt(336, {})});
    for (uint16_t indice : {1, 2}) {
        RegistroBuilder().Rede(70).U16(REG_INDICE_EXTENSAO, indice).Carrega();
        std::string nome;
        LeArqExtRede070(nome);
        EXPECT_EQ(nome, "SYSDATA");
    }
}

TEST_F(ExtensaoTest, AnIndexPastTheEndReadsAnEmptyRecord) {
    Escreve("log/ext_0315.229", {RegistroExt(485, {}), RegistroExt(485, {{0, "X"}, {141, "T1"}})});
    // Index 9 is past the two records, so it reads as an all-zero record. The name falls back to
    // "BIN" and the logical terminal is cleared.
    RegistroBuilder().Rede(229).U16(209, 9).Carrega();
    Campo(COL_TERMLOGICO) = "antes";
    std::string nome;
    LeArqExtRede229(nome);
    EXPECT_EQ(nome, "BIN");
    EXPECT_EQ(Campo(COL_TERMLOGICO), "");
}

TEST_F(ExtensaoTest, ReadersMarkTheirValuesAbsentWhenTheFileIsMissing) {
    Escreve("log/ext_0315.207", {RegistroExt(336, {}), RegistroExt(336, {{123, "1"}})});
    Escreve("log/ext_0315.124", {RegistroExt(1823, {}), RegistroExt(1823, {{0, U16Ext(0)}})});
    Escreve("log/ext_0315.181", {RegistroExt(336, {}), RegistroExt(336, {{332, "1"}})});
    std::string nome;
    RegistroBuilder().Rede(207).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    LeArqExtRede207(nome);
    RegistroBuilder().Rede(124).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    LeArqExtRede124();
    RegistroBuilder().Rede(181).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    LeArqExtRede181(nome);
    EXPECT_EQ(Extensao().carne207, "1");
    EXPECT_EQ(Extensao().cheque124, 0);  // 0 is a kind of its own (cheque consultation)
    EXPECT_EQ(Extensao().ajuste181, '1');

    // With no files, each optional value becomes absent. The name comes from the last reader
    // called, 181.
    ativo_.escolhas.data_listagem = "16/03/2026";
    LeArqExtRede207(nome);
    LeArqExtRede124();
    LeArqExtRede181(nome);
    EXPECT_EQ(nome, "GetNetLac");
    EXPECT_FALSE(Extensao().carne207.has_value());
    EXPECT_FALSE(Extensao().cheque124.has_value());
    EXPECT_FALSE(Extensao().fidelidade124.has_value());
    EXPECT_FALSE(Extensao().ajuste181.has_value());
}

// The network-124 layout byte for byte: u16 little-endian kinds and the document fields.
TEST_F(ExtensaoTest, Network124LayoutIsReadLittleEndian) {
    // Bytes 0x34,0x12 read as 0x1234, and 0x02,0x01 as 0x0102. Kind '1' at offset 164 formats the
    // 11-digit document as a CPF.
    std::string registro(1823, '\0');
    registro[0] = '\x34';
    registro[1] = '\x12';
    registro[108] = '\x02';
    registro[109] = '\x01';
    registro.replace(110, 11, "12345678901");
    registro.replace(164, 1, "1");
    Escreve("log/ext_0315.124", {std::string(1823, '\0'), registro});
    RegistroBuilder().Rede(124).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    LeArqExtRede124();
    EXPECT_EQ(Extensao().fidelidade124, 0x1234);
    EXPECT_EQ(Extensao().cheque124, 0x0102);
    EXPECT_EQ(Campo(COL_CPF_CNPJ), "123456789-01");

    // Kind '2' takes 14 characters. The 'X' among them makes the read throw std::invalid_argument.
    registro.replace(110, 14, "1234567800019X");
    registro.replace(164, 1, "2");
    Escreve("log/ext_0315.124", {std::string(1823, '\0'), registro});
    EXPECT_THROW(LeArqExtRede124(), std::invalid_argument);
}

TEST_F(ExtensaoTest, Network205Texts) {
    // "00" at offset 9 gives an empty dependent code. '2' at offset 12 gives the negative answer
    // text.
    Escreve("log/ext_0315.205", {RegistroExt(110, {}), RegistroExt(110, {{0, "AUT123456"}, {9, "00"}, {12, "2"}})});
    RegistroBuilder().Rede(205).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    LeArqExtRede205();
    EXPECT_EQ(Campo(COL_NUM_AUTORIZACAO), "AUT123456");
    EXPECT_EQ(Campo(COL_COD_DEPENDENTE), "");
    EXPECT_EQ(Campo(COL_RECEITA), "N\xE3o");
}

// The index is two u16 values: 0 at offset 209 and 1 at offset 211 give 1 × 65536 + 0 = 65536.
// That is the last of the 65537 records written.
TEST_F(ExtensaoTest, Network206TakesA32BitIndex) {
    std::vector<std::string> registros(65537, RegistroExt(141, {}));
    registros[65536] = RegistroExt(141, {{0, "GP ALTO"}});
    Escreve("log/ext_0315.206", registros);
    RegistroBuilder().Rede(206).U16(209, 0).U16(211, 1).Carrega();
    std::string nome;
    LeArqExtRede206(nome);
    EXPECT_EQ(nome, "GP ALTO");
}

TEST_F(ExtensaoTest, WithdrawalAmountOfNetwork5) {
    struct Caso {
        uint8_t transacao;
        const char* processamento;
        bool esperado;
    };
    // 0x20 with "090000" and 0x31 with "200000" are withdrawals, but 0x21 with "090000" is not.
    // The amount comes from journal offset 80. Network 5 never counts as a network-4 withdrawal.
    const Caso casos[] = {{0x20, "090000", true}, {0x21, "090000", false}, {0x31, "200000", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.processamento);
        RegistroBuilder()
            .Rede(5)
            .Transacao(c.transacao)
            .Texto(REG_CODIGO_PROCESSAMENTO, c.processamento)
            .Texto(80, "0000000002000")
            .Carrega();
        EXPECT_EQ(ObtemValorSaque(), c.esperado);
        EXPECT_EQ(Extensao().valor_saque, c.esperado ? "0000000002000" : "");
        EXPECT_EQ(TemSaqueRede005(), c.esperado);
        EXPECT_FALSE(TemSaqueRede004());
    }
}

// Network 4 reads the path stored in caminho_extensao_004 rather than building one. The terminal
// is at offset 24 and the amount at offset 146.
TEST_F(ExtensaoTest, Network4ReadsThePathTheListingPrepared) {
    Extensao().caminho_extensao_004 =
        Escreve("log/ext_0315.004", {RegistroExt(648, {}), RegistroExt(648, {{24, "LOG4"}, {146, "0000000000300"}})});
    RegistroBuilder().Rede(4).U16(REG_INDICE_EXTENSAO, 1).Carrega();
    EXPECT_TRUE(TemSaqueRede004());
    EXPECT_EQ(Campo(COL_TERMLOGICO), "LOG4");
    EXPECT_EQ(Extensao().valor_saque, "0000000000300");
}

TEST_F(ExtensaoTest, JournalFieldsWithoutAnExtensionFile) {
    // A card field of 'F' plus 11 digits gives a formatted CPF. "J12x" fails.
    RegistroBuilder().Rede(107).Texto(REG_CARTAO, "F12345678901").Texto(REG_MODO_ENTRADA, "051").Carrega();
    EXPECT_TRUE(DecodificaCpfCnpjRede107());
    EXPECT_EQ(Campo(COL_CPF_CNPJ), "123456789-01");
    EXPECT_TRUE(DecodificaBit22());
    EXPECT_EQ(Campo(COL_BIT22), "051");
    RegistroBuilder().Rede(107).Texto(REG_CARTAO, "J12x").Carrega();
    EXPECT_FALSE(DecodificaCpfCnpjRede107());

    // The partial value at journal offset 77 is shown with two decimals.
    RegistroBuilder().Rede(192).Texto(77, "000000012345").Carrega();
    DecodificaValorParcial();
    EXPECT_EQ(Campo(COL_VALOR_DACASA), "123,45");

    RegistroBuilder().Rede(163).Transacao(48).Texto(REG_CODIGO_PROCESSAMENTO, "003900").Texto(103, "PRODUTO01").Carrega();
    EXPECT_TRUE(ObtemProdutoMarvelta());
    EXPECT_EQ(Campo(COL_PRODUTO), "PRODUTO01");
}

TEST(FormataNumeroPadraoTest, Patterns) {
    // Digits fill the pattern's zeros from the right, and missing leading digits become '0': "191"
    // gives "000000001-91". An empty number throws.
    EXPECT_EQ(FormataNumeroPadrao("12345678901", "000000000-00"), "123456789-01");
    EXPECT_EQ(FormataNumeroPadrao("191", "000000000-00"), "000000001-91");
    EXPECT_EQ(FormataNumeroPadrao("12345678000199", "00000000/0000-00"), "12345678/0001-99");
    EXPECT_THROW(FormataNumeroPadrao("", "000"), std::invalid_argument);
}

}  // namespace
