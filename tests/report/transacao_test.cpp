/*
 * Tests how a loaded report record is classified into a mnemonic in the transaction column and a
 * title in the complete-title column. Each case builds a record with Trn, sets the active log file
 * name, loads the record and runs one classification step through Mnemonico or Descricao, then
 * reads the report column back. Extension files written under log/ give record 1 the values that
 * some rules read, which is why Trn always sets extension index 1. The table-load menu choice and
 * the log file's suffix also change results. The mnemonic step also refreshes the response code
 * before it classifies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/decodificadores.h"
#include "report/transacao.h"

namespace {

using reporttest::CampoExt;
using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

// A record of a transaction code with its network byte and, when given, the other fields the
// rules test; the extension index is 1.
RegistroBuilder Trn(uint8_t codigo, uint8_t rede, const std::string& proc = "",
                    const std::string& entrada = "") {
    RegistroBuilder r;
    // Texto is called even for empty text, so the processing-code and entry-mode fields are always
    // set. Index 1 selects the second record of each extension file written below, because the
    // first record in every file is empty.
    r.Transacao(codigo).Rede(rede).Texto(REG_CODIGO_PROCESSAMENTO, proc)
        .Texto(REG_MODO_ENTRADA, entrada).U16(REG_INDICE_EXTENSAO, 1);
    return r;
}

// One table row: a label for failure messages, the record to load, the expected text, and the log
// file name. Some rules read the file name's suffix, and most rows keep the .dat default.
struct Caso {
    const char* nome;
    RegistroBuilder registro;
    std::string esperado;
    // Only the bare file name is stored here; Mnemonico and Descricao add the /tmp/ prefix when
    // they pass it to the active host.
    std::string arquivo_log = "log_1210.dat";
};

// Adds to the extension-test base the day's extension files and two runners that each load one
// case and return one report column.
class TransacaoTest : public reporttest::ExtensaoTest {
  protected:
    // Extension files of the day 15/03 whose record 1 carries the values the rules read.
    void ExtensoesDoDia() {
        // The .021, .181 and .207 files pair with the network bytes 21, 181 and 207. Without them,
        // Trn(18, 21) gives PREAUTCN and Trn(50, 181) gives CMPCTCRN; with them, the same records
        // give ESTCAPTP and CMPAJUST. The .021 field holds a single raw byte 0x04, not text.
        Escreve("log/ext_0315.021",
                {RegistroExt(535, {}), RegistroExt(535, {{332, std::string(1, '\x04')}})});
        Escreve("log/ext_0315.181", {RegistroExt(336, {}), RegistroExt(336, {{332, "1"}})});
        Escreve("log/ext_0315.207", {RegistroExt(336, {}), RegistroExt(336, {{123, "1"}})});
    }
    // The network-125 file with record 1 holding entry mode and interest flag.
    void Extensao125(const std::string& entrada, char juros) {
        // Each call rewrites the same file, so calling it between two classifications changes what
        // the next one reads. Field 149 takes the entry-mode text and field 96 takes the one-byte
        // flag.
        Escreve("log/ext_0315.v41",
                {RegistroExt(745, {}),
                 RegistroExt(745, {{96, std::string(1, juros)}, {149, entrada}})});
    }
    // The Caso's expected text is not used here; the caller does the comparison.
    std::string Mnemonico(const Caso& caso) {
        ativo_.ArquivoLog("/tmp/" + caso.arquivo_log);
        // The record is loaded after the log name is set and before the step runs, because the
        // step reads both.
        caso.registro.Carrega();
        DeterminaCodigoTransacao();
        return Relatorio().campos[COL_TRANSACAO];
    }
    // Same sequence as Mnemonico, but it runs the description step and reads the complete-title
    // column. Trailing blanks are part of the value, since the tests compare exactly.
    std::string Descricao(const Caso& caso) {
        ativo_.ArquivoLog("/tmp/" + caso.arquivo_log);
        caso.registro.Carrega();
        DeterminaDescricaoTransacao();
        return Relatorio().campos[COL_TITCOMPLTRN];
    }
};

// The same record 48/125 yields three mnemonics, depending only on record 1 of the .v41 file.
// Entry 051 with flag 1 gives CMPCTMCJ, 051 with flag 0 gives CMPCTCRC, and 071 with flag 1 gives
// CMPCTCTL.
TEST_F(TransacaoTest, MnemonicOfNetwork125ChipCreditFollowsTheInterestFlag) {
    Extensao125("051", '\x01');
    EXPECT_EQ(Mnemonico({"juros 1", Trn(48, 125), "CMPCTMCJ"}), "CMPCTMCJ");
    Extensao125("051", '\x00');
    EXPECT_EQ(Mnemonico({"juros 0", Trn(48, 125), "CMPCTCRC"}), "CMPCTCRC");
    Extensao125("071", '\x01');
    EXPECT_EQ(Mnemonico({"contactless", Trn(48, 125), ""}), "CMPCTCTL");
}

TEST_F(TransacaoTest, MissingExtensionFileLeavesTheDefaultOrAnEarlierRefinement) {
    EXPECT_EQ(Mnemonico({"", Trn(48, 125), ""}), "CMPCTCRM");
    EXPECT_EQ(Mnemonico({"", Trn(18, 21), ""}), "PREAUTCN");
    EXPECT_EQ(Mnemonico({"", Trn(50, 181), ""}), "CMPCTCRN");
    EXPECT_EQ(Mnemonico({"", Trn(32, 207, "", "051"), ""}), "CMPCTDEC");
    EXPECT_EQ(Descricao({"", Trn(48, 125), ""}), "Compra Credito Mag.");
    EXPECT_EQ(Descricao({"", Trn(32, 207, "", "051"), ""}), "Compra D\xE9" "bito Chip");
}

// Running DecodificaCodigoResposta alone gives the expected response text. The column is then
// cleared, so the check after DeterminaCodigoTransacao proves that step writes it again by itself.
TEST_F(TransacaoTest, MnemonicRefreshesTheResponseCodeFirst) {
    Trn(2, 4).Resposta("05").Carrega();
    DecodificaCodigoResposta();
    const std::string esperado = Relatorio().campos[COL_CODRESP];
    // An empty expectation would let the later comparison pass against a column that is merely
    // still empty.
    ASSERT_FALSE(esperado.empty());
    Relatorio().campos[COL_CODRESP].clear();
    DeterminaCodigoTransacao();
    EXPECT_EQ(Relatorio().campos[COL_CODRESP], esperado);
    EXPECT_EQ(Relatorio().campos[COL_TRANSACAO], "FECHTERM");
}

// The full decoding takes the mnemonic the acceptance check classified only for the same bytes
// and only when the bytes alone decided it; otherwise it classifies again.
TEST_F(TransacaoTest, FullDecodingTakesTheMnemonicOnlyWhenTheSameBytesDecidedIt) {
    // Code 2 on network 4 with response 05 is classified from the record bytes alone, so the reuse
    // step below may keep it.
    Trn(2, 4).Resposta("05").Carrega();
    DeterminaCodigoTransacao();
    ASSERT_EQ(Relatorio().campos[COL_TRANSACAO], "FECHTERM");
    const std::string resposta = Relatorio().campos[COL_CODRESP];
    // Both columns are cleared so that ReaproveitaCodigoTransacao must restore them itself and
    // cannot find them still in the report.
    Relatorio().campos[COL_TRANSACAO].clear();
    Relatorio().campos[COL_CODRESP].clear();
    ReaproveitaCodigoTransacao();
    EXPECT_EQ(Relatorio().campos[COL_TRANSACAO], "FECHTERM");
    EXPECT_EQ(Relatorio().campos[COL_CODRESP], resposta);

    // Other bytes: classified anew.
    Trn(1, 4).Carrega();
    // Code 1 differs from the kept code 2, so a fresh classification runs and gives ABERTERM.
    ReaproveitaCodigoTransacao();
    EXPECT_EQ(Relatorio().campos[COL_TRANSACAO], "ABERTERM");

    // A text that the window's menu decided is not kept.
    ativo_.escolhas.menu_carga_de_tabelas = true;
    // INICIALIZ here depends on the menu choice. Once the choice is off, reuse classifies again
    // and gets TRN NOVA rather than keeping the earlier text.
    EXPECT_EQ(Mnemonico({"", Trn(12, 4), ""}), "INICIALIZ");
    ativo_.escolhas.menu_carga_de_tabelas = false;
    ReaproveitaCodigoTransacao();
    EXPECT_EQ(Relatorio().campos[COL_TRANSACAO], "TRN NOVA");

    // Nor one that an extension record decided.
    Extensao125("051", '\x01');
    // The flag changes from 1 to 0 between the two calls, and reuse returns CMPCTCRC, so the
    // extension file is read again.
    EXPECT_EQ(Mnemonico({"", Trn(48, 125), ""}), "CMPCTMCJ");
    Extensao125("051", '\x00');
    ReaproveitaCodigoTransacao();
    EXPECT_EQ(Relatorio().campos[COL_TRANSACAO], "CMPCTCRC");
}

// Code 12 alone gives TRN NOVA with an empty description. Only the table-load menu choice turns it
// into INICIALIZ with its own title, and switching the choice off restores TRN NOVA.
TEST_F(TransacaoTest, MenuTicksOfCode12) {
    EXPECT_EQ(Mnemonico({"", Trn(12, 4), ""}), "TRN NOVA");
    EXPECT_EQ(Descricao({"", Trn(12, 4), ""}), "");
    ativo_.escolhas.menu_carga_de_tabelas = true;
    EXPECT_EQ(Mnemonico({"", Trn(12, 4), ""}), "INICIALIZ");
    EXPECT_EQ(Descricao({"", Trn(12, 4), ""}), "Inicializa\xE7\xE3o");
    ativo_.escolhas.menu_carga_de_tabelas = false;
    EXPECT_EQ(Mnemonico({"", Trn(12, 4), ""}), "TRN NOVA");
}

TEST_F(TransacaoTest, Mnemonics) {
    // All rows run in order on one fixture, with the day's extension files present. An empty
    // expected text means no rule yields a mnemonic for that record. The POL and pol rows both
    // give CMPCRNJU while .dat gives CMPCRMJU, so the suffix match ignores case. Some results keep
    // a trailing blank, as CANCATIV does.
    ExtensoesDoDia();
    const std::vector<Caso> casos = {
        {"compre e saque chip para", Trn(32, 5, "090000", "051"), "CMPSAQUC"},
        {"compre e saque para", Trn(32, 5, "090000", "021"), "CMPSAQUE"},
        {"gift por ultimo", Trn(32, 203, "", "051").Byte(REG_SUBTIPO, 1), "VENDGIFT"},
        {"debito 207 carne", Trn(32, 207, "", "051"), "PAGTCARN"},
        {"debito 97", Trn(32, 97, "002020"), "CMPDEBDG"},
        {"247 tipo na 203", Trn(247, 203, "", "021").Byte(REG_SUBTIPO, 2), "CANCGIFT"},
        {"247 rede 182 sem tipo", Trn(247, 182).Byte(REG_SUBTIPO, 1), ""},
        {"247 rede 182", Trn(247, 182, "004080"), "ATIVPRRC"},
        {"247 branco final", Trn(247, 4).Byte(REG_SUBTIPO, 14), "CANCATIV "},
        {"240 net16 299 rede 0", Trn(240, 0).U16(REG_CODIGO_REDE, 299).Byte(REG_SUBTIPO, 145),
         "CDESPROD"},
        {"240 net16 299 rede 7", Trn(240, 7).U16(REG_CODIGO_REDE, 299).Byte(REG_SUBTIPO, 145),
         "CDESPROD"},
        {"240 sem regra", Trn(240, 5), ""},
        {"240 net16 276 so rede 0", Trn(240, 0).U16(REG_CODIGO_REDE, 276).Byte(REG_SUBTIPO, 20),
         "CANCDEVO"},
        {"240 net16 276 rede 7", Trn(240, 7).U16(REG_CODIGO_REDE, 276).Byte(REG_SUBTIPO, 20), ""},
        {"240 rede 248", Trn(240, 248).Byte(209, 'R'), "RESGPTOS"},
        {"240 rede 107", Trn(240, 107).Byte(126, 'F').Byte(125, 5), "CTROCPRE"},
        {"240 rede 82", Trn(240, 82, "940000").Byte(125, 209), "REITRNSD"},
        {"240 rede 82 sem byte", Trn(240, 82, "940000"), ""},
        {"135 sem regra", Trn(135, 4, "000000"), ""},
        {"135", Trn(135, 4, "962800"), "CRECCRED"},
        {"131 byte 194 = 48", Trn(131, 7).Byte(REG_MODO_ENTRADA, 48), "CMPCTCRO"},
        {"131 byte 194 = 49", Trn(131, 7).Byte(REG_MODO_ENTRADA, 49), ""},
        {"131 byte 194 = 56", Trn(131, 7).Byte(REG_MODO_ENTRADA, 56), "CMPCRJUO"},
        {"131 rede 5 nao le o byte", Trn(131, 5, "002000", "0"), "CMPCTDEO"},
        {"131 net16 297", Trn(131, 0, "192900", "0").U16(REG_CODIGO_REDE, 297), "VOUCHOFF"},
        {"52 rede 23 outro proc", Trn(52, 23, "003000"), ""},
        {"52 rede 23", Trn(52, 23, "003900"), "CMPREDAT"},
        {"52 outra rede", Trn(52, 24, "003900"), "CMPRORAT"},
        {"56 POL", Trn(56, 4, "182000", "011"), "CMPCRNJU", "log_1210.POL"},
        {"56 pol minusculo", Trn(56, 4, "182000", "011"), "CMPCRNJU", "log_1210.pol"},
        {"56 dat", Trn(56, 4, "182000", "011"), "CMPCRMJU"},
        {"56 rede 82 juros", Trn(56, 82, "003020", "011"), "CMPCTCRNJU"},
        {"56 rede 249", Trn(56, 249).Byte(REG_SUBTIPO, 10), "CMPCRJUO"},
        {"250 sem linha", Trn(250, 4), "TRN NOVA"},
        {"0 sem linha", Trn(0, 4), "TRN NOVA"},
        {"16 rede 207", Trn(16, 207, "173002"), "CNSPAUTM"},
        {"18 tipo 021", Trn(18, 21), "ESTCAPTP"},
        {"33 rede 21", Trn(33, 21, "", "052"), "CPCTDEFC"},
        {"33 rede 17", Trn(33, 17, "", "051"), "CMPCTDEF"},
        {"35 rede 21", Trn(35, 21, "", "051"), "CANCDEBC"},
        {"35 compre e saque", Trn(35, 5, "200000", "911"), "CANCCSAQ"},
        {"48 rede 249", Trn(48, 249).Byte(REG_SUBTIPO, 10), "CMPCTCRO"},
        {"48 rede 93 parcelado", Trn(48, 93).Texto(REG_PARCELAS, "02"), "CMPROTMP"},
        {"48 rede 93 uma parcela", Trn(48, 93).Texto(REG_PARCELAS, "1"), "CMPROTMA"},
        {"50 ajustavel", Trn(50, 181), "CMPAJUST"},
        {"50 rede 77", Trn(50, 77, "033000"), "CMPCNCMB"},
        {"54 rede 249", Trn(54, 249).Byte(REG_SUBTIPO, 11), "CANCREDO"},
        {"55 rede 181", Trn(55, 181, "200000"), "CANCPCMD"},
        {"63 net16 313", Trn(63, 0, "950006").U16(REG_CODIGO_REDE, 313), "CONSDPAR"},
        {"71 rede 5", Trn(71, 5).Byte(209, '3'), "PGTCDEBI"},
        {"75 POL parcelado", Trn(75, 4).Texto(REG_PARCELAS, "3"), "SAQCREDI", "log_1210.POL"},
        {"75 parcelado", Trn(75, 4).Texto(REG_PARCELAS, "3"), "SAQPARC"},
        {"75 parcela 1", Trn(75, 4).Texto(REG_PARCELAS, "1"), "SAQCREDI"},
        {"96 rede 95", Trn(96, 95, "100000"), "CONSCPF"},
        {"109 net16 280", Trn(109, 0, "950020").U16(REG_CODIGO_REDE, 280), "DEFSENHA"},
        {"209", Trn(209, 4, "940000"), "REITRNSD"},
        {"220", Trn(220, 4).Byte(REG_SUBTIPO, 4), "CNSCARTD"},
        {"241 rede 21", Trn(241, 21, "999998"), "RECDINHE"},
        {"241 rede 5", Trn(241, 5), "TRN NOVA"},
    };
    // One test holds every row, so each failure message carries the row's label.
    for (const Caso& caso : casos) {
        EXPECT_EQ(Mnemonico(caso), caso.esperado) << caso.nome;
    }
}

// The chip titles differ in trailing padding: the 48 text with interest ends in one blank and the
// 35 text in several. The exact comparison therefore checks the column padding too.
TEST_F(TransacaoTest, DescriptionOfNetwork125ChipCreditAppendsTheInterestText) {
    Extensao125("051", '\x01');
    EXPECT_EQ(Descricao({"", Trn(48, 125), ""}), "Compra Credito Chip Com Juros ");
    EXPECT_EQ(Descricao({"", Trn(50, 125), ""}), "Compra Credito Digitada Chip Com Juros");
    Extensao125("051", '\x00');
    EXPECT_EQ(Descricao({"", Trn(48, 125), ""}), "Compra Credito Chip");
    EXPECT_EQ(Descricao({"", Trn(35, 125), ""}), "Cancelamento Debito Chip      ");
}

// Texts are Windows-1252 bytes: one byte per accented letter.
TEST_F(TransacaoTest, DescriptionsAreLatin1Bytes) {
    // The 33-byte length counts each accented letter as a single byte and includes the padding
    // blanks.
    const std::string forcada = Descricao({"", Trn(33, 4), ""});
    EXPECT_EQ(forcada, "Compra Debito Mag For\xE7" "ada        ");
    EXPECT_EQ(forcada.size(), 33u);
    EXPECT_EQ(Descricao({"", Trn(16, 207, "173000"), ""}),
              "Pr\xE9-Autoriza\xE7\xE3o Magn\xE9tico");
    EXPECT_EQ(Descricao({"", Trn(96, 124, "380150"), ""}), "\xDAltima fatura");
    EXPECT_EQ(Descricao({"", Trn(48, 118, "003040"), ""}),
              "Compra Cr\xE9" "dito \xE0 Vista com Pontos Mag");
}

TEST_F(TransacaoTest, Descriptions) {
    ExtensoesDoDia();
    // Some rows show that the title and the mnemonic can disagree on whether a rule applies. Code
    // 240 with 16-bit network code 299 on network byte 7 has the mnemonic CDESPROD but an empty
    // title; only network byte 0 gives the title.
    const std::vector<Caso> casos = {
        {"33 rede 17 chip", Trn(33, 17, "", "051"), "Compra Debito Chip For\xE7" "ada       "},
        {"33 rede 41 fica", Trn(33, 41, "", "051"), "Compra Debito Mag For\xE7" "ada        "},
        {"35 comp&saq contactless", Trn(35, 5, "200000", "911"),
         "Cancelamento de Comp&Saq Contactless "},
        {"35 compre e saque para", Trn(35, 5, "200000", "021"),
         "Cancelamento de Compre & Saque     "},
        {"247 rede 203 sem tipo", Trn(247, 203, "", "021").Byte(REG_SUBTIPO, 2),
         "Compra Debito MAG"},
        {"247 rede 4 tipo", Trn(247, 4).Byte(REG_SUBTIPO, 14), "Cancelamento Ativa\xE7\xE3o Cart\xE3o Gift"},
        {"247 rede 182", Trn(247, 182, "004080"), "Ativa\xE7\xE3o cart\xE3o Pr\xE9-Pago com Recarga"},
        {"240 net16 299 rede 7", Trn(240, 7).U16(REG_CODIGO_REDE, 299).Byte(REG_SUBTIPO, 145), ""},
        {"240 net16 299 rede 0", Trn(240, 0).U16(REG_CODIGO_REDE, 299).Byte(REG_SUBTIPO, 145),
         "Consulta Desconto por Produto"},
        {"240 net16 284 por proc", Trn(240, 0, "963000").U16(REG_CODIGO_REDE, 284),
         "Cancelamento de Resgate de pontos"},
        {"240 rede 21 pinpad", Trn(240, 21).Byte(88, 201), "Abertura de PINPAD"},
        {"240 rede 248", Trn(240, 248).Byte(209, 'R'), "Resgate de Pontos"},
        {"241 rede 5", Trn(241, 5), ""},
        {"241 rede 21", Trn(241, 21, "999998"), "Recarga com Dinheiro"},
        {"3 sem linha", Trn(3, 4), "Transacao Nova                   "},
        {"16 rede 181", Trn(16, 181, "", "091"), "Pr\xE9-Autorizacao Contactless      "},
        {"18 tipo 021", Trn(18, 21), "Estorno de captura de pr\xE9-autoriza\xE7\xE3o"},
        {"32 carne 181 chip", Trn(32, 181, "002100", "051"), "D\xE9" "bito Pagamento de Carn\xEA Chip "},
        {"32 rede 181 outro proc", Trn(32, 181, "002000", "071"), "Compra Debito Contactless        "},
        {"32 compre e saque contactless", Trn(32, 5, "090000", "071"),
         "Compre & Saque Contactless       "},
        {"32 net16 310", Trn(32, 0, "002000").U16(REG_CODIGO_REDE, 310), "Compra Debito"},
        {"32 rede 203 gift", Trn(32, 203, "", "051").Byte(REG_SUBTIPO, 1), "Venda Gift"},
        {"34 rede 181", Trn(34, 181, "", "071"), "Compra Debito Contactless Pr\xE9-Dat"},
        {"35 net16 310", Trn(35, 0, "200020").U16(REG_CODIGO_REDE, 310), "Cancelamento Debito"},
        {"48 rede 181", Trn(48, 181, "", "091"), "Compra Credito Contactless"},
        {"48 rede 249", Trn(48, 249).Byte(REG_SUBTIPO, 10), "Compra Credito Off Line           "},
        {"50 rede 77", Trn(50, 77, "033000"), "Compra Cr\xE9" "dito N\xE3o Mag. Combust\xEDvel"},
        {"50 ajustavel", Trn(50, 181), "(Ajustavel) Compra Credito Digitada"},
        {"52 rede 125", Trn(52, 125), "Compra Credito Diferida Mag."},
        {"53 rede 23 outro proc", Trn(53, 23, "003000"), ""},
        {"54 rede 249", Trn(54, 249).Byte(REG_SUBTIPO, 11), "Cancelamento Credito Off Line   "},
        {"55 rede 249", Trn(55, 249).Byte(REG_SUBTIPO, 11), "Cancelamento Credito Dig Off Line"},
        {"56 rede 82 juros chip", Trn(56, 82, "003020", "051"), "Compra Credito Chip Juros        "},
        {"56 POL", Trn(56, 4, "182000", "011"), "Compra Credito Digitada Juros    ", "log_1210.POL"},
        {"56 rede 249", Trn(56, 249).Byte(REG_SUBTIPO, 10), "Compra Credito Mag JUROS Off Line"},
        {"63 net16 313", Trn(63, 0, "950006").U16(REG_CODIGO_REDE, 313), "Consulta Disponibilidade Parc"},
        {"72 rede 5", Trn(72, 5).Byte(209, '3'), "Estorno Pagto Contas - D\xE9" "bito"},
        {"75 parcelado", Trn(75, 4).Texto(REG_PARCELAS, "3"), "Saque Parcelado"},
        {"131 rede 5 debito", Trn(131, 5, "002000"), "Compra Debito Off Line "},
        {"131 byte 194 = 56", Trn(131, 7).Byte(REG_MODO_ENTRADA, 56),
         "Compra Credito Juros Off Line    "},
        {"209", Trn(209, 4, "940000"), "Reimpress\xE3o Transf. Dom\xE9stica"},
        {"220", Trn(220, 4).Byte(REG_SUBTIPO, 4), "Consulta Carteira Digital"},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(Descricao(caso), caso.esperado) << caso.nome;
    }
}

}  // namespace
