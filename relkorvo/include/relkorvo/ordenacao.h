// Sorting the listing grid by one column (a click on a column's title, or the sort dialog
// frmOrdenaCampo) and the PCI-DSS help box.
//
// A sort names a column by its whole title (the grid's two title rows joined, or the text
// chosen in the dialog); the title is looked up in the table of sortable titles and every
// entry that equals it sorts the grid by its key's column. The sort is stable and compares the
// cells byte by byte (amounts sort as texts, not by value) over the rows below the two title
// rows; row colours move with their rows.
//
// Texts are Windows-1252 bytes; everything runs on the one GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "relkorvo/formulario.h"
#include "report/modelos.h"
#include "report/registro.h"

class Tf_relat;

// One sortable title: its text, its column key and whether the sort dialog knows it (every
// title is known to the title click).
struct TituloOrdenavel {
    const char* titulo;
    ColunaRelatorio chave;
    bool no_dialogo;
};
extern const std::array<TituloOrdenavel, 39> kTitulosOrdenaveis;

// Sorts the rows from primeira to the last of the grid ascending by the cells of coluna,
// byte by byte, keeping the order of equal rows; nothing for a column outside the grid.
void OrdenaColunaGrade(GradeAlinhada& grade, int32_t coluna, int32_t primeira = 2);

// Sorts the main window's listing grid by every entry of the table equal to titulo (only the
// entries the dialog knows when so_dialogo); false when none is equal.
bool OrdenaPorTitulo(Tf_relat& janela, const std::string& titulo, bool so_dialogo);

// The mouse buttons of a click on the grid.
enum class BotaoMouse : uint8_t { Esquerdo, Direito, Meio };

// The sort dialog "frmOrdenaCampo".
class TfrmOrdenaCampo {
  public:
    explicit TfrmOrdenaCampo(Tf_relat& janela) : janela_(janela) {}
    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }

    // Reloads the column titles from VEVEZUZU.ini into the combo; text "Selecionar um campo".
    void FormActivate();
    // The combo's text (ComboCampos.texto), trimmed, to define_campo_grade.
    void ComboCamposChange();
    // Sorts by every title the dialog knows equal to titulo, then closes.
    void define_campo_grade(const std::string& titulo);
    // Closes without sorting.
    void bt_encerraClick();
    void ShowModal();

    ItensCombo ComboCampos;

  private:
    Tf_relat& janela_;
    VisaoFormulario* visao_ = nullptr;
};

// The help box "PCI - DSS Ajuda".
class TFormAjudaPCI {
  public:
    explicit TFormAjudaPCI(Tf_relat& janela) : janela_(janela) {}
    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }

    // "Versão " + the running program's version; the copyright line with the current year.
    void FormActivate();
    void bt_okClick();
    void ShowModal();

    std::string lbl_versao;
    std::string lbl_ano;
    // The box's fixed texts: title, the memo's two paragraphs, the maker's line, the product.
    static const char* const kTitulo;
    static const char* const kParagrafo1;
    static const char* const kParagrafo2;
    static const char* const kFabricante;
    static const char* const kProduto;

  private:
    Tf_relat& janela_;
    VisaoFormulario* visao_ = nullptr;
};
