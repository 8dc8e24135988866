// TInternacional, the form translator, and the library's dialogs over Qt.
#include "linkset_qt/internacional.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"

namespace {

// The library's boxes are Qt's wherever the Qt layer is linked in (the shared library, the form
// tests); DialogosQt itself falls back to standard error when the process has no QApplication.
DialogosQt g_dialogos_qt;
const bool g_dialogos_qt_padrao = (DefineDialogosPadraoLinkset(&g_dialogos_qt), true);

std::string minusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}

std::string nome_de(const QObject* objeto) { return DeQt(objeto->objectName()); }

bool traduzivel(const QObject* objeto) {
    const QString nome = objeto->objectName();
    return !nome.isEmpty() && !nome.startsWith(QLatin1String("qt_"));
}

// The button group of a radio group (a QGroupBox that holds one), or null.
QButtonGroup* grupo_radio(const QObject* objeto) {
    const auto* caixa = qobject_cast<const QGroupBox*>(objeto);
    return caixa == nullptr ? nullptr : caixa->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

// Whether a button is an item of a radio group.
bool item_de_grupo_radio(const QAbstractButton* botao) {
    const QButtonGroup* grupo = botao->group();
    return grupo != nullptr && qobject_cast<QGroupBox*>(grupo->parent()) != nullptr;
}

// The label whose buddy the widget is, or null.
QLabel* rotulo_de(QWidget* form, const QWidget* campo) {
    for (QLabel* rotulo : form->findChildren<QLabel*>())
        if (rotulo->buddy() == campo) return rotulo;
    return nullptr;
}

// The tab widget of which the widget is a page (a page sits in the tab widget's stack), and the
// page's index.
QTabWidget* aba_de(QWidget* pagina, int& indice) {
    QWidget* pilha = pagina->parentWidget();
    auto* abas = pilha == nullptr ? nullptr : qobject_cast<QTabWidget*>(pilha->parentWidget());
    if (abas == nullptr) return nullptr;
    indice = abas->indexOf(pagina);
    return indice >= 0 ? abas : nullptr;
}

// A text read from the form or language file into a label, shown as plain text whoever made the
// label.
void poe_no_rotulo(QLabel* rotulo, const QString& texto) {
    TextoSimples(rotulo);
    rotulo->setText(texto);
}

}  // namespace

TInternacional::TInternacional(const std::string& arquivo_form, const std::string& titulo)
    : form_(arquivo_form), titulo_(titulo) {}

TInternacional::~TInternacional() = default;

std::string TInternacional::TraduzTextoGeral(const std::string& secao, const std::string& texto) {
    if (texto.empty()) return {};
    const PerfilIni idioma(ArquivoTraducao());
    const size_t hifen = texto.find('-');
    const std::string inicio = minusculas(texto.substr(0, hifen == std::string::npos ? texto.size() : hifen + 1));
    if (inicio != "sobre -" && inicio != "acerca de -") return idioma.LeTexto(secao, texto, texto);
    const size_t dois_pontos = texto.find(':');
    if (dois_pontos == std::string::npos) return idioma.LeTexto(secao, texto, "");
    return idioma.LeTexto(secao, texto.substr(0, dois_pontos + 1), "") +
           texto.substr(dois_pontos + 1);
}

std::string TInternacional::TraduzTexto(const std::string& chave, const std::string& padrao) {
    std::string texto = form_.LeTexto(secao_, chave, "");
    if (!texto.empty()) return texto;
    texto = TraduzTextoGeral("Geral", padrao);
    if (texto.empty()) return {};
    // A text of several lines (a check list's items) cannot stand on one line of the form
    // file; it is used but not written back.
    if (texto.find_first_of("\r\n") != std::string::npos) return texto;
    // The INI writer quotes a value whenever reading it back bare would change it (blanks at its
    // ends, enclosing quotes of its own), so the text reads back exactly as written.
    if (!form_.EscreveTexto(secao_, chave, texto)) return {};
    return texto;
}

void TInternacional::TraduzForm(QWidget* form) {
    secao_ = nome_de(form);
    // A text is replaced only by a translation: an empty result (a failure to read or write a
    // file) keeps the designed text.
    auto traduz = [this](const std::string& chave, const QString& atual, auto&& aplica) {
        const std::string texto = TraduzTexto(chave, DeQt(atual));
        if (!texto.empty()) aplica(ParaQt(texto));
    };
    traduz(secao_, form->windowTitle(), [form](const QString& t) { form->setWindowTitle(t); });

    for (QObject* objeto : form->findChildren<QObject*>()) {
        if (!traduzivel(objeto)) continue;
        const std::string nome = nome_de(objeto);
        if (auto* edit = qobject_cast<QLineEdit*>(objeto)) {
            if (QLabel* rotulo = rotulo_de(form, edit))
                traduz(nome, rotulo->text(), [rotulo](const QString& t) { poe_no_rotulo(rotulo, t); });
            else
                traduz(nome, edit->text(), [edit](const QString& t) { edit->setText(t); });
        }
        if (auto* grade = qobject_cast<QTableWidget*>(objeto)) {
            for (int i = 0; i < grade->columnCount(); ++i)
                if (QTableWidgetItem* item = grade->horizontalHeaderItem(i))
                    traduz(nome + "_Col" + std::to_string(i), item->text(),
                           [item](const QString& t) { item->setText(t); });
        }
        if (auto* abas = qobject_cast<QTabWidget*>(objeto)) {
            for (int i = 0; i < abas->count(); ++i)
                traduz(nome + "_Pag" + std::to_string(i), abas->tabText(i),
                       [abas, i](const QString& t) { abas->setTabText(i, t); });
        }
        if (auto* widget = qobject_cast<QWidget*>(objeto)) {
            int indice = -1;
            if (QTabWidget* abas = aba_de(widget, indice))
                traduz(nome, abas->tabText(indice),
                       [abas, indice](const QString& t) { abas->setTabText(indice, t); });
        }
        if (auto* botao = qobject_cast<QAbstractButton*>(objeto); botao && !item_de_grupo_radio(botao))
            traduz(nome, botao->text(), [botao](const QString& t) { botao->setText(t); });
        if (auto* rotulo = qobject_cast<QLabel*>(objeto);
            rotulo && qobject_cast<QLineEdit*>(rotulo->buddy()) == nullptr)
            traduz(nome, rotulo->text(), [rotulo](const QString& t) { poe_no_rotulo(rotulo, t); });
        if (auto* memo = qobject_cast<QPlainTextEdit*>(objeto))
            traduz(nome, memo->toPlainText(), [memo](const QString& t) { memo->setPlainText(t); });
        if (auto* memo = qobject_cast<QTextEdit*>(objeto))
            traduz(nome, memo->toPlainText(), [memo](const QString& t) { memo->setPlainText(t); });
        if (auto* acao = qobject_cast<QAction*>(objeto))
            traduz(nome, acao->text(), [acao](const QString& t) { acao->setText(t); });
        if (auto* menu = qobject_cast<QMenu*>(objeto))
            traduz(nome, menu->title(), [menu](const QString& t) { menu->setTitle(t); });
        if (auto* lista = qobject_cast<QListWidget*>(objeto)) {
            QStringList itens;
            for (int i = 0; i < lista->count(); ++i) itens << lista->item(i)->text();
            traduz(nome, itens.join(QLatin1Char('\n')), [lista](const QString& t) {
                const QStringList novos = t.split(QLatin1Char('\n'));
                for (int i = 0; i < lista->count() && i < novos.size(); ++i)
                    lista->item(i)->setText(novos[i]);
            });
        }
        if (auto* barra = qobject_cast<QTabBar*>(objeto);
            barra && qobject_cast<QTabWidget*>(barra->parent()) == nullptr) {
            for (int i = 0; i < barra->count(); ++i)
                traduz(nome + "_Aba" + std::to_string(i), barra->tabText(i),
                       [barra, i](const QString& t) { barra->setTabText(i, t); });
        }
        if (auto* arvore = qobject_cast<QTreeWidget*>(objeto)) {
            QTreeWidgetItem* cabecalho = arvore->headerItem();
            for (int i = 0; cabecalho != nullptr && i < arvore->columnCount(); ++i)
                traduz(nome + "_Col" + std::to_string(i), cabecalho->text(i),
                       [cabecalho, i](const QString& t) { cabecalho->setText(i, t); });
        }
        if (auto* caixa = qobject_cast<QGroupBox*>(objeto)) {
            if (QButtonGroup* grupo = grupo_radio(caixa)) {
                traduz(nome + "_Rad0", caixa->title(), [caixa](const QString& t) { caixa->setTitle(t); });
                QList<QAbstractButton*> itens = grupo->buttons();
                std::sort(itens.begin(), itens.end(), [grupo](QAbstractButton* a, QAbstractButton* b) {
                    return grupo->id(a) < grupo->id(b);
                });
                for (int i = 1; i < itens.size(); ++i)
                    traduz(nome + "_Rad" + std::to_string(i), itens[i]->text(),
                           [botao = itens[i]](const QString& t) { botao->setText(t); });
            } else {
                traduz(nome, caixa->title(), [caixa](const QString& t) { caixa->setTitle(t); });
            }
        }
    }
    secao_.clear();
}

void TraduzFormulario(QWidget* form, std::unique_ptr<TInternacional>& tradutor) {
    const std::string idioma = ArquivoTraducao();
    if (idioma.empty() || !PerfilIni(idioma).Existe()) return;
    const std::filesystem::path caminho(idioma);
    if (caminho.filename() != "ESP_CfKorvo.ini") return;
    if (!tradutor) {
        std::filesystem::path form_file = caminho;
        form_file.replace_extension(".esp");
        tradutor = std::make_unique<TInternacional>(form_file.string(), Msg(4));
    }
    tradutor->TraduzForm(form);
}
