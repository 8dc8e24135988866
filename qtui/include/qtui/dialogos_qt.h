// The Dialogs interface over Qt: QMessageBox for boxes and questions, QFileDialog for the file
// chooser, QApplication::beep. Boxes are modal and owned by the parent widget (may be null).
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/dialogs.h"

class DialogosQt : public Dialogs {
  public:
    explicit DialogosQt(QWidget* pai = nullptr) : pai_(pai) {}
    void DefinePai(QWidget* pai) { pai_ = pai; }

    uint32_t Mensagem(const std::string& titulo, const std::string& texto, IconeDialogo icone,
                      uint32_t botoes) override;
    bool EscolheArquivo(const std::string& titulo, const std::string& pasta,
                        const std::string& filtro, bool salvar, std::string* caminho) override;
    void Bipe() override;

  private:
    QPointer<QWidget> pai_;
};
