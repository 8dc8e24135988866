#include "qtui/dialogos_qt.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"
#include "ui/dialogos_texto.h"

namespace {

QMessageBox::Icon icone_qt(IconeDialogo icone) {
    switch (icone) {
        case IconeDialogo::Informacao: return QMessageBox::Information;
        case IconeDialogo::Aviso: return QMessageBox::Warning;
        case IconeDialogo::Erro: return QMessageBox::Critical;
        case IconeDialogo::Pergunta: return QMessageBox::Question;
        case IconeDialogo::Nenhum: break;
    }
    return QMessageBox::NoIcon;
}

constexpr std::pair<uint32_t, QMessageBox::StandardButton> kBotoes[] = {
    {BOTAO_OK, QMessageBox::Ok},
    {BOTAO_CANCELAR, QMessageBox::Cancel},
    {BOTAO_SIM, QMessageBox::Yes},
    {BOTAO_NAO, QMessageBox::No},
};

// A QWidget needs a QApplication: a process without one (a host calling an entry point that
// shows no form) gets its boxes on standard error and no choosers.
bool sem_aplicacao() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr;
}

// Runs Qt's file chooser over pai and returns what it chose (nothing when cancelled). The
// keyboard comes back to the window it came from, and to the chooser after each box it opens
// itself (a name not found, a file to replace).
QStringList escolhe(QWidget* pai, const std::string& titulo, const std::string& pasta,
                    const std::string& filtro, QFileDialog::AcceptMode modo,
                    QFileDialog::FileMode arquivos, QFileDialog::Options opcoes = {}) {
    const TecladoDevolvido devolve(pai);
    // The folder is a name of the file system: its own bytes, not a Windows-1252 text.
    QFileDialog dialogo(pai, ParaQt(titulo), QFile::decodeName(pasta.c_str()), ParaQt(filtro));
    dialogo.setAcceptMode(modo);
    dialogo.setFileMode(arquivos);
    dialogo.setOptions(opcoes);
    DevolveTecladoAposDialogos(&dialogo);
    if (dialogo.exec() != QDialog::Accepted) return {};
    return dialogo.selectedFiles();
}

// A path the chooser gave as the file system's bytes of its name, which open that very file
// (a Windows-1252 text of it would name no file once it holds a letter outside ASCII).
std::string nome_no_sistema(const QString& caminho) {
    return QFile::encodeName(caminho).toStdString();
}

// The one path escolhe chose into caminho; false when it chose none.
bool escolhido(const QStringList& escolhidos, std::string* caminho) {
    if (escolhidos.isEmpty() || escolhidos.front().isEmpty()) return false;
    *caminho = nome_no_sistema(escolhidos.front());
    return true;
}

}  // namespace

uint32_t DialogosQt::Mensagem(const std::string& titulo, const std::string& texto,
                              IconeDialogo icone, uint32_t botoes, uint32_t padrao) {
    if (sem_aplicacao()) return DialogosTexto().Mensagem(titulo, texto, icone, botoes, padrao);
    // The text often names a file or a value read from one: set as plain text before the box
    // holds it, so it is never taken for markup nor anything in it loaded.
    QMessageBox caixa(icone_qt(icone), ParaQt(titulo), QString(), QMessageBox::NoButton, pai_);
    TextoSimples(&caixa);
    caixa.setText(CaixaParaQt(texto));
    for (const auto& [bit, botao] : kBotoes) {
        if ((botoes & bit) == 0) continue;
        QAbstractButton* criado = caixa.addButton(botao);
        const auto texto_proprio = textos_.find(bit);
        if (texto_proprio != textos_.end()) criado->setText(ParaQt(texto_proprio->second));
        if (bit == padrao) caixa.setDefaultButton(qobject_cast<QPushButton*>(criado));
    }
    if (caixa.buttons().isEmpty()) caixa.addButton(QMessageBox::Ok);
    const int escolhido = ExecutaModal(caixa);
    for (const auto& [bit, botao] : kBotoes)
        if (escolhido == botao) return bit;
    return DialogosTexto::RespostaFechada(botoes);
}

bool DialogosQt::EscolheArquivos(const std::string& titulo, const std::string& pasta,
                                 const std::string& filtro, std::vector<std::string>* caminhos) {
    if (sem_aplicacao()) return false;
    const QStringList escolhidos = escolhe(pai_, titulo, pasta, filtro, QFileDialog::AcceptOpen,
                                           QFileDialog::ExistingFiles);
    if (escolhidos.isEmpty()) return false;
    caminhos->clear();
    for (const QString& caminho : escolhidos) caminhos->push_back(nome_no_sistema(caminho));
    return true;
}

void DialogosQt::DefineTextoBotao(uint32_t botao, const std::string& texto) {
    if (texto.empty())
        textos_.erase(botao);
    else
        textos_[botao] = texto;
}

bool DialogosQt::EscolheArquivo(const std::string& titulo, const std::string& pasta,
                                const std::string& filtro, bool salvar, std::string* caminho) {
    if (sem_aplicacao()) return false;
    return escolhido(escolhe(pai_, titulo, pasta, filtro,
                             salvar ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen,
                             salvar ? QFileDialog::AnyFile : QFileDialog::ExistingFile),
                     caminho);
}

bool DialogosQt::EscolhePasta(const std::string& titulo, const std::string& pasta,
                              std::string* caminho) {
    if (sem_aplicacao()) return false;
    return escolhido(escolhe(pai_, titulo, pasta, std::string(), QFileDialog::AcceptOpen,
                             QFileDialog::Directory, QFileDialog::ShowDirsOnly),
                     caminho);
}

void DialogosQt::Bipe() {
    if (!sem_aplicacao()) QApplication::beep();
}
