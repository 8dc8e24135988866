// Per-company tables of the listing: the key table (company code, or company code and terminal)
// with the number of each key, the per-key amounts and counts of cheque and AVS consultations
// and of completed and pending "Troco Premiado" (code 192) transactions, the hidden payment and
// withdrawal grids of the main window and the listing's company table.
//
// Amounts are 64-bit integer cents, so no amount of the 13-digit field is refused. The per-key
// tables have one entry for every number the key table can give, so every key number indexes
// them; a key the full key table cannot take gets the number -1, and adders given -1 (or any
// number outside the table) add nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/modelos.h"
#include "report/registro.h"

constexpr int32_t MAX_CHAVES_EMPRESA = 2702;        // keys 0 to 2701
constexpr int32_t MAX_EMPRESAS_LISTAGEM = 2710;

// Kinds of consultation counted per key.
enum TipoConsultaEmpresa : int32_t { CONSULTA_CHEQUE = 0, CONSULTA_AVS = 1 };

// Columns of the hidden grids.
enum : size_t {
    PAG_EMPRESA = 0, PAG_QTDE, PAG_TOTAL, PAG_QTDE_CANCEL, PAG_TOTAL_CANCEL,
};
enum : size_t {
    SAQ_EMPRESA = 0, SAQ_PRODUTO, SAQ_QTDE_COMPRAS, SAQ_TOTAL_SAQUE, SAQ_QTDE_CANCEL,
    SAQ_TOTAL_CANCEL, SAQ_LINHA,
};

struct TabelasEmpresas {
    std::vector<std::string> chaves = std::vector<std::string>(MAX_CHAVES_EMPRESA);
    // The current key number, which the listing sets from IndiceEmpresa and each adder sets to
    // the number of the record's company code afterwards.
    int32_t atual = 0;

    std::vector<int64_t> valor_cheque = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> qtde_cheque = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> qtde_avs = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> valor_troco = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> qtde_troco = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> valor_pendente = std::vector<int64_t>(MAX_CHAVES_EMPRESA);
    std::vector<int64_t> qtde_pendente = std::vector<int64_t>(MAX_CHAVES_EMPRESA);

    // The listing's company table: company, or company and PDV, 16 characters.
    std::vector<std::string> empresas = std::vector<std::string>(MAX_EMPRESAS_LISTAGEM);

    // Payment grid (PAG_ columns) and withdrawal grid (SAQ_ columns); the window never shows
    // them.
    GradeTextos pagamentos{0, 5};
    GradeTextos saques{0, 7};
};

TabelasEmpresas& Empresas();

// The number of chave in the key table (compared exactly from number 0 up); a new key is stored
// in the first empty entry. -1 when the table is full and the key is not in it.
int32_t IndiceEmpresa(const std::string& chave);
// Empties the 2702 keys.
void LimpaTabIndiceEmpresas();
// Empties every company entry of the listing's company table.
void ZeraTabEmpresas();

// Adders of one key. Amount texts are cents digits; an amount that is empty or not a number
// adds nothing and the result is false. Each sets the current key number to the number of the
// record's company code (9 characters at 185) afterwards, also when it added nothing.
bool SomaQtdeConsultaEmpresa(int32_t chave, int32_t tipo, int64_t n,
                             const EstadoRelatorio& r = Relatorio());
bool SomaValorConsultaEmpresa(int32_t chave, const std::string& valor,
                              const EstadoRelatorio& r = Relatorio());
bool SomaValorTrocoPremiado(int32_t chave, const std::string& valor,
                            const EstadoRelatorio& r = Relatorio());
bool SomaValorTrocoPendente(int32_t chave, const std::string& valor,
                            const EstadoRelatorio& r = Relatorio());
bool SomaQtdeTrocoPendente(int32_t chave, int64_t n, const EstadoRelatorio& r = Relatorio());
bool SomaQtdeTrocoPremiado(int32_t chave, int64_t n, const EstadoRelatorio& r = Relatorio());

// Clears of whole tables.
void ZeraValorConsultasPorEmpresa();
void ZeraQtdeConsultasPorEmpresa();
void ZeraValorTrocoPremiadoPorEmpresa();
void ZeraQtdeTrocoPremiadoPorEmpresa();
void ZeraValorPendentePorEmpresa();
void ZeraQtdePendentePorEmpresa();

// Code 112 adds the amount (empty counts as "0") to the cheque amount of the current key and
// counts a cheque consultation; code 22 counts an AVS consultation; other codes add nothing.
void AcumulaConsultasPorEmpresa(EstadoRelatorio& r = Relatorio());
// A payment (EhPagamento) or payment cancellation (EhCancelamentoPagamento) adds 1 and its
// amount to the row of the record's company code in the payment grid; a company without a row
// gets the first row whose company cell is empty (a new row at the end when there is none).
void AcumulaPagamentoPorEmpresa(EstadoRelatorio& r = Relatorio());
// A valid purchase adds 1 and the withdrawal amount to the withdrawal-grid row of the record's
// company code and product name (a new row also gets linha + 1 in SAQ_LINHA); a withdrawal
// cancellation, or a cancellation that is not virtual, adds to the row's cancellation columns.
// The withdrawal amount is the record's amount for a withdrawal (EhSaque), the network-4
// extension's withdrawal amount on network 4, and nothing elsewhere.
void AcumulaSaquePorEmpresa(int32_t linha, EstadoRelatorio& r = Relatorio());

// For every record: a completed "Troco Premiado" adds its amount and 1 to the completed tables
// of the current key; code 192 in state 2, or any record in state 33, to the pending tables.
void AcumulaTrocoPremiadoPorEmpresa(EstadoRelatorio& r = Relatorio());
