// The record decoding driver, the state text and the amount texts.
#include "report/decodificacao.h"

#include <algorithm>

#include "report/bin.h"
#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/modo_entrada.h"
#include "report/nomes.h"
#include "report/registro.h"
#include "report/transacao.h"
#include "report/utilitarios.h"

namespace {

// State texts are blank-padded, or cut, to 9 characters.
constexpr size_t kLarguraEstado = 9;
// Amounts are right-aligned to this width; longer ones stay whole.
constexpr size_t kLarguraValor = 16;

// Searched linearly by estado; a state that is neither 4 nor listed shows as TRN.NOVA.
struct TextoEstado {
    uint8_t estado;
    const char* texto;
};

// State texts; state 4 is decided by the response.
constexpr TextoEstado kEstados[] = {
    {1, "ESP.RESP"},   {2, "PENDENTE"},   {5, "CANC.TIM"},   {6, "CANC.PDV"},
    {33, "PENDCONF"},  {34, "TRCANPDV"},  {35, "PENVIOFF"},  {36, "PRESPHOS"},
    {37, "NEGAHOST"},  {49, "PENVDEFZ"},  {50, "PHOSTDEZ"},  {51, "DESFAZOK"},
    {87, "AGRCONFH"},  {88, "ARCONFHL"},  {89, "AGRDESFH"},  {90, "ARDESFHL"},
    {91, "ARDESFHT"},  {92, "AJUCONFH"},  {93, "AJCONFHL"},  {94, "AJUDESFH"},
    {95, "AJDESFHL"},  {96, "AJDESFHT"},  {132, "EFET.LOC"}, {133, "CANCPARC"},
    {134, "CANC.LOC"}, {135, "CANC.TRN"}, {137, "CANC.ELT"}, {148, "EFET.ADM"},
    {150, "CANC.ADM"}, {238, "CANC.KOR"}, {239, "EFET.KOR"},
};

// A finished transaction (state 4) was approved: "000" everywhere, or the approval code of its
// network or transaction.
bool RespostaAprovada(const EstadoRelatorio& r) {
    std::string resposta;
    // CodigoResposta prefixes '0' to a two-character code, so "00" from most networks compares
    // here as "000".
    CodigoResposta(resposta, r);
    if (resposta == "000") return true;
    const uint8_t rede = RedeRegistro(r);
    return (resposta == "011" && rede == 4) ||
           (resposta == "001" && CodigoTransacaoRegistro(r) == 34) ||
           (resposta == "099" && rede == 169);
}

// Marks the record invalid when a key decoder reports an invalid field.
void Chave(bool campo_valido, bool& valido) {
    if (!campo_valido) valido = false;
}

// The acceptance check's fields when they followed from the current record's bytes, else null.
const CamposAceite* aceite_do_registro(const EstadoRelatorio& r) {
    return r.aceite.origem.Segue(r.registro) ? &r.aceite : nullptr;
}

// Each field from the acceptance (aceite) or, without it, decoded; true when valid.
bool terminal(EstadoRelatorio& r, const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaTerminal(r);
    r.campos[COL_TERMINAL] = aceite->terminal;
    // The padded copy comes from the cache too, so it matches the column text.
    r.copias.terminal = aceite->copia_terminal;
    return aceite->terminal_valido;
}

bool nsu_host(EstadoRelatorio& r, const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaNsuHost(r);
    r.campos[COL_NSUHOST] = aceite->nsu_host;
    return aceite->nsu_host_valido;
}

bool hora(EstadoRelatorio& r, const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaHora(r);
    r.campos[COL_HORA] = aceite->hora;
    return aceite->hora_valida;
}

void valor(EstadoRelatorio& r, const CamposAceite* aceite) {
    if (aceite == nullptr) {
        DecodificaValor(r);
        return;
    }
    r.campos[COL_VALOR] = aceite->valor;
    // The unpadded amount is kept in step with the column text.
    r.valor_sem_brancos = aceite->valor_sem_brancos;
}

}  // namespace

void LimpaCamposDecodificados(EstadoRelatorio& r) { LimpaCamposRegistro(r); }

// E.g. state 6 gives "CANC.PDV " and state 4 with response "00" gives "EFETUADA "; an unlisted
// state stays "TRN.NOVA ".
void DeterminaEstadoTransacao(EstadoRelatorio& r) {
    const uint8_t estado = EstadoRegistro(r);
    std::string texto = "TRN.NOVA";
    if (estado == 4) {
        texto = RespostaAprovada(r) ? "EFETUADA" : "NEGADA";
    } else {
        const auto* fim = std::end(kEstados);
        const auto* it = std::find_if(std::begin(kEstados), fim,
                                      [&](const TextoEstado& e) { return e.estado == estado; });
        if (it != fim) texto = it->texto;
    }
    texto.resize(kLarguraEstado, ' ');
    r.campos[COL_ESTADO] = texto;
}

void DecodificaValor(EstadoRelatorio& r) {
    std::string centavos = CampoTexto(REG_VALOR, 13);
    // A field holding any non-digit is shown as a zero amount.
    if (!ValidaNumerico(centavos)) centavos = "0";
    std::string valor;
    FormataValor(centavos, valor);
    // Thirteen digits format to 17 characters ("99.999.999.999,99"); such an amount is kept
    // whole rather than cut into another number.
    r.valor_sem_brancos = valor;
    // E.g. an 8-character amount gets 8 leading blanks.
    if (valor.size() < kLarguraValor) valor.insert(0, kLarguraValor - valor.size(), ' ');
    r.campos[COL_VALOR] = valor;
}

// Esquece at the start and Guarda at the end bracket the update, so the cache claims to follow the
// record only once every copy is made. The four decoders also overwrite the record's own columns
// on the way.
void DecodificaCamposAceite(EstadoRelatorio& r) {
    CamposAceite& aceite = r.aceite;
    aceite.origem.Esquece();
    aceite.terminal_valido = DecodificaTerminal(r);
    aceite.nsu_host_valido = DecodificaNsuHost(r);
    DecodificaValor(r);
    aceite.hora_valida = DecodificaHora(r);
    aceite.terminal = r.campos[COL_TERMINAL];
    aceite.copia_terminal = r.copias.terminal;
    aceite.nsu_host = r.campos[COL_NSUHOST];
    aceite.valor = r.campos[COL_VALOR];
    aceite.valor_sem_brancos = r.valor_sem_brancos;
    aceite.hora = r.campos[COL_HORA];
    aceite.origem.Guarda(r.registro);
}

void DeterminaNomesRegistro(EstadoRelatorio& r) {
    DeterminaNomeProduto(r);
    NomeBandeiraPorCodigo(r.bandeiras, r);
}

bool ReaproveitaTerminal(EstadoRelatorio& r) { return terminal(r, aceite_do_registro(r)); }

// Runs every decoder in a fixed order. Only the results passed to Chave decide validity; the other
// decoders fill their fields either way. The cache is taken before the fields are cleared and
// serves the NSU host, time, terminal and amount.
bool DecodificaRegistroLog(EstadoRelatorio& r) {
    bool valido = true;
    // No step of the decoding changes the record's bytes.
    const CamposAceite* aceite = aceite_do_registro(r);

    LimpaCamposDecodificados(r);
    Chave(DecodificaEmpresa(r), valido);
    Chave(nsu_host(r, aceite), valido);
    Chave(DecodificaCodigoResposta(r), valido);
    Chave(DecodificaNsuKorvo(r), valido);
    DecodificaCpfCnpjRede107(r);
    Chave(hora(r, aceite), valido);
    Chave(terminal(r, aceite), valido);
    DecodificaCodigoAutorizacao(r);
    Chave(DecodificaCodigoProcessamento(r), valido);
    DecodificaParcelas(r);
    DecodificaValorParcial(r);
    // The launch date is no key field: its validity is checked but never makes the record
    // invalid.
    static_cast<void>(ValidaDataLancamento(r));
    CopiaIndicador144(r);
    DecodificaDataLancamento(r);
    Chave(DecodificaEstabelecimento(r), valido);

    // Texts that only the network-41 reader of the cancelled document sets.
    r.campos[COL_VALOR].clear();
    r.campos[COL_VLR_DESCONTO].clear();
    r.valor_sem_brancos.clear();
    DecodificaDocumentoCancelado(r);
    DecodificaSegundaHora(r);

    DeterminaNomesRegistro(r);
    LeIndicadoresRegistro(r);
    ReaproveitaCodigoTransacao(r);
    Chave(DecodificaCartao(r), valido);
    DeterminaEstadoTransacao(r);
    // Network 41 keeps the amount its cancelled-document reader may have set above; every other
    // network takes it from the cache or the record.
    if (RedeRegistro(r) != 41) valor(r, aceite);

    DecodificaTaxas(r);
    DecodificaTaxaCobrada(r);
    DecodificaCodigoServico(r);
    DecodificaNumeroPedido(r);
    DecodificaCodigoFrentista(r);
    Chave(DecodificaCamposRede266e270(r), valido);
    DecodificaBit22(r);
    DecodificaEstabelecimento(r);
    DeterminaDescricaoTransacao(r);

    // Network 205, and code 301 on records whose network byte is 0, also call their extension
    // readers.
    if (RedeRegistro(r) == 205) {
        LeArqExtRede205(r);
    } else if (RedeRegistro(r) == 0 && CodigoRedeRegistro(r) == 301) {
        LeArqExtRede301(r);
    }
    // Counted once per record, however many key fields failed; ZeraRegistrosInvalidos resets the
    // count.
    if (!valido) ++r.registros_invalidos;
    DescreveModoEntrada(r);
    return valido;
}

void ZeraRegistrosInvalidos(EstadoRelatorio& r) { r.registros_invalidos = 0; }

uint32_t RegistrosInvalidos(const EstadoRelatorio& r) { return r.registros_invalidos; }

bool LinhaRegistrosInvalidos(std::string& linha, const EstadoRelatorio& r) {
    const uint32_t quantidade = RegistrosInvalidos(r);
    // With no invalid records, linha is left unchanged; e.g. 3 gives "Existe(m) 3 registro(s)
    // invalido(s).".
    if (quantidade == 0) return false;
    linha = "Existe(m) " + std::to_string(quantidade) + " registro(s) invalido(s).";
    return true;
}
