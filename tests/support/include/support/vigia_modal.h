// The bound on the modal windows of a Qt test case. A case finds and closes each box or dialog it
// opens; when its step never does (a box it did not expect, a key that went to another window, a
// wait for a paint that already happened), the window's exec would wait for ever and the whole
// program with it. This watch, kept by qt_test_main for every case of a Qt test program, fails
// the case with a message naming a modal window that stays open longer than the bound and
// closes it, so that the exec showing it returns and the case runs to its end; a modal window
// still open when the case ends fails the case too and is closed, so that no later case meets it.
// The bound counts on the monotonic clock from the moment the watch first sees the window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// Longer than any step of a case takes to answer a window on a loaded machine (each of its
// waits is bounded at 5 s), far shorter than the CTest time-out of a suite.
inline constexpr std::chrono::milliseconds kLimiteModal{30000};

class VigiaModais : public QObject {
  public:
    explicit VigiaModais(std::chrono::milliseconds limite = kLimiteModal) : limite_(limite) {
        // A timer of the application's thread fires inside every nested event loop (a dialog's
        // exec, a test's wait), which is where a window left open holds the case.
        QObject::connect(&relogio_, &QTimer::timeout, this, [this] { olha(); });
        relogio_.start(50);
    }
    ~VigiaModais() override { relogio_.stop(); }
    VigiaModais(const VigiaModais&) = delete;
    VigiaModais& operator=(const VigiaModais&) = delete;

    // Fails the case for each modal window still open and closes it (the case is ending).
    void FechaRestantes() {
        for (QWidget* janela : Modais()) {
            ADD_FAILURE() << "a modal window was left open by the case; closed: " << Nome(janela);
            Fecha(janela);
        }
        vistas_.clear();
    }

    // The visible modal windows of the application.
    static std::vector<QWidget*> Modais() {
        std::vector<QWidget*> modais;
        if (QApplication::instance() == nullptr) return modais;
        for (QWidget* janela : QApplication::topLevelWidgets())
            if (janela->isVisible() && janela->windowModality() != Qt::NonModal)
                modais.push_back(janela);
        return modais;
    }

    // The window's class, object name, title and, for a box, text.
    static std::string Nome(QWidget* janela) {
        std::string nome = janela->metaObject()->className();
        if (!janela->objectName().isEmpty()) nome += " " + janela->objectName().toStdString();
        if (!janela->windowTitle().isEmpty())
            nome += " \"" + janela->windowTitle().toStdString() + "\"";
        if (auto* caixa = qobject_cast<QMessageBox*>(janela))
            nome += ": " + caixa->text().toStdString();
        return nome;
    }

    // Closes the window: a dialog ends its exec rejected; another window hides.
    static void Fecha(QWidget* janela) {
        if (auto* dialogo = qobject_cast<QDialog*>(janela))
            dialogo->done(QDialog::Rejected);
        else
            janela->hide();
    }

  private:
    struct Vista {
        QPointer<QWidget> janela;
        std::chrono::steady_clock::time_point desde;
    };

    void olha() {
        const auto agora = std::chrono::steady_clock::now();
        const std::vector<QWidget*> modais = Modais();
        std::vector<Vista> vistas;
        for (QWidget* janela : modais) {
            auto desde = agora;
            for (const Vista& v : vistas_)
                if (v.janela == janela) desde = v.desde;
            vistas.push_back({janela, desde});
        }
        vistas_ = vistas;
        for (const Vista& v : vistas) {
            if (v.janela.isNull() || agora - v.desde < limite_) continue;
            ADD_FAILURE() << "a modal window stayed open "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(limite_).count()
                          << " ms without the case closing it; closed: " << Nome(v.janela);
            Fecha(v.janela);
        }
    }

    std::chrono::milliseconds limite_;
    QTimer relogio_;
    std::vector<Vista> vistas_;
};

// After a step meant to close janela (a key, a click): waits, bounded, for it to close; when it
// stays open, fails the case naming the window and the step, and closes it. Whether it closed
// by the step.
inline bool FechadaPor(QWidget* janela, const char* passo) {
    QPointer<QWidget> vigiada = janela;
    if (QTest::qWaitFor([&] { return vigiada.isNull() || !vigiada->isVisible(); })) return true;
    ADD_FAILURE() << passo << " left the window open; closed: " << VigiaModais::Nome(vigiada);
    VigiaModais::Fecha(vigiada);
    return false;
}

// The listener that keeps a watch for each case of the program (qt_test_main installs it).
class VigiaPorCaso : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (QApplication::instance() != nullptr) vigia_ = std::make_unique<VigiaModais>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (vigia_ == nullptr) return;
        vigia_->FechaRestantes();
        vigia_.reset();
    }

  private:
    std::unique_ptr<VigiaModais> vigia_;
};

}  // namespace zvtest
