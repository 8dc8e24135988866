/*
 * Tests receipt building: money text from FormataValor, line placement by
 * AdicionaLinhaComprovante, the customer and merchant receipts MontaComprovantes writes into a
 * ComprovantesPdv, clearing by LimpaComprovantes, the length-headed item block of
 * MontaBlocoComprovantes, and the tag helpers TagNaLista and RemoveTagsTexto. The fixture wires
 * one company, transaction record, request, host data and host response in SetUp. Each test edits
 * a few fields and calls monta, which hands all six to MontaComprovantes. A last fixture runs a
 * whole authorization through the host exchange harness and checks the receipts left in the
 * context's response.
 */
#include "module/comprovantes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/contexto_trn.h"
#include "module/documentos_host.h"
#include "module/empresa_modulo.h"
#include "module/registro_trn.h"
#include "stores/company_record.h"
#include "support/sink_capture.h"
#include "troca_fixture.h"

namespace {

// Copies the text and its NUL into a fixed char array. ASSERT_LT ends only this helper when the
// text plus NUL would not fit, so a 9-byte field takes at most 8 characters.
template <size_t N>
void poe(char (&campo)[N], const std::string& valor) {
    ASSERT_LT(valor.size(), N);
    std::memcpy(campo, valor.c_str(), valor.size() + 1);
}

// Uses the same 0/1 flag that AdicionaLinhaComprovante takes. Nonzero picks the customer text and
// zero picks the merchant text.
std::string texto(const ComprovantesPdv& c, int32_t cliente) {
    return cliente ? c.TextoCliente : c.TextoLoja;
}

// A magnetic purchase without PIN of 1.234,56 on a terminal type of 40 columns, answered by the
// host; each test changes what it shows.
class Comprovantes : public ::testing::Test {
  protected:
    // Catches the audit records the code under test emits while the fixture lives.
    // fwtest::Audits() lists them, so a test sees only its own audits.
    fwtest::SinkRecording gravacao;
    BK_RegistroEmpresa registro_empresa{};
    BK_InfoEmpresa info{};
    EmpresaModulo empresa{};
    RegistroTrn registro{};
    DadosPedido pedido{};
    std::unique_ptr<DadosMsgHost> dados = std::make_unique<DadosMsgHost>();
    std::unique_ptr<RespostaHost> resposta = std::make_unique<RespostaHost>();
    // The clearing test compares this area with a fresh one made the same way.
    std::unique_ptr<ComprovantesPdv> comprovantes = std::make_unique<ComprovantesPdv>();

    void SetUp() override {
        // Copies eight characters with no NUL. Per LineWidthComesFromTheTerminalType, this type
        // gives 40-column lines.
        std::memcpy(registro_empresa.reg_oper.tipo_terminal, "00280000", 8);
        // Both receipts start with these two header lines.
        registro_empresa.reg_loj.lin_header = 2;
        poe(registro_empresa.reg_loj.msg_header[0], "LOJA EXEMPLO");
        poe(registro_empresa.reg_loj.msg_header[1], "RUA DAS FLORES 100");
        // Chains registro_empresa into the module through info and empresa.Configuracao. Later
        // edits to registro_empresa, such as the terminal type or the header count, reach the next
        // monta without linking again.
        info.registro = &registro_empresa;
        empresa.Configuracao = &info;
        poe(empresa.Codigo, "EMPR0001");
        // The customer receipt prints this code as given (EC:0001234567). The merchant receipt
        // drops the leading zeros (EC:1234567).
        poe(empresa.CodigoVessa, "0001234567");

        poe(registro.NomeProduto, "CREDITO A VISTA");
        // Only the last four digits reach the receipts, as ************0002.
        poe(registro.Cartao, "400000******0002");
        poe(registro.Autorizacao, "123456");
        // Amount in cents as digits: 123456 prints as R$ 1.234,56.
        poe(registro.Valor, "123456");
        poe(registro.Parcelas, "00");
        // Kind 32 gives the plain TOTAL line and keeps the signature block. The cancellation test
        // sets 54, 55 and 35 against it.
        registro.TipoTransacao = 32;

        // Entry mode MGST shows as ONL-MAG on the receipts, and CICC gives ONL-CHIP.
        poe(dados->ModoEntrada, "MGST");
        poe(dados->ReferenciaTrn, "000123121226103015");
        poe(dados->TipoParcelamento, "NONE");
        poe(dados->NomePortador, "JOSE DA SILVA");
        // Nonzero adds the signature block to the merchant receipt: a ruled line, the cardholder
        // name and the acknowledgement text.
        dados->FlagAssinatura = 1;  // "PPSG"

        // The receipts show this as 12/12/26 10:30, without the seconds.
        poe(resposta->DataHora, "2026-12-12T10:30:15");
        poe(resposta->IdRecebedor, "VS0000000000000001");
    }
    // Tests that loop call this repeatedly on the same area without clearing it, so each build
    // must replace what the previous one wrote.
    void monta() {
        MontaComprovantes(dados.get(), resposta.get(), comprovantes.get(), &empresa, &registro,
                          &pedido);
    }
};

// Digits in cents become money text: a dot every three integer digits, a comma before the last
// two, leading zeros dropped and short input padded. For example, 5 gives 0,05, empty gives 0,00
// and 0012345 gives 123,45.
TEST(FormataValor, GroupsThousandsAndKeepsTwoDecimals) {
    struct Caso {
        const char* centavos;
        const char* texto;
    };
    const Caso casos[] = {
        {"5", "0,05"},          {"123456", "1.234,56"},  {"100", "1,00"},
        {"", "0,00"},           {"12", "0,12"},          {"99999", "999,99"},
        {"100000", "1.000,00"}, {"999999999999", "9.999.999.999,99"},
        {"0012345", "123,45"},  {"000001", "0,01"},
    };
    for (const Caso& caso : casos) {
        char out[32];
        FormataValor(caso.centavos, out, sizeof out);
        EXPECT_STREQ(out, caso.texto) << caso.centavos;
    }
    // A 5-byte buffer keeps only 4 characters plus the NUL, so 1.234,56 is cut to 1.23.
    char curto[5];
    FormataValor("123456", curto, sizeof curto);
    EXPECT_STREQ(curto, "1.23");
}

// Every case uses width 10. Centering puts an odd spare space on the left: ABC leaves 7 spaces, 4
// before and 3 after. LINHA_SEM_BRANCOS trims both ends before cutting. LINHA_DIREITA pads on the
// left. LINHA_INALTERADA keeps inner spaces. The unknown mode 7 keeps the text but still cuts it
// at the width.
TEST_F(Comprovantes, LineModesPlaceAndCutTheText) {
    struct Caso {
        const char* texto;
        int32_t modo;
        const char* linha;
    };
    const Caso casos[] = {
        {"ABC", LINHA_CENTRALIZADA, "    ABC   "},
        {"ABCD", LINHA_CENTRALIZADA, "   ABCD   "},
        {"TITULO LONGO DEMAIS", LINHA_CENTRALIZADA, "TITULO LON"},
        {"  AB  ", LINHA_SEM_BRANCOS, "AB"},
        {"   CORTADO SEM BRANCOS", LINHA_SEM_BRANCOS, "CORTADO SE"},
        {"AB", LINHA_DIREITA, "        AB"},
        {"DIREITA LONGA DEMAIS", LINHA_DIREITA, "DIREITA LO"},
        {" X ", LINHA_INALTERADA, " X "},
        {"INALTERADA LONGA", 7, "INALTERADA"},
    };
    for (const Caso& caso : casos) {
        // Each case starts from an empty area, so the appended line is the whole text.
        std::memset(comprovantes.get(), 0, sizeof *comprovantes);
        // A return of 1 means the line was added. Target 0 writes only the merchant text, so the
        // customer text stays empty.
        EXPECT_EQ(AdicionaLinhaComprovante(caso.texto, 10, comprovantes.get(), 0, caso.modo), 1);
        EXPECT_EQ(texto(*comprovantes, 0), std::string(caso.linha) + "\n") << caso.texto;
        EXPECT_STREQ(comprovantes->TextoCliente, "");
    }
}

TEST_F(Comprovantes, LineThatDoesNotFitIsLoggedAndDropped) {
    // Fill the customer text up to 3 bytes before its end: a 1-character line, its line feed
    // and the NUL fit there, a 2-character one does not.
    std::memset(comprovantes->TextoCliente, 'x', TAM_TEXTO_COMPROVANTE - 3);
    // AB needs 4 bytes (two characters, line feed, NUL) but only 3 remain. The call returns 0 and
    // leaves the text untouched.
    EXPECT_EQ(AdicionaLinhaComprovante("AB", 40, comprovantes.get(), 1, LINHA_INALTERADA), 0);
    EXPECT_EQ(std::strlen(comprovantes->TextoCliente), size_t(TAM_TEXTO_COMPROVANTE - 3));
    // A needs exactly the remaining 3 bytes. It is added and leaves the text one byte short of
    // TAM_TEXTO_COMPROVANTE, which is full.
    EXPECT_EQ(AdicionaLinhaComprovante("A", 40, comprovantes.get(), 1, LINHA_INALTERADA), 1);
    EXPECT_EQ(std::strlen(comprovantes->TextoCliente), size_t(TAM_TEXTO_COMPROVANTE - 1));

    // The merchant text is already full, so even an empty line fails because its line feed has no
    // room.
    std::memset(comprovantes->TextoLoja, 'y', TAM_TEXTO_COMPROVANTE - 1);
    EXPECT_EQ(AdicionaLinhaComprovante("", 40, comprovantes.get(), 0, LINHA_INALTERADA), 0);
    // Each refused line writes one audit that names the overflowing text, in call order. The
    // successful call in between adds none.
    ASSERT_EQ(fwtest::Audits().size(), 2u);
    EXPECT_EQ(fwtest::Audits()[0].data, "Overflow Buffer de Impressao Cliente");
    EXPECT_EQ(fwtest::Audits()[1].data, "Overflow Buffer de Impressao Estab");
}

// The merchant receipt differs from the customer one in three ways. It moves the entry mode onto
// its own right-aligned line. It adds the id and approval lines. Because FlagAssinatura is set, it
// ends with the ruled line, the centered cardholder name and the acknowledgement.
TEST_F(Comprovantes, MagneticPurchaseWithoutPinCarriesTheSignatureLines) {
    monta();
    EXPECT_EQ(texto(*comprovantes, 1),
              "LOJA EXEMPLO\n"
              "RUA DAS FLORES 100\n"
              "\n"
              "           VESSA - VIA CLIENTE          \n"
              "             CREDITO A VISTA            \n"
              "\n"
              "************0002        12/12/26   10:30\n"
              "DOC:000123121226103015\n"
              "AUT:123456                       ONL-MAG\n"
              "EC:0001234567\n"
              "TOTAL                        R$ 1.234,56\n");
    EXPECT_EQ(texto(*comprovantes, 0),
              "LOJA EXEMPLO\n"
              "RUA DAS FLORES 100\n"
              "\n"
              "       VESSA - Via Estabelecimento      \n"
              "             CREDITO A VISTA            \n"
              "\n"
              "************0002        12/12/26   10:30\n"
              "EC:1234567                    AUT:123456\n"
              "DOC:000123121226103015\n"
              "Vessa Id:VS0000000000000001\n"
              "                                 ONL-MAG\n"
              "   APROVADO\n"
              "\n"
              "\n"
              "TOTAL                        R$ 1.234,56\n"
              "----------------------------------------\n"
              "              JOSE DA SILVA             \n"
              "      RECONHECO E PAGAREI A DIVIDA      \n"
              "            AQUI REPRESENTADA           \n");
    // Both receipts get the same right-aligned footer.
    const std::string rodape = "                               (Korvo)\n";
    EXPECT_EQ(comprovantes->RodapeCliente, rodape);
    EXPECT_EQ(comprovantes->RodapeLoja, rodape);
    // The build asks for one copy of each receipt rather than a single shared copy.
    EXPECT_EQ(comprovantes->ViaUnica, 0);
    EXPECT_EQ(comprovantes->ViasCliente, 1);
    EXPECT_EQ(comprovantes->ViasLoja, 1);
    // A build that fits raises no overflow audit.
    EXPECT_TRUE(fwtest::Audits().empty());
}

// Chip entry with a PIN block and no signature flag. The merchant receipt gains the AC and AID
// lines, read from the items in DadosIcc, and shows the PIN approval line instead of the signature
// block.
TEST_F(Comprovantes, ChipPurchaseWithPinShowsCryptogramAidAndPinLine) {
    poe(dados->ModoEntrada, "CICC");
    poe(dados->BlocoPin, "0123456789ABCDEF");
    dados->FlagAssinatura = 0;
    poe(dados->DadosIcc, "9F2608AABBCCDDEEFF00114F07A0000000031010");
    // The label's text is printed ahead of APROVADO and followed by three spaces. An empty label
    // leaves only the three spaces, as in the baseline test.
    poe(pedido.RotuloAplicacao, "56495341");  // "VISA"
    // With an empty merchant code, the merchant receipt keeps its line with only the right-aligned
    // authorization, and the customer receipt has no EC line at all.
    empresa.CodigoVessa[0] = '\0';
    monta();
    const std::string loja = texto(*comprovantes, 0);
    const std::string_view esperado =
        "************0002        12/12/26   10:30\n"
        "                              AUT:123456\n"
        "DOC:000123121226103015\n"
        "Vessa Id:VS0000000000000001\n"
        "AC:AABBCCDDEEFF0011             ONL-CHIP\n"
        "AID: A0000000031010\n"
        "VISA   APROVADO\n"
        "\n"
        "\n"
        "TOTAL                        R$ 1.234,56\n"
        "      TRANSACAO APROVADA COM SENHA      \n";
    // Only the stretch from the card line to the PIN line is pinned here, so the test searches for
    // it instead of comparing the whole text.
    EXPECT_NE(loja.find(esperado), std::string::npos) << loja;
    EXPECT_EQ(loja.find("RECONHECO"), std::string::npos);
    // On the customer receipt the chip mode stays at the right end of the authorization line.
    EXPECT_NE(texto(*comprovantes, 1).find("AUT:123456                      ONL-CHIP\n"),
              std::string::npos);
    EXPECT_EQ(texto(*comprovantes, 1).find("EC:"), std::string::npos);
}

// A PIN block or the offline PIN flag gives the PIN line. Only the signature flag, with neither of
// those, gives the signature block here. The customer receipt never shows the PIN line in any of
// the four cases.
TEST_F(Comprovantes, PinLineFollowsThePinBlockOrTheOfflinePinFlag) {
    struct Caso {
        const char* bloco;
        int32_t offline;
        int32_t assinatura;
        bool senha;
        bool assinatura_vista;
    };
    const Caso casos[] = {
        {"", 0, 1, false, true},
        {"0123456789ABCDEF", 0, 0, true, false},
        {"", 1, 0, true, false},
        {"", 0, 0, false, false},
    };
    for (const Caso& caso : casos) {
        // An empty case text writes just the NUL, which clears the block left by the previous
        // case.
        poe(dados->BlocoPin, caso.bloco);
        dados->FlagPinOffline = caso.offline;
        dados->FlagAssinatura = caso.assinatura;
        monta();
        const std::string loja = texto(*comprovantes, 0);
        EXPECT_EQ(loja.find("TRANSACAO APROVADA COM SENHA") != std::string::npos, caso.senha)
            << caso.bloco << caso.offline;
        EXPECT_EQ(loja.find("RECONHECO E PAGAREI A DIVIDA") != std::string::npos,
                  caso.assinatura_vista);
        EXPECT_EQ(texto(*comprovantes, 1).find("SENHA"), std::string::npos);
    }
}

// Kinds 54, 55 and 35 change the total label to TOTAL ESTORNO: on both receipts. They also drop
// the signature block although FlagAssinatura stays set. Only 32 keeps it.
TEST_F(Comprovantes, CancellationKindsShowTotalEstornoWithoutSignature) {
    struct Caso {
        uint16_t tipo;
        const char* total;
    };
    const Caso casos[] = {
        {54, "TOTAL ESTORNO:               R$ 1.234,56\n"},
        {55, "TOTAL ESTORNO:               R$ 1.234,56\n"},
        {35, "TOTAL ESTORNO:               R$ 1.234,56\n"},
        {32, "TOTAL                        R$ 1.234,56\n"},
    };
    for (const Caso& caso : casos) {
        registro.TipoTransacao = caso.tipo;
        monta();
        for (int32_t cliente : {0, 1})
            EXPECT_NE(texto(*comprovantes, cliente).find(caso.total), std::string::npos)
                << caso.tipo;
        EXPECT_EQ(texto(*comprovantes, 0).find("RECONHECO") != std::string::npos,
                  caso.tipo == 32);
    }
}

// MCHT and ISSR print the instalment line on both receipts, without and with interest
// respectively. NONE or an empty type prints no instalment line.
TEST_F(Comprovantes, InstalmentLineByInstalmentType) {
    struct Caso {
        const char* tipo;
        const char* linha;
    };
    const Caso casos[] = {
        {"MCHT", "PARCELADO SEM JUROS:         03 PARCELAS\n"},
        {"ISSR", "PARCELADO COM JUROS:         03 PARCELAS\n"},
        {"NONE", nullptr},
        {"", nullptr},
    };
    // Set once before the loop; only the instalment type changes between cases.
    poe(registro.Parcelas, "03");
    for (const Caso& caso : casos) {
        poe(dados->TipoParcelamento, caso.tipo);
        monta();
        for (int32_t cliente : {0, 1}) {
            const std::string t = texto(*comprovantes, cliente);
            if (caso.linha != nullptr)
                EXPECT_NE(t.find(caso.linha), std::string::npos) << caso.tipo << "\n" << t;
            else
                EXPECT_EQ(t.find("PARCELADO"), std::string::npos) << caso.tipo;
        }
    }
}

// Saldo 15000 in cents prints as R$ 150,00, and only on the customer receipt.
TEST_F(Comprovantes, BalanceGoesOnTheCustomerReceiptOnly) {
    poe(resposta->Saldo, "15000");
    monta();
    EXPECT_NE(texto(*comprovantes, 1).find("SALDO DISPONIVEL: R$ 150,00\n"), std::string::npos);
    EXPECT_EQ(texto(*comprovantes, 0).find("SALDO"), std::string::npos);
}

// The full-width dashed rule shows the line width. The case table maps the three terminal types to
// 40, 32 and 48 columns.
TEST_F(Comprovantes, LineWidthComesFromTheTerminalType) {
    struct Caso {
        const char* tipo;
        size_t largura;
    };
    const Caso casos[] = {{"00280000", 40}, {"00200000", 32}, {"FF30FFFF", 48}};
    for (const Caso& caso : casos) {
        std::memcpy(registro_empresa.reg_oper.tipo_terminal, caso.tipo, 8);
        monta();
        const std::string t = texto(*comprovantes, 0);
        // The line feeds on both sides make this match only a whole line of exactly that width.
        // The next check rules out any longer run of dashes.
        EXPECT_NE(t.find("\n" + std::string(caso.largura, '-') + "\n"), std::string::npos)
            << caso.tipo;
        EXPECT_EQ(t.find(std::string(caso.largura + 1, '-')), std::string::npos);
    }
}

// At 20 columns the title is longer than the line, so it gets no left padding and is cut at 20
// characters.
TEST_F(Comprovantes, TitleLongerThanTheWidthStartsAtZeroAndIsCut) {
    std::memcpy(registro_empresa.reg_oper.tipo_terminal, "00140000", 8);  // 20 columns
    monta();
    EXPECT_NE(texto(*comprovantes, 0).find("\nVESSA - Via Estabele\n"), std::string::npos)
        << texto(*comprovantes, 0);
}

// Clearing wipes only up to each text's end: what a build leaves behind must still come out as
// zeros, and a shorter build over a longer one must leave nothing of the longer.
TEST_F(Comprovantes, ClearingLeavesTheAreaAsANewOne) {
    const auto novo = std::make_unique<ComprovantesPdv>();
    monta();
    // Makes sure the build really wrote a long text, so the comparison that follows proves the
    // clear did its work.
    ASSERT_GT(std::strlen(comprovantes->TextoCliente), 200u);
    LimpaComprovantes(comprovantes.get());
    // Compares every byte of the structure, not just up to each terminator.
    EXPECT_EQ(std::memcmp(comprovantes.get(), novo.get(), sizeof *novo), 0);

    monta();
    dados->FlagAssinatura = 0;  // the signature lines left out: a shorter customer receipt
    registro_empresa.reg_loj.lin_header = 0;
    // Builds the shorter receipts over the longer ones in the same area. Any byte of the first
    // build left past the new terminators would then differ from the same build made in the fresh
    // area.
    monta();
    MontaComprovantes(dados.get(), resposta.get(), novo.get(), &empresa, &registro, &pedido);
    EXPECT_EQ(std::memcmp(comprovantes.get(), novo.get(), sizeof *novo), 0);
}

// Length byte, "Q018", then items {u16 LE length of name and value, name, value}.
TEST(MontaBlocoComprovantes, LeavesEmptyItemsOutAndTakesTheLongHeadFrom242Bytes) {
    auto c = std::make_unique<ComprovantesPdv>();
    c->ViasCliente = 1;
    std::strcpy(c->TextoCliente, "AB\n");
    c->ViasLoja = 1;
    std::strcpy(c->RodapeLoja, "R\n");
    uint8_t out[20000];
    // One customer copy with a text and one merchant copy with only a footer. The texts left empty
    // get no item.
    const int32_t n = MontaBlocoComprovantes(out, sizeof out, c.get());
    // The head byte 0x29 is 41, counting what follows it: 4 for Q018, then 6+7+6 for nc/cc/ic and
    // 6+6+6 for nl/rl/il.
    const std::string esperado = std::string("\x29", 1) + "Q018" +
                                 std::string("\x04\x00nc01", 6) +
                                 std::string("\x05\x00" "ccAB\n", 7) +
                                 std::string("\x04\x00ic00", 6) +
                                 std::string("\x04\x00nl01", 6) +
                                 std::string("\x04\x00rlR\n", 6) +
                                 std::string("\x04\x00il00", 6);
    ASSERT_EQ(n, int32_t(esperado.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), esperado);
    EXPECT_EQ(out[0], esperado.size() - 1);

    // No receipt: only "Q018".
    auto vazio = std::make_unique<ComprovantesPdv>();
    // 5 bytes: the length byte plus Q018, with no items when both copy counts are zero.
    ASSERT_EQ(MontaBlocoComprovantes(out, sizeof out, vazio.get()), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("\x04Q018", 5));

    // A block of 241 bytes keeps the length byte; one of 242 takes the 4-byte head.
    struct Caso {
        size_t texto;
        size_t total;
        bool longo;
    };
    // Fixed part: "Q018" + nc, ic, nl, il (6 each) + the cc item head (4) = 32 bytes.
    const Caso casos[] = {{208, 241, false}, {209, 245, true}, {5000, 5036, true}};
    for (const Caso& caso : casos) {
        auto grande = std::make_unique<ComprovantesPdv>();
        grande->ViasCliente = 1;
        grande->ViasLoja = 1;
        std::memset(grande->TextoCliente, 'x', caso.texto);
        const int32_t tamanho = MontaBlocoComprovantes(out, sizeof out, grande.get());
        ASSERT_EQ(tamanho, int32_t(caso.total)) << caso.texto;
        const size_t seguintes = caso.texto + 32;
        if (caso.longo) {
            // Long head: byte 1, then X, then the count of the following bytes as 16-bit little
            // endian.
            EXPECT_EQ(out[0], 1);
            EXPECT_EQ(out[1], 'X');
            EXPECT_EQ(out[2] | out[3] << 8, int(seguintes));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 4, 4), "Q018");
        } else {
            EXPECT_EQ(out[0], seguintes);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 1, 4), "Q018");
        }
    }
    // Too small an out buffer is refused.
    EXPECT_EQ(MontaBlocoComprovantes(out, 10, c.get()), -1);
}

// The list is read tag by tag, so a tag is found only at a tag boundary. 26 and F2 sit inside 9F26
// and are not found, and the partial 9F2 is not found either. Lowercase hex in the list still
// matches.
TEST(TagNaLista, FindsTwoAndFourCharacterTags) {
    struct Caso {
        const char* lista;
        const char* tag;
        int32_t achou;
    };
    const Caso casos[] = {
        {"9F2682959F10", "82", 1},   {"9F2682959F10", "9F10", 1}, {"9F2682959F10", "26", 0},
        {"9F2682959F10", "F2", 0},   {"5F2A9A", "5F2A", 1},       {"5F2A9A", "2A", 0},
        {"5f2a9a", "5F2A", 1},       {"8F9F02", "8F", 1},         {"8F9F02", "9F02", 1},
        {"9F2682", "9F2", 0},        {"", "82", 0},               {"4F", "4F", 1},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(TagNaLista(caso.lista, caso.tag), caso.achou) << caso.lista << " " << caso.tag;
}

// Splits the text at spaces, dots, commas and hyphens, drops each word found in either list and
// joins the rest with no separator. For example, 9F26 82.95,AB-5F2A keeps 95 and AB. out[50] holds
// the 49 characters read plus the NUL.
TEST(RemoveTagsTexto, KeepsTheWordsOfNeitherList) {
    struct Caso {
        const char* texto;
        const char* lista1;
        const char* lista2;
        const char* saida;
    };
    const Caso casos[] = {
        {"9F26 82.95,AB-5F2A", "9F2682", "5F2A", "95AB"},
        {"AA BB CC", "", "", "AABBCC"},
        {"", "82", "95", ""},
        {"82 82 82", "82", "", ""},
        // Only the first 49 characters are read.
        {"0123456789012345678901234567890123456789012345678ZZ", "", "",
         "0123456789012345678901234567890123456789012345678"},
    };
    for (const Caso& caso : casos) {
        char out[50];
        RemoveTagsTexto(out, caso.texto, caso.lista1, caso.lista2);
        EXPECT_STREQ(out, caso.saida) << caso.texto;
    }
}

}  // namespace

// ---- Through the host exchange ----------------------------------------------------------------

namespace {

// Uses the exchange harness as is: host queues replies, contexto builds a transaction context and
// troca runs it.
class ComprovantesTroca : public trocatest::TrocaHostTeste {};

TEST_F(ComprovantesTroca, ApprovedMagneticPurchaseGetsBothReceiptsWithSignature) {
    vessatest::Reply r;
    // A host time of 14:15:20 shows on the receipt as 03/03/26 14:15.
    r.txDtTm = "2026-03-03T14:15:20";
    host.push(r);
    trocatest::ContextoDono c = contexto(TIPO_MSG_AUTORIZACAO);
    std::strcpy(c->Registro.NomeProduto, "CREDITO");
    // Zero means the whole exchange succeeded and the response carries the built receipts.
    ASSERT_EQ(troca(c.get()), 0);
    const ComprovantesPdv& comp = c->Resposta.Comprovantes;
    EXPECT_EQ(comp.ViasCliente, 1);
    EXPECT_EQ(comp.ViasLoja, 1);
    const std::string cliente = comp.TextoCliente, loja = comp.TextoLoja;
    EXPECT_NE(cliente.find("************0002        03/03/26   14:15\n"), std::string::npos)
        << cliente;
    EXPECT_NE(cliente.find("DOC:000123030326141516\n"), std::string::npos) << cliente;
    EXPECT_NE(cliente.find("AUT:A1B2C3                       ONL-MAG\n"), std::string::npos);
    // 27 spaces fill the 40 columns: 40 - 5 (TOTAL) - 8 (R$ 15,00).
    EXPECT_NE(cliente.find("TOTAL" + std::string(27, ' ') + "R$ 15,00\n"), std::string::npos);
    EXPECT_NE(loja.find("Vessa Id:000000000000REC00001\n"), std::string::npos) << loja;
    EXPECT_NE(loja.find("RECONHECO E PAGAREI A DIVIDA"), std::string::npos) << loja;
    EXPECT_NE(loja.find("SILVA/JOAO"), std::string::npos) << loja;
    EXPECT_STREQ(comp.RodapeLoja, "                               (Korvo)\n");

    // The receipt block of both, with the long head.
    uint8_t bloco[20000];
    const int32_t n = MontaBlocoComprovantes(bloco, sizeof bloco, &comp);
    // Both full receipts together pass the 241-byte limit. The block therefore starts with the
    // 4-byte head, whose count is n - 4.
    ASSERT_GT(n, 242);
    EXPECT_EQ(bloco[0], 1);
    EXPECT_EQ(bloco[1], 'X');
    EXPECT_EQ(bloco[2] | bloco[3] << 8, n - 4);
}

}  // namespace
