// colsetup: the column-setup program that relkorvo's menu "Configurar campos" starts from its own
// folder. It shows the column keys of VEVEZUZU.ini and writes the chosen ones, in order, as the
// [TELA] lines. The file is config/VEVEZUZU.ini of the product root (the parent of the working
// directory, as for relkorvo), or the one in the folder given as the first argument.
#include <QApplication>

#include "qtui/traducao_qt.h"
#include "relkorvo_qt/colsetup.h"
#include "report/utilitarios.h"
#include "ui/perfil.h"

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    InstalaTraducaoQt();
    UsaIniDireto();
    const QStringList argumentos = QApplication::arguments();
    std::string pasta = argumentos.size() > 1 ? argumentos[1].toStdString()
                                              : PastaBaseRelatorio() + "config/";
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    JanelaColsetup janela(pasta);
    return janela.exec() == QDialog::Accepted ? 0 : 1;
}
