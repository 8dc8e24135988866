// The Dialogs interface over Qt: QMessageBox for boxes and questions, QFileDialog for the file
// and folder choosers, QApplication::beep. Boxes are modal and owned by the parent widget (may
// be null); their texts, which often name files or values read from them, are shown as plain
// text, and so are the boxes the choosers open themselves (qtui/texto_simples_qt.h). In a process without a QApplication it behaves as DialogosTexto (ui/dialogos_texto.h):
// boxes on standard error, choosers cancelled.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

#include "ui/dialogs.h"

class DialogosQt : public Dialogs {
  public:
    explicit DialogosQt(QWidget* pai = nullptr) : pai_(pai) {}
    void DefinePai(QWidget* pai) { pai_ = pai; }
    // The text of a button (a BOTAO_* bit) in the boxes from now on, in place of Qt's own
    // (Windows-1252; empty restores Qt's).
    void DefineTextoBotao(uint32_t botao, const std::string& texto);

    using Dialogs::Mensagem;
    uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                      uint32_t botoes, uint32_t padrao) override;
    bool EscolheArquivos(const std::string& titulo, const std::string& pasta,
                         const std::string& filtro, std::vector<std::string>* caminhos) override;
    bool EscolheArquivo(const std::string& titulo, const std::string& pasta,
                        const std::string& filtro, bool salvar, std::string* caminho) override;
    bool EscolhePasta(const std::string& titulo, const std::string& pasta,
                      std::string* caminho) override;
    void Bipe() override;

  private:
    QPointer<QWidget> pai_;
    std::map<uint32_t, std::string> textos_;
};
