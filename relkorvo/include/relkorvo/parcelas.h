// The instalment summary and the loyalty-product summary of the main window.
//
// The instalment table (Tf_relat::grade_parcelas, 6 columns: company, product, kind "04" or
// "05", "NN vezes", count, amount text) is filled while the movement summary is read and shown
// as a banded report. The report's controller (TFrmResumo_Parcelas) walks the table the way the
// banded-report engine asks for data: before every record it is asked whether there is more
// data and which band is due, so a table of groups A (two rows) and B (one row) gives header A,
// detail A1, detail A2, total A, header B, detail B1, total B (the row past the last closes the
// last group). Bandas() runs that walk and returns the band list; the Qt view paints it on A4
// landscape pages and previews them.
//
// The loyalty-product summary (TfrmResumoProdMarvelta) counts the listing's rows per product
// of the loyalty column, in a grid of its own.
//
// Texts are Windows-1252 bytes; everything runs on the one GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "relkorvo/formulario.h"
#include "report/modelos.h"

class Tf_relat;

// The title and the column titles of the instalment report's page header, with their x
// positions in pixels at 100 % zoom (96 per inch) from the left margin.
struct TextoPosicionado {
    int32_t x = 0;
    std::string texto;
};
extern const std::vector<TextoPosicionado> kTitulosColunasParcelas;
extern const char* const kTituloRelatorioParcelas;

enum class TipoBandaParcelas : uint8_t {
    Cabecalho,  // group header QRSubDetail2: qr_empresa, qr_rede
    Detalhe,    // detail QRBand2: qr_TipoTrn, qr_num_parc, qr_QtdeParcelas, qr_Vlr_parc
    Total,      // group total QRSubDetail1: qr_total_qtde_parc, qr_total_valor_parc
};

// One printed band with the captions it carries (the others are empty).
struct BandaParcelas {
    TipoBandaParcelas tipo = TipoBandaParcelas::Detalhe;
    std::string qr_empresa, qr_rede;
    std::string qr_TipoTrn, qr_num_parc, qr_QtdeParcelas, qr_Vlr_parc;
    std::string qr_total_qtde_parc, qr_total_valor_parc;
    bool operator==(const BandaParcelas&) const = default;
};

// The instalment report (form FrmResumo_Parcelas, report ResumoParcelas) over a table whose
// data rows are 1 to the last (the sorted table's empty row comes first).
class TFrmResumo_Parcelas {
  public:
    explicit TFrmResumo_Parcelas(const GradeTextos& tabela) : tabela_(tabela) { FormCreate(); }

    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }

    // Row cursor 1; group header on, detail and group total off.
    void FormCreate();
    // The report's start: start flag on, the movement-date line from the date combo's text.
    void ResumoParcelasBeforePrint(const std::string& data_combo);
    // Before every record: whether there is more data, and which band is due.
    void ResumoParcelasNeedData(bool& mais_dados);
    // The bands' print events: imprime says whether the band is printed.
    void QRBand2BeforePrint(bool& imprime);
    void QRSubDetail2BeforePrint(bool& imprime);
    void QRSubDetail1BeforePrint(bool& imprime);
    // Adds the cursor row's count and amount to the group totals (a count that is no number
    // leaves the row out); clears them.
    void acumula_totais();
    void zera_totais();

    // Runs the report from its start to the end of its data and returns the bands printed.
    std::vector<BandaParcelas> Bandas(const std::string& data_combo);
    // Builds the bands and shows the preview (the view pages through Bandas_impressas()).
    void Previa(const std::string& data_combo, const std::string& data_impressao);

    const std::vector<BandaParcelas>& Bandas_impressas() const { return bandas_; }
    // The page header's second line and the date at its right.
    std::string linha_data_movimento = "Data do Movimento : ";
    std::string data_impressao;

    // The report's state (program-wide in the report unit).
    int32_t linha = 1;
    bool cabecalho = true;
    bool detalhe = false;
    bool total = false;
    bool inicio = false;
    std::string empresa_grupo;
    std::string produto_grupo;
    int32_t total_qtde = 0;
    std::string total_valor = "0";
    // The captions of the bands.
    BandaParcelas legendas;

  private:
    int32_t linhas() const { return static_cast<int32_t>(tabela_.Linhas()); }
    std::string celula(int32_t coluna) const {
        return tabela_.Celula(static_cast<size_t>(coluna), static_cast<size_t>(linha));
    }

    const GradeTextos& tabela_;
    std::vector<BandaParcelas> bandas_;
    VisaoFormulario* visao_ = nullptr;
};

// The band list of an instalment table (the report run on its own).
std::vector<BandaParcelas> SequenciaBandasParcelas(const GradeTextos& tabela);

// The loyalty-product summary "Resumo de Produtos (Marvelta)".
class TfrmResumoProdMarvelta {
  public:
    explicit TfrmResumoProdMarvelta(Tf_relat& janela) : janela_(janela) {}

    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }
    // Activation (and ShowModal's start) rebuilds the summary.
    void FormActivate();
    void MontaTituloGradeResMarvelta();
    void MostraResumoMarvelta();
    void LimpaGradeMarvelta(GradeAlinhada& grade);
    void ShowModal();

    // Two columns: "Qtde Produto" (195 pixels) and "Produto" (250); row 0 holds the titles.
    GradeAlinhada Grade_Resumo_Produto_Marvelta{2, 2};

  private:
    Tf_relat& janela_;
    VisaoFormulario* visao_ = nullptr;
};
