#include "qtui/modal_qt.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <cstdlib>
#include <map>
#include <memory>

#include "qtui/texto_simples_qt.h"

namespace {

// Activates janela. On X11 the keyboard focus is also set stamped with the server's current
// time: Qt stamps its own request with the last time it read from the server, and the server
// ignores a request older than the last change of the focus, which another program's window
// (one run and waited for meanwhile) may have made later.
void ativa(QWidget* janela) {
    janela->activateWindow();
    // The offscreen platform answers for X11 too (for its GL), without a connection of its own.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* conexao = x11 != nullptr ? x11->connection() : nullptr;
    if (conexao == nullptr) return;
    // A window the server does not show (iconified by a window manager) refuses the focus: the
    // error is read here, not left for Qt to report.
    std::free(xcb_request_check(
        conexao, xcb_set_input_focus_checked(conexao, XCB_INPUT_FOCUS_PARENT,
                                             static_cast<xcb_window_t>(janela->winId()),
                                             XCB_CURRENT_TIME)));
}

// The window last given the keyboard back. Qt counts it active only once it has read the
// server's word, so a modal window opened right after (a question after a file chooser) finds
// no active window: it comes from this one.
QPointer<QWidget>& devolvida() {
    static QPointer<QWidget> janela;
    return janela;
}

// The watch of DevolveTecladoAposDialogos: the application's Show and Hide events of the modal
// windows over its window, and over the modal windows opened from those (a chooser opened by a
// dialog, a box opened by that chooser), each giving the keyboard back to the window it came
// from; and the Polish event of each message box Qt's own code opens there, which sets it to
// plain text before it is first laid out.
class VigiaDialogos : public QObject {
  public:
    explicit VigiaDialogos(QWidget* janela) : QObject(janela), janela_(janela) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Polish) {
            auto* caixa = qobject_cast<QMessageBox*>(objeto);
            if (caixa != nullptr && caixa->parentWidget() != nullptr &&
                vem_da_janela(caixa->parentWidget()->window()))
                TextoSimples(caixa);
            return false;
        }
        if (evento->type() != QEvent::Show && evento->type() != QEvent::Hide) return false;
        auto* dialogo = qobject_cast<QWidget*>(objeto);
        if (dialogo == nullptr || !dialogo->isWindow() || dialogo == janela_) return false;
        if (evento->type() == QEvent::Hide) {
            devolucoes_.erase(objeto);
            return false;
        }
        const QWidget* pai = dialogo->parentWidget();
        if (dialogo->isModal() && pai != nullptr && vem_da_janela(pai->window()))
            devolucoes_[objeto] = std::make_unique<TecladoDevolvido>(pai->window());
        return false;
    }

  private:
    // Whether janela is the watched window or a window opened, parent by parent, from it.
    bool vem_da_janela(QWidget* janela) const {
        for (QWidget* w = janela; w != nullptr;
             w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr) {
            if (w == janela_) return true;
        }
        return false;
    }

    QWidget* janela_;
    std::map<QObject*, std::unique_ptr<TecladoDevolvido>> devolucoes_;
};

}  // namespace

TecladoDevolvido::TecladoDevolvido(QWidget* pai) : origem_(QApplication::activeWindow()) {
    if (origem_ == nullptr && pai != nullptr) origem_ = pai->window();
    if (origem_ == nullptr && devolvida() != nullptr && devolvida()->isVisible())
        origem_ = devolvida();
}

TecladoDevolvido::~TecladoDevolvido() {
    // A modal window still open takes the keyboard: Qt lets keys into it alone, and the server
    // gave the keyboard to the window that closed, not to it. It may be another window than the
    // origin: Qt counts a window active only once it has read the server's word, so a dialog
    // opened from a dialog just shown (a chooser opened from the print dialog on a busy machine)
    // finds the window under both still counted active, and takes that for its origin.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* janela = modal != nullptr && modal->isVisible() ? modal : origem_.data();
    // Whether Qt still counts the window active says nothing here: Qt learns of a change of
    // the keyboard's window only from the events it has yet to read, and another program's
    // window may have had the keyboard while this one waited for it.
    if (janela == nullptr || !janela->isVisible()) return;
    ativa(janela);
    devolvida() = janela;
}

int ExecutaModal(QDialog& dialogo) {
    const TecladoDevolvido devolve(dialogo.parentWidget());
    return dialogo.exec();
}

void DevolveTecladoAposDialogos(QWidget* janela) { new VigiaDialogos(janela); }
