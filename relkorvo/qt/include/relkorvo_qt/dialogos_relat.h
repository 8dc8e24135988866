// The Qt views of the main window's small dialogs: the search "Pesquisa", the time interval
// "Intervalo por Hora", the sort dialog "frmOrdenaCampo", the help box "PCI - DSS Ajuda", the
// loyalty-product summary and the instalment report's preview. Each shows its controller's
// state (Atualiza) and hands every user action to it; the controllers hold the rules.
#pragma once

#include <QDialog>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "relkorvo/tf_relat.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QBoxLayout;
class QTableView;
class QTableWidget;
class ImpressoraQt;

// The text of a time edit as the controller holds it: an unfilled position reads as a blank,
// so an empty edit reads "  :  :  ".
std::string TextoEditHora(const QLineEdit* edit);
void DefineEditHora(QLineEdit* edit, const std::string& texto);

class PesquisaQt : public QDialog, public VisaoFormulario {
  public:
    PesquisaQt(TfrmPesquisa& controlador, QWidget* pai = nullptr);
    ~PesquisaQt() override;
    void ShowModal() override;
    void Fecha() override;
    void Atualiza() override;
    void Foco(const std::string& controle) override;

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

  private:
    void le_widgets();
    TfrmPesquisa& controlador_;
    bool atualizando_ = false;
    QRadioButton* rb_nsuhost_;
    QRadioButton* rb_valor_;
    QRadioButton* rb_horario_;
    QLineEdit* ed_nsuhost_;
    QLineEdit* msk_valor_;
    QLabel* lbl_hora_inicial_;
    QLabel* lbl_hora_final_;
    QLineEdit* msk_hora_inicial_;
    QLineEdit* msk_hora_final_;
};

class IntervaloHorarioQt : public QDialog, public VisaoFormulario {
  public:
    IntervaloHorarioQt(Tfrm_interv_horario& controlador, QWidget* pai = nullptr);
    ~IntervaloHorarioQt() override;
    void ShowModal() override;
    void Fecha() override;
    void Atualiza() override;
    void Foco(const std::string& controle) override;
    void ProximoControle() override;

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

  private:
    Tfrm_interv_horario& controlador_;
    bool saindo_ = false;  // an exit check is running (its message box takes the focus)
    QLineEdit* msk_hora_inicial_;
    QLineEdit* msk_hora_final_;
    QPushButton* bt_pesquisar_;
};

class OrdenaCampoQt : public QDialog, public VisaoFormulario {
  public:
    OrdenaCampoQt(TfrmOrdenaCampo& controlador, QWidget* pai = nullptr);
    ~OrdenaCampoQt() override;
    void ShowModal() override;
    void Fecha() override;
    void Atualiza() override;

  private:
    TfrmOrdenaCampo& controlador_;
    bool atualizando_ = false;
    QComboBox* ComboCampos_;
};

class AjudaPciQt : public QDialog, public VisaoFormulario {
  public:
    AjudaPciQt(TFormAjudaPCI& controlador, QWidget* pai = nullptr);
    ~AjudaPciQt() override;
    void ShowModal() override;
    void Fecha() override;
    void Atualiza() override;

  private:
    TFormAjudaPCI& controlador_;
    QLabel* lbl_versao_;
    QLabel* lbl_ano_;
};

class ResumoProdMarveltaQt : public QDialog, public VisaoFormulario {
  public:
    ResumoProdMarveltaQt(TfrmResumoProdMarvelta& controlador, QWidget* pai = nullptr);
    ~ResumoProdMarveltaQt() override;
    void ShowModal() override;
    void Fecha() override;
    void Atualiza() override;

  private:
    TfrmResumoProdMarvelta& controlador_;
    QTableWidget* grade_;
};

// Paints the instalment report's bands on A4 landscape pages (10 mm margins, a frame around
// each page, the page header on every page) at the band positions of the report, in pixels at
// 100 % zoom scaled to the printer's resolution. Returns the number of pages; 0 when the job
// could not begin (IniciaPintura).
int PintaResumoParcelas(QPrinter& impressora, const TFrmResumo_Parcelas& relatorio);

// The instalment report: ShowModal opens the print preview over the given printer (the
// program's printer when it is a Qt one, else a printer of its own), from which the user prints.
class ResumoParcelasQt : public QDialog, public VisaoFormulario {
  public:
    // A print from the preview that cannot begin is told through dialogs.
    ResumoParcelasQt(TFrmResumo_Parcelas& controlador, ImpressoraQt* impressora, Dialogs& dialogs,
                     QWidget* pai = nullptr);
    ~ResumoParcelasQt() override;
    void ShowModal() override;
    void Fecha() override;

  private:
    TFrmResumo_Parcelas& controlador_;
    ImpressoraQt* impressora_;
    Dialogs& dialogs_;
    std::unique_ptr<QPrinter> propria_;
};

// A dialog without border icons (only its caption in the title bar), whose vertical layout keeps
// it wide enough to show the whole caption. Call once its caption is set.
void SemIconesDeBorda(QDialog* dialogo, QBoxLayout* layout);

// The form of that class name with its real widgets over the window's controller; nullptr for
// a class these views do not make.
QDialog* CriaFormularioDialogo(const std::string& classe, Tf_relat& controlador, QWidget* pai);

// Hands presses on the listing grid's header, which shows the two title rows, to
// StringGrid_relatorioMouseDown (the upper half of a section is title row 0, the lower half
// row 1; a press on a title sorts), then refreshes through atualiza.
void LigaCliqueTitulos(QTableView* grade, Tf_relat& controlador,
                       std::function<void()> atualiza);
