// The Qt views of the dialogs "Manutenção de pendências" (TF_kor_pend) and "Configuração de
// Comunicação " (TfrmConf_Tcpip): built into the forms CriaFormularios made, shown modally by
// the main window, every button handed to the dialog's controller; and the timer that drives
// the controller's watch of a decision sent to the switch.
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"
#include "relkorvo_qt/dialogos_relat.h"
#include "relkorvo_qt/janela_relat.h"
#include "ui/nome_texto.h"

namespace {

QPushButton* botao(QWidget* pai, const char* nome, const char* legenda) {
    auto* b = new QPushButton(ParaQt(legenda), pai);
    b->setObjectName(QString::fromLatin1(nome));
    return b;
}

void monta_kor_pend(QDialog* d, TF_kor_pend& f) {
    d->setFixedSize(446, 108);
    d->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d->setAutoFillBackground(true);
    QPalette prata = d->palette();
    prata.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    d->setPalette(prata);
    auto* coluna = new QVBoxLayout(d);
    auto* rotulo = TextoSimples(new QLabel(QStringLiteral("Selecione a opera\u00e7\u00e3o desejada."), d));
    QFont negrito = rotulo->font();
    negrito.setBold(true);
    rotulo->setFont(negrito);
    coluna->addWidget(rotulo);
    auto* linha = new QHBoxLayout;
    QPushButton* btoklc = botao(d, "btoklc", "&Efetua local");
    QPushButton* btcblc = botao(d, "btcblc", "&Cancela local");
    QPushButton* desiste = botao(d, "desiste", "&Desiste");
    linha->addWidget(btoklc);
    linha->addWidget(btcblc);
    linha->addWidget(desiste);
    coluna->addLayout(linha);
    QObject::connect(btoklc, &QPushButton::clicked, d, [&f] { f.btoklcClick(); });
    QObject::connect(btcblc, &QPushButton::clicked, d, [&f] { f.btcblcClick(); });
    QObject::connect(desiste, &QPushButton::clicked, d, [&f] { f.desisteClick(); });
}

void monta_conf_tcpip(QDialog* d, TfrmConf_Tcpip& f, const Tf_relat& relat) {
    auto* coluna = new QVBoxLayout(d);
    SemIconesDeBorda(d, coluna);
    auto* grupo = new QGroupBox(ParaQt("Comunica\xE7\xE3o TCP/IP "), d);
    auto* dentro = new QHBoxLayout(grupo);
    dentro->addWidget(TextoSimples(new QLabel(QStringLiteral("Endere\u00e7o TCP/IP"), grupo)));
    auto* ed_end_tcpip = new QLineEdit(grupo);
    ed_end_tcpip->setObjectName(QStringLiteral("ed_end_tcpip"));
    dentro->addWidget(ed_end_tcpip);
    coluna->addWidget(grupo);
    auto* linha = new QHBoxLayout;
    QPushButton* bt_confirma = botao(d, "bt_confirma", "&Confirma");
    QPushButton* bt_encerra = botao(d, "bt_encerra", "&Encerra");
    linha->addWidget(bt_confirma);
    linha->addWidget(bt_encerra);
    coluna->addLayout(linha);
    // The address is stored as the clerk sees it, or refused with the box that says why.
    QObject::connect(bt_confirma, &QPushButton::clicked, d, [&f, &relat, ed_end_tcpip] {
        if (!NomeParaTexto(*relat.Ambiente().dialogs, relat.titulo,
                           ed_end_tcpip->text().toStdString(), &f.ed_end_tcpip)) {
            ed_end_tcpip->setFocus();
            return;
        }
        f.bt_confirmaClick();
    });
    QObject::connect(bt_encerra, &QPushButton::clicked, d, [&f] { f.bt_encerraClick(); });
}

}  // namespace

void JanelaRelat::MostraKorPend() {
    auto* d = findChild<QDialog*>(QStringLiteral("TF_kor_pend"), Qt::FindDirectChildrenOnly);
    if (d == nullptr) return;
    TF_kor_pend& f = controlador_.F_kor_pend;
    if (d->layout() == nullptr) monta_kor_pend(d, f);
    f.fecha = [d] { d->accept(); };
    f.FormActivate();
    d->move(f.esquerda, f.topo);
    if (f.foco_desiste) d->findChild<QPushButton*>(QStringLiteral("desiste"))->setFocus();
    ExecutaModal(*d);
    f.fecha = nullptr;
}

void JanelaRelat::MostraConfTcpip() {
    auto* d = findChild<QDialog*>(QStringLiteral("TfrmConf_Tcpip"), Qt::FindDirectChildrenOnly);
    if (d == nullptr) return;
    TfrmConf_Tcpip& f = controlador_.frmConf_Tcpip;
    if (d->layout() == nullptr) monta_conf_tcpip(d, f, controlador_);
    f.fecha = [d] { d->accept(); };
    f.FormActivate();
    d->findChild<QLineEdit*>(QStringLiteral("ed_end_tcpip"))->setText(ParaQt(f.ed_end_tcpip));
    d->adjustSize();
    if (const QScreen* tela = d->screen())
        d->move(tela->geometry().center() - d->rect().center());
    ExecutaModal(*d);
    f.fecha = nullptr;
}

void JanelaRelat::AcompanhaDecisoes() {
    if (acompanhamento_ == nullptr) {
        acompanhamento_ = new QTimer(this);
        acompanhamento_->setInterval(kIntervaloDecisaoMs);
        connect(acompanhamento_, &QTimer::timeout, this, [this] {
            // A tick that meets a command (a listing, a dialog, a box of this watch) waits for
            // the next one. The widgets are set again only when an outcome was told (and the
            // listing ran), not under the user's hands at every tick.
            const size_t antes = controlador_.DecisoesAguardadas();
            if (controlador_.ExecutaComando([this] { controlador_.AcompanhaDecisoes(); }) &&
                controlador_.DecisoesAguardadas() != antes)
                Atualiza();
            if (controlador_.DecisoesAguardadas() == 0) acompanhamento_->stop();
        });
    }
    if (!acompanhamento_->isActive()) acompanhamento_->start();
}
