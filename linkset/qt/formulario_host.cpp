// The frame of the host-opened forms (linkset_qt/formulario_host.h).
#include "linkset_qt/formulario_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/janelas.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/internacional.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"

FormularioHost::FormularioHost(QWidget* dono, const char* nome, const std::string& titulo)
    : QDialog(dono != nullptr ? dono : JanelaDona()) {
    setObjectName(nome);
    setWindowTitle(ParaQt(titulo));
    // No close button: the form is left through its own Retornar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

FormularioHost::~FormularioHost() = default;

void FormularioHost::IniciaFormulario(std::unique_ptr<TInternacional>& tradutor) {
    EvtLog = std::make_unique<TEvtLogLinkset>(DeQt(QApplication::applicationName()),
                                       TEvtLogLinkset::ExecutavelAtual());
    TraduzFormulario(this, tradutor);
    for (QWidget* filho : findChildren<QWidget*>()) filho->installEventFilter(this);
}

void FormularioHost::CriaModeloHost() { Modelo = CriaModeloDoHost(this); }

void FormularioHost::WMHackBox() {
    if (auto* qt = dynamic_cast<DialogosQt*>(&DialogosLinkset())) {
        qt->DefineTextoBotao(BOTAO_SIM, Msg(219));
        qt->DefineTextoBotao(BOTAO_NAO, Msg(220));
    }
}

QPushButton* FormularioHost::CriaBotao(QWidget* pai, const char* nome, const char* rotulo) {
    auto* b = new QPushButton(ParaQt(rotulo), pai);
    b->setObjectName(nome);
    // A push button in a dialog is its default button: Enter in any field of the form would
    // click the first one (a folder chooser). Enter clicks no button; Space or its Alt key does.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* FormularioHost::LinhaBotoes(std::initializer_list<QPushButton*> botoes) {
    auto* linha = new QHBoxLayout;
    linha->addStretch(1);
    for (QPushButton* b : botoes) linha->addWidget(b);
    return linha;
}

bool FormularioHost::Pergunta(const std::string& texto, uint32_t padrao) {
    WMHackBox();
    return DialogosLinkset().Pergunta(Msg(8), texto, padrao);
}

bool FormularioHost::Pergunta(int mensagem, uint32_t padrao) {
    return Pergunta(Msg(mensagem), padrao);
}

void FormularioHost::Mostra(const std::string& texto, IconeDialogo icone) {
    MostraCaixa(texto, icone);
}

bool FormularioHost::Recusa(int mensagem, QWidget* foco, IconeDialogo icone) {
    DialogosLinkset().Bipe();
    Mostra(Msg(mensagem), icone);
    if (foco != nullptr) foco->setFocus();
    return false;
}

void FormularioHost::RegistraLog(const std::string& texto) {
    if (EvtLog != nullptr) EvtLog->RegistraAlteracao(texto);
}

void FormularioHost::Encerra() {
    pode_fechar_ = true;
    close();
    if (ModoHost) {
        Modelo.reset();
        NotificaHost(0, 0, "");
    }
}

bool FormularioHost::CaractereDigitado(const QEvent* evento, char& caractere) {
    if (evento->type() != QEvent::KeyPress) return false;
    const auto* tecla = static_cast<const QKeyEvent*>(evento);
    // The edit's own commands (paste, cut, undo...) are no typed character: the edit does them
    // and its field rule judges the text they leave.
    if (fcomunicacao::ComandoDeEdicao(tecla) || fcomunicacao::TeclaComAlt(tecla)) return false;
    const std::string texto = DeQt(tecla->text());
    if (texto.size() != 1 || texto[0] == '\t' || texto[0] == 27 || texto[0] == 0x7F) return false;
    caractere = texto[0];
    return true;
}

bool FormularioHost::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Escape && TeclaEscape())
        return true;
    if (evento->type() == QEvent::KeyPress &&
        fcomunicacao::AltSemAtalho(objeto, static_cast<QKeyEvent*>(evento)))
        return true;
    return QDialog::eventFilter(objeto, evento);
}

void FormularioHost::keyPressEvent(QKeyEvent* evento) {
    // Escape never leaves the form: there is no close command.
    if (evento->key() == Qt::Key_Escape) {
        TeclaEscape();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void FormularioHost::closeEvent(QCloseEvent* evento) {
    if (!pode_fechar_) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void FormularioHost::reject() {
    if (pode_fechar_) QDialog::reject();
}
