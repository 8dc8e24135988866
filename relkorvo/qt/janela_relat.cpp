#include "relkorvo_qt/janela_relat.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QRadioButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"
#include "relkorvo_qt/dialogos_relat.h"
#include "relkorvo_qt/impressora_qt.h"

namespace {

QFont fonte(const char* familia, int pontos, bool negrito) {
    QFont f(QString::fromLatin1(familia), pontos);
    // Where the family is missing, a sans serif of Arial's metrics (fonts-liberation) before
    // the system's default, which is wider.
    f.setFamilies({QString::fromLatin1(familia), QStringLiteral("Arial"),
                   QStringLiteral("Liberation Sans")});
    f.setBold(negrito);
    return f;
}

// A fixed-pitch font of that size ("Courier New" where the machine has it): its columns line up
// whatever fonts the installation has, Courier New's metric twin (fonts-liberation) first, then
// the system's monospaced font.
QFont fonte_fixa(int pontos, bool negrito) {
    QFont f(QStringLiteral("Courier New"), pontos);
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setBold(negrito);
    return f;
}

constexpr int kMinimoCaracteresCombo = 4;

// A combo of the parameter box; with visivel set it stays wide enough to show maximo
// characters at any window width.
QComboBox* combo(QWidget* pai, const char* nome, int maximo, const char* dica = nullptr,
                 bool visivel = false) {
    auto* c = new QComboBox(pai);
    c->setObjectName(QString::fromLatin1(nome));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // Enter keeps the items as the controller has them
    if (maximo > 0) c->lineEdit()->setMaxLength(maximo);
    // The others give up width first on a narrow screen (their items may be long).
    c->setMinimumContentsLength(kMinimoCaracteresCombo);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (visivel) {
        // Its texts are digits (a date, a company code): room for maximo of them.
        QStyleOptionComboBox opcao;
        opcao.initFrom(c);
        opcao.editable = true;
        const QFontMetrics medidas(c->font());
        const QSize texto(medidas.horizontalAdvance(QString(maximo, QLatin1Char('0'))) + 4,
                          medidas.height());
        c->setMinimumWidth(c->style()->sizeFromContents(QStyle::CT_ComboBox, &opcao, texto, c).width());
    }
    if (dica != nullptr) DefineDica(c, ParaQt(dica));
    return c;
}

// The PDV combo's edit: it says whether the combo's activation under way is the confirmation of
// the typed text (Enter, or the focus leaving it), which the combo also reports as the choice of
// an equal item, rather than an item picked from the list (by mouse, arrow key or wheel).
class LinhaPdv : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    bool Confirmando() const { return confirmando_; }

  protected:
    void keyPressEvent(QKeyEvent* evento) override {
        const bool enter = evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter;
        confirmando_ = enter;
        QLineEdit::keyPressEvent(evento);
        confirmando_ = false;
    }
    void focusOutEvent(QFocusEvent* evento) override {
        confirmando_ = true;
        QLineEdit::focusOutEvent(evento);
        confirmando_ = false;
    }

  private:
    bool confirmando_ = false;
};

// The PDV combo: no completion, so the typed text is the text the listing takes (a completed one
// would be another PDV); its edit tells a picked item from a confirmed text.
QComboBox* combo_pdv(QWidget* pai) {
    QComboBox* c = combo(pai, "cb_ident_pdv", 0);
    c->setLineEdit(new LinhaPdv(c));
    c->lineEdit()->setMaxLength(8);
    c->setCompleter(nullptr);
    return c;
}

// A column of the parameter box: a caption in letra over the widget that cria makes (after the
// caption).
template <typename Cria>
QVBoxLayout* rotulada(QWidget* pai, const QString& rotulo, const QFont& letra, Cria cria) {
    auto* coluna = new QVBoxLayout;
    auto* legenda = TextoSimples(new QLabel(rotulo, pai));
    legenda->setFont(letra);
    coluna->addWidget(legenda);
    coluna->addWidget(cria());
    return coluna;
}

void copia_combo(QComboBox* widget, const ItensCombo& modelo) {
    QStringList itens;
    for (const std::string& i : modelo.itens) itens << ParaQt(i);
    bool igual = widget->count() == itens.size();
    for (int i = 0; igual && i < itens.size(); ++i) igual = widget->itemText(i) == itens[i];
    if (!igual) {
        widget->clear();
        widget->addItems(itens);
    }
    // The text the clerk is typing is left as it is (its cursor and the completion's selection
    // with it) when the controller holds the same.
    const QString texto = ParaQt(modelo.texto);
    if (widget->currentText() != texto) widget->setEditText(texto);
}

// The list button: flat, its glyph above its text, and a focus mark around the text while it
// has the focus.
class BotaoGlifo : public QPushButton {
  public:
    BotaoGlifo(const QString& texto, const QIcon& glifo, QWidget* pai) : QPushButton(texto, pai) {
        setIcon(glifo);
        setIconSize(QSize(24, 24));
        setFlat(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override {
        const QFontMetrics medidas(font());
        const QSize texto = medidas.size(Qt::TextShowMnemonic, text());
        return {std::max(iconSize().width(), texto.width()) + 16,
                iconSize().height() + texto.height() + 14};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter pintor(this);
        QStyleOptionButton opcao;
        initStyleOption(&opcao);
        opcao.text.clear();
        opcao.icon = QIcon();
        opcao.state &= ~QStyle::State_HasFocus;
        pintor.drawControl(QStyle::CE_PushButtonBevel, opcao);
        const QRect area = rect().adjusted(4, 4, -4, -4);
        const QPixmap imagem =
            icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        pintor.drawPixmap(area.center().x() - iconSize().width() / 2, area.top(), imagem);
        const QFontMetrics medidas(font());
        const QSize tamanho = medidas.size(Qt::TextShowMnemonic, text());
        QRect texto(0, 0, tamanho.width(), tamanho.height());
        texto.moveCenter(QPoint(area.center().x(), 0));
        texto.moveTop(area.top() + iconSize().height() + 2);
        pintor.drawItemText(texto, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                            text(), QPalette::ButtonText);
        if (hasFocus()) {
            QStyleOptionFocusRect foco;
            foco.initFrom(this);
            foco.rect = texto.adjusted(-2, -1, 2, 1);
            // Shown whenever the button has the focus, not only after a Tab key.
            foco.state |= QStyle::State_KeyboardFocusChange;
            pintor.drawPrimitive(QStyle::PE_FrameFocusRect, foco);
        }
    }
};

// The menu bar's items drawn without the leading blanks of their captions and with narrow
// margins (the captions themselves keep their blanks).
class EstiloBarraMenu : public QProxyStyle {
  public:
    QSize sizeFromContents(ContentsType tipo, const QStyleOption* opcao, const QSize& tamanho,
                           const QWidget* widget) const override {
        if (tipo != CT_MenuBarItem || opcao == nullptr)
            return QProxyStyle::sizeFromContents(tipo, opcao, tamanho, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opcao);
        QSize sem_brancos = tamanho;
        if (item != nullptr)
            sem_brancos.rwidth() -= opcao->fontMetrics.horizontalAdvance(brancos(item->text));
        return sem_brancos + QSize(kMargem, 5);
    }
    void drawControl(ControlElement elemento, const QStyleOption* opcao, QPainter* pintor,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opcao);
        if (elemento != CE_MenuBarItem || item == nullptr) {
            QProxyStyle::drawControl(elemento, opcao, pintor, widget);
            return;
        }
        QStyleOptionMenuItem sem_brancos = *item;
        sem_brancos.text = item->text.mid(brancos(item->text).size());
        QProxyStyle::drawControl(elemento, &sem_brancos, pintor, widget);
    }
    int pixelMetric(PixelMetric metrica, const QStyleOption* opcao,
                    const QWidget* widget) const override {
        if (metrica == PM_MenuBarItemSpacing) return 0;
        if (metrica == PM_MenuBarHMargin) return 1;
        return QProxyStyle::pixelMetric(metrica, opcao, widget);
    }

  private:
    static constexpr int kMargem = 2;
    static QString brancos(const QString& texto) {
        qsizetype n = 0;
        while (n < texto.size() && texto[n] == QLatin1Char(' ')) ++n;
        return texto.left(n);
    }
};

constexpr int kAlturaLinha = 16;

QColor cor_linha(CorLinha cor) {
    switch (cor) {
        case CorLinha::Prateada: return QColor(0xc0, 0xc0, 0xc0);
        case CorLinha::Amarela: return QColor(0xff, 0xff, 0x00);
        case CorLinha::Branca: break;
    }
    return QColor(0xff, 0xff, 0xff);
}

// The listing grid. Rows appended below the last row on screen change only the scroll bar: the
// layout they ask for sets the scroll range and repaints no cell, so a batch of rows shown while
// a long file is read costs no painting once the rows on screen are there. Any other change (a
// reload, removed rows, rows that reach the screen) lays out and repaints as a table view does.
class GradeListagem : public QTableView {
  public:
    using QTableView::QTableView;

    void reset() override {
        outra_mudanca_ = true;
        QTableView::reset();
    }

    void doItemsLayout() override {
        const bool so_abaixo = so_abaixo_ && !outra_mudanca_;
        so_abaixo_ = false;
        outra_mudanca_ = false;
        if (so_abaixo) {
            updateGeometries();
            return;
        }
        QTableView::doItemsLayout();
    }

  protected:
    void rowsInserted(const QModelIndex& pai, int primeira, int ultima) override {
        // The last row on screen; -1 when the rows end above the viewport's bottom edge.
        const int ultima_na_tela = rowAt(viewport()->height() - 1);
        if (pai.isValid() || ultima_na_tela < 0 || primeira <= ultima_na_tela)
            outra_mudanca_ = true;
        else
            so_abaixo_ = true;
        QTableView::rowsInserted(pai, primeira, ultima);
    }
    void rowsAboutToBeRemoved(const QModelIndex& pai, int primeira, int ultima) override {
        outra_mudanca_ = true;
        QTableView::rowsAboutToBeRemoved(pai, primeira, ultima);
    }

  private:
    bool so_abaixo_ = false;      // rows were appended below the screen since the last layout
    bool outra_mudanca_ = false;  // and something else changed too
};

}  // namespace

// ---- The grid's model -------------------------------------------------------------------

int ModeloGradeRelat::rowCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : linhas_; }

int ModeloGradeRelat::columnCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : colunas_;
}

QVariant ModeloGradeRelat::data(const QModelIndex& indice, int papel) const {
    const auto linha = static_cast<size_t>(indice.row());
    const auto coluna = static_cast<size_t>(indice.column());
    switch (papel) {
        case Qt::DisplayRole: return ParaQt(grade_.Celula(coluna, linha));
        case Qt::BackgroundRole:
            if (indice.row() < grade_.linhas_fixas) return QColor(0xd4, 0xd0, 0xc8);
            return cor_linha(grade_.Cor(linha));
        case Qt::TextAlignmentRole:
            switch (grade_.Alinhamento(coluna)) {
                case AlinhamentoColuna::Direita: return int(Qt::AlignRight | Qt::AlignVCenter);
                case AlinhamentoColuna::Centro: return int(Qt::AlignCenter);
                case AlinhamentoColuna::Esquerda: break;
            }
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant ModeloGradeRelat::headerData(int secao, Qt::Orientation orientacao, int papel) const {
    if (orientacao != Qt::Horizontal || secao < 0) return {};
    const auto coluna = static_cast<size_t>(secao);
    switch (papel) {
        case Qt::DisplayRole:
            // The two title rows, one over the other.
            return ParaQt(grade_.Celula(coluna, 0)) + QLatin1Char('\n') +
                   ParaQt(grade_.Celula(coluna, 1));
        case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
        default: return {};
    }
}

void ModeloGradeRelat::Acrescenta() {
    const int linhas = static_cast<int>(grade_.Linhas());
    const int colunas = static_cast<int>(grade_.Colunas());
    if (colunas != colunas_ || linhas < linhas_) {
        Recarrega();
        return;
    }
    if (linhas == linhas_) return;
    beginInsertRows(QModelIndex(), linhas_, linhas - 1);
    linhas_ = linhas;
    endInsertRows();
}

void ModeloGradeRelat::Recarrega() {
    beginResetModel();
    linhas_ = static_cast<int>(grade_.Linhas());
    colunas_ = static_cast<int>(grade_.Colunas());
    endResetModel();
}

QImage PintaImagemTotais(const ImagemTotais& imagem, const QSize& tamanho) {
    QImage pintura(tamanho.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    pintura.fill(Qt::white);
    QPainter pintor(&pintura);
    const QFont fonte_totais = fonte_fixa(imagem.tamanho_fonte, true);
    pintor.setFont(fonte_totais);
    const QFontMetrics medidas(fonte_totais);
    const int largura = medidas.horizontalAdvance(QLatin1Char('0'));
    const int passo = imagem.tamanho_fonte + 5;
    for (const TrechoTotais& t : imagem.trechos) {
        QColor cor = Qt::black;
        if (t.cor == CorTotais::Verde) cor = QColor(0x00, 0x80, 0x00);
        if (t.cor == CorTotais::Branca) cor = Qt::white;
        pintor.setPen(cor);
        pintor.drawText(t.coluna * largura, t.linha * passo + medidas.ascent(), ParaQt(t.texto));
    }
    return pintura;
}

// ---- The window -------------------------------------------------------------------------

JanelaRelat::JanelaRelat(Tf_relat& controlador, QWidget* pai)
    : QMainWindow(pai), controlador_(controlador) {
    setObjectName(QStringLiteral("f_relat"));
    resize(820, 620);
    setFont(fonte("MS Sans Serif", 8, false));
    monta_widgets();
    monta_menu();
    controlador_.DefineVisao(this);
}

JanelaRelat::~JanelaRelat() {
    // The combos may signal while the children are destroyed, when this is no window any more.
    for (QComboBox* c : {cb_data_log_, cb_cod_empresa_, cb_cod_grupo_, cb_ident_pdv_, cb_produto_,
                         cb_autorizador_}) {
        c->disconnect(this);
        c->lineEdit()->disconnect(this);
    }
    msk_cartao_->disconnect(this);
    controlador_.DefineVisao(nullptr);
}

void JanelaRelat::monta_widgets() {
    auto* central = new QWidget(this);
    auto* coluna = new QVBoxLayout(central);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addWidget(monta_painel_topo(central));
    coluna->addWidget(monta_area_cliente(central), 1);
    monta_rodape(central, coluna);
    setCentralWidget(central);
}

// Top panel: picture panel, parameter box, "Classificar por:".
QWidget* JanelaRelat::monta_painel_topo(QWidget* pai) {
    auto* Panel2 = new QWidget(pai);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(114);
    auto* topo = new QHBoxLayout(Panel2);
    topo->setContentsMargins(2, 2, 2, 2);
    auto* Panel3 = new QWidget(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    // The picture panel is the first to give up its width on a narrow screen.
    Panel3->setMaximumWidth(159);
    Panel3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    topo->addWidget(Panel3);
    topo->addWidget(monta_parametros(Panel2), 1);
    topo->addWidget(monta_classificar_por(Panel2));
    return Panel2;
}

// The parameter box: date, company or group, PDV, product or card, authoriser, the list button
// and "Classifica Por", left to right.
QGroupBox* JanelaRelat::monta_parametros(QWidget* pai) {
    gb_parametros_ = new QGroupBox(pai);
    gb_parametros_->setObjectName(QStringLiteral("gb_parametros"));
    gb_parametros_->setFont(fonte("Arial", 12, true));
    auto* parametros = new QHBoxLayout(gb_parametros_);
    const QFont normal = font();

    parametros->addLayout(rotulada(gb_parametros_, QStringLiteral("Movimento"), normal, [&] {
        cb_data_log_ = combo(gb_parametros_, "cb_data_log", 10, nullptr, true);
        // A date is chosen only from the list: typed keys are discarded (cb_data_logKeyPress).
        cb_data_log_->lineEdit()->setReadOnly(true);
        return cb_data_log_;
    }));
    parametros->addWidget(monta_empresa_ou_grupo());

    parametros->addLayout(rotulada(gb_parametros_, QStringLiteral("PDV"), normal, [&] {
        return cb_ident_pdv_ = combo_pdv(gb_parametros_);
    }));

    parametros->addLayout(monta_produto_ou_cartao());

    parametros->addLayout(rotulada(gb_parametros_, QStringLiteral("Autorizador"), normal, [&] {
        return cb_autorizador_ = combo(gb_parametros_, "cb_autorizador", 8);
    }));

    parametros->addWidget(monta_botao_listar());
    parametros->addWidget(monta_classifica_por());
    return gb_parametros_;
}

// The radio buttons company/group (or the label in their place) over the company or the group
// combo, in one place.
QGroupBox* JanelaRelat::monta_empresa_ou_grupo() {
    const QFont normal = font();
    auto* gb_empresas = new QGroupBox(gb_parametros_);
    gb_empresas->setObjectName(QStringLiteral("gb_empresas"));
    gb_empresas->setFont(normal);
    auto* empresas = new QVBoxLayout(gb_empresas);
    auto* radios = new QHBoxLayout;
    rb_empresa_ = new QRadioButton(QStringLiteral("Empresa"), gb_empresas);
    rb_empresa_->setObjectName(QStringLiteral("rb_empresa"));
    rb_empresa_->setChecked(true);
    rb_grupo_ = new QRadioButton(QStringLiteral("Grupo"), gb_empresas);
    rb_grupo_->setObjectName(QStringLiteral("rb_grupo"));
    radios->addWidget(rb_empresa_);
    radios->addWidget(rb_grupo_);
    empresas->addLayout(radios);
    pnl_empresa_ = TextoSimples(new QLabel(QStringLiteral("Empresa"), gb_empresas));
    pnl_empresa_->setObjectName(QStringLiteral("pnl_empresa"));
    empresas->addWidget(pnl_empresa_);
    auto* mesmo_lugar = new QStackedLayout;
    empresa_ou_grupo_ = mesmo_lugar;
    cb_cod_empresa_ = combo(gb_empresas, "cb_cod_empresa", 8, "Selecione a empresa", true);
    cb_cod_grupo_ = combo(gb_empresas, "cb_cod_grupo", 0, "Selecione o grupo");
    mesmo_lugar->addWidget(cb_cod_empresa_);
    mesmo_lugar->addWidget(cb_cod_grupo_);
    empresas->addLayout(mesmo_lugar);
    return gb_empresas;
}

// The radio buttons product/card number over the product combo or, in its place, the card
// number's edit.
QVBoxLayout* JanelaRelat::monta_produto_ou_cartao() {
    const QFont normal = font();
    auto* produto = new QVBoxLayout;
    auto* radios_produto = new QHBoxLayout;
    rb_produto_ = new QRadioButton(QStringLiteral("Produto"), gb_parametros_);
    rb_produto_->setObjectName(QStringLiteral("rb_produto"));
    rb_produto_->setChecked(true);
    rb_produto_->setFont(normal);
    rb_cartao_ = new QRadioButton(ParaQt("N\xFAmero do Cart\xE3o"), gb_parametros_);
    rb_cartao_->setObjectName(QStringLiteral("rb_cartao"));
    rb_cartao_->setFont(normal);
    radios_produto->addWidget(rb_produto_);
    radios_produto->addWidget(rb_cartao_);
    produto->addLayout(radios_produto);
    cb_produto_ = combo(gb_parametros_, "cb_produto", 20);
    msk_cartao_ = new QLineEdit(gb_parametros_);
    msk_cartao_->setObjectName(QStringLiteral("msk_cartao"));
    msk_cartao_->setMaxLength(40);
    msk_cartao_->hide();
    produto->addWidget(cb_produto_);
    produto->addWidget(msk_cartao_);
    return produto;
}

// The list button; a press first tells the controller how many rows the grid shows.
QPushButton* JanelaRelat::monta_botao_listar() {
    const QFont normal = font();
    auto* BitBtn_Listar =
        new BotaoGlifo(QStringLiteral("&Listar"),
                       style()->standardIcon(QStyle::SP_FileDialogDetailedView), gb_parametros_);
    BitBtn_Listar_ = BitBtn_Listar;
    BitBtn_Listar->setObjectName(QStringLiteral("BitBtn_Listar"));
    BitBtn_Listar->setFont(normal);
    connect(BitBtn_Listar, &QPushButton::clicked, this, [this] {
        controlador_.linhas_visiveis_grade =
            std::max(1, StringGrid_relatorio_->viewport()->height() / kAlturaLinha);
        acao_menu(ComandoRelat::BitBtn_Listar);
    });
    liga_filtros();
    return BitBtn_Listar;
}

namespace {

// A tick of item i of a check list of n items into the controller's marks of that list.
void marca_item(std::vector<bool>& marcados, size_t n, int i, bool marcado) {
    if (i < 0) return;
    if (marcados.size() < n) marcados.resize(n, false);
    if (static_cast<size_t>(i) < marcados.size()) marcados[static_cast<size_t>(i)] = marcado;
}

// The controller's marks onto the list's check boxes.
void mostra_marcas(QListWidget* lista, const std::vector<bool>& marcados) {
    for (size_t i = 0; i < marcados.size(); ++i) {
        QListWidgetItem* linha = lista->item(static_cast<int>(i));
        if (linha != nullptr) linha->setCheckState(marcados[i] ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

// "Classifica Por": the summary's check list; a tick is the controller's, which the summary's
// reading and writing read.
QGroupBox* JanelaRelat::monta_classifica_por() {
    const QFont normal = font();
    auto* classifica = new QGroupBox(QStringLiteral("Classifica Por"), gb_parametros_);
    classifica_ = classifica;
    classifica->setFont(normal);
    auto* lista_classifica = new QVBoxLayout(classifica);
    auto* list_classifica = new QListWidget(classifica);
    list_classifica->setObjectName(QStringLiteral("list_classifica"));
    for (const std::string& i : controlador_.list_classifica.itens) {
        auto* linha = new QListWidgetItem(ParaQt(i), list_classifica);
        linha->setFlags(linha->flags() | Qt::ItemIsUserCheckable);
        linha->setCheckState(Qt::Unchecked);
    }
    // The three items fit in the top panel's height only with the group's margins kept small;
    // the list asks for the height of all its rows, so none of them is cut.
    lista_classifica->setContentsMargins(4, 0, 4, 2);
    const int linhas = list_classifica->count() * list_classifica->sizeHintForRow(0);
    list_classifica->setMinimumHeight(linhas + 2 * list_classifica->frameWidth());
    lista_classifica->addWidget(list_classifica);
    list_classifica_ = list_classifica;
    connect(list_classifica, &QListWidget::itemChanged, this, [this](QListWidgetItem* linha) {
        if (atualizando_) return;
        const int i = list_classifica_->row(linha);
        const bool marcado = linha->checkState() == Qt::Checked;
        // While a command runs the tick is refused, and the list shows the marks in use again.
        comando([this, i, marcado] {
            marca_item(controlador_.list_classifica_marcado,
                       controlador_.list_classifica.itens.size(), i, marcado);
        });
    });
    return classifica;
}

// "Classificar por:": the listing's check list; a tick goes to the controller as a command.
QGroupBox* JanelaRelat::monta_classificar_por(QWidget* pai) {
    auto* classificar = new QGroupBox(QStringLiteral("Classificar por:"), pai);
    classificar->setObjectName(QStringLiteral("gb_classificar"));
    classificar_ = classificar;
    auto* lista2 = new QVBoxLayout(classificar);
    auto* ListBox2 = new QListWidget(classificar);
    ListBox2_ = ListBox2;
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    for (const std::string& i : controlador_.ListBox2.itens) {
        auto* linha = new QListWidgetItem(ParaQt(i), ListBox2);
        linha->setFlags(linha->flags() | Qt::ItemIsUserCheckable);
        linha->setCheckState(Qt::Unchecked);
    }
    lista2->addWidget(ListBox2);
    connect(ListBox2, &QListWidget::itemChanged, this, [this](QListWidgetItem* linha) {
        if (atualizando_) return;
        marca_item(controlador_.ListBox2_marcado, controlador_.ListBox2.itens.size(),
                   ListBox2_->row(linha), linha->checkState() == Qt::Checked);
        acao_menu(ComandoRelat::ListBox2);
    });
    return classificar;
}

// Client area: the listing grid and, in the same place, the summary list.
QWidget* JanelaRelat::monta_area_cliente(QWidget* pai) {
    auto* cliente = new QWidget(pai);
    auto* pilha = new QStackedLayout(cliente);
    pilha_ = pilha;
    StringGrid_relatorio_ = new GradeListagem(cliente);
    StringGrid_relatorio_->setObjectName(QStringLiteral("StringGrid_relatorio"));
    StringGrid_relatorio_->setStyleSheet(QStringLiteral("QTableView { background: #c0c0c0; }"));
    modelo_grade_ = new ModeloGradeRelat(controlador_.StringGrid_relatorio, StringGrid_relatorio_);
    StringGrid_relatorio_->setModel(modelo_grade_);
    // The two title rows are shown by the header, which stays while the rows scroll and sizes a
    // column by dragging; the grid's own rows 0 and 1 are hidden (ajusta_linhas_titulo).
    StringGrid_relatorio_->verticalHeader()->hide();
    StringGrid_relatorio_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid_relatorio_->horizontalHeader()->setHighlightSections(false);
    // The titles keep the window's font, set on the header itself: neither the grid's font nor
    // the swap of its style sheet between the report kinds (silver for the pending maintenance)
    // changes them.
    StringGrid_relatorio_->horizontalHeader()->setFont(font());
    // One fixed row height and no sizing by contents: a grid of many rows costs nothing more.
    StringGrid_relatorio_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid_relatorio_->verticalHeader()->setDefaultSectionSize(kAlturaLinha);
    StringGrid_relatorio_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid_relatorio_->setWordWrap(false);
    StringGrid_relatorio_->setShowGrid(false);
    StringGrid_relatorio_->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid_relatorio_->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid_relatorio_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    liga_grade();
    ListBox_RESUMO_ = new QListWidget(cliente);
    ListBox_RESUMO_->setObjectName(QStringLiteral("ListBox_RESUMO"));
    ListBox_RESUMO_->setFont(fonte_fixa(12, true));
    pilha->addWidget(StringGrid_relatorio_);
    pilha->addWidget(ListBox_RESUMO_);
    return cliente;
}

// Bottom: totals panel, the waiting and sending labels, progress panel.
void JanelaRelat::monta_rodape(QWidget* pai, QVBoxLayout* coluna) {
    pnl_tot_geral_ = new QWidget(pai);
    pnl_tot_geral_->setObjectName(QStringLiteral("pnl_tot_geral"));
    pnl_tot_geral_->setFixedHeight(170);
    pnl_tot_geral_->setAutoFillBackground(true);
    QPalette branco = pnl_tot_geral_->palette();
    branco.setColor(QPalette::Window, Qt::white);
    pnl_tot_geral_->setPalette(branco);
    auto* totais = new QHBoxLayout(pnl_tot_geral_);
    totais->setContentsMargins(0, 0, 0, 0);
    img_totais_ = TextoSimples(new QLabel(pnl_tot_geral_));
    img_totais_->setObjectName(QStringLiteral("img_totais"));
    img_totais_->setMinimumSize(1, 1);
    img_totais_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    totais->addWidget(img_totais_);
    pnl_tot_geral_->hide();

    pnl_aguarde_ = TextoSimples(new QLabel(QString::fromUtf8("Aguarde a classificação"), pai));
    pnl_aguarde_->setObjectName(QStringLiteral("pnl_aguarde"));
    pnl_aguarde_->hide();
    coluna->addWidget(pnl_aguarde_);
    pnl_enviando_ = TextoSimples(new QLabel(QStringLiteral("Enviando o Arquivo..."), pai));
    pnl_enviando_->setObjectName(QStringLiteral("pnl_enviando"));
    pnl_enviando_->hide();
    coluna->addWidget(pnl_enviando_);
    coluna->addWidget(pnl_tot_geral_);

    pnl_em_progresso2_ = new QWidget(pai);
    pnl_em_progresso2_->setObjectName(QStringLiteral("pnl_em_progresso2"));
    pnl_em_progresso2_->setFixedHeight(29);
    auto* progresso = new QHBoxLayout(pnl_em_progresso2_);
    progresso->setContentsMargins(0, 0, 0, 0);
    auto* Gauge_em_progresso = new QProgressBar(pnl_em_progresso2_);
    Gauge_em_progresso_ = Gauge_em_progresso;
    Gauge_em_progresso->setObjectName(QStringLiteral("Gauge_em_progresso"));
    Gauge_em_progresso->setFont(fonte("System", 15, true));
    progresso->addWidget(Gauge_em_progresso);
    pnl_em_progresso2_->hide();
    coluna->addWidget(pnl_em_progresso2_);
}

void JanelaRelat::monta_menu() {
    // The window's small font and narrow items: at 1366 pixels every top-level item,
    // "Finalizar" included, fits without the overflow arrow.
    menuBar()->setFont(font());
    auto* estilo = new EstiloBarraMenu;
    estilo->setParent(menuBar());
    menuBar()->setStyle(estilo);
    for (const ItemMenu& topo : controlador_.MainMenu1) {
        if (topo.itens.empty()) {
            QAction* acao = menuBar()->addAction(ParaQt(topo.legenda));
            acao->setObjectName(QString::fromStdString(topo.nome));
            acoes_.emplace_back(topo.nome, acao);
            if (topo.comando)
                connect(acao, &QAction::triggered, this,
                        [this, comando = *topo.comando] { acao_menu(comando); });
            continue;
        }
        QMenu* menu = menuBar()->addMenu(ParaQt(topo.legenda));
        menu->setObjectName(QString::fromStdString(topo.nome));
        acoes_.emplace_back(topo.nome, menu->menuAction());
        for (const ItemMenu& sub : topo.itens) {
            QAction* acao = menu->addAction(ParaQt(sub.legenda));
            acao->setObjectName(QString::fromStdString(sub.nome));
            acao->setCheckable(true);
            acoes_.emplace_back(sub.nome, acao);
            if (sub.comando)
                connect(acao, &QAction::triggered, this,
                        [this, comando = *sub.comando] { acao_menu(comando); });
        }
    }
}

QAction* JanelaRelat::Acao(const std::string& nome) const {
    for (const auto& [n, acao] : acoes_)
        if (n == nome) return acao;
    return nullptr;
}

void JanelaRelat::acao_menu(ComandoRelat comando) {
    if (comando == ComandoRelat::Encerra1) {
        controlador_.Encerra1Click();  // the close itself waits for a running command
        return;
    }
    {
        // A command may run another program (colsetup), whose window takes the keyboard and
        // leaves it nowhere when it ends on a desktop without a window manager.
        const TecladoDevolvido devolve(this);
        controlador_.ExecutaComando([&] { controlador_.ItemMenuClick(comando); });
    }
    // A refused command still resets what Qt toggled by itself.
    Atualiza();
}

void JanelaRelat::comando(const std::function<void()>& acao) {
    controlador_.ExecutaComando(acao);
    Atualiza();
}

void JanelaRelat::liga_filtros() {
    connect(rb_empresa_, &QRadioButton::clicked, this,
            [this] { comando([this] { controlador_.rb_empresaClick(); }); });
    connect(rb_grupo_, &QRadioButton::clicked, this,
            [this] { comando([this] { controlador_.rb_grupoClick(); }); });
    connect(rb_produto_, &QRadioButton::clicked, this,
            [this] { comando([this] { controlador_.rb_produtoClick(); }); });
    connect(rb_cartao_, &QRadioButton::clicked, this,
            [this] { comando([this] { controlador_.rb_cartaoClick(); }); });
    // A choice from the list (by mouse or key) or a typed change of a combo's text is its change
    // event.
    const auto mudanca = [this](QComboBox* widget, ItensCombo& modelo,
                                std::function<void()> evento) {
        const auto muda = [this, &modelo, evento](const QString& texto) {
            comando([&] {
                modelo.texto = DeQt(texto);
                evento();
            });
        };
        connect(widget, &QComboBox::textActivated, this, muda);
        connect(widget->lineEdit(), &QLineEdit::textEdited, this, muda);
    };
    mudanca(cb_data_log_, controlador_.cb_data_log, [this] { controlador_.cb_data_logChange(); });
    mudanca(cb_cod_empresa_, controlador_.cb_cod_empresa,
            [this] { controlador_.cb_cod_empresaChange(); });
    mudanca(cb_cod_grupo_, controlador_.cb_cod_grupo,
            [this] { controlador_.cb_cod_grupoChange(); });
    // The listing's filters: the listing and the summaries take their texts when they start.
    // A filter's text has no change event, so nothing else of the window is refreshed while
    // the clerk types it (the grid keeps its rows, its scroll and its selection).
    const auto filtro = [this](std::string& modelo) {
        return [this, &modelo](const QString& texto) {
            controlador_.ExecutaComando([&] { modelo = DeQt(texto); });
        };
    };
    for (auto [widget, modelo] : {std::pair{cb_produto_, &controlador_.cb_produto},
                                  std::pair{cb_autorizador_, &controlador_.cb_autorizador}}) {
        connect(widget, &QComboBox::textActivated, this, filtro(modelo->texto));
        connect(widget->lineEdit(), &QLineEdit::textEdited, this, filtro(modelo->texto));
    }
    connect(msk_cartao_, &QLineEdit::textEdited, this, filtro(controlador_.msk_cartao));
    // The PDV: an item picked from the list is a whole identifier, a typed text a beginning.
    connect(cb_ident_pdv_, &QComboBox::textActivated, this, [this](const QString& texto) {
        if (static_cast<LinhaPdv*>(cb_ident_pdv_->lineEdit())->Confirmando()) return;
        controlador_.ExecutaComando([&] {
            controlador_.cb_ident_pdv.texto = DeQt(texto);
            controlador_.cb_ident_pdvSelect();
        });
    });
    connect(cb_ident_pdv_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& texto) {
        controlador_.ExecutaComando([&] {
            controlador_.cb_ident_pdv.texto = DeQt(texto);
            controlador_.cb_ident_pdvChange();
        });
    });
    // Enter upper-cases the PDV.
    connect(cb_ident_pdv_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        controlador_.cb_ident_pdv.texto = DeQt(cb_ident_pdv_->currentText());
        char tecla = 13;
        controlador_.cb_ident_pdvKeyPress(tecla);
        Atualiza();
    });
}

void JanelaRelat::Atualiza() {
    atualizando_ = true;
    // What changed is shown by the next call of ProcessaMensagens, however soon it comes.
    desde_eventos_.invalidate();
    setWindowTitle(ParaQt(controlador_.titulo));
    for (const auto& [nome, acao] : acoes_) {
        const ItemMenu* item = ProcuraItemMenu(controlador_.MainMenu1, nome);
        if (item == nullptr) continue;
        acao->setText(ParaQt(item->legenda));
        acao->setChecked(item->marcado);
        acao->setVisible(item->visivel);
        acao->setEnabled(item->habilitado);
    }
    gb_parametros_->setTitle(ParaQt(controlador_.gb_parametros));
    gb_parametros_->setVisible(controlador_.gb_parametros_visivel);
    copia_combo(cb_data_log_, controlador_.cb_data_log);
    DefineDica(cb_data_log_, ParaQt(controlador_.cb_data_log_dica));
    copia_combo(cb_cod_empresa_, controlador_.cb_cod_empresa);
    cb_cod_empresa_->setEnabled(controlador_.cb_cod_empresa_habilitado);
    copia_combo(cb_cod_grupo_, controlador_.cb_cod_grupo);
    empresa_ou_grupo_->setCurrentWidget(controlador_.cb_cod_grupo_visivel ? cb_cod_grupo_
                                                                          : cb_cod_empresa_);
    pnl_empresa_->setVisible(controlador_.pnl_empresa_visivel);
    rb_empresa_->setVisible(controlador_.opcao_grupo_visivel);
    rb_grupo_->setVisible(controlador_.opcao_grupo_visivel);
    rb_empresa_->setChecked(controlador_.rb_empresa);
    rb_grupo_->setChecked(!controlador_.rb_empresa);
    rb_produto_->setChecked(controlador_.rb_produto);
    rb_cartao_->setChecked(!controlador_.rb_produto);
    cb_produto_->setEnabled(controlador_.cb_produto_habilitado);
    msk_cartao_->setEnabled(controlador_.msk_cartao_habilitado);
    // The card number's edit takes the product combo's place while it can be typed into.
    cb_produto_->setVisible(!controlador_.msk_cartao_habilitado);
    msk_cartao_->setVisible(controlador_.msk_cartao_habilitado);
    copia_combo(cb_ident_pdv_, controlador_.cb_ident_pdv);
    copia_combo(cb_produto_, controlador_.cb_produto);
    const QString cartao = ParaQt(controlador_.msk_cartao);
    if (msk_cartao_->text() != cartao) msk_cartao_->setText(cartao);
    copia_combo(cb_autorizador_, controlador_.cb_autorizador);

    atualiza_grade();
    pilha_->setCurrentWidget(controlador_.grade_visivel
                                 ? static_cast<QWidget*>(StringGrid_relatorio_)
                                 : static_cast<QWidget*>(ListBox_RESUMO_));
    classifica_->setVisible(controlador_.classifica_por_visivel);
    classificar_->setVisible(controlador_.classificar_por_visivel);
    mostra_marcas(ListBox2_, controlador_.ListBox2_marcado);
    mostra_marcas(list_classifica_, controlador_.list_classifica_marcado);
    ListBox_RESUMO_->clear();
    for (const std::string& linha : controlador_.ListBox_RESUMO.itens)
        ListBox_RESUMO_->addItem(ParaQt(linha));
    pnl_tot_geral_->setVisible(controlador_.pnl_tot_geral_visivel);
    pnl_em_progresso2_->setVisible(controlador_.pnl_em_progresso2_visivel);
    Gauge_em_progresso_->setValue(controlador_.Gauge_em_progresso);
    pnl_aguarde_->setVisible(controlador_.pnl_aguarde_visivel);
    pnl_enviando_->setVisible(controlador_.pnl_enviando_visivel);
    BitBtn_Listar_->setEnabled(controlador_.BitBtn_Listar_habilitado);
    gb_parametros_->setEnabled(controlador_.gb_parametros_habilitado);
    classificar_->setEnabled(controlador_.classificar_por_habilitado);
    img_totais_->setPixmap(
        QPixmap::fromImage(PintaImagemTotais(controlador_.img_totais, pnl_tot_geral_->size())));
    atualizando_ = false;
}

void JanelaRelat::atualiza_grade() {
    const GradeAlinhada& grade = controlador_.StringGrid_relatorio;
    modelo_grade_->Recarrega();
    desde_lote_.restart();
    for (size_t c = 0; c < grade.Colunas(); ++c) {
        const int coluna = static_cast<int>(c);
        const int32_t largura = grade.Largura(c);
        StringGrid_relatorio_->setColumnHidden(coluna, largura < 0);
        if (largura >= 0) StringGrid_relatorio_->setColumnWidth(coluna, largura);
    }
    // A grid with columns has been laid out for a report kind: silver for the pending
    // maintenance, the window's colour otherwise (the grey of the empty grid stays until then).
    if (grade.Colunas() > 0) {
        StringGrid_relatorio_->setStyleSheet(
            controlador_.grade_prateada ? QStringLiteral("QTableView { background: #c0c0c0; }")
                                        : QString());
        // Fixed pitch, so that the columns of figures line up as the report lays them out.
        StringGrid_relatorio_->setFont(fonte_fixa(8, false));
    }
    DefineDica(StringGrid_relatorio_, ParaQt(controlador_.StringGrid_relatorio_dica));
    // The reload drops the selection: the controller's selected row is selected again.
    const int selecionada = controlador_.linha_selecionada;
    if (selecionada >= 2 && selecionada < static_cast<int>(grade.Linhas()))
        StringGrid_relatorio_->selectRow(selecionada);
    if (controlador_.grade_com_foco && grade.Linhas() > 2) {
        controlador_.grade_com_foco = false;
        const int topo = controlador_.StringGrid_relatorio_topo;
        StringGrid_relatorio_->scrollTo(modelo_grade_->index(topo, 0),
                                        QAbstractItemView::PositionAtTop);
        StringGrid_relatorio_->setFocus();
    }
}

void JanelaRelat::ajusta_linhas_titulo() {
    // A reload shows every row again: the title rows live in the header.
    for (int linha = 0; linha < 2 && linha < modelo_grade_->rowCount(); ++linha)
        StringGrid_relatorio_->setRowHidden(linha, true);
    QHeaderView* titulos = StringGrid_relatorio_->horizontalHeader();
    titulos->setVisible(modelo_grade_->columnCount() > 0);
    titulos->setFixedHeight(2 * titulos->fontMetrics().height() + 6);
}

void JanelaRelat::ProcessaMensagens() {
    if (desde_eventos_.isValid() &&
        desde_eventos_.elapsed() < std::min(intervalo_lote_ms_, kIntervaloEventosMs))
        return;
    // The rows read so far are shown in batches, not at every call.
    if (!desde_lote_.isValid() || desde_lote_.elapsed() >= intervalo_lote_ms_) {
        modelo_grade_->Acrescenta();
        // The gauge's new value is painted with the batch's rows in the pass below, not by a
        // painting of the window of its own (setValue paints at once when it may).
        Gauge_em_progresso_->setUpdatesEnabled(false);
        Gauge_em_progresso_->setValue(controlador_.Gauge_em_progresso);
        Gauge_em_progresso_->setUpdatesEnabled(true);
        pnl_em_progresso2_->setVisible(controlador_.pnl_em_progresso2_visivel);
        desde_lote_.restart();
    }
    QCoreApplication::processEvents();
    desde_eventos_.restart();
}

void JanelaRelat::liga_grade() {
    // Rows 0 and 1 are hidden whenever the model shows them anew.
    connect(modelo_grade_, &QAbstractItemModel::modelReset, this, [this] { ajusta_linhas_titulo(); });
    connect(modelo_grade_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int primeira, int) {
                if (primeira < 2) ajusta_linhas_titulo();
            });
    LigaCliqueTitulos(StringGrid_relatorio_, controlador_, [this] { Atualiza(); });
    // A double click and the Enter key both activate a row.
    connect(StringGrid_relatorio_, &QTableView::activated, this, [this] {
        comando([this] {
            char tecla = 13;
            controlador_.StringGrid_relatorioKeyPress(tecla);
        });
    });
    connect(StringGrid_relatorio_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& atual) {
                if (atualizando_ || !atual.isValid()) return;
                controlador_.StringGrid_relatorioSelectCell(atual.column(), atual.row());
            });
}

void JanelaRelat::Fecha() { close(); }

void JanelaRelat::CursorEspera(bool espera) {
    if (espera)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void JanelaRelat::closeEvent(QCloseEvent* evento) {
    if (!controlador_.PodeFechar()) {
        evento->ignore();
        return;
    }
    controlador_.FormClose();
    evento->accept();
}

void JanelaRelat::showEvent(QShowEvent* evento) {
    QMainWindow::showEvent(evento);
    if (ativada_) return;
    ativada_ = true;
    // The window takes the keyboard when first shown: a desktop without a window manager gives
    // it to no window until the user clicks one.
    activateWindow();
    // The first activation runs once the window is on screen, from the event loop: a box it
    // may show then has the window behind it. It waits for no focus, which a desktop without a
    // window manager never gives.
    QMetaObject::invokeMethod(
        this, [this] { comando([this] { controlador_.FormActivate(); }); }, Qt::QueuedConnection);
}

void JanelaRelat::changeEvent(QEvent* evento) {
    QMainWindow::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow())
        controlador_.JanelaAtivada();
}

void JanelaRelat::MostraMaximizada() {
    // The normal size is the screen's available area too: without a window manager nobody
    // maximises the window, and it then covers the screen all the same.
    setGeometry(screen()->availableGeometry());
    showMaximized();
}

JanelaRelat* CriaFormularios(Tf_relat& controlador) {
    auto* principal = new JanelaRelat(controlador);
    for (size_t i = 1; i < kFormulariosRelkorvo.size(); ++i) {
        const bool orientacao = std::string_view(kFormulariosRelkorvo[i].classe) == "TfrmFormaImpressao";
        QDialog* formulario = orientacao ? new FormaImpressaoQt(controlador.frmFormaImpressao, principal)
                                         : CriaFormularioDialogo(kFormulariosRelkorvo[i].classe,
                                                                 controlador, principal);
        if (formulario == nullptr) formulario = new QDialog(principal);
        formulario->setObjectName(QString::fromLatin1(kFormulariosRelkorvo[i].classe));
        formulario->setWindowTitle(ParaQt(kFormulariosRelkorvo[i].legenda));
        formulario->hide();
    }
    return principal;
}
