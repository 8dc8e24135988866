// The read-only view form (linkset_qt/form_configurador.h).
#include "linkset_qt/form_configurador.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "linkset/hospedeiro.h"
#include "linkset/janelas.h"
#include "linkset/vcomunicacao.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"

namespace {

// One translator for this file, passed to TraduzFormulario in the constructor.
std::unique_ptr<TInternacional> g_tradutor;

QTreeWidget* lista(QWidget* pai, const char* nome,
                   std::initializer_list<std::pair<const char*, int>> colunas) {
    // Builds a flat, read-only list: no root decoration, whole-row selection, no editing, a
    // bordered cell and a fixed-pitch 11-pixel font. The columns come as (title, width) pairs and
    // are applied in order.
    auto* l = new QTreeWidget(pai);
    l->setObjectName(nome);
    l->setRootIsDecorated(false);
    l->setUniformRowHeights(true);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");
    QFont fonte("Courier New");
    fonte.setPixelSize(11);
    l->setFont(fonte);
    QStringList titulos;
    for (const auto& [titulo, largura] : colunas) titulos << ParaQt(titulo);
    l->setHeaderLabels(titulos);
    int i = 0;
    for (const auto& [titulo, largura] : colunas) l->setColumnWidth(i++, largura);
    return l;
}

QGroupBox* grupo(QWidget* pai, const char* nome, const char* titulo) {
    auto* g = new QGroupBox(ParaQt(titulo), pai);
    g->setObjectName(nome);
    // Each group box gets the same font, which its children inherit unless they set their own.
    g->setFont(QFont("Verdana"));
    return g;
}

// Fills the list; a column whose texts need more than its designed width grows to show them.
void preenche(QTreeWidget* widget, const LinhasLista& linhas) {
    widget->clear();
    for (const auto& linha : linhas) {
        QStringList colunas;
        for (const std::string& texto : linha) colunas << ParaQt(texto);
        widget->addTopLevelItem(new QTreeWidgetItem(colunas));
    }
    for (int c = 0; c < widget->columnCount(); ++c) {
        // The designed width is a floor: 100 with contents needing 140 becomes 140, while contents
        // needing 60 leave it at 100.
        const int desenhada = widget->columnWidth(c);
        widget->resizeColumnToContents(c);
        widget->setColumnWidth(c, std::max(desenhada, widget->columnWidth(c)));
    }
}

}  // namespace

TFormConfiguradorComunicacao::TFormConfiguradorComunicacao(QWidget* dono)
    : QDialog(dono != nullptr ? dono : JanelaDona()) {
    setObjectName("FormConfiguradorComunicacao");
    setWindowTitle(ParaQt("Korvo - Configurador de Comunica\347\343o"));
    // The designed size to start with; the operator may enlarge it to see more rows (the lists
    // grow with the window).
    resize(757, 373);
    setSizeGripEnabled(true);
    auto* raiz = new QVBoxLayout(this);
    // No outer margin; Panel1 fills the dialog.
    raiz->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    raiz->addWidget(Panel1);
    auto* painel = new QVBoxLayout(Panel1);

    QGroupBox* pdv = grupo(Panel1, "GroupBox1", "Interface PDV/Korvo");
    auto* layout_pdv = new QVBoxLayout(pdv);
    Label1 = TextoSimples(new QLabel(pdv));
    Label1->setObjectName("Label1");
    layout_pdv->addWidget(Label1);
    painel->addWidget(pdv);

    QGroupBox* host = grupo(Panel1, "GroupBox2", "Interface Korvo/Host");
    auto* layout_host = new QVBoxLayout(host);
    ListViewInterface = lista(host, "ListViewInterface",
                              {{"\315ndice", 100}, {"Tipo", 100}, {"Nome", 200}});
    layout_host->addWidget(ListViewInterface);
    // The stretch factors 1 and 2 split any extra height one to two between the interface and
    // module lists.
    painel->addWidget(host, 1);

    QGroupBox* modulos = grupo(Panel1, "GroupBox3", "M\363dulos");
    auto* layout_modulos = new QVBoxLayout(modulos);
    ListViewModulos = lista(modulos, "ListViewModulos",
                            {{"Nome", 70},
                             {"CodRede", 70},
                             {"Interface", 90},
                             {"Ebcdic", 70},
                             {"Dados de Comunica\347\343o", 300},
                             {"Preambulo", 80}});
    layout_modulos->addWidget(ListViewModulos);
    painel->addWidget(modulos, 2);

    BtnRetornar = new QPushButton(ParaQt("&Retornar"), Panel1);
    BtnRetornar->setObjectName("BtnRetornar");
    painel->addWidget(BtnRetornar, 0, Qt::AlignRight);
    connect(BtnRetornar, &QPushButton::clicked, this, [this] { BtnRetornarClick(); });

    // Translation runs after every widget exists, so it reaches all of them.
    TraduzFormulario(this, g_tradutor);
}

TFormConfiguradorComunicacao::~TFormConfiguradorComunicacao() = default;

void TFormConfiguradorComunicacao::FormShow() {
    // The content is read once per dialog. mostrado_ is set before the read, so if LeConteudoVisao
    // throws, a later show does not retry it.
    if (mostrado_) return;
    mostrado_ = true;
    const TConteudoVisao conteudo = LeConteudoVisao();
    // Keeps the path of the content that was read.
    Caminho = conteudo.Caminho;
    Label1->setText(ParaQt(conteudo.ResumoPDV));
    preenche(ListViewInterface, conteudo.Interfaces);
    preenche(ListViewModulos, conteudo.Modulos);
}

void TFormConfiguradorComunicacao::BtnRetornarClick() {
    close();
    // With WA_DeleteOnClose, close() only schedules deletion, so the dialog still exists when the
    // host is notified.
    NotificaHost(0, 0, "");
}

void TFormConfiguradorComunicacao::showEvent(QShowEvent* evento) {
    QDialog::showEvent(evento);
    // Only std::exception is caught here; any other exception type passes on.
    try {
        FormShow();
    } catch (const std::exception&) {
        // Shown by the host: the lists stay empty (VComunic fills the form before showing it
        // and reports the failure itself).
    }
}

QWidget* CriaTFormConfiguradorComunicacao(QWidget* dono) {
    auto* form = new TFormConfiguradorComunicacao(dono);
    // Closing deletes the dialog.
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
