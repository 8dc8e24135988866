// The message boxes a test opens, seen and closed: every visible modal box is recorded (its
// text format and text while on the screen) and closed by its first button. A box about to be
// laid out with an image of /dev/zero taken for rich text is emptied first (at its Polish
// event, before Qt lays it out), so that a test run without plain text fails on what it saw
// rather than reading /dev/zero until the memory runs out. Make it before any watch that sets
// the boxes' format at that event, so that it sees the box after them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <vector>

namespace zvtest {

class CaixasVistas : public QObject {
  public:
    struct Vista {
        Qt::TextFormat formato;
        QString texto;
    };

    CaixasVistas() {
        qApp->installEventFilter(this);
        QObject::connect(&vigia_, &QTimer::timeout, this, [this] { fecha(); });
        vigia_.start(5);
    }
    ~CaixasVistas() override { qApp->removeEventFilter(this); }

    std::vector<Vista> vistas;
    int desarmadas = 0;

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() != QEvent::Polish) return false;
        auto* caixa = qobject_cast<QMessageBox*>(objeto);
        if (caixa != nullptr && caixa->textFormat() != Qt::PlainText &&
            caixa->text().contains(QLatin1String("dev&#47;zero"))) {
            vistas.push_back({caixa->textFormat(), caixa->text()});
            caixa->setText(QString());
            ++desarmadas;
        }
        return false;
    }

  private:
    void fecha() {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible() || caixa->buttons().isEmpty()) return;
        // A box emptied above was recorded then.
        if (!caixa->text().isEmpty()) vistas.push_back({caixa->textFormat(), caixa->text()});
        caixa->buttons().front()->click();
    }

    QTimer vigia_;
};

}  // namespace zvtest
