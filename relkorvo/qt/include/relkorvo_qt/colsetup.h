// The window of colsetup, the column-setup program of relkorvo: a check list of the 40 column
// keys with their titles, the columns of [TELA] of VEVEZUZU.ini first (checked, in their order),
// the others after them (unchecked), buttons that move the selected key up and down, and
// "Gravar", which writes the checked keys, in list order, as the [TELA] lines, and "Cancelar".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class JanelaColsetup : public QDialog {
  public:
    // pasta_config: the folder of VEVEZUZU.ini (ending in '/'); the file is created with the
    // defaults when it is missing.
    explicit JanelaColsetup(std::string pasta_config, QWidget* pai = nullptr);

    // The checked keys, in list order.
    std::vector<std::string> ChavesMarcadas() const;
    // Moves the current item one place up or down.
    void Sobe();
    void Desce();
    // Writes the checked keys and closes with Accepted; an error box when the file cannot be
    // written (the window stays).
    void Grava();

    QListWidget* Lista() const { return lista_; }

  private:
    void move(int passo);

    std::string pasta_config_;
    QListWidget* lista_ = nullptr;
};
