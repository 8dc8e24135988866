/*
 * Exercises the full decoding of one journal record, DecodificaRegistroLog, and the steps it is
 * built from. A record is built from Valido(), whose key fields all pass, with one field changed.
 * It is loaded into Relatorio().registro or into a separate EstadoRelatorio and decoded. The tests
 * then compare the column texts in campos, the returned validity and the invalid-record count. The
 * fixture extends ExtensaoTest, whose Escreve writes extension files under its root folder. SetUp
 * and TearDown clear the BIN table, the brand table and the invalid count, so no test sees
 * another's state. Several tests decode records in sequence to show that nothing of one record is
 * left in the next.
 */
#include "report/decodificacao.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extensao_fixture.h"
#include "registro_builder.h"
#include "report/bin.h"
#include "report/decodificadores.h"
#include "report/registro.h"
#include "report/utilitarios.h"

namespace {

using reporttest::RegistroBuilder;
using reporttest::RegistroExt;

// A record whose key fields are all valid: a completed credit purchase on network 7.
RegistroBuilder Valido() {
    // REG_INDICE_EXTENSAO set to 1 selects the second record of each extension file written here,
    // the one that carries values.
    RegistroBuilder r;
    r.Empresa("00000001").NsuKorvo("010001").Texto(REG_NSU_HOST, "1234").Resposta("00")
        .Hora("120000").Terminal("PDV001").Texto(REG_CODIGO_PROCESSAMENTO, "003000")
        .Cartao("4111111111111111").Estado(4).Transacao(0x30).Rede(7).Valor("0000000012345")
        .Texto(REG_MODO_ENTRADA, "051").U16(REG_INDICE_EXTENSAO, 1);
    return r;
}

// The record with one text field (tamanho bytes at offset) replaced by texto.
RegistroBuilder Com(RegistroBuilder r, size_t offset, size_t tamanho, const std::string& texto) {
    // The field's bytes are zeroed first so a shorter text leaves no tail of the old value.
    // Writing 0000001 over 00000001 without this would keep the last 1 and give eight valid
    // characters instead of seven.
    for (size_t i = 0; i < tamanho; ++i) r.Byte(offset + i, 0);
    return r.Texto(offset, texto);
}

std::string Formatado(const std::string& centavos) {
    // The expected text comes from FormataValor itself, so amount cases check which text gets
    // formatted rather than the format.
    std::string saida;
    FormataValor(centavos, saida);
    return saida;
}

std::string Direita16(const std::string& texto) {
    // Pads on the left to 16 characters, as the amount column is shown: 123,45 gets ten blanks.
    // Callers pass at most 16 characters, and AmountTexts handles longer texts itself.
    return std::string(16 - texto.size(), ' ') + texto;
}

const std::string& Campo(ColunaRelatorio coluna) { return Relatorio().campos[coluna]; }

class DecodificacaoTest : public reporttest::ExtensaoTest {
  protected:
    void SetUp() override {
        ExtensaoTest::SetUp();
        // The BIN table is global and is reset to an empty TabelaBin before each test.
        TabBin() = TabelaBin{};
        LimpaTabBandeiras(Relatorio().bandeiras);
        ZeraRegistrosInvalidos();
    }
    void TearDown() override {
        LimpaTabBandeiras(Relatorio().bandeiras);
        ZeraRegistrosInvalidos();
        ExtensaoTest::TearDown();
    }
    bool Decodifica(const RegistroBuilder& registro) {
        // Copies the builder's bytes into the current record and runs the full decoding; the
        // result is the record's validity.
        Relatorio().registro = registro.Bytes();
        return DecodificaRegistroLog();
    }
    // Network 41's extension file of the day with record 1.
    void Extensao041(const std::string& desconto) {
        // Writes two records of 1079 bytes. Record 0 is empty; record 1 carries 778899 at 694 and
        // the discount text at 712.
        Escreve("log/ext_0315.041",
                {RegistroExt(1079, {}),
                 RegistroExt(1079, {{694, "778899"}, {712, desconto}})});
    }
};

TEST_F(DecodificacaoTest, StateText) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        std::string esperado;
    };
    // Valido has state 4, so its response code decides between EFETUADA and NEGADA, and the same
    // response is accepted on one network or transaction code but denied on another. Every other
    // state listed gives its own text whatever the response is. Each text is nine characters,
    // padded with blanks.
    const Caso casos[] = {
        {"011 on network 4", Valido().Rede(4).Resposta("11"), "EFETUADA "},
        {"011 on network 5", Valido().Rede(5).Resposta("11"), "NEGADA   "},
        {"001 with code 34", Valido().Transacao(34).Resposta("01"), "EFETUADA "},
        {"001 with code 32", Valido().Transacao(32).Resposta("01"), "NEGADA   "},
        {"099 on network 169", Valido().Rede(169).Resposta("99"), "EFETUADA "},
        {"099 on network 7", Valido().Resposta("99"), "NEGADA   "},
        {"000", Valido(), "EFETUADA "},
        {"three characters on network 125", Valido().Rede(125).Resposta("000"), "EFETUADA "},
        {"two characters on network 125", Valido().Rede(125).Resposta("00"), "NEGADA   "},
        {"empty response", Com(Valido(), REG_CODIGO_RESPOSTA, 2, ""), "NEGADA   "},
        {"state 7", Valido().Estado(7), "TRN.NOVA "},
        {"state 0", Valido().Estado(0), "TRN.NOVA "},
        {"state 1", Valido().Estado(1), "ESP.RESP "},
        {"state 33", Valido().Estado(33), "PENDCONF "},
        {"state 137", Valido().Estado(137), "CANC.ELT "},
        {"state 239", Valido().Estado(239), "EFET.KOR "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Only the state step runs after loading, so the cases do not depend on other fields being
        // decoded.
        caso.registro.Carrega();
        DeterminaEstadoTransacao();
        EXPECT_EQ(Campo(COL_ESTADO), caso.esperado);
    }
}

TEST_F(DecodificacaoTest, AmountTexts) {
    struct Caso {
        std::string campo;
        std::string sem_brancos;
    };
    // The amount field is 13 bytes. A text with a letter formats like 0, an empty one formats like
    // the empty text, and 5 becomes 0,05. The thirteen-digit case gives seventeen characters with
    // separators.
    const Caso casos[] = {
        {"0000000012345", Formatado("0000000012345")},
        {"12A45", Formatado("0")},
        {"", Formatado("")},
        {"5", "0,05"},
        {"1234567890123", "12.345.678.901,23"},  // 17 characters, kept whole
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.campo);
        Com(Valido(), REG_VALOR, 13, caso.campo).Carrega();
        DecodificaValor();
        EXPECT_EQ(Relatorio().valor_sem_brancos, caso.sem_brancos);
        const std::string esperado =
            caso.sem_brancos.size() < 16 ? Direita16(caso.sem_brancos) : caso.sem_brancos;
        EXPECT_EQ(Campo(COL_VALOR), esperado);
    }
    EXPECT_EQ(Formatado("0000000012345"), "123,45");
}

TEST_F(DecodificacaoTest, Network41TakesItsAmountFromTheExtensionRecord) {
    // With a discount of 500 the amount comes from the extension record as 5,00, unpadded. The
    // discount flag and the cancelled document 778899 come from that record too.
    Extensao041("500");
    EXPECT_TRUE(Decodifica(Valido().Rede(41)));
    EXPECT_EQ(Campo(COL_VALOR), "5,00");
    EXPECT_EQ(Campo(COL_VLR_DESCONTO), "Sim");
    EXPECT_EQ(Campo(COL_DOCCANCEL), "778899");

    // An empty discount leaves the record's own amount of 12345 cents, still unpadded, and no
    // discount text.
    Extensao041("");
    EXPECT_TRUE(Decodifica(Valido().Rede(41)));
    EXPECT_EQ(Campo(COL_VALOR), "123,45");
    EXPECT_EQ(Campo(COL_VLR_DESCONTO), "");

    // Without the extension file the record still counts as valid but has no amount at all.
    ZV_PathUnlink((raiz_.path() + "/log/ext_0315.041").c_str());
    EXPECT_TRUE(Decodifica(Valido().Rede(41)));
    EXPECT_EQ(Campo(COL_VALOR), "");
    EXPECT_EQ(Relatorio().valor_sem_brancos, "");
}

// A report of its own decodes to the texts the program's record gets from the same bytes, and
// decoding it leaves the program's record alone: no step reads or writes another report.
TEST_F(DecodificacaoTest, AReportOfItsOwnDecodesAsTheProgramsRecord) {
    Extensao041("500");
    Escreve("log/ext_0315.125",
            {RegistroExt(2314, {}), RegistroExt(2314, {{0, "Cielo Debito"}, {149, "071"}})});
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
    };
    const Caso casos[] = {
        {"credit purchase on network 7", Valido()},
        {"network 41 with its extension record", Valido().Rede(41)},
        {"network 125 with its extension record", Valido().Rede(125)},
        {"invalid time", Valido().Hora("12a000")},
    };
    // A separate report with the program's choices and host copied in, so it reads the same
    // extension files.
    auto proprio = std::make_unique<EstadoRelatorio>();
    proprio->escolhas = Relatorio().escolhas;
    proprio->host = Relatorio().host;
    // Filling the program's columns with this text shows any write to them made by the separate
    // decoding.
    const std::string marca = "program's record";
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Extension values are reset before each decoding, so each result comes from this record
        // alone.
        Extensao() = ValoresExtensao{};
        const bool valido = Decodifica(caso.registro);
        // The program's decoding of the same bytes sets the expected texts, validity and extension
        // values.
        const auto esperado = Relatorio().campos;
        const ValoresExtensao extensao = Extensao();

        Relatorio().campos.fill(marca);
        Extensao() = ValoresExtensao{};
        proprio->registro = caso.registro.Bytes();
        // The separate report's invalid count starts at zero, so it must end at 1 exactly when the
        // record is invalid.
        ZeraRegistrosInvalidos(*proprio);
        EXPECT_EQ(DecodificaRegistroLog(*proprio), valido);
        EXPECT_EQ(RegistrosInvalidos(*proprio), valido ? 0u : 1u);
        // COL_INDICE is the listing's, not the decoding's.
        for (int coluna = 0; coluna < COL_INDICE; ++coluna)
            EXPECT_EQ(proprio->campos[coluna], esperado[coluna]) << "column " << coluna;
        // Every column of the program's record must still hold the marker afterwards.
        for (int coluna = 0; coluna < QTD_COLUNAS; ++coluna)
            EXPECT_EQ(Relatorio().campos[coluna], marca) << "column " << coluna;
        // Extension values are reached through Extensao() rather than through the report, so the
        // separate decoding must leave the same entry125 there.
        EXPECT_EQ(Extensao().entrada125, extensao.entrada125);
    }
}

TEST_F(DecodificacaoTest, ValidityAndTheInvalidRecordCount) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        bool valido;
    };
    // The company field is 9 bytes, and seven characters in it are invalid. A bad authorisation
    // code, instalment count or amount does not make the record invalid.
    const Caso casos[] = {
        {"all key fields valid", Valido(), true},
        {"company and time invalid", Com(Valido(), REG_EMPRESA, 9, "0000001").Hora("12a000"), false},
        {"host NSU with a letter", Com(Valido(), REG_NSU_HOST, 10, "12A"), false},
        {"response with a symbol", Valido().Resposta("0#"), false},
        {"switch NSU with a letter", Valido().NsuKorvo("01000A"), false},
        {"terminal with a blank", Valido().Terminal("PDV 01"), false},
        {"processing code with a letter", Valido().Texto(REG_CODIGO_PROCESSAMENTO, "00300X"),
         false},
        {"card with a letter", Com(Valido(), REG_CARTAO, 46, "4111x"), false},
        {"authorisation code is no key", Valido().Texto(REG_CODIGO_AUTORIZACAO, "12#"), true},
        {"instalments are no key", Valido().Texto(REG_PARCELAS, "1x"), true},
        {"amount is no key", Com(Valido(), REG_VALOR, 13, "12A45"), true},
    };
    uint32_t invalidos = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(Decodifica(caso.registro), caso.valido);
        // A record with two bad key fields still adds only one to the count.
        if (!caso.valido) ++invalidos;
        EXPECT_EQ(RegistrosInvalidos(), invalidos);
    }
    std::string linha;
    // With a non-zero count the line is built and true is returned.
    ASSERT_TRUE(LinhaRegistrosInvalidos(linha));
    EXPECT_EQ(linha, "Existe(m) " + std::to_string(invalidos) + " registro(s) invalido(s).");

    ZeraRegistrosInvalidos();
    linha = "antes";
    // With the count at zero it returns false and leaves the line untouched.
    EXPECT_FALSE(LinhaRegistrosInvalidos(linha));
    EXPECT_EQ(linha, "antes");
}

// The launch date (141, its kind at 196) and the indicator byte 144: the date's validity never
// makes the record invalid, and byte 144 is kept whatever the date holds.
TEST_F(DecodificacaoTest, LaunchDateAndIndicator144) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        bool data_valida;
        const char* data;        // COL_DATALANCA
        const char* indicador;   // Relatorio().indicador144
    };
    // Zeroes the five date bytes, writes the text and sets the date-kind byte.
    const auto data = [](const std::string& texto, uint8_t tipo = 0) {
        return Com(Valido(), REG_DATA_LANCAMENTO, 5, texto).Byte(REG_TIPO_DATA_LANCAMENTO, tipo);
    };
    // Byte 144 is the fourth byte of the date at 141: 0315 gives indicator 5, 0000 gives 0, and
    // the three characters 315 leave it empty. The date is stored MMDD and shown DD/MM, so AB 1
    // shows the blank-and-1 pair before the slash and AB after it. Kinds 1, 2 and 4 keep the
    // stored text; kind 3 is reformatted like kind 0.
    const Caso casos[] = {
        {"MMDD becomes DD/MM", data("0315"), true, "15/03", "5"},
        {"kind 1 shows the date as stored", data("0315", 1), true, "0315", "5"},
        {"kind 2 shows the date as stored", data("0315", 2), true, "0315", "5"},
        {"kind 4 shows the date as stored", data("0315", 4), true, "0315", "5"},
        {"kind 3 is not a stored kind", data("0315", 3), true, "15/03", "5"},
        {"00/00 shows empty", data("0000"), true, "", "0"},
        {"three characters stay", data("315"), true, "315", ""},
        {"letters and blanks are valid", data("AB 1"), true, " 1/AB", "1"},
        {"a symbol empties the date, the record stays valid", data("03#5"), false, "", "5"},
        {"empty date, indicator alone", data("").Byte(REG_INDICADOR_144, 'F'), true, "", "F"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_TRUE(Decodifica(caso.registro));
        // ValidaDataLancamento reports the date's own validity, while the record stays valid in
        // every case.
        EXPECT_EQ(ValidaDataLancamento(), caso.data_valida);
        EXPECT_EQ(Campo(COL_DATALANCA), caso.data);
        EXPECT_EQ(Relatorio().indicador144, caso.indicador);
    }
    EXPECT_EQ(RegistrosInvalidos(), 0u);

    // The indicator of one record never shows with the next.
    Decodifica(data("0315"));
    ASSERT_EQ(Relatorio().indicador144, "5");
    // Clearing the decoded fields also empties the indicator.
    LimpaCamposDecodificados();
    EXPECT_EQ(Relatorio().indicador144, "");
}

TEST_F(DecodificacaoTest, InvalidRecordIsStillDecodedCompletely) {
    // Company and time are invalid, so both show eight question marks, while the other columns are
    // filled as for a valid record.
    EXPECT_FALSE(Decodifica(Com(Valido(), REG_EMPRESA, 9, "0000001").Hora("12a000")));
    EXPECT_EQ(RegistrosInvalidos(), 1u);
    EXPECT_EQ(Campo(COL_EMPRESA), "????????");
    EXPECT_EQ(Campo(COL_HORA), "????????");
    EXPECT_EQ(Campo(COL_ESTADO), "EFETUADA ");
    EXPECT_EQ(Campo(COL_VALOR), Direita16("123,45"));
    EXPECT_EQ(Campo(COL_NOMEPROD), "SOLLO");
    EXPECT_EQ(Campo(COL_AUTORIZ), "Sollo");
    EXPECT_FALSE(Campo(COL_TRANSACAO).empty());
    EXPECT_FALSE(Campo(COL_MODO_ENTRADA).empty());
}

TEST_F(DecodificacaoTest, CpfOfCodes266And270) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        bool valido;
        std::string cpf;
    };
    // Code 270 also carries a tag number and a TIV number, which are checked once after the cases.
    RegistroBuilder base270 = Valido();
    base270.Codigo(270).Texto(REG_NSU_HOST_78, "TAG00000001").Texto(REG_NUM_TIV, "TIV00000002");
    // On code 270 the CPF must be non-empty and numeric, or the record is invalid. It is padded
    // with zeros to eleven digits and shown as nine digits, a dash and two more: 901 becomes
    // 00000000901 and so 000000009-01. On code 266 an empty CPF is valid and shows nothing.
    const Caso casos[] = {
        {"270 with a CPF", RegistroBuilder(base270).Texto(REG_CPF_270, "12345678901"), true,
         "123456789-01"},
        {"270 with a short CPF", RegistroBuilder(base270).Texto(REG_CPF_270, "901"), true,
         "000000009-01"},
        {"270 with an empty CPF", base270, false, ""},
        {"270 with a CPF that is no number", RegistroBuilder(base270).Texto(REG_CPF_270, "1234X"),
         false, ""},
        {"266 with a CPF", Valido().Codigo(266).Texto(REG_CPF_266, "12345678901"), true,
         "123456789-01"},
        {"266 with an empty CPF", Valido().Codigo(266), true, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The count is reset for each case, so each case expects 0 or 1.
        ZeraRegistrosInvalidos();
        EXPECT_EQ(Decodifica(caso.registro), caso.valido);
        EXPECT_EQ(RegistrosInvalidos(), caso.valido ? 0u : 1u);
        EXPECT_EQ(Campo(COL_CPF_CNPJ), caso.cpf);
        // The rest of the record is decoded either way.
        EXPECT_EQ(Campo(COL_ESTADO), "EFETUADA ");
        EXPECT_EQ(Campo(COL_VALOR), Direita16("123,45"));
    }
    Decodifica(RegistroBuilder(base270).Texto(REG_CPF_270, "1"));
    EXPECT_EQ(Campo(COL_NUM_TAG), "TAG00000001");
    EXPECT_EQ(Campo(COL_NUM_TIV), "TIV00000002");
    EXPECT_EQ(Campo(COL_AUTORIZ), "SemParar");
}

TEST_F(DecodificacaoTest, NoTextOfOneRecordShowsInTheNext) {
    Extensao041("500");
    // A third extension file with 745-byte records, whose record 1 holds texts at 0 and 35.
    Escreve("log/ext_0315.v41",
            {RegistroExt(745, {}), RegistroExt(745, {{0, "MAESTRO"}, {35, "TERM0042"}})});
    // An empty amount and entry mode give a first record's values the chance to remain if the
    // decoding did not clear them.
    RegistroBuilder segundo = Com(Com(Valido(), REG_VALOR, 13, ""), REG_MODO_ENTRADA, 3, "");

    // The second record decoded alone gives the reference texts.
    Decodifica(segundo);
    // These columns, the plain amount and the second time are the reference that the second record
    // must reproduce after each first record.
    const auto sozinho = Relatorio().campos;
    const std::string valor_sozinho = Relatorio().valor_sem_brancos;
    const std::string hora_sozinho = Relatorio().segunda_hora;

    struct Primeiro {
        const char* nome;
        RegistroBuilder registro;
        ColunaRelatorio coluna;   // a text the first record sets and the second must not show
    };
    const Primeiro primeiros[] = {
        {"network 41 with a discount",
         Valido().Rede(41).Texto(REG_SEGUNDA_HORA, "101010").Texto(REG_PARCELAS, "03"),
         COL_VLR_DESCONTO},
        {"network 125 with a logical terminal", Valido().Rede(125), COL_TERMLOGICO},
        {"code 270", Valido().Codigo(270).Texto(REG_NSU_HOST_78, "TAG1").Texto(REG_CPF_270, "1"),
         COL_NUM_TAG},
    };
    for (const Primeiro& primeiro : primeiros) {
        SCOPED_TRACE(primeiro.nome);
        Decodifica(primeiro.registro);
        // Guards that the first record really set the column; otherwise the later check that it is
        // empty would prove nothing.
        ASSERT_FALSE(Campo(primeiro.coluna).empty());
        Decodifica(segundo);
        for (int coluna = 0; coluna < QTD_COLUNAS; ++coluna) {
            EXPECT_EQ(Relatorio().campos[coluna], sozinho[coluna]) << "column " << coluna;
        }
        EXPECT_EQ(Relatorio().valor_sem_brancos, valor_sozinho);
        EXPECT_EQ(Relatorio().segunda_hora, hora_sozinho);
        EXPECT_EQ(Campo(primeiro.coluna), "");
    }
}

// The acceptance check decodes terminal, host NSU, amount and time once and the full decoding
// of the same bytes takes them: its texts, validity and invalid count are those of the full
// decoding alone, and an acceptance of other bytes (the record before) hands nothing over.
TEST_F(DecodificacaoTest, AcceptanceFieldsDecodedOnceGiveTheFullDecodingsTexts) {
    Extensao041("500");
    // Eight question marks mark an invalid field; an invalid host NSU shows them with two trailing
    // blanks.
    const std::string invalido = "????????";
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        std::string terminal;
        std::string nsu_host;
        std::string valor;
        std::string hora;
        bool valido;
    };
    // A short host NSU is padded with zeros to nine digits, ten digits stay as they are, and
    // networks 206 and 41 read it at 77 and 90. The terminal is upper-cased. A four-digit time is
    // kept as stored, and an empty one shows blanks between colons. An amount with a letter shows
    // sixteen blanks yet leaves the record valid.
    const Caso casos[] = {
        {"all valid", Valido(), "PDV001", "000001234", Direita16("123,45"), "12:00:00", true},
        {"terminal in lower case", Com(Valido(), REG_TERMINAL, 9, "pdv7"), "PDV7", "000001234",
         Direita16("123,45"), "12:00:00", true},
        {"terminal with a blank", Valido().Terminal("PDV 01"), invalido, "000001234",
         Direita16("123,45"), "12:00:00", false},
        {"host NSU of ten digits", Com(Valido(), REG_NSU_HOST, 10, "1234567890"), "PDV001",
         "1234567890", Direita16("123,45"), "12:00:00", true},
        {"host NSU with a letter", Com(Valido(), REG_NSU_HOST, 10, "12A"), "PDV001",
         invalido + "  ", Direita16("123,45"), "12:00:00", false},
        {"network 206: host NSU at 77", Valido().Rede(206).Texto(REG_NSU_HOST_77, "77"),
         "PDV001", "000000077", Direita16("123,45"), "12:00:00", true},
        {"network 41: host NSU at 90, amount of its extension record",
         Valido().Rede(41).Texto(REG_NSU_HOST_90, "909090909090"), "PDV001", "909090909090",
         "5,00", "12:00:00", true},
        {"time with a letter", Valido().Hora("12a000"), "PDV001", "000001234",
         Direita16("123,45"), invalido, false},
        {"time of four digits", Com(Valido(), REG_HORA, 7, "1200"), "PDV001", "000001234",
         Direita16("123,45"), "1200", true},
        {"no time", Com(Valido(), REG_HORA, 7, ""), "PDV001", "000001234",
         Direita16("123,45"), "  :  :  ", true},
        {"amount with a letter", Com(Valido(), REG_VALOR, 13, "12A45"), "PDV001", "000001234",
         Direita16(""), "12:00:00", true},
        {"amount of thirteen digits", Com(Valido(), REG_VALOR, 13, "1234567890123"), "PDV001",
         "000001234", "12.345.678.901,23", "12:00:00", true},
    };
    // Starting from the last case means the first case also follows an acceptance of other bytes.
    const RegistroBuilder* anterior = &casos[std::size(casos) - 1].registro;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The full decoding alone, after an acceptance of the record before.
        Relatorio().registro = anterior->Bytes();
        // An acceptance of the previous record; the full decoding below must still read this
        // record's own fields.
        DecodificaCamposAceite();
        ZeraRegistrosInvalidos();
        EXPECT_EQ(Decodifica(caso.registro), caso.valido);
        EXPECT_EQ(Campo(COL_TERMINAL), caso.terminal);
        EXPECT_EQ(Campo(COL_NSUHOST), caso.nsu_host);
        EXPECT_EQ(Campo(COL_VALOR), caso.valor);
        EXPECT_EQ(Campo(COL_HORA), caso.hora);
        const auto sozinho = Relatorio().campos;
        const CopiasImpressao copias = Relatorio().copias;
        const std::string valor_sem_brancos = Relatorio().valor_sem_brancos;
        const uint32_t invalidos = RegistrosInvalidos();

        // The acceptance, then the full decoding of the same bytes.
        LimpaCamposDecodificados();
        DecodificaCamposAceite();
        EXPECT_EQ(Campo(COL_TERMINAL), caso.terminal);
        EXPECT_EQ(Campo(COL_NSUHOST), caso.nsu_host);
        EXPECT_EQ(Campo(COL_HORA), caso.hora);
        // Reset after the acceptance, so the count compared below belongs to the full decoding
        // alone and must equal the count from decoding without an acceptance.
        ZeraRegistrosInvalidos();
        EXPECT_EQ(DecodificaRegistroLog(), caso.valido);
        for (int coluna = 0; coluna < QTD_COLUNAS; ++coluna)
            EXPECT_EQ(Relatorio().campos[coluna], sozinho[coluna]) << "column " << coluna;
        EXPECT_EQ(Relatorio().copias.terminal, copias.terminal);
        EXPECT_EQ(Relatorio().copias.autorizacao, copias.autorizacao);
        EXPECT_EQ(Relatorio().valor_sem_brancos, valor_sem_brancos);
        EXPECT_EQ(RegistrosInvalidos(), invalidos);
        // The PDV table's terminal is the acceptance's.
        Relatorio().campos[COL_TERMINAL].clear();
        // Returns true unless the acceptance's terminal was invalid; even then the column gets the
        // acceptance's text, the question marks.
        EXPECT_EQ(ReaproveitaTerminal(), caso.terminal != invalido);
        EXPECT_EQ(Campo(COL_TERMINAL), caso.terminal);
        EXPECT_EQ(Relatorio().copias.terminal, copias.terminal);
        // The next case's first decoding follows an acceptance of these bytes.
        anterior = &caso.registro;
    }
}

TEST_F(DecodificacaoTest, BrandCodeOverridesTheProductName) {
    // Code 12 has a name and the table counts one entry; code 13 has no name.
    TabBandeiras& bandeiras = Relatorio().bandeiras;
    bandeiras.nomes[12] = "Master Black";
    bandeiras.quantidade = 1;
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        std::string produto;
    };
    // The table's name replaces the product only when the mark byte is # and the code has a name;
    // otherwise the network's product text stays.
    const Caso casos[] = {
        {"'#' and a named code", Valido().Byte(REG_MARCA_BANDEIRA, '#').U16(REG_BANDEIRA, 12),
         "Master Black"},
        {"'#' and a code without a name",
         Valido().Byte(REG_MARCA_BANDEIRA, '#').U16(REG_BANDEIRA, 13), "SOLLO"},
        {"a named code without '#'", Valido().Byte(REG_MARCA_BANDEIRA, '$').U16(REG_BANDEIRA, 12),
         "SOLLO"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Decodifica(caso.registro);
        EXPECT_EQ(Campo(COL_NOMEPROD), caso.produto);
    }
}

}  // namespace
