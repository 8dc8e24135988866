// The totals panel of the listing: one total (decimal text of a sum of cents) and one count per
// category, filled record by record by the selected report kind; the amount adders over cents
// texts; the cancellation table of documents and amounts; the NSU block test.
//
// Sums are exact 64-bit integers of cents written as plain decimal text (at most 16 digits and
// a sign); an amount that is not all digits leaves a total as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/registro.h"

// Categories of the totals panel. Kinds 20 to 39 have one category each, in kind order from
// TOT_EFETUADAS_LOCAL.
enum CategoriaTotal : int32_t {
    TOT_TODAS,
    TOT_COMPRAS_VALIDAS,
    TOT_COMPRAS_DEBITO,
    TOT_COMPRAS_CREDITO,
    TOT_CANCELAMENTOS,
    TOT_PENDENTES,
    TOT_CONSULTAS_CHEQUE,
    TOT_CONSULTAS_AVS,  // count only
    TOT_PAGAMENTOS,
    TOT_CANCELAMENTOS_PAGAMENTO,
    TOT_SAQUES,
    TOT_CANCELAMENTOS_SAQUE,
    TOT_NEGADAS,
    TOT_NAO_VALIDADAS,
    TOT_GARANTIAS,
    TOT_PRE_AUTORIZACOES,
    TOT_ESTORNOS_PRE_AUTORIZACAO,
    TOT_PARCELADAS_CREDITO,
    TOT_PARCELADAS_DEBITO,
    TOT_COMPRAS_COM_SAQUE,
    TOT_CANCELAMENTOS_COM_SAQUE,
    TOT_EFETUADAS_LOCAL,  // kind 20
    TOT_CANCELADAS_LOCAL,
    TOT_EFETUADAS_ADM,
    TOT_CANCELADAS_ADM,
    TOT_INICIALIZACOES,  // count only
    TOT_PAGAMENTOS_CARNE,
    TOT_ATIVACOES_GIFT,
    TOT_CANCELAMENTOS_ATIVACAO_GIFT,
    TOT_CARGAS_TABELA,  // count only
    TOT_RECARGAS_DEBITO,
    TOT_RECARGAS_DINHEIRO,
    TOT_COMPRAS_ROTATIVO,
    TOT_COMPRAS_CREDIARIO,
    TOT_MODO_DIGITADO,  // kinds 33 to 39
    TOT_MODO_MAGNETICO,
    TOT_MODO_CHIP,
    TOT_MODO_CONTACTLESS,
    TOT_MODO_CONTACTLESS_EMV,
    TOT_MODO_CONTACTLESS_TARJA,
    TOT_OFFLINE_SEM_CHIP,  // kind 39
    TOT_COMPRAS_VIRTUAIS,
    TOT_CANCELAMENTOS_VIRTUAIS,
    QTD_CATEGORIAS_TOTAL
};

struct PainelTotais {
    std::array<std::string, QTD_CATEGORIAS_TOTAL> total;   // "0" when cleared
    std::array<int64_t, QTD_CATEGORIAS_TOTAL> quantidade{};
    // Set by the listing while it builds a movement summary: ZeraTotais then keeps the
    // cancelled-purchase entries.
    bool montando_resumo = false;

    PainelTotais() { total.fill("0"); }
};

PainelTotais& Totais();

// saida := total + valor when valor is all digits (empty counts as "0") and total is a decimal
// text; otherwise saida := total. False when nothing was added. total and saida may be the same
// string.
bool SomaValores(const std::string& total, const std::string& valor, std::string& saida);
// The same with a record field taken up to its first NUL; an empty field leaves the total.
bool SomaValorCampo(const std::string& total, std::string_view campo, std::string& saida);
// saida := total - the field (up to its NUL); an empty or non-digit field leaves the total.
bool SubtraiValorCampo(const std::string& total, std::string_view campo, std::string& saida);

// Adds r's current record to the totals panel by the selected report kind: nothing when the
// authoriser name or the host-NSU text is exactly "????????"; otherwise the amount at 112 to
// the all-records total and count, then to the categories of the kind.
void AcumulaTotais(EstadoRelatorio& r = Relatorio());

// Clears every total to "0" and every count to 0, calls the window's ZeraVariaveisCancelamento
// (r.host), sets r's cancelled-purchase count to 0 and, unless a movement summary is being
// built, empties r's 300 cancelled-purchase entries.
void ZeraTotais(EstadoRelatorio& r = Relatorio());

// ---- Cancellation table -------------------------------------------------------------------

constexpr int32_t MAX_TAB_NSU_VALOR = 300;

struct EntradaNsuValor {
    char tipo = ' ';                   // blank: free
    std::array<char, 13> texto{};      // document, up to its NUL
    std::array<char, 16> valor{};      // amount text, '0' when cleared
};

std::array<EntradaNsuValor, MAX_TAB_NSU_VALOR>& TabNsuValor();

// Every entry free: kind blank, text NUL, amount sixteen '0'.
void LimpaTabNsuValor();
// Fills the first entry whose text is empty with tipo, the COL_DOCCANCEL text (12 characters at
// most) and the COL_VALOR text (16 at most). With all 300 entries used the record is not kept;
// the result is false then.
bool IncluiTabNsuValor(char tipo, const EstadoRelatorio& r = Relatorio());
// True on network 50. Elsewhere true when the first entry whose text begins with the
// COL_DOCCANCEL text has a kind; an empty document finds nothing.
bool ProcuraNsuHostTab(const EstadoRelatorio& r = Relatorio());

// True when the first two characters of nsu are digits forming a number from 32 to 62 (the
// second block of the day).
bool VerificaFaixaNsu(const std::string& nsu);
