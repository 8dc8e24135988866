// The fields of a PDV transaction request: keyed readers, the card field, the amount, the card
// comparisons and the card texts of the host documents.
#include "module/campos_pedido.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "registro_emv.h"
#include "support/sink_capture.h"

namespace {

// Every field is zeroed, so a char field that is never written reads as "" and a flag reads as 0.
// The expectations of empty text below rely on this.
DadosPedido dados_vazios() {
    DadosPedido d;
    std::memset(&d, 0, sizeof d);
    return d;
}

RegistroTrn registro_vazio() {
    RegistroTrn r;
    std::memset(&r, 0, sizeof r);
    return r;
}

TEST(ParamsEmv, RegistersFillTheChipFields) {
    // Register 1 fills the chip fields and sets CICC. Register 3 gives CabecaRegistro3 from its
    // first three characters and SequenciaPan and Aprovador from its tail. Register 4 gives
    // CodigoCvm from its first character, and register 9 is passed over. The ';' after register 1
    // does not stop the parse.
    const std::string valor = registro_emv(1, "5A085413330089010011") + ";" +
                              registro_emv(3, "031000000070") + registro_emv(4, "211") +
                              registro_emv(9, "ignored");
    DadosPedido d = dados_vazios();
    ASSERT_EQ(ParamsEMV(valor.c_str(), &d), 1);
    EXPECT_EQ(d.Chip, 1);
    EXPECT_STREQ(d.DadosEmv, "5A085413330089010011");
    EXPECT_STREQ(d.Aprovador, "0");
    EXPECT_STREQ(d.LeituraCartao, "CICC");
    EXPECT_STREQ(d.SequenciaPan, "07");
    EXPECT_STREQ(d.CabecaRegistro3, "031");
    EXPECT_STREQ(d.CodigoCvm, "2");
    EXPECT_EQ(d.FlagChipA, 1);
    EXPECT_EQ(d.FlagChipB, 1);
}

TEST(ParamsEmv, RegisterTwoIsAlsoTheChipReasonAndFiveTheCvm) {
    // Register 2 fills both DadosEmv and MotivoChip and sets MGST and Fallback. Unlike the run
    // with register 1, FlagChipB stays 0.
    const std::string valor = registro_emv(2, "9F2701") + registro_emv(3, "002000000001") +
                              registro_emv(5, "0110");
    DadosPedido d = dados_vazios();
    ASSERT_EQ(ParamsEMV(valor.c_str(), &d), 1);
    EXPECT_STREQ(d.DadosEmv, "9F2701");
    EXPECT_STREQ(d.MotivoChip, "9F2701");
    EXPECT_STREQ(d.Aprovador, "1");
    EXPECT_STREQ(d.LeituraCartao, "MGST");
    EXPECT_EQ(d.Fallback, 1);
    EXPECT_STREQ(d.CodigoCvm, "1");
    EXPECT_EQ(d.FlagChipA, 1);
    EXPECT_EQ(d.FlagChipB, 0);
}

TEST(ParamsEmv, BrokenRegistersAreRefusedAndNothingIsKept) {
    // A header is two characters of number and three digits of length. After each of these
    // failures ParamsEMV returns 0 and DadosEmv and LeituraCartao stay empty, even when a good
    // register came first. The last case states 999 characters, but only 998 follow.
    const std::string casos[] = {
        "01010abc",                             // stated length runs past the value
        "01",                                   // header cut short
        "x1003abc",                             // number not digits
        registro_emv(3, "0310000000"),          // register 3 shorter than 11
        registro_emv(4, "21"),                  // register 4 shorter than 3
        registro_emv(5, "011"),                 // register 5 shorter than 4
        registro_emv(1, "AB") + "02999" + std::string(998, '1'),
    };
    for (const std::string& valor : casos) {
        SCOPED_TRACE(valor.substr(0, 40));
        DadosPedido d = dados_vazios();
        EXPECT_EQ(ParamsEMV(valor.c_str(), &d), 0);
        EXPECT_STREQ(d.DadosEmv, "");
        EXPECT_STREQ(d.LeituraCartao, "");
    }
}

TEST(ParamsEmv, ARegisterOf999CharactersFitsTheEmvData) {
    DadosPedido d = dados_vazios();
    // 999 is the largest length three digits can state. DadosEmv and MotivoChip each hold that
    // many characters plus the terminator.
    ASSERT_EQ(ParamsEMV(registro_emv(2, std::string(999, 'A')).c_str(), &d), 1);
    EXPECT_EQ(std::strlen(d.DadosEmv), 999u);
    EXPECT_EQ(std::strlen(d.MotivoChip), 999u);
}

TEST(ParamsEmv, ChipTagsTheHostTakesApartAreSplitOnce) {
    struct Caso {
        const char* nome;
        const char* emv;
        const char* sequencia;
        const char* cvm;
        const char* nome_portador;
        const char* rotulo;
        const char* icc;
    };
    // Each tag moved out puts its value in its own field and leaves DadosIcc, while the other tags
    // stay there in their order. With nothing to move, DadosIcc is the whole EMV data.
    const Caso casos[] = {
        // 9F34 is only read: it stays in the ICC data.
        {"EveryTag", "5F3401029F34034103025F20044A4F414F9F1203414243500241429F270180", "02",
         "410302", "4A4F414F", "414243", "9F34034103029F270180"},
        // The sequence number's value is read as decimal digits.
        {"LabelFromTag50", "5F3401119F27018050024142", "11", "", "", "4142", "9F270180"},
        {"NoTagToMove", "9F270180", "", "", "", "", "9F270180"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DadosPedido d = dados_vazios();
        ASSERT_EQ(ParamsEMV(registro_emv(1, caso.emv).c_str(), &d), 1);
        EXPECT_STREQ(d.DadosEmv, caso.emv);  // the request's EMV data stays whole
        EXPECT_STREQ(d.SequenciaCartao, caso.sequencia);
        EXPECT_STREQ(d.ResultadoCvm, caso.cvm);
        EXPECT_STREQ(d.NomePortador, caso.nome_portador);
        EXPECT_STREQ(d.RotuloAplicacao, caso.rotulo);
        EXPECT_STREQ(d.DadosIcc, caso.icc);
    }
}

TEST(DadosPin, ItemsStopAtTheFirstMissingSeparator) {
    struct Caso {
        const char* valor;
        int32_t resultado;
        const char* item1;
        const char* item3;
        const char* item4;
        const char* juntos;
    };
    // Items are split at ';'. Items 1, 3 and 4 get fields of their own, and in the full case items
    // 2, 6 and 5 are joined with '/' in that order. An item with no ';' after it, like B in "A;B",
    // is not read, and the call still returns 1. An item 1 over 20 stores nothing, while an item 4
    // over 19 fails after items 1 and 3 were already stored.
    const Caso casos[] = {
        {"A;B;C;D;E;F;", 1, "A", "C", "D", "B/F/E"},
        {"A;B;C;", 1, "A", "C", "", ""},
        {"A;B", 1, "A", "", "", ""},
        {"", 1, "", "", "", ""},
        {"123456789012345678901;B;C;", 0, "", "", "", ""},  // item 1 over 20
        {"A;B;C;12345678901234567890;E;F;", 0, "A", "C", "", ""},  // item 4 over 19
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        DadosPedido d = dados_vazios();
        EXPECT_EQ(LeDadosPin(c.valor, &d), c.resultado);
        EXPECT_STREQ(d.PinItem1, c.item1);
        EXPECT_STREQ(d.PinItem3, c.item3);
        EXPECT_STREQ(d.PinItem4, c.item4);
        EXPECT_STREQ(d.PinItensJuntos, c.juntos);
    }
}

TEST(CodigoSeguranca, OneUnreadableCharacterStoresNothingAndLogsTheNotice) {
    struct Caso {
        const char* valor;
        const char* guardado;
        bool aviso;
    };
    // Each one-character value shown (N, 0, I, 1) is dropped with a single notice. Longer values
    // are kept without a notice and are cut to 7 characters.
    const Caso casos[] = {
        {"N", "", true},   {"0", "", true},          {"I", "", true},
        {"1", "", true},   {"NA", "NA", false},      {"123", "123", false},
        {"12345678", "1234567", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        // A recording per case keeps each case's count of messages its own.
        fwtest::SinkRecording gravacao;
        DadosPedido d = dados_vazios();
        BuscaCodigoCVV(c.valor, &d);
        EXPECT_STREQ(d.CodigoSeguranca, c.guardado);
        EXPECT_EQ(fwtest::Messages().size(), c.aviso ? 1u : 0u);
        if (c.aviso) {
            EXPECT_EQ(fwtest::Messages()[0],
                      "Aviso: CVV inlegivel ou inexistente. Este campo nao sera enviado para o "
                      "autorizador.");
        }
    }
}

TEST(NumeroSerieChave, KeyOneItemsUntilAnotherKey) {
    struct Caso {
        const char* valor;
        const char* ksn;
    };
    // Items are key=value, separated by ','. Reading takes key 1 items and keeps the last one
    // before an item of another key, then stops there, so "2=AAA,1=BBB" gives nothing. The value
    // is cut to 20 characters.
    const Caso casos[] = {
        {"1=FFFF9876543210E00001", "FFFF9876543210E00001"},
        {"1=AAA,1=BBB,2=CCC,1=DDD", "BBB"},
        {"2=AAA,1=BBB", ""},
        {"1=123456789012345678901234", "12345678901234567890"},
    };
    for (const Caso& c : casos) {
        DadosPedido d = dados_vazios();
        LeNumeroSerieChave(c.valor, &d);
        EXPECT_STREQ(d.NumeroSerieChave, c.ksn) << c.valor;
    }
}

TEST(SubAdquirente, StoredItemsAreCutAndFourIsAlwaysBr) {
    DadosPedido d = dados_vazios();
    // Each item is two digits of number, two digits of length and the value. Item 00's 30
    // characters are cut to 25 and item 05's 20 to 16, and item 04's US is stored as BR. Item 03
    // states 99 characters but only 3 follow, so it is not stored.
    LeSubAdquirente(("0030" + std::string(30, 'a') + "0103xyz0203abc0402US0520" +
                     std::string(20, 'e') + "0399abc")
                        .c_str(),
                    &d);
    EXPECT_EQ(std::string(d.SubAdquirente0), std::string(25, 'a'));
    EXPECT_STREQ(d.SubAdquirente2, "abc");
    EXPECT_STREQ(d.SubAdquirente4, "BR");
    EXPECT_EQ(std::string(d.SubAdquirente5), std::string(16, 'e'));
    EXPECT_STREQ(d.SubAdquirente3, "");  // its length runs past the value
}

TEST(CampoCartao, CardNumberTracksAndEntryMode) {
    struct Caso {
        std::string campo;
        int32_t resultado;
        const char* motivo;
        const char* cartao;
        char modo;
        const char* trilha2;
        const char* trilha1;
    };
    const std::string t2 = "4000000000000002=30122011234";
    const std::string t1 = "B4000000000000002^NOME^3012";
    // A lone track 2 sets mode '1' and takes the card from before '='. "CMT:;" then 0x04 carries
    // track 2 and then track 1, and a bare number sets mode '2'. 8 and 20 digits are refused. On
    // every failure r.Cartao stays empty and motivo names the part refused.
    const Caso casos[] = {
        {t2, 1, "", "4000000000000002", '1', "4000000000000002=30122011234", ""},
        {"CMT:;" + t2 + "\x04" + t1, 1, "", "4000000000000002", '1',
         "4000000000000002=30122011234", "B4000000000000002^NOME^3012"},
        {"4000000000000002", 1, "", "4000000000000002", '2', "", ""},
        {"40000000", 0, "Cartao invalido", "", 0, "", ""},
        {"40000000000000000000", 0, "Cartao invalido", "", 0, "", ""},
        {"400000000=" + std::string(30, '1'), 0, "Trilha2 invalida", "", '1', "", ""},
        {t2 + "\x04" + "B40^", 0, "Trilha1 invalida", "", '1', "", ""},
        {t2 + "\x04" + std::string(77, 'B'), 0, "Trilha1 invalida", "", '1', "", ""},
        {std::string(100, '4'), 0, "Cartao invalido", "", 0, "", ""},
        {t2 + "\x04" + std::string(100, 'B'), 0, "Trilha1 invalida", "", 0, "", ""},
        {"4000000000000002\x04" + std::string(100, 'B'), 0, "Trilha1 invalida", "", 0, "", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo.substr(0, 40));
        RegistroTrn r = registro_vazio();
        DadosPedido d = dados_vazios();
        // modo starts at 0, so an expected 0 shows the mode was never set. That holds for the
        // 100-digit field and both 100-character track 1 cases, while a refused 77-character track
        // 1 leaves '1'.
        char modo = 0;
        char motivo[101] = {};
        EXPECT_EQ(LeCampoCartao(c.campo.c_str(), &r, &d, &modo, motivo), c.resultado);
        EXPECT_STREQ(motivo, c.motivo);
        EXPECT_STREQ(r.Cartao, c.cartao);
        EXPECT_EQ(modo, c.modo);
        EXPECT_STREQ(d.Trilha2, c.trilha2);
        EXPECT_STREQ(d.Trilha1, c.trilha1);
    }
}

TEST(Valor, LeadingZerosDroppedAndTwelveDigitsAtMost) {
    struct Caso {
        const char* campo;
        int32_t resultado;
        const char* valor;
    };
    // Leading zeros are dropped before the 12-digit limit is checked: 16 characters with four
    // zeros pass and 13 digits fail. All zeros, empty text or a comma return 0 and leave valor
    // empty.
    const Caso casos[] = {
        {"000001000", 1, "1000"},         {"999999999999", 1, "999999999999"},
        {"0000999999999999", 1, "999999999999"},
        {"1000000000000", 0, ""},         {"0000", 0, ""},
        {"", 0, ""},                      {"10,00", 0, ""},
    };
    for (const Caso& c : casos) {
        char valor[13] = {};
        EXPECT_EQ(LeValor(c.campo, valor), c.resultado) << c.campo;
        EXPECT_STREQ(valor, c.valor) << c.campo;
    }
}

TEST(Cartao, StarPositionsMatchAnyCharacter) {
    struct Caso {
        const char* a;
        const char* b;
        int32_t iguais;
    };
    // A '*' on either side matches any character, but the lengths must be equal: 15 digits against
    // 16 differ, and two empty texts are equal.
    const Caso casos[] = {
        {"4000000000000002", "4000000000000002", 1},
        {"400000******0002", "4000001234560002", 1},
        {"4000001234560002", "400000******0002", 1},
        {"400000******0002", "4000001234560003", 0},
        {"400000000000002", "4000000000000002", 0},
        {"", "", 1},
    };
    for (const Caso& c : casos) EXPECT_EQ(ComparaCartao(c.a, c.b), c.iguais) << c.a << " " << c.b;
}

TEST(Senha, ServiceCodesThatAskForAPin) {
    struct Caso {
        const char* trilha2;
        const char* leitura;
        const char* pin;
        int32_t presente;
    };
    // The digit read follows the separator, the four expiry digits and two more, so in "=3012201"
    // it is 1. Digits 1 and 4 give 1, and 0, 3, 5, 6 and 7 give 0. A PIN block, a CICC read or a
    // track too short to reach the digit give 1 even where the digit is 0.
    const Caso casos[] = {
        {"4000000000000002=3012200", "MGST", "", 0},
        {"4000000000000002=3012203", "MGST", "", 0},
        {"4000000000000002=3012205", "MGST", "", 0},
        {"4000000000000002=3012206", "MGST", "", 0},
        {"4000000000000002=3012207", "MGST", "", 0},
        {"4000000000000002=3012201", "MGST", "", 1},
        {"4000000000000002=3012204", "MGST", "", 1},
        {"4000000000000002=3012200", "MGST", "0123456789ABCDEF", 1},
        {"4000000000000002=3012200", "CICC", "", 1},
        {"4000000000000002=30122", "MGST", "", 1},
    };
    for (const Caso& c : casos) {
        DadosPedido d = dados_vazios();
        std::strcpy(d.Trilha2, c.trilha2);
        std::strcpy(d.LeituraCartao, c.leitura);
        std::strcpy(d.BlocoPin, c.pin);
        EXPECT_EQ(SenhaPresente(&d), c.presente) << c.trilha2 << " " << c.leitura;
    }
}

TEST(TextosCartao, HolderNameExpiryAndEmvTags) {
    char nome[30];
    // The name is the text between the first two '^', and the result is its length. 40 characters
    // are cut to the 29 that fit nome with its terminator. With no second '^' the result is 0 and
    // nome is empty.
    EXPECT_EQ(NomePortadorTrilha1("B4000^SILVA/JOAO^3012", nome), 10);
    EXPECT_STREQ(nome, "SILVA/JOAO");
    EXPECT_EQ(NomePortadorTrilha1(("B4^" + std::string(40, 'X') + "^").c_str(), nome), 29);
    EXPECT_EQ(NomePortadorTrilha1("B4000^SEM FIM", nome), 0);
    EXPECT_STREQ(nome, "");

    char validade[8];
    // The four digits after '=' are read as YYMM and become "20YY-MM", so 3012 gives 2030-12.
    // Fewer than four digits give 0 and empty text.
    EXPECT_EQ(ValidadeTrilha2("4000000000000002=3012201", validade), 1);
    EXPECT_STREQ(validade, "2030-12");
    EXPECT_EQ(ValidadeTrilha2("4000000000000002=301", validade), 0);
    EXPECT_STREQ(validade, "");

    struct CasoCartao {
        const char* trilha2;
        size_t tamanho;
        int32_t lido;
        const char* cartao;
    };
    // '=' or 'D' ends the card number, and a number with no separator is taken whole. tamanho
    // counts the terminator, so 8 keeps 7 digits. A leading separator or empty text gives 0 and
    // overwrites "lixo" with empty text.
    const CasoCartao cartoes[] = {
        {"4000000000000002=30122010000000000", 20, 1, "4000000000000002"},
        {"4000000000000002D30122010000000000", 20, 1, "4000000000000002"},
        {"4000000000000002", 20, 1, "4000000000000002"},   // typed: no separator
        {"4000000000000002=3012", 8, 1, "4000000"},        // cut to the buffer
        {"=3012", 20, 0, ""},
        {"", 20, 0, ""},
    };
    for (const CasoCartao& c : cartoes) {
        char cartao[20] = "lixo";
        EXPECT_EQ(CartaoTrilha2(c.trilha2, cartao, c.tamanho), c.lido) << c.trilha2;
        EXPECT_STREQ(cartao, c.cartao) << c.trilha2;
    }

    char emv[64] = "9F410400000123" "5F340101";
    char valor[16] = {};
    // The result is the number of characters of the value copied.
    EXPECT_EQ(LeTagEmv(emv, 0x5F34, valor, sizeof valor), 2);
    EXPECT_STREQ(valor, "01");
    EXPECT_EQ(LeTagEmv(emv, 0x9F41, valor, 8), 0);  // 8 characters do not fit below 8
    char numero[12];
    // LeTagEmvNumero gives the value as a number without its leading zeros, returns 1 and removes
    // the tag from emv, so the second call finds nothing and returns 0.
    EXPECT_EQ(LeTagEmvNumero(emv, 0x9F41, numero), 1);
    EXPECT_STREQ(numero, "123");
    EXPECT_STREQ(emv, "5F340101");
    EXPECT_EQ(LeTagEmvNumero(emv, 0x9F41, numero), 0);
}

TEST(Utilitarios, ContemTextoAndValorDigito) {
    // The third argument bounds the search: "cde" ends at the fifth character, so it is not found
    // within four.
    EXPECT_EQ(ContemTexto("abcdef", "cde", 6), 1);
    EXPECT_EQ(ContemTexto("abcdef", "cde", 4), 0);
    // ValorDigito gives 7 for '7', 255 for 'a' and -1 for the byte 0xC3.
    EXPECT_EQ(ValorDigito('7'), 7);
    EXPECT_EQ(ValorDigito('a'), 255);
    EXPECT_EQ(ValorDigito(static_cast<char>(0xC3)), -1);
}

}  // namespace
