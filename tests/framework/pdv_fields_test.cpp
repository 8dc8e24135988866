#include "framework/pdv_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/utilities.h"
#include "pdv_support.h"
#include "support/fixed_clock.h"

namespace {

using zvtest::pdv_message;

std::string text_or_null(const char* value) { return value != nullptr ? value : "(null)"; }

TEST(BuscaCampoMsg, FindsKeysWithoutRegardToCase) {
    const auto m = pdv_message({"A:1", "timestamp:123", "DPIN:ABCD", "KEY"});
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"TIMESTAMP:", "123"},
        {"TimeStamp:", "123"},
        {"dpin:", "ABCD"},
        {"A:", "1"},
        {"KEY", ""},
        {"KSNKC:", "(null)"},
        {"TIMESTAMP:1234", "(null)"},   // longer than every string
        {"ATIMESTAMP:", "(null)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_or_null(BuscaCampoMsgInicio(c.key, m.data(), m.size)), c.expected) << c.key;
        EXPECT_EQ(text_or_null(BuscaCampo(c.key, nullptr, m.data(), m.size)), c.expected) << c.key;
    }
}

TEST(BuscaCampoMsg, ReturnsPointersIntoTheMessage) {
    const auto m = pdv_message({"X:1", "TRAT:01", "TRAT:02"});
    const char* first = BuscaCampoMsgInicio("TRAT:", m.data(), m.size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, m.body() + 4 + 5);
    // From a start inside a string the comparison is made there; the next search starts after.
    EXPECT_EQ(BuscaCampoMsg("01", first, m.data(), m.size), first + 2);
    const char* second = BuscaCampoMsg("TRAT:", first, m.data(), m.size);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "02");
    // A start outside the data finds nothing.
    EXPECT_EQ(BuscaCampoMsg("TRAT:", m.data(), m.data(), m.size), nullptr);
    EXPECT_EQ(BuscaCampoMsg("TRAT:", m.data() + m.size, m.data(), m.size), nullptr);
}

TEST(BuscaCampoMsg, StaysWithinTheBytesReceived) {
    // A data length of 0 gives null at once.
    const auto empty = pdv_message({"TIMESTAMP:1"}, 0);
    EXPECT_EQ(BuscaCampoMsgInicio("TIMESTAMP:", empty.data(), empty.size), nullptr);

    // A header that claims more data than arrived: the search stops at the bytes received
    // (the buffers are exactly sized, so an over-read would be reported by the sanitizer).
    const auto longer = pdv_message({"A:1", "TIMESTAMP:5"}, 4000);
    EXPECT_STREQ(BuscaCampoMsgInicio("TIMESTAMP:", longer.data(), longer.size), "5");
    EXPECT_EQ(BuscaCampoMsgInicio("NADA:", longer.data(), longer.size), nullptr);

    // The received count bounds the search even when the buffer is larger.
    const auto whole = pdv_message({"A:1", "B:2"});
    EXPECT_EQ(BuscaCampoMsgInicio("B:", whole.data(), 30 + 4), nullptr);
    EXPECT_STREQ(BuscaCampoMsgInicio("B:", whole.data(), whole.size), "2");

    // A last string without its NUL is not a string.
    const auto open = pdv_message({"A:1", "TIMESTAMP:77"}, -1, false);
    EXPECT_EQ(BuscaCampoMsgInicio("TIMESTAMP:", open.data(), open.size), nullptr);
    EXPECT_STREQ(BuscaCampoMsgInicio("A:", open.data(), open.size), "1");

    // Fewer bytes than a header, or no message at all.
    EXPECT_EQ(BuscaCampoMsgInicio("A:", whole.data(), 29), nullptr);
    EXPECT_EQ(BuscaCampoMsgInicio("A:", nullptr, 100), nullptr);
}

TEST(CampoListaContem, MatchesItemsByTheirBeginning) {
    const auto m = pdv_message({"LISTA:01;0527;12345678901234;", "VAZIO:"});
    struct Case {
        const char* key;
        const char* wanted;
        int32_t expected;
    };
    const Case cases[] = {
        {"LISTA:", "01", 1},
        {"LISTA:", "05", 1},       // an item that begins with the text
        {"LISTA:", "0527", 1},
        {"LISTA:", "06", 0},
        {"LISTA:", "1234567890", 1},
        {"LISTA:", "12345678901", 0},   // only 10 characters of an item are kept
        {"VAZIO:", "", 1},         // an empty value is one empty item
        {"VAZIO:", "0", 0},
        {"FALTA:", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CampoListaContemMsg(c.key, c.wanted, m.data(), ";", m.size), c.expected)
            << c.key << " " << c.wanted;
}

TEST(VerificaTratamento, ListAndSeparateStrings) {
    const auto m = pdv_message({"A:1", "TRAT:01;05;12"});
    EXPECT_EQ(VerificaTratamento(m.data(), "05", m.size), 1);
    EXPECT_EQ(VerificaTratamento(m.data(), "06", m.size), 0);
    const auto more = pdv_message({"A:1", "TRAT:01;05;12", "TRAT:06"});
    EXPECT_EQ(VerificaTratamento(more.data(), "06", more.size), 1);
    // A code of more than 6 characters is refused.
    const auto wide = pdv_message({"TRAT:1234567"});
    EXPECT_EQ(VerificaTratamento(wide.data(), "123456", wide.size), 1);
    EXPECT_EQ(VerificaTratamento(wide.data(), "1234567", wide.size), 0);
}

TEST(LePerguntas, ReadsQuestionsFromOneOrSeveralStrings) {
    const auto m = pdv_message({"A:1", "PERG:01,Qual o valor?,NUM;PERG:2,Outra,X", "B:2",
                                "PERG:0003,Terceira,ABCDE;"});
    PerguntaPdv records[5] = {};
    ASSERT_EQ(LePerguntas(m.data(), records, 5, m.size), 3);
    EXPECT_STREQ(records[0].codigo, "01");
    EXPECT_STREQ(records[0].texto, "Qual o valor?");
    EXPECT_STREQ(records[0].complemento, "NUM");
    EXPECT_STREQ(records[1].codigo, "2");
    EXPECT_STREQ(records[1].texto, "Outra");
    EXPECT_STREQ(records[1].complemento, "X");
    EXPECT_STREQ(records[2].codigo, "0003");
    EXPECT_STREQ(records[2].complemento, "ABCDE");
    // The maximum stops the reading.
    EXPECT_EQ(LePerguntas(m.data(), records, 2, m.size), 2);
}

TEST(LePerguntas, AnItemOutOfBoundsEndsTheList) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"PERG:00001,Texto,C", 0},          // five-character code
        {"PERG:01,,C", 0},                  // empty text
        {"PERG:01,Texto,", 0},              // empty complement
        {"PERG:01,Texto,123456", 0},        // six-character complement
        {"PERG:01,Texto", 0},               // no complement
        {"PERG:01,Texto,C;PERG:1,T,123456", 1},
        {"NADA:01,Texto,C", 0},
    };
    for (const auto& c : cases) {
        const auto m = pdv_message({c.text});
        PerguntaPdv records[3] = {};
        EXPECT_EQ(LePerguntas(m.data(), records, 3, m.size), c.expected) << c.text;
    }
}

TEST(LeProdutos, ReadsTheProductList) {
    const auto m = pdv_message(
        {"PRODC:007,Arroz,100,200;12,Nome com vinte e cinco ch,,;3,Feijao,1,1234567890123;"});
    ProdutoPdv records[5] = {};
    ASSERT_EQ(LeProdutos(m.data(), records, 5, m.size), 2);
    EXPECT_STREQ(records[0].codigo, "7");
    EXPECT_STREQ(records[0].nome, "Arroz");
    EXPECT_STREQ(records[0].valor1, "100");
    EXPECT_STREQ(records[0].valor2, "200");
    EXPECT_STREQ(records[1].codigo, "12");
    EXPECT_STREQ(records[1].nome, "Nome com vinte e cin");   // first 20 of 25
    EXPECT_STREQ(records[1].valor1, "");
    EXPECT_STREQ(records[1].valor2, "");
    // A fourth item of 13 characters ended the list before the third product was counted.
    EXPECT_EQ(LeProdutos(m.data(), records, 1, m.size), 1);
    const auto none = pdv_message({"A:1"});
    EXPECT_EQ(LeProdutos(none.data(), records, 5, none.size), 0);
    const auto wide = pdv_message({"PRODC:1234567,X,1,2;"});
    EXPECT_EQ(LeProdutos(wide.data(), records, 5, wide.size), 0);
}

TEST(LeCampoAdm, SplitsTheFields) {
    struct Case {
        const char* text;
        int32_t expected;
        const char* out[5];
    };
    const Case cases[] = {
        {"Adm:12345678;", 1, {"12345678", "", "", "", ""}},
        {"adm:12345678;ABCDEF;terceiro;quarto;quinto;sexto", 1,
         {"12345678", "ABCDEF", "terceiro", "quinto", "sexto"}},
        {"Adm:12345678;ABCDEF;;x;;", 1, {"12345678", "ABCDEF", "", "", ""}},
        {"Adm:1234567;ABCDEF;", 0, {"", "", "", "", ""}},              // first field of 7
        {"Adm:12345678;ABCDE;x;", 1, {"12345678", "", "", "", ""}},    // second field of 5
        {"Adm:12345678;ABCDEF;123456789012345678901;", 1, {"12345678", "ABCDEF", "", "", ""}},
        {"Adm:12345678;ABCDEF;terceiro", 1, {"12345678", "ABCDEF", "", "", ""}},  // no ';'
        {"Xdm:12345678;", 0, {"", "", "", "", ""}},
        {"Adm:123456", 0, {"", "", "", "", ""}},                        // shorter than 11
    };
    for (const auto& c : cases) {
        char out[5][24] = {};
        EXPECT_EQ(LeCampoAdm(c.text, static_cast<int32_t>(std::strlen(c.text)), out[0], out[1],
                             out[2], out[3], out[4]),
                  c.expected)
            << c.text;
        for (int i = 0; i < 5; ++i) EXPECT_STREQ(out[i], c.out[i]) << c.text << " out" << i + 1;
    }
    // Outputs may be null.
    const char* text = "Adm:12345678;ABCDEF;";
    EXPECT_EQ(LeCampoAdm(text, 20, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(LeParametroProdx, ReadsANamedParameterOfASection) {
    const char* text = "xx PRODX:a=1, b = \"dois\" ,c<#> A=3;\r\n,d=12345678<#><#>e=5";
    struct Case {
        int32_t section;
        const char* name;
        int32_t size;
        int32_t expected;
        const char* out;
    };
    const Case cases[] = {
        {1, "a", 16, 1, "1"},
        {2, " A ", 16, 1, "3"},
        {0, "b", 16, 1, "dois"},        // section 0 counts as 1; the quotes go
        {1, "c", 16, 0, "def"},         // an equal key without '=': the default stays
        {1, "z", 16, 0, "def"},
        {2, "d", 9, 1, "12345678"},
        {2, "d", 8, 0, "1234567"},      // a value that fills the buffer is cut
        {3, "e", 16, 0, "def"},         // an empty section
        {4, "e", 16, 0, "def"},
        {1, "a", 1, 0, "untouched"},
    };
    for (const auto& c : cases) {
        char out[16] = "untouched";
        EXPECT_EQ(LeParametroProdx(text, c.section, c.name, "def", out, c.size), c.expected)
            << c.section << " " << c.name;
        EXPECT_STREQ(out, c.out) << c.section << " " << c.name;
    }
}

TEST(LeParametroProdx, SpecExamples) {
    char out[16];
    EXPECT_EQ(LeParametroProdx("PRODX:a=1,b=2<#>a=3", 2, "A", "x", out, sizeof out), 1);
    EXPECT_STREQ(out, "3");
    EXPECT_EQ(LeParametroProdx("PRODX:a=1,b=2<#>a=3", 3, "A", "x", out, sizeof out), 0);
    EXPECT_STREQ(out, "x");
    EXPECT_EQ(LeParametroProdx("nada", 1, "A", "\"q\"", out, sizeof out), 0);
    EXPECT_STREQ(out, "q");   // a default in quotes loses them too
    EXPECT_EQ(LeParametroProdx("PRODX:", 1, "A", "x", out, sizeof out), 0);
    EXPECT_STREQ(out, "x");
}

TEST(VersaoMinimaCliente, ComparesDottedVersions) {
    struct Case {
        const char* version;
        int32_t expected;
    };
    const Case cases[] = {
        {"1.0.37.4", 1}, {"2.10.0.0", 1}, {"1.0.37.3", 0}, {"1.0.36.9", 0},
        {"2.0.0.0", 0},   // seven characters
        {"1.1.0.0.", 1}, {"1.0.38.0", 1}, {"0.9.99.99", 0}, {"12345678", 0}, {"1.0.37.10", 1},
        {"1.0.3712", 0},
    };
    for (const auto& c : cases) {
        char text[32];
        std::strcpy(text, c.version);
        EXPECT_EQ(VersaoMinimaCliente(text), c.expected) << c.version;
    }
}

TEST(VerificaVersaoCliente, ByTheKindOfVersion) {
    struct Case {
        const char* value;
        uint8_t expected;
    };
    const Case cases[] = {
        {"VRSCLI:C088", 1},  {"VRSCLI:C087", 0},  {"VRSCLI:C09", 1},
        {"VRSCLI:c000", 1},   // only a capital 'C' selects its kind; this compares bytewise
        {"VRSCLI:A99", 0},
        {"VRSCLI:M1.0.37.4;resto", 1}, {"VRSCLI:M1.0.37.3", 0},
        {"VRSCLI:M1.0.37.4000000000000", 0},      // more than 19 characters: refused
        {"VRSCLI:Q01.00", 1}, {"VRSCLI:Q00.99", 0}, {"VRSCLI:R", 1},
        {"OUTRO:1", 0},
    };
    for (const auto& c : cases) {
        const auto m = pdv_message({"A:1", c.value});
        uint8_t flag = 7;
        VerificaVersaoCliente(nullptr, &flag, m.data(), m.size);
        EXPECT_EQ(flag, c.expected) << c.value;
    }
}

TEST(VerificaTempoMsg, WarnsOncePerArming) {
    zvtest::FixedClock clock(1000);
    const auto slow = pdv_message({"TIMESTAMP:990"});   // exactly 10 s old
    const auto fresh = pdv_message({"TIMESTAMP:991"});
    const auto none = pdv_message({"A:1"});
    EXPECT_EQ(VerificaTempoMsg(1, nullptr, 0), 1);
    EXPECT_EQ(VerificaTempoMsg(0, fresh.data(), fresh.size), 1);
    EXPECT_EQ(VerificaTempoMsg(0, none.data(), none.size), 1);
    EXPECT_EQ(VerificaTempoMsg(0, slow.data(), slow.size), 0);
    EXPECT_EQ(VerificaTempoMsg(0, slow.data(), slow.size), 1);   // no second warning
    EXPECT_EQ(VerificaTempoMsg(1, nullptr, 0), 1);
    EXPECT_EQ(VerificaTempoMsg(0, slow.data(), slow.size), 0);
    VerificaTempoMsg(1, nullptr, 0);
}

}  // namespace
