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

constexpr size_t kLarguraEstado = 9;
constexpr size_t kLarguraValor = 16;

std::string& Campo(ColunaRelatorio coluna) { return Relatorio().campos[coluna]; }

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
bool RespostaAprovada() {
    std::string resposta;
    CodigoResposta(resposta);
    if (resposta == "000") return true;
    const uint8_t rede = RedeRegistro();
    return (resposta == "011" && rede == 4) ||
           (resposta == "001" && CodigoTransacaoRegistro() == 34) ||
           (resposta == "099" && rede == 169);
}

// Marks the record invalid when a key decoder reports an invalid field.
void Chave(bool campo_valido, bool& valido) {
    if (!campo_valido) valido = false;
}

// The acceptance check's fields when they followed from the current record's bytes, else null.
const CamposAceite* aceite_do_registro() {
    const EstadoRelatorio& estado = Relatorio();
    return estado.aceite.origem.Segue(estado.registro) ? &estado.aceite : nullptr;
}

// Each field from the acceptance (aceite) or, without it, decoded; true when valid.
bool terminal(const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaTerminal();
    Campo(COL_TERMINAL) = aceite->terminal;
    Relatorio().copias.terminal = aceite->copia_terminal;
    return aceite->terminal_valido;
}

bool nsu_host(const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaNsuHost();
    Campo(COL_NSUHOST) = aceite->nsu_host;
    return aceite->nsu_host_valido;
}

bool hora(const CamposAceite* aceite) {
    if (aceite == nullptr) return DecodificaHora();
    Campo(COL_HORA) = aceite->hora;
    return aceite->hora_valida;
}

void valor(const CamposAceite* aceite) {
    if (aceite == nullptr) {
        DecodificaValor();
        return;
    }
    Campo(COL_VALOR) = aceite->valor;
    Relatorio().valor_sem_brancos = aceite->valor_sem_brancos;
}

}  // namespace

void LimpaCamposDecodificados() { LimpaCamposRegistro(); }

void DeterminaEstadoTransacao() {
    const uint8_t estado = EstadoRegistro();
    std::string texto = "TRN.NOVA";
    if (estado == 4) {
        texto = RespostaAprovada() ? "EFETUADA" : "NEGADA";
    } else {
        const auto* fim = std::end(kEstados);
        const auto* it = std::find_if(std::begin(kEstados), fim,
                                      [&](const TextoEstado& e) { return e.estado == estado; });
        if (it != fim) texto = it->texto;
    }
    texto.resize(kLarguraEstado, ' ');
    Campo(COL_ESTADO) = texto;
}

void DecodificaValor() {
    std::string centavos = CampoTexto(REG_VALOR, 13);
    if (!ValidaNumerico(centavos)) centavos = "0";
    std::string valor;
    FormataValor(centavos, valor);
    // Thirteen digits format to 17 characters ("99.999.999.999,99"); such an amount is kept
    // whole rather than cut into another number.
    Relatorio().valor_sem_brancos = valor;
    if (valor.size() < kLarguraValor) valor.insert(0, kLarguraValor - valor.size(), ' ');
    Campo(COL_VALOR) = valor;
}

void DecodificaCamposAceite() {
    EstadoRelatorio& estado = Relatorio();
    CamposAceite& aceite = estado.aceite;
    aceite.origem.Esquece();
    aceite.terminal_valido = DecodificaTerminal();
    aceite.nsu_host_valido = DecodificaNsuHost();
    DecodificaValor();
    aceite.hora_valida = DecodificaHora();
    aceite.terminal = Campo(COL_TERMINAL);
    aceite.copia_terminal = estado.copias.terminal;
    aceite.nsu_host = Campo(COL_NSUHOST);
    aceite.valor = Campo(COL_VALOR);
    aceite.valor_sem_brancos = estado.valor_sem_brancos;
    aceite.hora = Campo(COL_HORA);
    aceite.origem.Guarda(estado.registro);
}

bool ReaproveitaTerminal() { return terminal(aceite_do_registro()); }

bool DecodificaRegistroLog() {
    EstadoRelatorio& estado = Relatorio();
    bool valido = true;
    // No step of the decoding changes the record's bytes.
    const CamposAceite* aceite = aceite_do_registro();

    LimpaCamposDecodificados();
    Chave(DecodificaEmpresa(), valido);
    Chave(nsu_host(aceite), valido);
    Chave(DecodificaCodigoResposta(), valido);
    Chave(DecodificaNsuKorvo(), valido);
    DecodificaCpfCnpjRede107();
    Chave(hora(aceite), valido);
    Chave(terminal(aceite), valido);
    DecodificaCodigoAutorizacao();
    Chave(DecodificaCodigoProcessamento(), valido);
    DecodificaParcelas();
    DecodificaValorParcial();
    // The launch date is no key field: its validity is checked but never makes the record
    // invalid.
    static_cast<void>(ValidaDataLancamento());
    CopiaIndicador144();
    DecodificaDataLancamento();
    Chave(DecodificaEstabelecimento(), valido);

    // Texts that only the network-41 reader of the cancelled document sets.
    Campo(COL_VALOR).clear();
    Campo(COL_VLR_DESCONTO).clear();
    estado.valor_sem_brancos.clear();
    DecodificaDocumentoCancelado();
    DecodificaSegundaHora();

    DeterminaNomeProduto();
    NomeBandeiraPorCodigo(estado.bandeiras);
    LeIndicadoresRegistro();
    ReaproveitaCodigoTransacao();
    Chave(DecodificaCartao(), valido);
    DeterminaEstadoTransacao();
    if (RedeRegistro() != 41) valor(aceite);

    DecodificaTaxas();
    DecodificaTaxaCobrada();
    DecodificaCodigoServico();
    DecodificaNumeroPedido();
    DecodificaCodigoFrentista();
    Chave(DecodificaCamposRede266e270(), valido);
    DecodificaBit22();
    DecodificaEstabelecimento();
    DeterminaDescricaoTransacao();

    if (RedeRegistro() == 205) {
        LeArqExtRede205();
    } else if (RedeRegistro() == 0 && CodigoRedeRegistro() == 301) {
        LeArqExtRede301();
    }
    if (!valido) ++estado.registros_invalidos;
    DescreveModoEntrada();
    return valido;
}

void ZeraRegistrosInvalidos() { Relatorio().registros_invalidos = 0; }

uint32_t RegistrosInvalidos() { return Relatorio().registros_invalidos; }

bool LinhaRegistrosInvalidos(std::string& linha) {
    const uint32_t quantidade = RegistrosInvalidos();
    if (quantidade == 0) return false;
    linha = "Existe(m) " + std::to_string(quantidade) + " registro(s) invalido(s).";
    return true;
}
