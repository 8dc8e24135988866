// The chip-card query.
#include "module/consulta_chip.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "campos_posicionais.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdv_fields.h"
#include "framework/pdv_reply.h"
#include "framework/strutil.h"
#include "framework/utilities.h"
#include "module/campos_pedido.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/korvessa.h"
#include "module/resposta_host.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "networks/bandeiras.h"
#include "runtime/text.h"
#include "stores/produto.h"

namespace {

// Ends the card field: anything after it in the request is ignored.
constexpr char kSeparadorCartao = 0x04;
constexpr int32_t kModoCredito = 0;
constexpr int32_t kModoDebito = 1;
// Only this application type runs the AID check. Any other type leaves both chip flags false.
constexpr int32_t kTipoAplicacaoAid = 3;
constexpr size_t kTamCodigoServicoBin = 5;

// What the query tells about the card.
struct Cartao {
    std::string campo;   // the card field (track 2 or typed number)
    std::string numero;  // the card number (before '=', without a leading ';')
    bool trilha = false;        // the field is a track 2
    bool condicao_chip = false;  // the AID check found the AID and a chip service code
    bool processa_chip = false;  // the AID check asks the PIN pad to process the chip
};

// A decimal field; false for an empty or broken one.
bool numero_de(const char* campo, int32_t* valor) {
    return campo[0] != '\0' && ZV_StrToLong(valor, campo, std::strlen(campo), 10) == 0;
}

void recusa(ContextoTrn* contexto, const char* motivo, const char* codigo) {
    // Callers return right after, so one refusal is the whole reply.
    RespondePdv(RESPOSTA_PDV_RECUSADA, motivo, codigo, &contexto->Registro,
                contexto->Complementar);
}

bool conhecido(const ContextoTrn* contexto, char produto, const Cartao& cartao) {
    return BuscaBandeiraPorBin(&contexto->Empresa, produto, cartao.numero.c_str()) != nullptr;
}

// Positions 4-8 of the card parameters: the card's brand code, replaced by the service code of
// the BIN's product when the company takes its default brand from the host tables.
void bandeira_cartao(char* v, const ContextoTrn* contexto, bool credito, const Cartao& cartao) {
    // The first override writes a code in 0..99999 as five digits: 42 becomes "00042" at positions
    // 4-8. A code outside that range leaves the zeros.
    if (Modulo().BandeirasHabilitadas != 0) {
        const int32_t codigo = PegaCodigoBandeira(credito ? BANDEIRA_CREDITO : BANDEIRA_DEBITO,
                                                  cartao.numero.c_str());
        if (codigo >= 0 && codigo <= 99999) {
            char texto[8];
            std::snprintf(texto, sizeof texto, "%05d", codigo);
            std::memcpy(v + 4, texto, 5);
        }
    }
    // The second override, when it applies, replaces the first.
    if (contexto->Empresa.BandeiraPadraoHabilitada <= 0) return;
    const char* linha =
        BuscaBinPorCartao(&contexto->Empresa, contexto->Dados.Produto, cartao.numero.c_str());
    if (linha == nullptr) return;
    char id[TAM_ID_BANDEIRA + 1] = {};
    std::memcpy(id, linha + BIN_ID_BANDEIRA, TAM_ID_BANDEIRA);
    // The BIN row's brand id loses trailing blanks and is right-aligned with zeros before its
    // service code is looked up.
    TiraBrancosDireita(id);
    char emissor[TAM_ID_BANDEIRA + 1];
    ZV_StrAlignRightZ(emissor, sizeof emissor, id, std::strlen(id), '0');
    char servico[kTamCodigoServicoBin];
    RetornaCodigoServicoCartao(servico, emissor);
    std::memcpy(v + 4, servico, kTamCodigoServicoBin);
}

// Field '1': the card parameters.
std::string parametros_cartao(const ContextoTrn* contexto, bool credito, const Cartao& cartao) {
    char v[TAM_PARAMETROS_CARTAO];
    // Every position not written below stays '0'.
    std::memset(v, '0', sizeof v);
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d", NUMERO_MODULO);
    std::memcpy(v, texto, 4);
    bandeira_cartao(v, contexto, credito, cartao);

    char pin = '1';
    // Debit and chip-condition credit keep '1'. Other credit gets '1' only when a track gives a
    // service code whose third digit is 0, 3, 5, 6 or 7. A service code of "201" gives '0'.
    if (credito && !cartao.condicao_chip) {
        char servico[4];
        pin = cartao.trilha && ExtraiCodigoServico(cartao.campo.c_str(), servico) != 0 &&
                      std::strchr("03567", servico[2]) != nullptr
                  ? '1'
                  : '0';
    }
    v[14] = pin;
    if (credito) {
        std::memcpy(v + 16, "01", 2);
        int32_t parcelas = contexto->Empresa.NumeroParcelas;
        // Out-of-range installment counts are sent as "00". The default of 99 is sent as "99".
        if (parcelas < 0 || parcelas > 99) parcelas = 0;
        std::snprintf(texto, sizeof texto, "%02d", parcelas);
        std::memcpy(v + 18, texto, 2);
        if (!cartao.condicao_chip) v[40] = '1';
    }
    if (cartao.condicao_chip || CartaoChipPelaTrilha(cartao.campo.c_str())) v[42] = '1';
    return std::string(v, sizeof v);
}

// Field '2': the transactions the company allows for the card mode.
std::string transacoes_permitidas(const EmpresaModulo& e, bool credito) {
    if (credito) {
        // Only a value of exactly 1 enables a position. Credit uses positions 0, 1, 2 and 5 of 11;
        // debit uses positions 0 and 8 of 10.
        std::string v(11, '0');
        if (e.CreditoVista == 1) v[0] = '1';
        if (e.ParceladoJurosEstabelecimento == 1) v[1] = '1';
        if (e.ParceladoJurosEmissor == 1) v[2] = '1';
        if (e.Cancelamento == 1) v[5] = '1';
        return v;
    }
    std::string v(10, '0');
    if (e.DebitoVista == 1) v[0] = '1';
    if (e.DebitoCancelamento == 1) v[8] = '1';
    return v;
}

// Field '5': the data the PDV must collect.
std::string dados_coleta(bool credito, const Cartao& cartao) {
    // A debit card typed without a chip condition gets only this base list.
    std::string v = "DEDEDO:2;SADQ:1;CONFPAN:1;FLAGCHIP:1;";
    if (cartao.trilha || cartao.condicao_chip) v += "AID:1;";
    if (credito && !cartao.condicao_chip) v += "CSEG:1;";
    return v;
}

// The answer on the request's header: reply code 0, the fields, the blocks.
void responde(ContextoTrn* contexto, bool credito, const Cartao& cartao) {
    auto buffer = std::make_unique<uint8_t[]>(TAM_BUFFER_RESPOSTA);
    uint8_t* b = buffer.get();
    // The request's own header is reused when present. Otherwise one is built from the record.
    if (contexto->MensagemPdv != nullptr)
        std::memcpy(b, contexto->MensagemPdv, CABECALHO_PDV_TAMANHO);
    else
        CabecalhoRespostaRegistro(b, 0, static_cast<uint8_t>(contexto->Registro.SubCodigo & 0xFF),
                                  &contexto->Registro);
    int32_t cursor = CABECALHO_PDV_TAMANHO;
    // Each block is written at cursor, and cursor advances by the length the builder returns. An
    // empty value adds nothing.
    auto campo = [&](char tipo, const std::string& valor) {
        if (valor.empty()) return;
        cursor += MontaCampoResposta(b + cursor, tipo, valor.data(),
                                     static_cast<int32_t>(valor.size()));
    };
    campo('1', parametros_cartao(contexto, credito, cartao));
    campo('2', transacoes_permitidas(contexto->Empresa, credito));
    campo('5', dados_coleta(credito, cartao));
    // The terminal-parameter block goes only with a track. The EMV request block goes only when
    // the AID check asked the PIN pad to process the chip.
    if (cartao.trilha) cursor += korvessa::MontaCampoParametrosTerminal(b + cursor);
    if (cartao.processa_chip)
        cursor += korvessa::MontaCampoPedidoEmv(b + cursor, contexto->Dados.Produto);
    CabecalhoPdv h = LeCabecalhoPdv(b);
    h.Funcao = RESPOSTA_PDV_ACEITA;
    // The header is rewritten last, once cursor gives the final data length.
    DefineTamanhoDadosPdv(h, static_cast<uint16_t>(cursor - CABECALHO_PDV_TAMANHO));
    GravaCabecalhoPdv(b, h);
    EnviaRespostaPdv(b, static_cast<uint16_t>(cursor));
}

}  // namespace

void TrataConsultaChip(ContextoTrn* contexto) {
    DadosPedido& dados = contexto->Dados;
    CamposPosicionais campos(contexto);
    // Fields 3, 4 and 6 are skipped. campo8 is taken before the eighth field is read as the
    // decision, and later starts the TPTERM: search.
    const char* modo_texto = campos.proximo();
    const char* cartao_texto = campos.proximo();
    campos.proximo();
    campos.proximo();
    const char* aid = campos.proximo();
    campos.proximo();
    const char* tipo_texto = campos.proximo();
    const char* campo8 = campos.atual();
    const char* decisao_texto = campos.proximo();

    int32_t modo = -1;
    // The mode must parse and be 0 (credit) or 1 (debit); anything else is refused with S4.
    if (!numero_de(modo_texto, &modo) || (modo != kModoCredito && modo != kModoDebito)) {
        recusa(contexto, "Modo invalido", "S4");
        return;
    }
    dados.ModoCartao = static_cast<uint16_t>(modo);
    const bool credito = modo == kModoCredito;

    // The working fields hold 99 characters of card field and 39 of AID: wider input is refused
    // rather than cut, since a cut card or AID would be checked as another one.
    Cartao cartao;
    std::string_view campo_cartao = cartao_texto;
    campo_cartao = campo_cartao.substr(0, campo_cartao.find(kSeparadorCartao));
    if (campo_cartao.size() > size_t(TAM_CAMPO_CARTAO_CHIP) ||
        std::strlen(aid) > size_t(TAM_CAMPO_AID_CHIP)) {
        recusa(contexto, "Dados Invalidos", "S4");
        return;
    }
    cartao.campo.assign(campo_cartao);
    cartao.trilha = campo_cartao.find('=') != std::string_view::npos;
    std::string_view numero = campo_cartao;
    // For ";123456=7890" trilha is true and the number is "123456". A typed "123456" gives the
    // same number with trilha false.
    if (!numero.empty() && numero[0] == ';') numero.remove_prefix(1);
    cartao.numero.assign(numero.substr(0, numero.find('=')));

    int32_t tipo = 0;
    int32_t decisao = 0;
    // An empty or broken type or decision stays 0. A type of 0 skips the AID check, and a decision
    // of 0 allows chip processing.
    numero_de(tipo_texto, &tipo);
    numero_de(decisao_texto, &decisao);

    int32_t verificacao = 0;
    if (tipo == kTipoAplicacaoAid) {
        int32_t servico_chip = 0;
        verificacao = VerificaAplicacaoChip(aid, static_cast<int32_t>(std::strlen(aid)), contexto,
                                            decisao, cartao.campo.c_str(), &servico_chip);
        if (verificacao == -1) {
            recusa(contexto, "Aplic. chip invalida", "S4");
            return;
        }
        // condicao_chip follows the card field's chip mark even when the decision refuses
        // processing.
        cartao.condicao_chip = servico_chip != 0;
        cartao.processa_chip = verificacao == 1;
    }

    const auto* mensagem = reinterpret_cast<const char*>(contexto->MensagemPdv);
    const char* terminal =
        campo8 != nullptr ? BuscaCampo("TPTERM:", campo8, mensagem, contexto->TamanhoMensagem)
                          : nullptr;
    // A terminal whose TPTERM: value starts with '5' is refused when a track is present or the
    // chip is to be processed.
    if (terminal != nullptr && terminal[0] == '5' && (cartao.trilha || cartao.processa_chip)) {
        recusa(contexto, "Modo operacao invalido", "S1");
        return;
    }

    // Credit is always product '2'. Debit tries '1' and then '3' by BIN: a card known only under
    // '3' gets '3'.
    if (credito)
        dados.Produto = '2';
    else if (conhecido(contexto, '1', cartao))
        dados.Produto = '1';
    else if (conhecido(contexto, '3', cartao))
        dados.Produto = '3';
    else
        dados.Produto = 0;
    // For credit, this is the only BIN check.
    if (dados.Produto == 0 || !conhecido(contexto, dados.Produto, cartao)) {
        recusa(contexto, "Cartao Invalido", "S4");
        return;
    }
    responde(contexto, credito, cartao);
}

int32_t VerificaAplicacaoChip(const char* aid, int32_t tamanho, const ContextoTrn* contexto,
                              int32_t decisao, const char* cartao, int32_t* servico_chip) {
    // Returns -1 for a null AID, a length outside 0..TAM_CAMPO_AID_CHIP, or an AID missing from
    // the table.
    if (aid == nullptr || tamanho < 0 || tamanho > TAM_CAMPO_AID_CHIP) return -1;
    // The AID is copied into a NUL-terminated buffer because only tamanho of its bytes are meant.
    char texto[TAM_CAMPO_AID_CHIP + 1] = {};
    std::memcpy(texto, aid, static_cast<size_t>(tamanho));
    if (BuscaAidTabela(contexto, texto, 1) == nullptr) return -1;
    const bool chip = CartaoChipPelaTrilha(cartao);
    if (servico_chip != nullptr) *servico_chip = chip ? 1 : 0;
    // With decision 1 and a chip card, the result is 0 while servico_chip is 1. The card then
    // keeps its chip condition without PIN pad processing.
    return decisao == 0 && chip ? 1 : 0;
}
