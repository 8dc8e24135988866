// Stand-ins for the forms of the library that are not built yet (PDV interface, host
// interfaces, store): a window with the class name and a "&Retornar" button that behaves
// towards the host as every host-opened form does (100 with an empty text and 1 when shown, 0
// when closing). Each is replaced by its real factory when its form lands.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "linkset/biblioteca.h"
#include "linkset/hospedeiro.h"
#include "linkset/janelas.h"
#include "linkset/mensagens.h"
#include "qtui/texto_qt.h"

namespace {

class FormProvisorio : public QDialog {
  public:
    FormProvisorio(QWidget* dono, const char* classe) : QDialog(dono != nullptr ? dono : JanelaDona()) {
        setObjectName(classe);
        setWindowTitle(ParaQt(Msg(4)));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString::fromLatin1(classe), this));
        auto* retornar = new QPushButton(ParaQt("&Retornar"), this);
        retornar->setObjectName("BtnRetornar");
        layout->addWidget(retornar);
        connect(retornar, &QPushButton::clicked, this, [this] {
            close();
            NotificaHost(0, 0, "");
        });
    }

  protected:
    void showEvent(QShowEvent* evento) override {
        QDialog::showEvent(evento);
        NotificaHost(0, 100, "");
        NotificaHost(0, 1, "");
    }
};

}  // namespace

QWidget* CriaTf_InterfacePDVKorvo(QWidget* dono) {
    return new FormProvisorio(dono, "Tf_InterfacePDVKorvo");
}

QWidget* CriaTf_InterfaceKorvoHost(QWidget* dono) {
    return new FormProvisorio(dono, "Tf_InterfaceKorvoHost");
}

QWidget* CriaTf_Loja(QWidget* dono) { return new FormProvisorio(dono, "Tf_Loja"); }
