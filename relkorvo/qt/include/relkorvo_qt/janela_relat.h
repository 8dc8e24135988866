// The Qt view of relkorvo's main window: widgets laid out as the window is, filled from the
// controller's state on Atualiza(), every user action handed to the controller. It holds no
// state of its own beyond the widgets.
//
// Activation: the controller's FormActivate runs once, when this window is first shown (from
// the event loop, whatever the desktop: any window manager, none, Wayland), and again only from
// the log options; the window takes the keyboard then. Every later return to the window (one
// of the program's dialogs or boxes closed, another program left) is forwarded to the
// controller's JanelaAtivada, which re-reads the files and keeps what the user chose and listed.
// Closing: the controller may hold a close back while a command runs (PodeFechar); the close
// then happens when the command ends.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>

#include "relkorvo/tf_relat.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QRadioButton;
class QStackedLayout;
class QProgressBar;
class QTimer;
class QVBoxLayout;
class QPushButton;
class QTableView;
class QWidget;

// The listing grid's model over the controller's text grid: a cell becomes a QString only when
// the view paints it; rows added by the controller are shown by Acrescenta (in batches) or
// Recarrega (everything, after a change other than appended rows).
class ModeloGradeRelat : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit ModeloGradeRelat(const GradeAlinhada& grade, QObject* pai = nullptr)
        : QAbstractTableModel(pai), grade_(grade) {}

    int rowCount(const QModelIndex& pai = QModelIndex()) const override;
    int columnCount(const QModelIndex& pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    // A column's header: its two title rows (0 and 1), one over the other.
    QVariant headerData(int secao, Qt::Orientation orientacao,
                        int papel = Qt::DisplayRole) const override;

    // Shows the rows appended since the last call; a grid of other columns or fewer rows is
    // reloaded whole.
    void Acrescenta();
    void Recarrega();

  private:
    const GradeAlinhada& grade_;
    int linhas_ = 0;
    int colunas_ = 0;
};

// The totals image img_totais painted from the controller's ImagemTotais.
QImage PintaImagemTotais(const ImagemTotais& imagem, const QSize& tamanho);

class JanelaRelat : public QMainWindow, public VisaoRelat {
    Q_OBJECT

  public:
    explicit JanelaRelat(Tf_relat& controlador, QWidget* pai = nullptr);
    ~JanelaRelat() override;

    Tf_relat& Controlador() { return controlador_; }

    // Shows the window maximised over its screen's available area, also where no window manager
    // maximises it.
    void MostraMaximizada();

    // The action of a menu item by its name; nullptr when there is none.
    QAction* Acao(const std::string& nome) const;

    // While a listing reads its file, the rows read so far are shown at most every this many
    // milliseconds (kIntervaloLoteMs); a test sets 0 to show them at every pause of the reading.
    static constexpr qint64 kIntervaloLoteMs = 100;
    // The events that arrived meanwhile (a click, a key, a paint) are handled at most every
    // this many milliseconds (or every batch, if batches come more often): the reading pauses
    // every hundred records, and a pass of the event loop costs as much as decoding a few
    // records.
    static constexpr qint64 kIntervaloEventosMs = 10;
    void DefineIntervaloLote(qint64 ms) { intervalo_lote_ms_ = ms; }
    // While a decision sent to the switch is watched, the controller reads its record every
    // this many milliseconds.
    static constexpr int kIntervaloDecisaoMs = 200;

    // VisaoRelat
    void Atualiza() override;
    void Fecha() override;
    void CursorEspera(bool espera) override;
    void MostraKorPend() override;
    void MostraConfTcpip() override;
    void ProcessaMensagens() override;
    void AcompanhaDecisoes() override;

  protected:
    void closeEvent(QCloseEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void changeEvent(QEvent* evento) override;

  private:
    // The widgets, built in steps from the top of the window to its bottom.
    void monta_widgets();
    QWidget* monta_painel_topo(QWidget* pai);
    QGroupBox* monta_parametros(QWidget* pai);
    QGroupBox* monta_empresa_ou_grupo();
    QVBoxLayout* monta_produto_ou_cartao();
    QPushButton* monta_botao_listar();
    QGroupBox* monta_classifica_por();
    QGroupBox* monta_classificar_por(QWidget* pai);
    QWidget* monta_area_cliente(QWidget* pai);
    void monta_rodape(QWidget* pai, QVBoxLayout* coluna);
    void monta_menu();
    void acao_menu(ComandoRelat comando);
    // Runs an action of the filters as a command, then refreshes the widgets.
    void comando(const std::function<void()>& acao);
    void liga_filtros();
    void liga_grade();
    void atualiza_grade();
    void ajusta_linhas_titulo();

    Tf_relat& controlador_;
    bool ativada_ = false;                 // the first activation was asked for
    std::vector<std::pair<std::string, QAction*>> acoes_;
    QGroupBox* gb_parametros_ = nullptr;
    QComboBox* cb_data_log_ = nullptr;
    QComboBox* cb_cod_empresa_ = nullptr;
    QComboBox* cb_cod_grupo_ = nullptr;
    QRadioButton* rb_empresa_ = nullptr;
    QRadioButton* rb_grupo_ = nullptr;
    QLabel* pnl_empresa_ = nullptr;
    QStackedLayout* empresa_ou_grupo_ = nullptr;  // the company or the group combo
    QRadioButton* rb_produto_ = nullptr;
    QRadioButton* rb_cartao_ = nullptr;
    QComboBox* cb_ident_pdv_ = nullptr;
    QComboBox* cb_produto_ = nullptr;
    QLineEdit* msk_cartao_ = nullptr;
    QComboBox* cb_autorizador_ = nullptr;
    QTableView* StringGrid_relatorio_ = nullptr;
    ModeloGradeRelat* modelo_grade_ = nullptr;
    QElapsedTimer desde_lote_;             // the last batch of rows shown while listing
    QElapsedTimer desde_eventos_;          // the last pass of the event loop while listing
    qint64 intervalo_lote_ms_ = kIntervaloLoteMs;
    QPushButton* BitBtn_Listar_ = nullptr;
    QProgressBar* Gauge_em_progresso_ = nullptr;
    QLabel* img_totais_ = nullptr;
    QWidget* pnl_aguarde_ = nullptr;
    QLabel* pnl_enviando_ = nullptr;
    bool atualizando_ = false;             // widgets being set from the controller
    QGroupBox* classifica_ = nullptr;       // "Classifica Por"
    QGroupBox* classificar_ = nullptr;      // "Classificar por:"
    QListWidget* ListBox2_ = nullptr;
    QListWidget* list_classifica_ = nullptr;   // "Classifica Por"
    QStackedLayout* pilha_ = nullptr;      // the grid or, in its place, the summary list
    QListWidget* ListBox_RESUMO_ = nullptr;
    QWidget* pnl_tot_geral_ = nullptr;
    QWidget* pnl_em_progresso2_ = nullptr;
    QTimer* acompanhamento_ = nullptr;     // the ticks of the decisions' watch
};

// The forms relkorvo creates at start, in order: the main window first, then the other nine
// (each hidden until its own work shows it). Owned by the caller through the main window (the
// others are its children).
JanelaRelat* CriaFormularios(Tf_relat& controlador);
