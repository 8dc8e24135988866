// The checks of the transaction requests: requests built as a PDV builds them, checked into a
// context, with the referenced purchases in a real journal of a temporary product root.
#include "module/pedido_trn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/configuracao.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "networks/bandeiras.h"
#include "pdv_modulo.h"
#include "registro_emv.h"
#include "runtime/memory.h"
#include "stores/company_cache.h"
#include "stores/company_record.h"
#include "stores/log_modulo.h"
#include "support/disk_log.h"
#include "support/fixed_clock.h"
#include "support/journal_support.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/tabelas_ini.h"

namespace {

// Track 2 data with the card number of kDigitado before the '='. Under entry mode 1 (read) it is
// accepted, while the bare number under the same mode is refused with "Modo Entrada invalido".
const std::string kTrilha2 = "4000000000000002=30122011234";     // service code 201: no PIN
const std::string kTrilha2Pin = "4000000000000002=30122061234";  // 206: PIN asked
// The bare card number with no '=' part. Debit and read-mode credit refuse it. Credit mode 2
// accepts it when an expiry follows as the seventh positional.
const std::string kDigitado = "4000000000000002";

// Deleter that lets a Contexto hand its context back through LiberaContexto when it leaves scope.
// This also covers the early return of a failed ASSERT inside a test.
struct Liberador {
    void operator()(ContextoTrn* c) const { LiberaContexto(c); }
};
using Contexto = std::unique_ptr<ContextoTrn, Liberador>;

// A context holding the request as the worker builds it.
Contexto contexto_de(uint8_t subcodigo, const std::vector<std::string>& posicionais,
                     const std::vector<std::string>& campos = {}) {
    // Every request built here and in trata carries function 1, terminal TERM0001, routing 042 and
    // the same initial fields. Only the sub-code, the positional list and the named fields vary
    // from case to case.
    pdvpeer::Pedido p;
    p.funcao = 1;
    p.subcodigo = subcodigo;
    p.terminal = "TERM0001";
    p.roteamento = "042";
    p.empresa = "EMP00002";
    p.iniciais = {"x", "y"};
    p.posicionais = posicionais;
    p.campos = campos;
    // The encoded request is copied into a zeroed buffer of TAM_BUFFER_PDV bytes, so the request
    // must stay within that size. Bytes past its end read as zero, and its length is kept as a
    // uint16_t.
    const std::vector<uint8_t> bytes = pdvpeer::MontaPedido(p);
    Contexto contexto(AlocaContexto());
    auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
    std::memset(buffer, 0, TAM_BUFFER_PDV);
    std::memcpy(buffer, bytes.data(), bytes.size());
    // The context takes the buffer as its PDV message, and the test never frees it on its own.
    contexto->MensagemPdv = buffer;
    contexto->TamanhoMensagem = static_cast<uint16_t>(bytes.size());
    // The header is extracted here so the returned context is already in the state that
    // ValidaTrnPdv is given. Callers only have to run the check.
    ExtraiCabecalhoPdv(contexto.get());
    return contexto;
}

// Outcome of one check. aceito is ValidaTrnPdv's return: 1 when the request passes and 0 when it
// is refused. motivo is the reason text, which is empty on acceptance.
struct Resultado {
    int32_t aceito;
    std::string motivo;
};

Resultado valida(ContextoTrn* contexto) {
    // The reason buffer starts zeroed, so the std::string built from it ends at the first NUL even
    // when the check writes nothing.
    char motivo[TAM_MOTIVO] = {};
    const int32_t aceito = ValidaTrnPdv(contexto, motivo);
    return {aceito, motivo};
}

TEST(ValidaTrnPdv, PurchasesAndTheirRefusals) {
    // Each case gives the request, the expected verdict and reason, and what the check leaves in
    // the context: transaction type, instalment count, instalment scheme and amount. A refusal
    // leaves whatever was stored before it stopped. That is why "credit, 100 instalments" still
    // expects amount "1000" while "credit, mode 3" expects "".
    struct Caso {
        const char* nome;
        uint8_t subcodigo;
        std::vector<std::string> posicionais;
        std::vector<std::string> campos;
        int32_t aceito;
        const char* motivo;
        uint16_t tipo;
        const char* parcelas;
        const char* parcelamento;
        const char* valor;
    };
    // These two lengths straddle the accepted PIN block length. 16 characters pass and 17 are
    // refused with "Senha invalida", both for credit (tenth positional) and for debit (third
    // positional).
    const std::string pin16(16, 'A'), pin17(17, 'A');
    // Some worked outcomes from the table. Credit with 1 instalment of scheme 3 gives type 48,
    // "00" and NONE. The same scheme with 99 instalments gives type 56, "99" and ISSR. Scheme 2
    // with 5 gives "05" and MCHT. Debit amount "0001000" is stored as "1000", while "0000", "" and
    // 13 digits are refused. Sub-code 240 takes a service number as its first positional: "x"
    // fails to parse and "12" is unknown. Cancellation documents of 5 or 32 characters are
    // refused.
    const Caso casos[] = {
        {"credit, 1 instalment of type 3", 56, {"1", "3", kTrilha2, "1000", "1"}, {}, 1, "", 48,
         "00", "NONE", "1000"},
        {"credit, 99 instalments", 56, {"1", "3", kTrilha2, "1000", "99"}, {}, 1, "", 56, "99",
         "ISSR", "1000"},
        {"credit, 0 instalments", 56, {"1", "1", kTrilha2, "1000", "0"}, {}, 1, "", 48, "00",
         "NONE", "1000"},
        {"credit, 5 instalments of type 2", 56, {"1", "2", kTrilha2, "1000", "5"}, {}, 1, "", 48,
         "05", "MCHT", "1000"},
        {"credit typed, 3 instalments of type 1", 56,
         {"2", "1", kDigitado, "1000", "3", "", "1230"}, {}, 1, "", 57, "03", "ISSR", "1000"},
        {"credit, 100 instalments", 56, {"1", "3", kTrilha2, "1000", "100"}, {}, 0,
         "Dados Invalidos", 0, "", "", "1000"},
        {"credit typed, expiry of 3", 56, {"2", "1", kDigitado, "1000", "3", "", "123"}, {}, 0,
         "Dados Invalidos", 0, "", "", "1000"},
        {"credit, mode 1 with a typed card", 56, {"1", "1", kDigitado, "1000", "1"}, {}, 0,
         "Modo Entrada invalido", 0, "", "", ""},
        {"credit, instalment type 5", 56, {"1", "5", kTrilha2, "1000", "1"}, {}, 0,
         "Tipo parc. inval", 0, "", "", ""},
        {"credit, mode 3", 56, {"3", "1", kTrilha2, "1000", "1"}, {}, 0, "Dados Invalidos", 0, "",
         "", ""},
        {"credit, PIN block of 16", 56,
         {"1", "1", kTrilha2, "1000", "1", "", "", "", "", pin16}, {}, 1, "", 48, "00", "NONE",
         "1000"},
        {"credit, PIN block of 17", 56,
         {"1", "1", kTrilha2, "1000", "1", "", "", "", "", pin17}, {}, 0, "Senha invalida", 0, "",
         "", "1000"},
        {"debit", 32, {"0001000", kTrilha2}, {}, 1, "", 32, "00", "NONE", "1000"},
        {"debit, zeros only", 32, {"0000", kTrilha2}, {}, 0, "Valor invalido", 0, "", "", ""},
        {"debit, empty amount", 32, {"", kTrilha2}, {}, 0, "Valor invalido", 0, "", "", ""},
        {"debit, 13 digits", 32, {"1000000000000", kTrilha2}, {}, 0, "Valor invalido", 0, "", "",
         ""},
        {"debit, typed card", 32, {"1000", kDigitado}, {}, 0, "Modo Entrada invalido", 0, "", "",
         "1000"},
        {"debit, PIN asked and missing", 32, {"1000", kTrilha2Pin}, {}, 0, "Senha invalida", 32,
         "00", "NONE", "1000"},
        {"debit, PIN asked and given", 32, {"1000", kTrilha2Pin, pin16}, {}, 1, "", 32, "00",
         "NONE", "1000"},
        {"debit, PIN block of 17", 32, {"1000", kTrilha2Pin, pin17}, {}, 0, "Senha invalida", 0,
         "", "", "1000"},
        {"debit, card part of 100", 32, {"1000", std::string(100, '4')}, {}, 0, "Cartao invalido",
         0, "", "", "1000"},
        {"debit, broken DEDEDO", 32, {"1000", kTrilha2}, {"DEDEDO:01010abc"}, 0,
         "Dados Invalidos", 0, "", "", ""},
        {"debit, DPIN item of 21", 32, {"1000", kTrilha2}, {"DPIN:" + std::string(21, '1') + ";"},
         0, "Dados Invalidos", 0, "", "", ""},
        {"unknown sub-code", 99, {"1000"}, {}, 0, "Trn. Desconhecida", 0, "", "", ""},
        {"service not a number", 240, {"x"}, {}, 0, "Falha ao definir subtrn", 0, "", "", ""},
        {"unknown service", 240, {"12"}, {}, 0, "SubTrn. Desconhecida", 0, "", "", ""},
        {"cancellation, document of 5", 35, {kTrilha2, "1000", "12345", "0303"}, {}, 0,
         "Documento invalido", 0, "", "", "1000"},
        {"cancellation, document of 32", 35, {kTrilha2, "1000", std::string(32, '1'), "0303"}, {},
         0, "Documento invalido", 0, "", "", "1000"},
        {"typed cancellation of a read card", 55, {kTrilha2, "1000", "123456", "0303"}, {}, 0,
         "Modo Entrada invalido", 0, "", "", ""},
    };
    // Each case gets a fresh context from contexto_de, so nothing carries over between cases.
    // SCOPED_TRACE names the case in any failure message.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Contexto contexto = contexto_de(c.subcodigo, c.posicionais, c.campos);
        const Resultado r = valida(contexto.get());
        EXPECT_EQ(r.aceito, c.aceito);
        EXPECT_EQ(r.motivo, c.motivo);
        // The stored fields are compared on refusals too, which pins down how far the check got
        // before it stopped.
        EXPECT_EQ(contexto->Registro.TipoTransacao, c.tipo);
        EXPECT_STREQ(contexto->Registro.Parcelas, c.parcelas);
        EXPECT_STREQ(contexto->Dados.TipoParcelamento, c.parcelamento);
        EXPECT_STREQ(contexto->Registro.Valor, c.valor);
    }
}

TEST(ValidaTrnPdv, TypedCreditTakesItsExpiryAndReadingFromTheFields) {
    // Mode 2 (typed), instalment scheme 1, one instalment. The seventh positional is the expiry,
    // and the named fields CSEG and DPIN carry the security code and the PIN items.
    Contexto contexto = contexto_de(56, {"2", "1", kDigitado, "1000", "1", "", "1230"},
                                    {"CSEG:NA", "DPIN:1;2;3;"});
    ASSERT_EQ(valida(contexto.get()).aceito, 1);
    // The typed expiry 1230 is read as month 12 of year 30 and stored as "2030-12".
    EXPECT_STREQ(contexto->Dados.Validade, "2030-12");
    EXPECT_STREQ(contexto->Dados.LeituraCartao, "PHYS");
    EXPECT_STREQ(contexto->Dados.TipoConta, "CRDT");
    EXPECT_EQ(contexto->Registro.ModoEntrada, '2');
    EXPECT_EQ(contexto->Registro.TipoTransacao, TIPO_TRN_CREDITO_VISTA_DIGITADO);
    EXPECT_STREQ(contexto->Registro.Cartao, "4000000000000002");
    EXPECT_STREQ(contexto->Dados.CodigoSeguranca, "NA");
    // "DPIN:1;2;3;" is split at the semicolons into separate items, which leaves the joined form
    // empty.
    EXPECT_STREQ(contexto->Dados.PinItem1, "1");
    EXPECT_STREQ(contexto->Dados.PinItem3, "3");
    EXPECT_STREQ(contexto->Dados.PinItensJuntos, "");
    EXPECT_EQ(contexto->TipoMensagem, TIPO_MSG_AUTORIZACAO);
}

// The PIN flag the answer to the PDV carries is set where the PIN block is read.
TEST(ValidaTrnPdv, ThePinFlagFollowsThePinBlock) {
    struct Caso {
        const char* nome;
        uint8_t subcodigo;
        std::vector<std::string> posicionais;
        int32_t flag_pin;
    };
    const std::string pin16(16, 'A');
    // Every case here is one the check accepts. A 16-character PIN block sets FlagPin to 1 for
    // debit (sub-code 32) and for credit (sub-code 56), and its absence leaves 0.
    const Caso casos[] = {
        {"debit with a PIN block", 32, {"1000", kTrilha2Pin, pin16}, 1},
        {"debit without", 32, {"1000", kTrilha2}, 0},
        {"credit with a PIN block", 56, {"1", "1", kTrilha2, "1000", "1", "", "", "", "", pin16},
         1},
        {"credit without", 56, {"1", "1", kTrilha2, "1000", "1"}, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Contexto contexto = contexto_de(c.subcodigo, c.posicionais);
        // A refusal would make FlagPin meaningless, so the case stops there.
        ASSERT_EQ(valida(contexto.get()).aceito, 1);
        EXPECT_EQ(contexto->Dados.FlagPin, c.flag_pin);
    }
}

TEST(ConfereCartaoChip, ChipAndTrackNumbersMustAgree) {
    struct Caso {
        const char* nome;
        std::string dededo;
        std::string trilha2;
        int32_t confere;
    };
    // Builds the DEDEDO named field around record 1 of the given EMV data, using registro_emv.
    auto registro1 = [](const std::string& emv) { return "DEDEDO:" + registro_emv(1, emv); };
    // The chip's card number has to agree with the track's number 4000000000000002. A chip number
    // of 15 digits padded with F agrees with the first 15 digits. A different last digit and a tag
    // of 11 bytes both disagree. A request with no chip data at all counts as agreeing, result 1.
    const Caso casos[] = {
        {"same number", registro1("5A084000000000000002"), kTrilha2, 1},
        {"15 digits padded with F", registro1("5A08400000000000000F"), kTrilha2, 1},
        {"other number", registro1("5A084000000000000003"), kTrilha2, 0},
        {"tag of 11 bytes", registro1("5A0B4000000000000002000000"), kTrilha2, 0},
        {"no chip data", "", kTrilha2, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<std::string> campos;
        if (!c.dededo.empty()) campos.push_back(c.dededo);
        // Debit with an empty third positional, so no PIN block. ConfereCartaoChip reads the
        // context that ValidaTrnPdv filled, so the check has to accept first; the streamed reason
        // explains a failure there.
        Contexto contexto = contexto_de(32, {"1000", c.trilha2, ""}, campos);
        const Resultado r = valida(contexto.get());
        ASSERT_EQ(r.aceito, 1) << r.motivo;
        EXPECT_EQ(ConfereCartaoChip(contexto.get()), c.confere);
    }
}

// Cancellations and status queries against purchases in the journal.
class Referencia : public zvtest::JournalRoot {
  protected:
    // JournalRoot's own SetUp has to run first. Then the company configuration is written and the
    // module defined. The clock is fixed, and its day and time are what the cancellation test
    // reads back as DataOriginal "03032026" and HoraOriginal "141516".
    void SetUp() override {
        JournalRoot::SetUp();
        write_config("EMP00002.cnf", "record");
        define_module();
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    }
    // Inserts a purchase; returns its NSU.
    std::string compra(uint16_t tipo, const char* valor, uint8_t estado, char modo = '1',
                       const char* codigo = "00", const char* cartao = "4000000000000002") {
        // The record is zeroed so unset text fields are empty and numbers are 0. Each strcpy
        // relies on its literal fitting the field.
        RegistroTrn r;
        std::memset(&r, 0, sizeof r);
        std::strcpy(r.Terminal, "TERM0001");
        std::strcpy(r.Empresa, "EMP00002");
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Cartao, cartao);
        std::strcpy(r.Valor, valor);
        std::strcpy(r.CodigoResposta, codigo);
        std::strcpy(r.Autorizacao, "A12345");
        std::strcpy(r.Parcelas, "03");
        std::strcpy(r.ReferenciaHost, "HOSTREF0001");
        r.TipoTransacao = tipo;
        r.Estado = estado;
        r.ModoEntrada = modo;
        // The complementary part is inserted all zero.
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        // InsereLog fills in the NSU that compra returns. A failed insert is recorded as a test
        // failure, but the function still returns whatever NSU the record holds.
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r.Nsu;
    }
};

TEST_F(Referencia, CancellationsAgainstThePurchase) {
    struct Caso {
        const char* nome;
        uint8_t subcodigo;
        uint16_t tipo_compra;
        const char* valor_compra;
        uint8_t estado;
        char modo_compra;
        const char* codigo;
        const char* cartao_compra;
        const char* valor;
        const char* motivo;
    };
    const char* kCartao = "4000000000000002";
    // Cancellation sub-code 35 is checked against a purchase of type 32 of 80.00. A partial 50.00
    // passes in states 4 and 133. The full 80.00 passes in state 2. 90.00 is refused, and so is
    // 100.00 against a 90.00 purchase. States 1, 89 and 135, response code "05", another card and
    // a purchase of type 35 are refused. Sub-code 54 against type 56 accepts a purchase stored
    // with a masked card, but refuses one of type 50 stored with mode '2'.
    const Caso casos[] = {
        {"50.00 of 80.00", 35, 32, "8000", 4, '1', "00", kCartao, "5000", ""},
        {"80.00 of 80.00", 35, 32, "8000", 2, '1', "00", kCartao, "8000", ""},
        {"90.00 of 80.00", 35, 32, "8000", 4, '1', "00", kCartao, "9000", "Valor nao confere"},
        {"100.00 of 90.00", 35, 32, "9000", 4, '1', "00", kCartao, "10000", "Valor nao confere"},
        {"in progress", 35, 32, "8000", 1, '1', "00", kCartao, "5000", "Cancelamento invalido"},
        {"reversed", 35, 32, "8000", 89, '1', "00", kCartao, "5000", "Cancelamento invalido"},
        {"already cancelled", 35, 32, "8000", 135, '1', "00", kCartao, "5000",
         "Cancelamento invalido"},
        {"partly cancelled", 35, 32, "8000", 133, '1', "00", kCartao, "5000", ""},
        {"refused purchase", 35, 32, "8000", 4, '1', "05", kCartao, "5000",
         "Cancelamento invalido"},
        {"not a purchase", 35, 35, "8000", 4, '1', "00", kCartao, "5000",
         "Documento informado nao e' uma Compra"},
        {"other card", 35, 32, "8000", 4, '1', "00", "4000000000000003", "5000",
         "Cartao nao confere"},
        {"masked card", 54, 56, "8000", 4, '1', "00", "400000******0002", "5000", ""},
        {"read cancellation of a typed purchase", 54, 50, "8000", 4, '2', "00", kCartao, "5000",
         "Modo de entrada invalido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string nsu =
            compra(c.tipo_compra, c.valor_compra, c.estado, c.modo_compra, c.codigo, c.cartao_compra);
        // The positionals are the track, the amount to cancel, the purchase's NSU as the document,
        // and 0303 as the date, which matches the fixed clock's day.
        Contexto contexto = contexto_de(c.subcodigo, {kTrilha2, c.valor, nsu, "0303"});
        const Resultado r = valida(contexto.get());
        EXPECT_EQ(r.motivo, c.motivo);
        // A case is meant to pass exactly when its expected reason is empty.
        EXPECT_EQ(r.aceito, c.motivo[0] == '\0' ? 1 : 0);
        // On acceptance the purchase's date, time, NSU, authorization, instalments and response
        // code are carried into the cancellation's record. The message type becomes cancellation.
        if (r.aceito == 1) {
            EXPECT_STREQ(contexto->Registro.DataOriginal, "03032026");
            EXPECT_STREQ(contexto->Registro.HoraOriginal, "141516");
            EXPECT_EQ(contexto->Registro.NsuOriginal, nsu);
            EXPECT_STREQ(contexto->Registro.Autorizacao, "A12345");
            EXPECT_STREQ(contexto->Registro.Parcelas, "03");
            EXPECT_STREQ(contexto->Registro.CodigoResposta, "00");
            EXPECT_EQ(contexto->TipoMensagem, TIPO_MSG_CANCELAMENTO);
        }
    }
}

TEST_F(Referencia, AMissingDocumentAndTodaysDate) {
    // A date field of 3 characters or fewer means today: the purchase is found.
    const std::string nsu = compra(32, "8000", 4);
    // An empty date field takes the fixed clock's day, where the purchase was just inserted.
    Contexto hoje = contexto_de(35, {kTrilha2, "5000", nsu, ""});
    EXPECT_EQ(valida(hoje.get()).aceito, 1);
    // The same NSU looked up on day 0203 finds nothing.
    Contexto outro_dia = contexto_de(35, {kTrilha2, "5000", nsu, "0203"});
    EXPECT_EQ(valida(outro_dia.get()).motivo, "Documento nao encontrado");
}

TEST_F(Referencia, StatusQueryAgainstTheTransaction) {
    struct Caso {
        uint8_t estado;
        const char* valor;
        const char* motivo;
    };
    // The status query accepts a transaction in state 2 or 170 but refuses one in state 4. A
    // queried amount of 50.00 against the stored 80.00 is refused.
    const Caso casos[] = {
        {2, "8000", ""},
        {170, "8000", ""},
        {4, "8000", "Consulta Estado invalida"},
        {2, "5000", "Valor nao confere"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.estado) + " " + c.valor);
        const std::string nsu = compra(56, "8000", c.estado);
        // Sub-code 240 with service 13, then the typed card, the amount, the NSU and the date
        // 0303.
        Contexto contexto = contexto_de(240, {"13", kDigitado, c.valor, nsu, "0303"});
        const Resultado r = valida(contexto.get());
        EXPECT_EQ(r.motivo, c.motivo);
        if (c.motivo[0] == '\0') {
            EXPECT_EQ(r.aceito, 1);
            // On acceptance the query carries the transaction's host reference and is typed as a
            // status query in all three places the record and context hold a type.
            EXPECT_STREQ(contexto->Dados.ReferenciaHostOriginal, "HOSTREF0001");
            EXPECT_EQ(contexto->Registro.TipoTransacao, TIPO_TRN_CONSULTA_ESTADO);
            EXPECT_EQ(contexto->Registro.Servico, SERVICO_CONSULTA_ESTADO);
            EXPECT_EQ(contexto->TipoMensagem, TIPO_MSG_CONSULTA_ESTADO);
        }
    }
}

TEST_F(Referencia, HostReferenceOfTheCancelledPurchase) {
    const std::string nsu = compra(32, "8000", 4);
    Contexto contexto = contexto_de(35, {kTrilha2, "8000", nsu, "0303"});
    ASSERT_EQ(valida(contexto.get()).aceito, 1);
    char referencia[21] = {};
    // When the record's amount equals the purchase's, the lookup returns 1 and copies the
    // purchase's host reference.
    EXPECT_EQ(BuscaReferenciaOriginal(referencia, &contexto->Registro, nullptr), 1);
    EXPECT_STREQ(referencia, "HOSTREF0001");
    // A partial cancellation's amount differs from the purchase's.
    std::strcpy(contexto->Registro.Valor, "5000");
    EXPECT_EQ(BuscaReferenciaOriginal(referencia, &contexto->Registro, nullptr), 0);
}

// ---- The request path: company, checks, journal and hand-over --------------------------------

// The context handed to the host exchange (its added holder stays with the test).
ContextoTrn* g_entregue = nullptr;
// Given to DefineInicioTarefa, it starts nothing. It keeps its argument as the handed-over context
// and returns 0, so tests can inspect what the host exchange would receive, and TearDown frees it.
int32_t captura(int32_t (*)(void*), void* argumento) {
    g_entregue = static_cast<ContextoTrn*>(argumento);
    return 0;
}

// tabelas.ini of one brand (id "001", type tipo) over the BIN range 4000000000-4999999999.
std::string tabelas_ini(char tipo) {
    // Only the brand type varies. The accepted-purchase test loads type '1' and expects product
    // '1' and the name "CARTAO TESTE" for the card 4000000000000002.
    zvtest::TabelasIni t;
    t.bandeiras = {zvtest::linha_bandeira("001", "CARTAO TESTE", tipo)};
    t.aid = {zvtest::linha_aid(7, "A0000000031010")};
    t.chaves = {zvtest::linha_chave("92")};
    t.bins = {zvtest::linha_bin("4000000000", "4999999999", "001")};
    return zvtest::texto_tabelas_ini(t);
}

// An open company EMP00002 with its journal, the PDV queues and a peer playing the PDV; the
// host exchange is not started, its context is kept.
class TrataTrn : public ::testing::Test {
  protected:
    void SetUp() override {
        BK_CemTestReset();
        // mkdir results are not checked. Parents are listed before their children, so each
        // folder's parent already exists when it is made.
        for (const char* pasta : {"config", "config/vessa", "config/vessa/EMP00002",
                                  "config/empresas", "config/empresas/EMP00002"})
            mkdir((root_ / pasta).c_str(), 0700);
        // The company record is allocated, coded EMP00002, filled with defaults and written under
        // config. Any step failing stops the fixture. NOCONF01 gets no record, which the refusal
        // test relies on.
        BK_InfoEmpresa* registro = BK_InfoEmpresaAloca();
        ASSERT_NE(registro, nullptr);
        ASSERT_EQ(BK_InfoEmpresaAtribuiCodigo(registro, "EMP00002"), 0);
        BK_InfoEmpresaPadrao(registro);
        ASSERT_EQ(BK_EmpresaCnfGravar(BK_KorvoPath("/korvo/./config"), registro), 0);
        BK_InfoEmpresaLibera(registro);
        // CodigoEstabelecimento 1234 reaches the accepted purchase's record left-padded with zeros
        // to 32 characters.
        zvtest::put_file(root_ / "config/empresas/EMP00002/vessa.ini",
                         "[Geral]\nCodigoEstabelecimento=1234\n");
        // Ini files are read through a cache, so it is cleared after each write for the next read
        // to see the new content.
        ZV_InifileCacheClear();

        DefineBuscaGrupoEmpresaRede(zvtest::group_of);
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        // DefineLog has to succeed for the worker's inserts to have a journal, so a failure ends
        // the fixture.
        ASSERT_EQ(DefineLog(&definicao, sizeof definicao), ZV_OK);
        InicializaTabelaEmpresas();
        DefineInicioTarefa(captura);
        // Cleared so that a context left by an earlier test is not taken for one handed over in
        // this test.
        g_entregue = nullptr;

        // Module 265 is also the extension of the journal file, as in LOG_0303.265 in the interval
        // test. A failure inside the helper stops SetUp through ASSERT_NO_FATAL_FAILURE.
        ASSERT_NO_FATAL_FAILURE(AbrePdvDoModulo(&peer_, 265));
        ASSERT_EQ(peer_->Conecta(5000), ZV_OK);

        // The company is fetched as a copy, set to open through AlteraEstadoEmpresa, and the copy
        // is released.
        EmpresaModulo copia{};
        ASSERT_EQ(ObtemEmpresa("EMP00002", &copia), 1);
        AlteraEstadoEmpresa(EMPRESA_ABERTA, &copia);
        LiberaCopiaEmpresa(&copia);
    }
    void TearDown() override {
        // The held context is freed before the PDV side is closed.
        if (g_entregue != nullptr) LiberaContexto(g_entregue);
        FinalizaComunicacaoPdv();
        BK_CemTestReset();
        // The live entry owns its configuration record and tables; the cache's reset does not
        // free them.
        if (auto* e = static_cast<EmpresaModulo*>(PegaEmpresaCache("EMP00002"))) {
            if (e->Configuracao != nullptr) BK_InfoEmpresaLibera(e->Configuracao);
            e->Configuracao = nullptr;
            LimpaTabelasEmpresa(e);
            LiberaEmpresaCache(e);
        }
        CacheEmpresasResetForTest();
        // Each hook installed in SetUp or by a test is cleared, so the next test starts without
        // them.
        DefineBuscaEmpresa(nullptr);
        DefineConsultaCartaoProduto(nullptr);
        DefineInicioTarefa(nullptr);
        DefineBuscaGrupoEmpresaRede(nullptr);
        // The accepted-purchase test turns brands on. Resetting the flag and finalizing the brands
        // keeps that from reaching later tests.
        Modulo().BandeirasHabilitadas = 0;
        FinalizaBandeiras();
    }

    // Loads the company's host tables; the BIN list the PDV then receives is taken off.
    void carrega_tabelas(char tipo) {
        // The file is written first and the cache cleared, so CarregaTabelasEmpresa, run on a
        // fetched copy, reads these tables and must report success.
        zvtest::escreve_tabelas_ini(root_.path(), "EMP00002", tabelas_ini(tipo));
        ZV_InifileCacheClear();
        EmpresaModulo copia{};
        ASSERT_EQ(ObtemEmpresa("EMP00002", &copia), 1);
        ASSERT_TRUE(CarregaTabelasEmpresa(&copia));
        LiberaCopiaEmpresa(&copia);
        // Receiving the list here keeps it from being read by resposta() as the answer to the next
        // request.
        EXPECT_EQ(peer_->Recebe(5000).rc, ZV_OK);
    }

    // Hands the request to a PDV worker.
    void trata(uint8_t subcodigo, const std::vector<std::string>& posicionais,
               const char* empresa = "EMP00002", const std::vector<std::string>& campos = {}) {
        // Builds the same request as contexto_de, but the company can vary. TrataItemFilaPdv then
        // runs the worker's whole path, which ends in either an answer to the PDV or a call to
        // captura.
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = subcodigo;
        p.terminal = "TERM0001";
        p.roteamento = "042";
        p.empresa = empresa;
        p.iniciais = {"x", "y"};
        p.posicionais = posicionais;
        p.campos = campos;
        const std::vector<uint8_t> bytes = pdvpeer::MontaPedido(p);
        auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
        std::memset(buffer, 0, TAM_BUFFER_PDV);
        std::memcpy(buffer, bytes.data(), bytes.size());
        // The queue item is the buffer, its length and 0. The test does not free the buffer
        // afterwards.
        TrataItemFilaPdv({buffer, static_cast<uint16_t>(bytes.size()), 0});
    }

    struct Resposta {
        uint8_t codigo = 0;
        std::string d, h;
    };
    // Waits up to 5000 ms for one answer and reads its function code and fields.
    Resposta resposta() {
        const pdvpeer::Resposta r = peer_->Recebe(5000);
        EXPECT_EQ(r.rc, ZV_OK);
        Resposta out;
        // A message shorter than the header gives code 0 and empty fields, so the comparisons fail
        // instead of reading past the message.
        if (r.mensagem.size() < CABECALHO_PDV_TAMANHO) return out;
        out.codigo = r.mensagem[CABECALHO_PDV_FUNCAO];
        // After the header, each field is one length byte l, then a tag byte, then l-1 value
        // bytes. For example, 03 'H' 'S' '5' yields the value "S5" under tag H. The loop stops at
        // a zero length or a field that runs past the end.
        for (size_t i = CABECALHO_PDV_TAMANHO; i + 1 < r.mensagem.size();) {
            const size_t l = r.mensagem[i];
            if (l == 0 || i + 1 + l > r.mensagem.size()) break;
            const std::string valor(r.mensagem.begin() + i + 2, r.mensagem.begin() + i + 1 + l);
            if (r.mensagem[i + 1] == 'D') out.d = valor;
            // Only the first two characters of the H field are kept, which is the code the tests
            // compare.
            if (r.mensagem[i + 1] == 'H') out.h = valor.substr(0, 2);
            i += 1 + l;
        }
        return out;
    }
    // Only ZV_EINTR from a 300 ms wait counts as silence. Any message or other error makes it
    // false.
    bool sem_resposta() { return peer_->Recebe(300).rc == ZV_EINTR; }
    bool journal_vazio() {
        RegistroTrn r;
        uint8_t complementar[TRN_TAM_COMPLEMENTAR];
        // A return of 0 from BuscaTrnTerminal for the terminal's transaction 1 means nothing was
        // journalled.
        return BuscaTrnTerminal("EMP00002", "TERM0001", 1, &r, complementar) == 0;
    }

    // The root is entered as the working folder and carries the fixed clock, so relative paths
    // such as ./log/empresas/... resolve inside it.
    zvtest::ProductRoot root_{{.chdir = true,
                               .clock = zvtest::local_time(2026, 3, 3, 14, 15, 16)}};
    // Members are built before SetUp runs, so the variable is already set when the PDV peer is
    // opened. peer_ is destroyed before it, being declared last.
    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    std::unique_ptr<pdvpeer::Peer> peer_;
};

TEST_F(TrataTrn, RefusalsAnswerOnceAndLeaveNoJournalRecord) {
    struct Caso {
        const char* nome;
        uint8_t subcodigo;
        std::vector<std::string> posicionais;
        const char* empresa;
        const char* display;
        const char* codigo;
        std::vector<std::string> campos;
    };
    // No tables are loaded in this test, so a known amount and track are still refused as "Cartao
    // Invalido" (S4). Missing configuration gives S5, an amount of zeros S4, and a chip mismatch
    // or a tag of 11 bytes S7, all with function code 255.
    const Caso casos[] = {
        {"company without configuration", 32, {"1000", kTrilha2, ""}, "NOCONF01",
         "Nao existe conf.", "S5", {}},
        {"amount of zeros", 32, {"0000", kTrilha2, ""}, "EMP00002", "Valor invalido", "S4", {}},
        {"card unknown to the host tables", 32, {"1000", kTrilha2, ""}, "EMP00002",
         "Cartao Invalido", "S4", {}},
        {"chip and track disagree", 32, {"1000", kTrilha2, ""}, "EMP00002", "Erro Cartao Chip",
         "S7", {"DEDEDO:010205A084000000000000003"}},
        {"tag 5A of 11 bytes", 32, {"1000", kTrilha2, ""}, "EMP00002", "Erro Cartao Chip", "S7",
         {"DEDEDO:010265A0B4000000000000002000000"}},
    };
    // The cases share the fixture, so each one also shows that the refusals before it left no
    // record, second answer or handed-over context.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        trata(c.subcodigo, c.posicionais, c.empresa, c.campos);
        const Resposta r = resposta();
        EXPECT_EQ(r.codigo, 255);
        EXPECT_EQ(r.d, c.display);
        EXPECT_EQ(r.h, c.codigo);
        EXPECT_TRUE(sem_resposta());
        EXPECT_TRUE(journal_vazio());
        EXPECT_EQ(g_entregue, nullptr);
    }
}

TEST_F(TrataTrn, AnAcceptedPurchaseIsJournalledAndHandedToTheHostExchange) {
    // Tables of brand type '1' are loaded first, so the card passes the BIN check.
    carrega_tabelas('1');
    zvtest::put_file(root_ / "config/bandeiras.ini",
                     "[Geral]\nHabilitaBandeira=1\n[Debito]\n4=00260\n");
    ZV_InifileCacheClear();
    // The module's brand flag is set along with the file, so the [Debito] entry is used when
    // routing is chosen.
    Modulo().BandeirasHabilitadas = 1;
    trata(32, {"0001000", kTrilha2, ""});
    ASSERT_NE(g_entregue, nullptr);
    // An accepted purchase is handed to the host exchange and the PDV is not answered yet.
    EXPECT_TRUE(sem_resposta());
    const RegistroTrn& r = g_entregue->Registro;
    EXPECT_EQ(g_entregue->Dados.Produto, '1');
    EXPECT_EQ(g_entregue->TipoMensagem, TIPO_MSG_AUTORIZACAO);
    EXPECT_STREQ(r.NomeProduto, "CARTAO TESTE");
    EXPECT_STREQ(r.CodigoProduto, "001");
    // 1234 from vessa.ini, left-padded with 28 zeros to 32 characters.
    EXPECT_EQ(std::string(r.CodigoEstabelecimento), std::string(28, '0') + "1234");

    RegistroTrn lido;
    uint8_t complementar[TRN_TAM_COMPLEMENTAR];
    ASSERT_EQ(BuscaTrnTerminal("EMP00002", "TERM0001", 1, &lido, complementar), 1);
    uint8_t bytes[TRN_TAM_REGISTRO];
    // The record is serialized to check the bytes that have no field of their own.
    SerializaRegistroTrn(&lido, bytes);
    EXPECT_EQ(lido.Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_EQ(lido.TipoTransacao, TIPO_TRN_COMPRA_DEBITO);
    // The request's "0001000" is journalled as "1000".
    EXPECT_STREQ(lido.Valor, "1000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + TRN_OFFSET_VERSAO), 4), "0001");
    // The routing is stored as '#' and then 260 low byte first: 260 is 0x0104, so the bytes are 4
    // and then 1.
    EXPECT_EQ(bytes[TRN_OFFSET_ROTEAMENTO], '#');
    EXPECT_EQ(bytes[TRN_OFFSET_ROTEAMENTO + 1], 260 & 0xFF);
    EXPECT_EQ(bytes[TRN_OFFSET_ROTEAMENTO + 2], 260 >> 8);
}

TEST_F(TrataTrn, AFailedInsertAnswersServicoIndisp) {
    carrega_tabelas('1');
    // The journal's folder cannot be made: a file stands in its place.
    std::filesystem::remove_all(root_ / "log");
    zvtest::put_file(root_ / "log", "not a folder");
    fwtest::SinkRecording gravacao;
    trata(32, {"1000", kTrilha2, ""});
    const Resposta r = resposta();
    EXPECT_EQ(r.codigo, 131);
    EXPECT_EQ(r.d, "Servico indisp.");
    EXPECT_EQ(r.h, "S0");
    // The worker's error is written exactly once for this one request.
    EXPECT_EQ(zvtest::message_count("Erro InsereLog - TrataTrnPdv"), 1u);
    // Nothing reaches the host, and no second answer follows.
    EXPECT_EQ(g_entregue, nullptr);
    EXPECT_TRUE(sem_resposta());
}

// While the journal refuses inserts, every purchase is answered "Servico indisp." but the
// failed insert is told once an interval with its count, not once a purchase: an outage of a
// busy shop leaves the operator's message slots to the lines that say how it ends.
TEST_F(TrataTrn, FailedInsertsAreToldOnceAnIntervalWithTheirCount) {
    // 20 purchases per round. With one line told per interval, the first round shows each of the
    // two lines once and holds back 19 repeats of each.
    constexpr int kVendas = 20;
    carrega_tabelas('1');
    std::filesystem::remove_all(root_ / "log");
    zvtest::put_file(root_ / "log", "not a folder");
    zvtest::FixedClock relogio(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    fwtest::SinkRecording gravacao;
    const auto vende = [&] {
        for (int i = 0; i < kVendas; ++i) {
            trata(32, {"1000", kTrilha2, ""});
            EXPECT_EQ(resposta().d, "Servico indisp.");
        }
    };
    // Each purchase meets two errors: the journal's own (its file cannot be handled) and the
    // worker's.
    const std::string diario =
        "Erro ao manipular o cabecalho do arquivo './log/empresas/EMP00002/LOG_0303.265'";
    const std::string erro = "Erro InsereLog - TrataTrnPdv";
    vende();
    // Only the first occurrence of each line is written in the first round, in the
    // journal-then-worker order.
    EXPECT_EQ(fwtest::Messages(), (std::vector<std::string>{diario, erro}));
    // The clock moves one full interval, so the first failure of the next round writes each line
    // again with the count held back before.
    relogio.advance(RESUMO_INTERVALO_S);
    fwtest::Messages().clear();
    vende();
    // 20 purchases minus the one that was told gives "(mais 19 vezes nos 60 s anteriores)". The
    // expected text fixes the interval at 60 s.
    const std::string mais = " (mais " + std::to_string(kVendas - 1) + " vezes nos 60 s anteriores)";
    EXPECT_EQ(fwtest::Messages(), (std::vector<std::string>{diario + mais, erro + mais}));
    EXPECT_EQ(g_entregue, nullptr);
}

// Write A (the rewrite of an earlier purchase); A's flush starts; B's purchase writes its
// record; A's flush fails; B would lead the next flush, which works. B is answered 131
// "Servico indisp." and goes no further: the failed flush may have taken its record.
TEST_F(TrataTrn, AnInsertAFailedFlushMayHaveCoveredAnswersServicoIndisp) {
    carrega_tabelas('1');
    // A first purchase is journalled and handed over. Its record and complementary part are copied
    // for thread A, and its context is freed at once.
    trata(32, {"1000", kTrilha2, ""});
    ASSERT_NE(g_entregue, nullptr);
    RegistroTrn anterior = g_entregue->Registro;
    std::vector<uint8_t> complementar(g_entregue->Complementar,
                                      g_entregue->Complementar + TRN_TAM_COMPLEMENTAR);
    LiberaContexto(g_entregue);
    g_entregue = nullptr;
    // The main journal file is the one whose name starts with LOG_. The rfind(…, 0) == 0 test
    // checks that prefix, and the last match found is kept.
    std::string principal;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "log"))
        if (e.path().filename().string().rfind("LOG_", 0) == 0) principal = e.path().string();
    ASSERT_FALSE(principal.empty());

    fwtest::SinkRecording gravacao;
    zvtest::DiskLog disco;
    // With the gate closed, every flush waits at it until open_gate. The counts passed to
    // wait_at_gate are how many writers are held, within 30000 ms.
    disco.close_gate();
    // A changes the main record alone: its one flush is of the main file. (It writes no audit,
    // which B writes meanwhile.)
    std::thread a([&] {
        anterior.Estado = TRN_ESTADO_APROVADA;
        // A's rewrite to the approved state is expected to fail, because its flush is the one made
        // to fail below.
        EXPECT_NE(GravaLog(anterior.Empresa, &anterior, complementar.data(), anterior.Nsu,
                           anterior.Data),
                  0);
    });
    const bool a_descarrega = disco.wait_at_gate(1, 30000);
    // B's insert writes both files; its flush of the complementary one is held too.
    std::thread b([&] { trata(32, {"2000", kTrilha2, ""}); });
    const bool b_gravou = disco.wait_at_gate(2, 30000);
    // Exactly one flush of the main file's inode fails with EIO, and it is A's, which is already
    // held at the gate.
    disco.fail_flushes(EIO, zvtest::DiskLog::inode_of(principal), 1);
    disco.open_gate();
    // Both threads are joined before any ASSERT can return, since leaving with a joinable
    // std::thread calls std::terminate.
    a.join();
    b.join();
    ASSERT_TRUE(a_descarrega);
    ASSERT_TRUE(b_gravou);
    // B is refused with function 131 and is never handed over, even though its own flush was not
    // the failing one.
    const Resposta r = resposta();
    EXPECT_EQ(r.codigo, 131);
    EXPECT_EQ(r.d, "Servico indisp.");
    EXPECT_EQ(zvtest::message_count("Erro InsereLog - TrataTrnPdv"), 1u);
    EXPECT_EQ(g_entregue, nullptr);
    EXPECT_TRUE(sem_resposta());
    // B's record reached the file in state 1 though its flush failed. The host never heard of
    // it: it is settled as a failure (5), written or held until the file takes writes, so no
    // later start takes it for a purchase the host may have approved and reverses it.
    EXPECT_EQ(TentaEscritasRetidas(1), 0);
    RegistroTrn registro_b{};
    uint8_t complementar_b[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_NE(BuscaTrnTerminal("EMP00002", "TERM0001", 1, &registro_b, complementar_b), 0);
    EXPECT_STRNE(registro_b.Nsu, anterior.Nsu);
    EXPECT_EQ(registro_b.Estado, TRN_ESTADO_FALHA);
}

TEST_F(TrataTrn, TableLoadsAreBlockedOrRefusedWhileOneRuns) {
    carrega_tabelas('1');
    // Blocked by the setting while the four tables are loaded.
    zvtest::put_file(root_ / "config/korvocfg.ini", "[Vessa]\nbloqueiodacargatabela=1\n");
    ZV_InifileCacheClear();
    ASSERT_TRUE(LeConfiguracoesGerais(true));
    fwtest::SinkRecording gravacao;
    // Sub-code 240 with service 31 asks for a table load. While the block is set, the answer is
    // function 255, "Carga Bloqueada." with code 99, the company is told in one message, and
    // nothing is handed over.
    trata(240, {"31"});
    Resposta r = resposta();
    EXPECT_EQ(r.codigo, 255);
    EXPECT_EQ(r.d, "Carga Bloqueada.");
    EXPECT_EQ(r.h, "99");
    EXPECT_EQ(zvtest::message_count("Carga Bloqueada EMP00002"), 1u);
    EXPECT_EQ(g_entregue, nullptr);

    // Without the block, a load runs; without tabelas.ini only the context's copy forgets its
    // tables.
    zvtest::put_file(root_ / "config/korvocfg.ini", "[Vessa]\nbloqueiodacargatabela=0\n");
    ZV_InifileCacheClear();
    ASSERT_TRUE(LeConfiguracoesGerais(true));
    // With tabelas.ini removed, the load still goes ahead. The handed-over context's company has
    // no tables, while the cached company keeps its tables and moves to ABERTURA_CARGA_TABELA.
    std::remove((root_ / "config/vessa/EMP00002/tabelas.ini").c_str());
    trata(240, {"31"});
    ASSERT_NE(g_entregue, nullptr);
    EXPECT_EQ(g_entregue->TipoMensagem, TIPO_MSG_ABERTURA);
    EXPECT_EQ(g_entregue->Registro.TipoTransacao, TIPO_TRN_CARGA_TABELAS);
    EXPECT_EQ(g_entregue->Registro.Servico, SERVICO_CARGA_TABELAS);
    EXPECT_FALSE(TabelasCarregadas(&g_entregue->Empresa));
    EmpresaModulo copia{};
    ASSERT_EQ(ObtemEmpresa("EMP00002", &copia), 1);
    EXPECT_TRUE(TabelasCarregadas(&copia));
    EXPECT_EQ(copia.EstadoAbertura, ABERTURA_CARGA_TABELA);
    LiberaCopiaEmpresa(&copia);
    // The load is handed over without an answer to the PDV.
    EXPECT_TRUE(sem_resposta());

    // A second load while the first runs.
    trata(240, {"31"});
    r = resposta();
    EXPECT_EQ(r.codigo, 255);
    EXPECT_EQ(r.d, "Ha carga de tabelas em andamento.");
    EXPECT_EQ(r.h, "99");
}

}  // namespace
