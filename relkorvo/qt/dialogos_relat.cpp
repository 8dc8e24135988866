/*
 * Qt views for the report program's small dialogs. Each view is paired with a controller object
 * that holds the state. The view registers itself with DefineVisao when built and clears that on
 * destruction. Before calling a controller handler it copies the widget values into the
 * controller's fields, and Atualiza copies those fields back into the widgets. ShowModal refreshes
 * the view and runs it modally. The instalment summary has no widgets: it paints the controller's
 * bands onto printer pages inside Qt's print preview. CriaFormularioDialogo builds a view from its
 * controller class name, and LigaCliqueTitulos turns presses on the main grid's header into title
 * clicks.
 */
#include "relkorvo_qt/dialogos_relat.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"
#include "relkorvo_qt/impressora_qt.h"

namespace {

// Qt input masks made of three digit groups separated by ':', with '_' as the blank character that
// TextoEditHora turns into spaces.
constexpr const char* kMascaraHoraInicial = "90:00:00;_";
constexpr const char* kMascaraHoraFinal = "90:00:00;_";

// Builds a label through TextoSimples. It is named only when a name is given, so that findChild
// lookups such as Foco can reach it.
QLabel* rotulo(const char* texto, QWidget* pai, const char* nome = nullptr) {
    auto* l = TextoSimples(new QLabel(ParaQt(texto), pai));
    if (nome != nullptr) l->setObjectName(QString::fromLatin1(nome));
    return l;
}

// Sets the objectName that Foco later searches for, then returns the widget so it can be built and
// named in one expression.
template <typename W>
W* com_nome(W* w, const char* nome) {
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

QLineEdit* edit_hora(QWidget* pai, const char* nome, const char* mascara) {
    auto* e = com_nome(new QLineEdit(pai), nome);
    e->setInputMask(QString::fromLatin1(mascara));
    return e;
}

// The key's character as the controllers take it (0 for a key without one).
char caractere(const QKeyEvent* tecla) {
    // Backspace maps to control code 8, and both Enter keys map to 13, the code IntervaloHorarioQt
    // tests for. Any other key takes the first byte of its text as DeQt converts it.
    if (tecla->key() == Qt::Key_Backspace) return 8;
    if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) return 13;
    const QString texto = tecla->text();
    if (texto.isEmpty()) return 0;
    const std::string bytes = DeQt(texto.left(1));
    // A character for which DeQt yields no byte becomes '?', so a key that has text never reads as
    // 0, the value meaning 'no character'.
    return bytes.empty() ? '?' : bytes[0];
}

}  // namespace

// The mask shows unfilled places as '_'; these become spaces, so an untouched field reads as
// separators and spaces.
std::string TextoEditHora(const QLineEdit* edit) {
    std::string texto = DeQt(edit->displayText());
    for (char& c : texto)
        if (c == '_') c = ' ';
    return texto;
}

void DefineEditHora(QLineEdit* edit, const std::string& texto) {
    // The field is set only when its shown text differs, so a refresh made while the user types
    // leaves the cursor where it is.
    if (TextoEditHora(edit) == texto) return;
    // The empty-hour value clears the field rather than being set as text, leaving only the mask's
    // separators and blanks.
    if (texto == kHoraVazia) {
        edit->clear();
    } else {
        edit->setText(ParaQt(texto));
    }
}

// ---- Search -------------------------------------------------------------------------------

PesquisaQt::PesquisaQt(TfrmPesquisa& controlador, QWidget* pai)
    : QDialog(pai, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), controlador_(controlador) {
    setWindowTitle(QStringLiteral("Pesquisa"));
    auto* titulo = rotulo("Pesquisa por NsuHost ou Valor", this);
    QFont negrito = titulo->font();
    negrito.setBold(true);
    titulo->setFont(negrito);
    auto* grupo = new QGroupBox(this);
    rb_nsuhost_ = com_nome(new QRadioButton(QStringLiteral("&NsuHost"), grupo), "rb_nsuhost");
    rb_valor_ = com_nome(new QRadioButton(QStringLiteral("&Valor"), grupo), "rb_valor");
    rb_horario_ = com_nome(new QRadioButton(ParaQt("&Hor\xE1rio"), grupo), "rb_horario");
    ed_nsuhost_ = com_nome(new QLineEdit(grupo), "ed_nsuhost");
    // The NsuHost field accepts at most nine characters.
    ed_nsuhost_->setMaxLength(9);
    msk_valor_ = com_nome(new QLineEdit(grupo), "msk_valor");
    lbl_hora_inicial_ = rotulo("Hora Inicial", grupo, "lbl_hora_inicial");
    lbl_hora_final_ = rotulo("Hora Final", grupo, "lbl_hora_final");
    msk_hora_inicial_ = edit_hora(grupo, "msk_hora_inicial", kMascaraHoraInicial);
    msk_hora_final_ = edit_hora(grupo, "msk_hora_final", kMascaraHoraFinal);
    auto* grade = new QGridLayout(grupo);
    grade->addWidget(rb_nsuhost_, 0, 0);
    grade->addWidget(rb_valor_, 1, 0);
    grade->addWidget(rb_horario_, 2, 0);
    grade->addWidget(ed_nsuhost_, 0, 1, 1, 2);
    grade->addWidget(msk_valor_, 1, 1, 1, 2);
    grade->addWidget(lbl_hora_inicial_, 2, 1);
    grade->addWidget(msk_hora_inicial_, 2, 2);
    grade->addWidget(lbl_hora_final_, 3, 1);
    grade->addWidget(msk_hora_final_, 3, 2);
    auto* BitBtn1 = com_nome(new QPushButton(QStringLiteral("&Pesquisar"), this), "BitBtn1");
    BitBtn1->setDefault(true);  // Enter in any field runs the search
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titulo);
    layout->addWidget(grupo);
    layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);
    resize(272, 185);

    // Each radio button's click first reads every widget into the controller, so the handler sees
    // the current text. It then runs the handler and pushes the controller's state back, which may
    // show or hide fields.
    const auto radio = [this](QRadioButton* botao, std::function<void()> clique) {
        connect(botao, &QRadioButton::clicked, this, [this, clique] {
            le_widgets();
            clique();
            Atualiza();
        });
    };
    radio(rb_nsuhost_, [this] { controlador_.rb_nsuhostClick(); });
    radio(rb_valor_, [this] { controlador_.rb_valorClick(); });
    radio(rb_horario_, [this] { controlador_.rb_horarioClick(); });
    // Typing copies every field into the controller; atualizando_ skips this while Atualiza is
    // writing the fields.
    for (QLineEdit* e : {ed_nsuhost_, msk_valor_, msk_hora_inicial_, msk_hora_final_})
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (!atualizando_) le_widgets();
        });
    // Key presses in these two fields reach eventFilter first, so the controller can refuse or
    // change them.
    ed_nsuhost_->installEventFilter(this);
    msk_valor_->installEventFilter(this);
    // Pesquisar reads the widgets before BitBtn1Click, which works only from the controller's
    // fields.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        le_widgets();
        controlador_.BitBtn1Click();
    });
    // Registers the view so the controller can call Atualiza, Foco and Fecha. The destructor
    // clears it again, so the controller keeps no pointer to a destroyed dialog.
    controlador_.DefineVisao(this);
}

PesquisaQt::~PesquisaQt() { controlador_.DefineVisao(nullptr); }

void PesquisaQt::le_widgets() {
    controlador_.rb_nsuhost = rb_nsuhost_->isChecked();
    controlador_.rb_valor = rb_valor_->isChecked();
    controlador_.rb_horario = rb_horario_->isChecked();
    controlador_.ed_nsuhost = DeQt(ed_nsuhost_->text());
    controlador_.msk_valor = DeQt(msk_valor_->text());
    controlador_.msk_hora_inicial = TextoEditHora(msk_hora_inicial_);
    controlador_.msk_hora_final = TextoEditHora(msk_hora_final_);
}

bool PesquisaQt::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        const auto* teclado = static_cast<QKeyEvent*>(evento);
        // Enter goes to the dialog, whose default button "&Pesquisar" it presses; Escape goes
        // to the dialog too, which it closes as any dialog's; Tab and Shift+Tab move the focus
        // on, as in any field.
        if (teclado->key() == Qt::Key_Return || teclado->key() == Qt::Key_Enter ||
            teclado->key() == Qt::Key_Escape || teclado->key() == Qt::Key_Tab ||
            teclado->key() == Qt::Key_Backtab)
            return false;
        // The KeyPress handlers take the key by reference and may change it. Any change, to 0 or
        // to another character, makes the filter return true: the event is swallowed and nothing
        // is typed, and no substitute character is inserted either.
        char tecla = caractere(teclado);
        if (tecla == 0) return false;  // cursor keys and the like
        const char antes = tecla;
        if (objeto == ed_nsuhost_) controlador_.ed_nsuhostKeyPress(tecla);
        if (objeto == msk_valor_) controlador_.msk_valorKeyPress(tecla);
        return tecla != antes;  // a refused key is not typed
    }
    // After each key release in the value field, the controller works on the field's current text,
    // and Atualiza writes whatever it leaves back into the field.
    if (evento->type() == QEvent::KeyRelease && objeto == msk_valor_) {
        controlador_.msk_valor = DeQt(msk_valor_->text());
        controlador_.msk_valorKeyUp();
        Atualiza();
    }
    return false;
}

void PesquisaQt::Atualiza() {
    // atualizando_ marks the changes made from code, so the textEdited handler does not read back
    // a half-updated set of fields.
    atualizando_ = true;
    rb_nsuhost_->setChecked(controlador_.rb_nsuhost);
    rb_valor_->setChecked(controlador_.rb_valor);
    rb_horario_->setChecked(controlador_.rb_horario);
    // Text is replaced only when it differs, which keeps the cursor in place while the user is
    // typing.
    if (DeQt(ed_nsuhost_->text()) != controlador_.ed_nsuhost)
        ed_nsuhost_->setText(ParaQt(controlador_.ed_nsuhost));
    if (DeQt(msk_valor_->text()) != controlador_.msk_valor)
        msk_valor_->setText(ParaQt(controlador_.msk_valor));
    ed_nsuhost_->setVisible(controlador_.ed_nsuhost_visivel);
    msk_valor_->setVisible(controlador_.msk_valor_visivel);
    DefineEditHora(msk_hora_inicial_, controlador_.msk_hora_inicial);
    DefineEditHora(msk_hora_final_, controlador_.msk_hora_final);
    // The four time widgets share one visibility flag, horas_visiveis.
    for (QWidget* w : std::initializer_list<QWidget*>{lbl_hora_inicial_, lbl_hora_final_,
                                                      msk_hora_inicial_, msk_hora_final_})
        w->setVisible(controlador_.horas_visiveis);
    atualizando_ = false;
}

// controle is an objectName given through com_nome; a name that matches no child does nothing.
void PesquisaQt::Foco(const std::string& controle) {
    if (auto* w = findChild<QWidget*>(ParaQt(controle))) w->setFocus();
}

void PesquisaQt::ShowModal() {
    Atualiza();
    ExecutaModal(*this);
}

void PesquisaQt::Fecha() { accept(); }

// ---- Time interval ------------------------------------------------------------------------

IntervaloHorarioQt::IntervaloHorarioQt(Tfrm_interv_horario& controlador, QWidget* pai)
    : QDialog(pai), controlador_(controlador) {
    setWindowTitle(QStringLiteral("Intervalo por Hora"));
    auto* grupo = new QGroupBox(this);
    msk_hora_inicial_ = edit_hora(grupo, "msk_hora_inicial", kMascaraHoraInicial);
    msk_hora_final_ = edit_hora(grupo, "msk_hora_final", kMascaraHoraFinal);
    auto* grade = new QGridLayout(grupo);
    grade->addWidget(rotulo("Hora Inicial", grupo), 0, 0);
    grade->addWidget(msk_hora_inicial_, 0, 1);
    grade->addWidget(rotulo("Hora Final", grupo), 1, 0);
    grade->addWidget(msk_hora_final_, 1, 1);
    bt_pesquisar_ = com_nome(new QPushButton(QStringLiteral("&Pesquisar"), this), "bt_pesquisar");
    // Not auto-default, so Enter in a time field does not press Pesquisar; the event filter hands
    // Enter to the controller instead.
    bt_pesquisar_->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo);
    layout->addWidget(bt_pesquisar_, 0, Qt::AlignHCenter);
    // The form sees every key first (Enter moves on) and every edit's exit.
    for (QWidget* w : std::initializer_list<QWidget*>{msk_hora_inicial_, msk_hora_final_,
                                                      bt_pesquisar_})
        w->installEventFilter(this);
    // Pesquisar copies both times into the controller before its click handler runs.
    connect(bt_pesquisar_, &QPushButton::clicked, this, [this] {
        controlador_.msk_hora_inicial = TextoEditHora(msk_hora_inicial_);
        controlador_.msk_hora_final = TextoEditHora(msk_hora_final_);
        controlador_.bt_pesquisarClick();
    });
    controlador_.DefineVisao(this);
}

IntervaloHorarioQt::~IntervaloHorarioQt() { controlador_.DefineVisao(nullptr); }

bool IntervaloHorarioQt::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        char tecla = caractere(static_cast<QKeyEvent*>(evento));
        // Only Enter goes to FormKeyPress, which may set it to 0. The key is swallowed only in
        // that case; any other value, and every other key, passes on to the widget.
        if (tecla == 13) {
            controlador_.FormKeyPress(tecla);
            return tecla == 0;
        }
        return false;
    }
    // saindo_ blocks re-entry: if an exit handler moves the focus, the FocusOut this causes is
    // ignored while the first one runs. While the dialog is hidden no exit handler runs.
    if (evento->type() == QEvent::FocusOut && !saindo_ && isVisible()) {
        const auto razao = static_cast<QFocusEvent*>(evento)->reason();
        // A box or menu popping up is no exit of the edit.
        if (razao == Qt::ActiveWindowFocusReason || razao == Qt::PopupFocusReason) return false;
        saindo_ = true;
        if (objeto == msk_hora_inicial_) {
            controlador_.msk_hora_inicial = TextoEditHora(msk_hora_inicial_);
            controlador_.msk_hora_inicialExit();
        } else if (objeto == msk_hora_final_) {
            controlador_.msk_hora_final = TextoEditHora(msk_hora_final_);
            controlador_.msk_hora_finalExit();
        }
        saindo_ = false;
    }
    return false;
}

void IntervaloHorarioQt::Atualiza() {
    DefineEditHora(msk_hora_inicial_, controlador_.msk_hora_inicial);
    DefineEditHora(msk_hora_final_, controlador_.msk_hora_final);
}

void IntervaloHorarioQt::Foco(const std::string& controle) {
    if (auto* w = findChild<QWidget*>(ParaQt(controle))) w->setFocus();
}

// Moves the focus to the next widget in the Tab chain when the controller asks.
void IntervaloHorarioQt::ProximoControle() { focusNextChild(); }

void IntervaloHorarioQt::ShowModal() {
    Atualiza();
    ExecutaModal(*this);
}

void IntervaloHorarioQt::Fecha() { accept(); }

// ---- Sort dialog ----------------------------------------------------------------------------

OrdenaCampoQt::OrdenaCampoQt(TfrmOrdenaCampo& controlador, QWidget* pai)
    : QDialog(pai), controlador_(controlador) {
    setWindowTitle(QStringLiteral("frmOrdenaCampo"));
    auto* grupo = new QGroupBox(QStringLiteral("Ordenar Campo"), this);
    QFont fonte(QStringLiteral("Arial"));
    fonte.setBold(true);
    fonte.setItalic(true);
    grupo->setFont(fonte);
    ComboCampos_ = com_nome(new QComboBox(grupo), "ComboCampos");
    auto* linha = new QHBoxLayout(grupo);
    linha->addWidget(rotulo("Ordenar Por:", grupo));
    linha->addWidget(ComboCampos_, 1);
    auto* bt_encerra = com_nome(new QPushButton(QStringLiteral("&Encerra"), this), "bt_encerra");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo);
    layout->addWidget(bt_encerra, 0, Qt::AlignRight);
    // The dialog takes its layout's size and cannot be resized; the same holds for the help box.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The title the user chooses goes into the controller's combo state before ComboCamposChange
    // runs; while Atualiza rebuilds the list, the handler returns at once.
    connect(ComboCampos_, &QComboBox::textActivated, this, [this](const QString& texto) {
        if (atualizando_) return;
        controlador_.ComboCampos.texto = DeQt(texto);
        controlador_.ComboCamposChange();
    });
    connect(bt_encerra, &QPushButton::clicked, this, [this] { controlador_.bt_encerraClick(); });
    controlador_.DefineVisao(this);
}

OrdenaCampoQt::~OrdenaCampoQt() { controlador_.DefineVisao(nullptr); }

void OrdenaCampoQt::Atualiza() {
    atualizando_ = true;
    // The item list is rebuilt from the controller's items on every refresh.
    ComboCampos_->clear();
    for (const std::string& item : controlador_.ComboCampos.itens)
        ComboCampos_->addItem(ParaQt(item));
    // A list to choose from, showing its prompt until a title is chosen.
    ComboCampos_->setPlaceholderText(ParaQt(controlador_.ComboCampos.texto));
    // Index -1 leaves no item chosen, so the placeholder text is what the combo shows.
    ComboCampos_->setCurrentIndex(-1);
    atualizando_ = false;
}

void OrdenaCampoQt::ShowModal() {
    Atualiza();
    ExecutaModal(*this);
}

void OrdenaCampoQt::Fecha() { accept(); }

// ---- Help box -------------------------------------------------------------------------------

AjudaPciQt::AjudaPciQt(TFormAjudaPCI& controlador, QWidget* pai)
    : QDialog(pai, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      controlador_(controlador) {
    setWindowTitle(QStringLiteral("PCI - DSS Ajuda"));
    auto* titulo = rotulo(TFormAjudaPCI::kTitulo, this);
    QFont grande(QStringLiteral("Arial"));
    grande.setPixelSize(19);
    grande.setBold(true);
    titulo->setFont(grande);
    auto* figura = TextoSimples(new QLabel(this));
    // A 32-pixel information icon from the current style, placed beside the title.
    figura->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* topo = new QHBoxLayout;
    topo->addWidget(titulo, 1);
    topo->addWidget(figura);
    // The version and year labels start empty; Atualiza fills them from the controller.
    lbl_versao_ = rotulo("", this, "lbl_versao");
    auto* memo = com_nome(new QPlainTextEdit(this), "Memo1");
    memo->setReadOnly(true);
    QFont texto(QStringLiteral("Arial"));
    texto.setPixelSize(13);
    memo->setFont(texto);
    memo->setPlainText(ParaQt(std::string(TFormAjudaPCI::kParagrafo1) + "\n\n" +
                              TFormAjudaPCI::kParagrafo2));
    lbl_ano_ = rotulo("", this, "lbl_ano");
    auto* bt_ok = com_nome(new QPushButton(QStringLiteral("OK"), this), "bt_ok");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addWidget(lbl_versao_);
    layout->addWidget(memo);
    layout->addWidget(lbl_ano_);
    layout->addWidget(rotulo(TFormAjudaPCI::kFabricante, this, "Label3"));
    layout->addWidget(rotulo(TFormAjudaPCI::kProduto, this));
    layout->addWidget(bt_ok, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(bt_ok, &QPushButton::clicked, this, [this] { controlador_.bt_okClick(); });
    controlador_.DefineVisao(this);
}

AjudaPciQt::~AjudaPciQt() { controlador_.DefineVisao(nullptr); }

void AjudaPciQt::Atualiza() {
    lbl_versao_->setText(ParaQt(controlador_.lbl_versao));
    lbl_ano_->setText(ParaQt(controlador_.lbl_ano));
}

void AjudaPciQt::ShowModal() {
    Atualiza();
    ExecutaModal(*this);
}

void AjudaPciQt::Fecha() { accept(); }

// ---- Loyalty-product summary --------------------------------------------------------------

ResumoProdMarveltaQt::ResumoProdMarveltaQt(TfrmResumoProdMarvelta& controlador, QWidget* pai)
    : QDialog(pai, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint),
      controlador_(controlador) {
    setWindowTitle(QStringLiteral("Resumo de Produtos (Marvelta)"));
    grade_ = com_nome(new QTableWidget(this), "Grade_Resumo_Produto_Marvelta");
    grade_->horizontalHeader()->hide();
    grade_->verticalHeader()->hide();
    // A read-only grid with no header rows or columns, showing only the controller's cells.
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grade_);
    resize(480, 300);
    controlador_.DefineVisao(this);
}

ResumoProdMarveltaQt::~ResumoProdMarveltaQt() { controlador_.DefineVisao(nullptr); }

void ResumoProdMarveltaQt::Atualiza() {
    const GradeAlinhada& g = controlador_.Grade_Resumo_Produto_Marvelta;
    // Rows, columns and widths come from the controller's grid on every refresh. Celula takes the
    // column first, then the row. setItem replaces any item a cell had from an earlier refresh.
    grade_->setRowCount(static_cast<int>(g.Linhas()));
    grade_->setColumnCount(static_cast<int>(g.Colunas()));
    for (size_t c = 0; c < g.Colunas(); ++c) {
        grade_->setColumnWidth(static_cast<int>(c), g.Largura(c));
        for (size_t l = 0; l < g.Linhas(); ++l)
            grade_->setItem(static_cast<int>(l), static_cast<int>(c),
                            new QTableWidgetItem(ParaQt(g.Celula(c, l))));
    }
}

void ResumoProdMarveltaQt::ShowModal() {
    Atualiza();
    ExecutaModal(*this);
}

void ResumoProdMarveltaQt::Fecha() { accept(); }

// ---- Instalment report --------------------------------------------------------------------

namespace {

// Positions of the report in pixels at 100 % zoom (96 per inch).
constexpr double kPixelsPorPolegada = 96.0;
// Heights in the same 96-per-inch units: the page header, a group header band, a detail band and a
// total band. kLarguraValor is the width of a right-aligned value field.
constexpr int kAlturaCabecalho = 76;
constexpr int kAlturaGrupo = 18;
constexpr int kAlturaDetalhe = 16;
constexpr int kAlturaTotal = 20;
constexpr int kLarguraValor = 90;

// A monospaced face, with a typewriter style hint as fallback, at a size given in pixels of the
// layout.
QFont courier(int pixels, bool negrito) {
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

// Left-aligned text, centred vertically, in a box 2000 units wide. That is wider than the
// printable width of a landscape A4 page with 10 mm margins (about 1047 units), so the box does
// not cut the text short.
void texto(QPainter& p, int x, int y, int altura, const std::string& t) {
    p.drawText(QRect(x, y, 2000, altura), Qt::AlignLeft | Qt::AlignVCenter, ParaQt(t));
}

// Right-aligned in a field that begins at x.
void texto_direita(QPainter& p, int x, int y, int altura, const std::string& t) {
    p.drawText(QRect(x, y, kLarguraValor, altura), Qt::AlignRight | Qt::AlignVCenter, ParaQt(t));
}

// The page header holds the title and the movement-date line at the left, the page number and the
// print date at x 940, the column titles at y 48, and a rule 4 units above the first band.
void cabecalho_pagina(QPainter& p, const TFrmResumo_Parcelas& r, int pagina, int largura) {
    p.setFont(courier(13, true));
    texto(p, 10, 4, 16, kTituloRelatorioParcelas);
    p.setFont(courier(12, false));
    texto(p, 10, 22, 16, r.linha_data_movimento);
    texto(p, 940, 4, 16, "P\xE1g.: " + std::to_string(pagina));
    texto(p, 940, 22, 16, "Data:" + r.data_impressao);
    p.setFont(courier(12, true));
    for (const TextoPosicionado& t : kTitulosColunasParcelas) texto(p, t.x, 48, 16, t.texto);
    p.drawLine(0, kAlturaCabecalho - 4, largura, kAlturaCabecalho - 4);
}

// Qt's preview leaves the buttons of its bar out of the Tab chain, and at its own size hides the
// last of them (print among them) behind the bar's extension button, where neither Tab nor a
// click on the bar reaches them: the bar is never narrower than all its controls, every control
// takes Tab, left to right, and the page follows. Ctrl+P prints, as in every print preview.
void PreparaBarra(QPrintPreviewDialog& previa) {
    auto* barra = previa.findChild<QToolBar*>();
    if (barra == nullptr) return;
    // Keeping the bar at least as wide as its preferred size keeps every control out of the
    // extension menu.
    barra->setMinimumWidth(barra->sizeHint().width());
    // The print action is found by Qt's own translated text, so the match follows whatever
    // translation is installed.
    const QString imprimir = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    QList<QWidget*> ordem;
    for (QAction* acao : barra->actions()) {
        if (acao->text() == imprimir) acao->setShortcut(QKeySequence::Print);
        QWidget* controle = barra->widgetForAction(acao);
        if (controle == nullptr) continue;
        // Tool buttons are given Tab focus; other widgets keep their own focus policy.
        if (qobject_cast<QToolButton*>(controle) != nullptr) controle->setFocusPolicy(Qt::TabFocus);
        if (controle->focusPolicy() & Qt::TabFocus) {
            ordem << controle;
            continue;
        }
        // A box of controls (the page number's field and its label).
        for (QWidget* dentro : controle->findChildren<QWidget*>())
            if (dentro->focusPolicy() & Qt::TabFocus) ordem << dentro;
    }
    if (auto* pagina = previa.findChild<QGraphicsView*>()) ordem << pagina;
    // Chains each control to the next one, in bar order, ending at the page view.
    for (qsizetype i = 1; i < ordem.size(); ++i) QWidget::setTabOrder(ordem[i - 1], ordem[i]);
}

}  // namespace

// Sets landscape A4 with 10 mm margins, then draws in 96-per-inch units by scaling the painter by
// resolution/96; at 1200 dpi, for example, the scale is 12.5. Returns the number of pages drawn,
// or 0 when painting could not start.
int PintaResumoParcelas(QPrinter& impressora, const TFrmResumo_Parcelas& relatorio) {
    impressora.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter p;
    if (!IniciaPintura(p, impressora)) return 0;
    const double escala = impressora.resolution() / kPixelsPorPolegada;
    const QRect area = impressora.pageLayout().paintRectPixels(impressora.resolution());
    // The printable area converted back into layout units: 297 mm less two 10 mm margins is 277
    // mm, which is about 1047 units wide.
    const int largura = static_cast<int>(area.width() / escala);
    const int altura = static_cast<int>(area.height() / escala);
    p.scale(escala, escala);
    int pagina = 1;
    // Each page gets a border and the header; the border is one unit smaller so its right and
    // bottom edges stay inside the area.
    const auto nova_pagina = [&] {
        p.drawRect(0, 0, largura - 1, altura - 1);
        cabecalho_pagina(p, relatorio, pagina, largura);
    };
    nova_pagina();
    int y = kAlturaCabecalho;
    // Bands are laid top to bottom. A band that would run past the bottom first starts a new page,
    // with y back under the header. For example, with a printable height of 190 mm (about 718
    // units), the first page holds (718-76)/16 = 40 detail bands.
    for (const BandaParcelas& b : relatorio.Bandas_impressas()) {
        const int h = b.tipo == TipoBandaParcelas::Cabecalho ? kAlturaGrupo
                      : b.tipo == TipoBandaParcelas::Detalhe ? kAlturaDetalhe
                                                             : kAlturaTotal;
        if (y + h > altura) {
            impressora.newPage();
            ++pagina;
            nova_pagina();
            y = kAlturaCabecalho;
        }
        switch (b.tipo) {
            case TipoBandaParcelas::Cabecalho:
                p.setFont(courier(13, true));
                texto(p, 10, y, h, b.qr_empresa);
                p.setFont(courier(13, false));
                texto(p, 117, y, h, b.qr_rede);
                break;
            case TipoBandaParcelas::Detalhe:
                p.setFont(courier(12, false));
                texto(p, 259, y, h, b.qr_TipoTrn);
                texto(p, 383, y, h, b.qr_num_parc);
                texto(p, 538, y, h, b.qr_QtdeParcelas);
                // Values are right-aligned in boxes kLarguraValor wide; the total's box starts at
                // x 646 and the detail's at x 648.
                texto_direita(p, 648, y, h, b.qr_Vlr_parc);
                break;
            case TipoBandaParcelas::Total:
                p.setFont(courier(12, true));
                texto(p, 428, y, h, "Total");
                texto(p, 538, y, h, b.qr_total_qtde_parc);
                texto_direita(p, 646, y, h, b.qr_total_valor_parc);
                break;
        }
        y += h;
    }
    // end finishes the last page, and the page count lets the caller tell a job that started from
    // one that never began.
    p.end();
    return pagina;
}

ResumoParcelasQt::ResumoParcelasQt(TFrmResumo_Parcelas& controlador, ImpressoraQt* impressora,
                                   Dialogs& dialogs, QWidget* pai)
    : QDialog(pai), controlador_(controlador), impressora_(impressora), dialogs_(dialogs) {
    // The dialog has no widgets; it exists to register with the controller. ShowModal opens a
    // print preview instead of showing this dialog.
    controlador_.DefineVisao(this);
}

ResumoParcelasQt::~ResumoParcelasQt() { controlador_.DefineVisao(nullptr); }

// Prints to the environment's ImpressoraQt printer when there is one. Otherwise it uses a
// high-resolution printer created on the first call and kept in propria_ for later calls.
void ResumoParcelasQt::ShowModal() {
    QPrinter* impressora = nullptr;
    if (impressora_ != nullptr) {
        impressora = &impressora_->Printer();
    } else {
        if (propria_ == nullptr) propria_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        impressora = propria_.get();
    }
    QPrintPreviewDialog previa(impressora, parentWidget());
    previa.setObjectName(QStringLiteral("ResumoParcelas"));
    previa.setWindowTitle(ParaQt(kTituloRelatorioParcelas));
    // The preview asks for its pages whenever it needs them, printing included. Each time they are
    // repainted from the controller's bands, and a failure to start is reported through dialogs_.
    connect(&previa, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) {
                if (PintaResumoParcelas(*p, controlador_) == 0) AvisaImpressaoNaoIniciada(dialogs_);
            });
    PreparaBarra(previa);
    // Its page setup and print dialogs are Qt's own, run by the preview itself.
    DevolveTecladoAposDialogos(&previa);
    ExecutaModal(previa);
}

// This dialog is never shown itself, so a close request from the controller has nothing to close.
void ResumoParcelasQt::Fecha() {}

// ---- The forms and the title click --------------------------------------------------------

void SemIconesDeBorda(QDialog* dialogo, QBoxLayout* layout) {
    // Title bar only: the customize hint, without close, minimize or system-menu hints, leaves the
    // border with no buttons.
    dialogo->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The title bar's font is the window manager's: the caption in the application's font, a
    // fifth wider, and room for the bar's margins.
    const QFontMetrics medidas(QApplication::font());
    // For example, a caption 200 pixels wide gives 200*6/5+64 = 304, which addStrut sets as the
    // layout's minimum in the width direction for a vertical layout.
    const int legenda = medidas.horizontalAdvance(dialogo->windowTitle()) * 6 / 5 + 64;
    layout->addStrut(legenda);
}

// Maps a controller class name to a view over the matching member of j; an unknown name gives
// nullptr. The instalment view gets the environment's printer only when that printer is an
// ImpressoraQt; otherwise it gets nullptr and ShowModal makes a printer of its own.
QDialog* CriaFormularioDialogo(const std::string& classe, Tf_relat& j, QWidget* pai) {
    if (classe == "TfrmPesquisa") return new PesquisaQt(j.frmPesquisa, pai);
    if (classe == "Tfrm_interv_horario") return new IntervaloHorarioQt(j.frm_interv_horario, pai);
    if (classe == "TfrmOrdenaCampo") return new OrdenaCampoQt(j.frmOrdenaCampo, pai);
    if (classe == "TFormAjudaPCI") return new AjudaPciQt(j.FormAjudaPCI, pai);
    if (classe == "TfrmResumoProdMarvelta")
        return new ResumoProdMarveltaQt(j.frmResumoProdMarvelta, pai);
    if (classe == "TFrmResumo_Parcelas")
        return new ResumoParcelasQt(j.FrmResumo_Parcelas,
                                    dynamic_cast<ImpressoraQt*>(j.Ambiente().impressora),
                                    *j.Ambiente().dialogs, pai);
    return nullptr;
}

namespace {

// Presses on the grid's header, whose sections show the two title rows: the upper half of a
// section is title row 0, the lower half row 1. A press on the grip between two sections sizes
// the column and sorts nothing.
class CliqueTitulos : public QObject {
  public:
    // Parented to the grid, so the filter is deleted along with it.
    CliqueTitulos(QTableView* grade, Tf_relat& controlador, std::function<void()> atualiza)
        : QObject(grade), grade_(grade), controlador_(controlador), atualiza_(std::move(atualiza)) {}

    bool eventFilter(QObject*, QEvent* evento) override {
        if (evento->type() != QEvent::MouseButtonPress) return false;
        const auto* mouse = static_cast<QMouseEvent*>(evento);
        // The position is in the header viewport's coordinates, because the filter is installed on
        // that viewport.
        const QPoint ponto = mouse->position().toPoint();
        const QHeaderView* titulos = grade_->horizontalHeader();
        // A press past the last section gives -1 and is left to Qt.
        const int coluna = titulos->logicalIndexAt(ponto.x());
        if (coluna < 0) return false;
        const int inicio = titulos->sectionViewportPosition(coluna);
        const int fim = inicio + titulos->sectionSize(coluna);
        const int pega = titulos->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, titulos);
        // A press within the grip margin of either edge is left to Qt for resizing. For example,
        // with a margin of 4 and a section spanning 100 to 180, presses at 100 to 103 and at 176
        // to 180 size the column, while 104 to 175 reach the controller.
        if (ponto.x() - inicio < pega || fim - ponto.x() <= pega) return false;
        const int linha = ponto.y() < titulos->height() / 2 ? 0 : 1;
        const BotaoMouse botao = mouse->button() == Qt::RightButton  ? BotaoMouse::Direito
                                 : mouse->button() == Qt::MiddleButton ? BotaoMouse::Meio
                                                                       : BotaoMouse::Esquerdo;
        // The handler runs through ExecutaComando and the view refreshes afterwards; returning
        // false still lets the header process the press.
        controlador_.ExecutaComando(
            [&] { controlador_.StringGrid_relatorioMouseDown(botao, coluna, linha); });
        if (atualiza_) atualiza_();
        return false;
    }

  private:
    QTableView* grade_;
    Tf_relat& controlador_;
    std::function<void()> atualiza_;
};

}  // namespace

// Installed on the header's viewport, where the mouse presses arrive.
void LigaCliqueTitulos(QTableView* grade, Tf_relat& controlador, std::function<void()> atualiza) {
    grade->horizontalHeader()->viewport()->installEventFilter(
        new CliqueTitulos(grade, controlador, std::move(atualiza)));
}
