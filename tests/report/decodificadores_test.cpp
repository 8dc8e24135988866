/*
 * Tests the single-field decoders and the character-class checks one at a time. A case loads a
 * record built by RegistroBuilder, calls one decoder on Relatorio(), and compares the returned
 * validity and the text left in one column. Most tables run through Verifica; the rest also check
 * extra outputs such as the three-character response or the copied card text. Each test holds a
 * HostAtivo for its whole body, so every decoder runs with an active host. The cases show how
 * field offsets move with network and transaction code, and how an invalid field is replaced by
 * question marks of a fixed width per field.
 */
#include "report/decodificadores.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "registro_builder.h"

namespace {

using reporttest::HostAtivo;
using reporttest::RegistroBuilder;

// Returns a copy of the column's text.
std::string Campo(ColunaRelatorio coluna) { return Relatorio().campos[coluna]; }

// One decoder over one record: its result and its text.
struct CasoDecodificador {
    const char* nome;
    RegistroBuilder registro;
    // Any decoder that takes the report and returns the field's validity fits here.
    bool (*decodificador)(EstadoRelatorio&);
    ColunaRelatorio coluna;
    bool valido;
    std::string texto;
};

void Verifica(const CasoDecodificador& c) {
    // Loads first, because the decoder reads the current record; the case name tags both failures.
    c.registro.Carrega();
    EXPECT_EQ(c.decodificador(Relatorio()), c.valido) << c.nome;
    EXPECT_EQ(Campo(c.coluna), c.texto) << c.nome;
}

TEST(Decodificadores, EmpresaTerminalAndNsus) {
    HostAtivo ativo;
    // The company must be eight characters of letters, digits and blanks, and is upper-cased.
    // Seven or nine characters, a dash, or a byte above 127 turn it into eight question marks. The
    // terminal is upper-cased and cut to eight, so pdv_0001x becomes PDV_0001; an underscore
    // passes, a blank does not.
    const CasoDecodificador casos[] = {
        {"company of 8", RegistroBuilder().Empresa("ab 12345"), DecodificaEmpresa, COL_EMPRESA,
         true, "AB 12345"},
        {"company of 7", RegistroBuilder().Empresa("1234567"), DecodificaEmpresa, COL_EMPRESA,
         false, "????????"},
        {"company of 9", RegistroBuilder().Empresa("123456789"), DecodificaEmpresa, COL_EMPRESA,
         false, "????????"},
        {"company with '-'", RegistroBuilder().Empresa("1234-678"), DecodificaEmpresa,
         COL_EMPRESA, false, "????????"},
        {"company with a 1252 letter", RegistroBuilder().Empresa("1234567\xE7"),
         DecodificaEmpresa, COL_EMPRESA, false, "????????"},
        {"terminal upper-cased, 8 kept", RegistroBuilder().Terminal("pdv_0001x"),
         DecodificaTerminal, COL_TERMINAL, true, "PDV_0001"},
        {"terminal with a blank", RegistroBuilder().Terminal("PDV 01"), DecodificaTerminal,
         COL_TERMINAL, false, "????????"},
        {"switch NSU", RegistroBuilder().NsuKorvo("320015"), DecodificaNsuKorvo, COL_NSUKORVO,
         true, "320015"},
        {"switch NSU with a letter", RegistroBuilder().NsuKorvo("32A015"), DecodificaNsuKorvo,
         COL_NSUKORVO, false, "????????"},
        {"host NSU of 12 on network 41", RegistroBuilder().Rede(41).Texto(90, "123456789012"),
         DecodificaNsuHost, COL_NSUHOST, true, "123456789012"},
        {"host NSU of 4 at 19", RegistroBuilder().Texto(19, "1234"), DecodificaNsuHost,
         COL_NSUHOST, true, "000001234"},
        {"host NSU of 10 at 19", RegistroBuilder().Texto(19, "1234567890"), DecodificaNsuHost,
         COL_NSUHOST, true, "1234567890"},
        {"host NSU with a letter", RegistroBuilder().Texto(19, "12A4"), DecodificaNsuHost,
         COL_NSUHOST, false, "????????  "},
        {"host NSU empty", RegistroBuilder(), DecodificaNsuHost, COL_NSUHOST, true, ""},
        {"host NSU on code 296 at 77", RegistroBuilder().Codigo(296).Texto(77, "77").Texto(19, "x"),
         DecodificaNsuHost, COL_NSUHOST, true, "000000077"},
        {"host NSU on code 271 at 80", RegistroBuilder().Codigo(271).Texto(80, "80"),
         DecodificaNsuHost, COL_NSUHOST, true, "000000080"},
        {"host NSU on code 284 at 78", RegistroBuilder().Codigo(284).Texto(78, "78"),
         DecodificaNsuHost, COL_NSUHOST, true, "000000078"},
        {"host NSU on code 309 at 83", RegistroBuilder().Codigo(309).Texto(83, "83"),
         DecodificaNsuHost, COL_NSUHOST, true, "000000083"},
        {"byte 140 = 41 with code 296 is network 41",
         RegistroBuilder().Rede(41).U16(210, 296).Texto(90, "90"), DecodificaNsuHost,
         COL_NSUHOST, true, "000000090"},
    };
    // The host NSU is read at 19, unless network 41 moves it to 90 or codes 296, 271, 284 and 309
    // move it to 77, 80, 78 and 83. A short value is padded with zeros to nine digits and ten
    // digits are kept. An empty value stays empty and valid, and a letter gives eight question
    // marks and two blanks. Network 41 wins over code 296's offset.
    for (const auto& c : casos) Verifica(c);
}

TEST(Decodificadores, TimesCodesAndInstalments) {
    HostAtivo ativo;
    // A six-digit time shows as HH:MM:SS and five digits show as stored; an empty time is valid
    // and shows blanks between colons. Invalid texts keep a width per field: seven question marks
    // for the processing code, two for instalments and six for the authorisation code.
    const CasoDecodificador casos[] = {
        {"time of 6 digits", RegistroBuilder().Hora("134502"), DecodificaHora, COL_HORA, true,
         "13:45:02"},
        {"time empty", RegistroBuilder(), DecodificaHora, COL_HORA, true, "  :  :  "},
        {"time of 5 digits", RegistroBuilder().Hora("13450"), DecodificaHora, COL_HORA, true,
         "13450"},
        {"time with a letter", RegistroBuilder().Hora("1345a2"), DecodificaHora, COL_HORA, false,
         "????????"},
        {"processing code", RegistroBuilder().Texto(31, "003000"), DecodificaCodigoProcessamento,
         COL_CODPROCES, true, "003000"},
        {"processing code with a blank", RegistroBuilder().Texto(31, "00 000"),
         DecodificaCodigoProcessamento, COL_CODPROCES, false, "???????"},
        {"instalments 0", RegistroBuilder().Texto(130, "0"), DecodificaParcelas, COL_NUMPARCELAS,
         true, ""},
        {"instalments 12", RegistroBuilder().Texto(130, "12"), DecodificaParcelas,
         COL_NUMPARCELAS, true, "12"},
        {"instalments with a letter", RegistroBuilder().Texto(130, "1a"), DecodificaParcelas,
         COL_NUMPARCELAS, false, "??"},
        {"authorisation at 133", RegistroBuilder().Texto(133, "AB 123"),
         DecodificaCodigoAutorizacao, COL_CODAUTORIZ, true, "AB 123"},
        {"authorisation on network 230 at 77",
         RegistroBuilder().Rede(230).Texto(77, "1234567890").Texto(133, "x"),
         DecodificaCodigoAutorizacao, COL_CODAUTORIZ, true, "1234567890"},
        {"authorisation of network 1, code 116, at 82",
         RegistroBuilder().Rede(1).Transacao(116).Texto(82, "CHEQUE 77"),
         DecodificaCodigoAutorizacao, COL_CODAUTORIZ, true, "CHEQUE 77"},
        {"authorisation with '#'", RegistroBuilder().Texto(133, "12#456"),
         DecodificaCodigoAutorizacao, COL_CODAUTORIZ, false, "??????"},
        {"launch date MMDD", RegistroBuilder().Texto(141, "1231"), DecodificaDataLancamento,
         COL_DATALANCA, true, "31/12"},
        {"launch date 0000", RegistroBuilder().Texto(141, "0000"), DecodificaDataLancamento,
         COL_DATALANCA, true, ""},
        {"launch date kind 2 as stored",
         RegistroBuilder().Texto(141, "1231").Byte(196, 2), DecodificaDataLancamento,
         COL_DATALANCA, true, "1231"},
        {"launch date with '/'", RegistroBuilder().Texto(141, "12/3"), DecodificaDataLancamento,
         COL_DATALANCA, false, ""},
        {"establishment as stored", RegistroBuilder().Texto(169, "EST-01 #"),
         DecodificaEstabelecimento, COL_ESTAB, true, "EST-01 #"},
    };
    // The authorisation code moves to 77 on network 230 and to 82 on network 1 with code 116. A
    // launch date in MMDD shows as DD/MM and 0000 shows empty. Kind 2 at 196 keeps the stored
    // text, and a slash makes the date invalid and empty. The establishment is copied without any
    // check, and 0 instalments show empty.
    for (const auto& c : casos) Verifica(c);
}

TEST(Decodificadores, ResponseCodes) {
    HostAtivo ativo;
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        std::string resposta;  // CodigoResposta
        bool valido;
        std::string texto;     // COL_CODRESP
    };
    // CodigoResposta pads a two-character response on the left with 0, so 51 becomes 051 and -1
    // becomes 0-1. The column shows two characters, except that network 125 and code 296 keep
    // three, and network 125 shows 000 as empty. A dash is invalid. On code 22 with state 4, the
    // text at 210 shows in place of the response.
    const Caso casos[] = {
        {"approved elsewhere", RegistroBuilder().Rede(4).Resposta("00"), "000", true, "00"},
        {"denied elsewhere", RegistroBuilder().Rede(4).Resposta("51"), "051", true, "51"},
        {"empty stays empty", RegistroBuilder().Rede(4), "", true, ""},
        {"network 125 keeps three", RegistroBuilder().Rede(125).Resposta("N07"), "N07", true,
         "N07"},
        {"network 125 approved shows empty", RegistroBuilder().Rede(125).Resposta("000"), "000",
         true, ""},
        {"code 296 with two characters", RegistroBuilder().Codigo(296).Resposta("05"), "005",
         true, "005"},
        {"code 296 with three characters", RegistroBuilder().Codigo(296).Resposta("123"), "123",
         true, "123"},
        {"a '-' elsewhere", RegistroBuilder().Rede(4).Resposta("-1"), "0-1", false, "?"},
        {"a '-' on network 125", RegistroBuilder().Rede(125).Resposta("-01"), "-01", false,
         "??"},
        {"AVS result on code 22", RegistroBuilder().Rede(4).Transacao(22).Estado(4).Resposta("00")
             .Texto(210, "Y1"), "000", true, "Y1"},
    };
    for (const Caso& c : casos) {
        c.registro.Carrega();
        // Starting with x shows that an empty response overwrites the text with an empty one.
        std::string resposta = "x";
        CodigoResposta(resposta);
        EXPECT_EQ(resposta, c.resposta) << c.nome;
        EXPECT_EQ(DecodificaCodigoResposta(), c.valido) << c.nome;
        EXPECT_EQ(Campo(COL_CODRESP), c.texto) << c.nome;
    }
}

TEST(Decodificadores, CancelledDocumentByNetwork) {
    HostAtivo ativo;
    const std::string doze = "123456789012";
    // Codes 296 and 309 take twelve characters at 147, while other records take ten there, so
    // 123456789012 is cut to 1234567890. Network 206 takes twelve at 90. Network 160 without an
    // extension value reads 147, network 41 shows nothing, and a dot gives eight question marks.
    const CasoDecodificador casos[] = {
        {"code 296 takes 12 at 147", RegistroBuilder().Codigo(296).Texto(147, doze).Resposta("000"),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, doze},
        {"code 309 takes 12 at 147", RegistroBuilder().Codigo(309).Texto(147, doze),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, doze},
        {"others take 10 at 147", RegistroBuilder().Rede(4).Texto(147, doze),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, "1234567890"},
        {"network 206 takes 12 at 90", RegistroBuilder().Rede(206).Texto(90, doze),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, doze},
        {"network 160 without extension at 147", RegistroBuilder().Rede(160).Texto(147, doze),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, "1234567890"},
        {"network 41 without extension is empty", RegistroBuilder().Rede(41).Texto(147, doze),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, true, ""},
        {"a '.' is invalid", RegistroBuilder().Rede(4).Texto(147, "12.4"),
         DecodificaDocumentoCancelado, COL_DOCCANCEL, false, "????????"},
    };
    for (const auto& c : casos) Verifica(c);

    // The record of code 296 shows a 3-character response too.
    casos[0].registro.Carrega();
    std::string resposta;
    CodigoResposta(resposta);
    EXPECT_EQ(resposta, "000");
}

TEST(Decodificadores, CardTexts) {
    HostAtivo ativo;
    const std::string cartao = "4111111111111111";
    // Credit codes 0x30 and 0x3F on networks 5 and 8 show the first six and last four digits of a
    // sixteen-digit card, with six stars between. A debit code, network 4, or a ten-character card
    // show the number whole. Network 219 skips the check, and a leading B shows what follows when
    // byte 50 is 1. Telephone codes show the area code in parentheses, three digits, four stars
    // and the last digit. Code 275 keeps three characters in front: 12345678 gives 123***78.
    const CasoDecodificador casos[] = {
        {"credit code on network 5 is masked", RegistroBuilder().Rede(5).Transacao(0x30)
             .Cartao(cartao), DecodificaCartao, COL_CARTAO, true, "411111******1111"},
        {"credit code on network 8 is masked", RegistroBuilder().Rede(8).Transacao(0x3F)
             .Cartao(cartao), DecodificaCartao, COL_CARTAO, true, "411111******1111"},
        {"debit code on network 5 in full", RegistroBuilder().Rede(5).Transacao(0x20)
             .Cartao(cartao), DecodificaCartao, COL_CARTAO, true, cartao},
        {"credit code on network 4 in full", RegistroBuilder().Rede(4).Transacao(0x30)
             .Cartao(cartao), DecodificaCartao, COL_CARTAO, true, cartao},
        {"10 characters in full", RegistroBuilder().Rede(5).Transacao(0x30)
             .Cartao("1234567890"), DecodificaCartao, COL_CARTAO, true, "1234567890"},
        {"a letter is invalid", RegistroBuilder().Rede(4).Cartao("4111x"), DecodificaCartao,
         COL_CARTAO, false, "????????  "},
        {"not tested on network 219", RegistroBuilder().Rede(219).Cartao("ABC-1"),
         DecodificaCartao, COL_CARTAO, true, "ABC-1"},
        {"bank data after 'B'", RegistroBuilder().Rede(4).Cartao("B0010123").Texto(50, "1"),
         DecodificaCartao, COL_CARTAO, true, "0010123"},
        {"telephone on code 203", RegistroBuilder().Rede(4).Transacao(203).Cartao("1198765432"),
         DecodificaCartao, COL_CARTAO, true, "(11)987****2"},
        {"telephone on network 82 code 202", RegistroBuilder().Rede(82).Transacao(202)
             .Cartao("2133334444"), DecodificaCartao, COL_CARTAO, true, "(21)333****4"},
        {"code 275 of 8", RegistroBuilder().Codigo(275).Cartao("12345678"), DecodificaCartao,
         COL_CARTAO, true, "123***78"},
        {"code 275 of 6", RegistroBuilder().Codigo(275).Cartao("123456"), DecodificaCartao,
         COL_CARTAO, true, "123*56"},
        {"code 275 of 12", RegistroBuilder().Codigo(275).Cartao("ABCDEFGHIJKL"),
         DecodificaCartao, COL_CARTAO, true, "ABC****HIJKL"},
    };
    for (const auto& c : casos) Verifica(c);
    // The copy holds the last case's text right-aligned to 23 characters, eleven blanks before the
    // twelve.
    EXPECT_EQ(Relatorio().copias.cartao, std::string(11, ' ') + "ABC****HIJKL");

    // Network 107 with 'F' at 126 keeps what the extension rules wrote.
    RegistroBuilder().Rede(107).Byte(126, 'F').Cartao("x").Carrega();
    Relatorio().campos[COL_CARTAO] = "123.456.789-01";
    EXPECT_TRUE(DecodificaCartao());
    EXPECT_EQ(Campo(COL_CARTAO), "123.456.789-01");
}

TEST(Decodificadores, FeesAndNetworkFields) {
    HostAtivo ativo;
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        std::string servico;
        std::string embarque;
    };
    // The fee at 93 formats as an amount, so 0000012345 is 123,45. Code 49, and code 54 on network
    // 181, make it a boarding tax, while code 54 elsewhere is a service fee. Network 122 with code
    // 64, and network 144, show neither.
    const Caso casos[] = {
        {"service fee on network 5", RegistroBuilder().Rede(5).Transacao(0x30)
             .Texto(93, "0000012345"), "123,45", ""},
        {"boarding tax on code 49", RegistroBuilder().Rede(51).Transacao(49)
             .Texto(93, "000000000000150"), "", "1,50"},
        {"code 54 is boarding on 181", RegistroBuilder().Rede(181).Transacao(54)
             .Texto(93, "250"), "", "2,50"},
        {"code 54 is service elsewhere", RegistroBuilder().Rede(6).Transacao(54)
             .Texto(93, "250"), "2,50", ""},
        {"network 122 with code 64 has none", RegistroBuilder().Rede(122).Transacao(64)
             .Texto(93, "250"), "", ""},
        {"network 122 otherwise", RegistroBuilder().Rede(122).Transacao(65).Texto(93, "250"),
         "2,50", ""},
        {"network 144 never", RegistroBuilder().Rede(144).Texto(93, "250"), "", ""},
    };
    for (const Caso& c : casos) {
        c.registro.Carrega();
        DecodificaTaxas();
        EXPECT_EQ(Campo(COL_TAXASERVICO), c.servico) << c.nome;
        EXPECT_EQ(Campo(COL_TAXAEMBARQUE), c.embarque) << c.nome;
    }

    // On network 82 the charged fee at 88 formats the same way: 1999 cents is 19,99.
    RegistroBuilder().Rede(82).Texto(88, "0000000001999").Carrega();
    DecodificaTaxaCobrada();
    EXPECT_EQ(Campo(COL_TAXA_COBRADA), "19,99");

    // Network 246 carries the order number at 78 and the service code at 91, both shown as stored.
    RegistroBuilder().Rede(246).Texto(78, "PEDIDO000001").Texto(91, "SRV001").Carrega();
    DecodificaNumeroPedido();
    DecodificaCodigoServico();
    EXPECT_EQ(Campo(COL_NUMERO_PEDIDO), "PEDIDO000001");
    EXPECT_EQ(Campo(COL_CODIGO_SERVICO), "SRV001");

    // COL_COD_FRENTISTA shows the text at 199 for code 270; on network 4 it and the order number
    // stay empty.
    RegistroBuilder().Codigo(270).Texto(199, "07").Carrega();
    DecodificaCodigoFrentista();
    EXPECT_EQ(Campo(COL_COD_FRENTISTA), "07");
    RegistroBuilder().Rede(4).Texto(199, "07").Carrega();
    DecodificaCodigoFrentista();
    DecodificaNumeroPedido();
    EXPECT_EQ(Campo(COL_COD_FRENTISTA), "");
    EXPECT_EQ(Campo(COL_NUMERO_PEDIDO), "");
}

TEST(Decodificadores, SecondTime) {
    HostAtivo ativo;
    // The second time at 201 goes to segunda_hora as HH:MM:SS and leaves the first time in
    // COL_HORA unchanged.
    RegistroBuilder().Hora("101010").Texto(201, "235959").Carrega();
    DecodificaHora();
    EXPECT_TRUE(DecodificaSegundaHora());
    EXPECT_EQ(Relatorio().segunda_hora, "23:59:59");
    EXPECT_EQ(Campo(COL_HORA), "10:10:10");
}

TEST(Decodificadores, CharacterClasses) {
    struct Caso {
        const char* texto;
        bool alfanumerico, identificador, numerico, cartao;
    };
    // The empty text passes all four checks. Blanks pass only the alphanumeric check, the
    // underscore only the identifier check, and stars only the card check; the byte above 127
    // passes none.
    const Caso casos[] = {
        {"", true, true, true, true},
        {"0123456789", true, true, true, true},
        {"aZ 9", true, false, false, false},
        {"a_9", false, true, false, false},
        {"41**12", false, false, false, true},
        {"\xC7", false, false, false, false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ValidaAlfanumerico(c.texto), c.alfanumerico) << c.texto;
        EXPECT_EQ(ValidaIdentificador(c.texto), c.identificador) << c.texto;
        EXPECT_EQ(ValidaNumerico(c.texto), c.numerico) << c.texto;
        EXPECT_EQ(ValidaNumeroCartao(c.texto), c.cartao) << c.texto;
    }
}

TEST(Decodificadores, AuthoriserOfNetwork3) {
    HostAtivo ativo;
    struct Caso {
        RegistroBuilder registro;
        const char* nome;
    };
    // Network 3 chooses between two authoriser names, each padded to eleven characters, from the
    // transaction code and the card. 4237001234 with code 0x20 and 5237001234 with 0x2F give the
    // first name. Changing one digit, using code 0x30, another prefix, or no card gives the
    // second.
    const Caso casos[] = {
        {RegistroBuilder().Rede(3).Transacao(0x20).Cartao("4237001234"), "PoupCard   "},
        {RegistroBuilder().Rede(3).Transacao(0x2F).Cartao("5237001234"), "PoupCard   "},
        {RegistroBuilder().Rede(3).Transacao(0x20).Cartao("4237001204"), "Bradesco   "},
        {RegistroBuilder().Rede(3).Transacao(0x30).Cartao("4237001234"), "Bradesco   "},
        {RegistroBuilder().Rede(3).Transacao(0x20).Cartao("4111001234"), "Bradesco   "},
        {RegistroBuilder().Rede(3).Transacao(0x20), "Bradesco   "},
    };
    for (const Caso& c : casos) {
        c.registro.Carrega();
        EXPECT_EQ(NomeAutorizadorRede003(), c.nome);
    }
}

}  // namespace
