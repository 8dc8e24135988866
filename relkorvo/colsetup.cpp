// colsetup: the column-setup program that relkorvo's menu "Configurar campos" starts from its own
// folder. It shows the column keys of VEVEZUZU.ini and writes the chosen ones, in order, as the
// [TELA] lines. The file is config/VEVEZUZU.ini of the product root (the parent of the working
// directory, as for relkorvo), or the one in the folder given as the first argument.
#include <QApplication>

#include "qtui/traducao_qt.h"
#include "relkorvo_qt/colsetup.h"
#include "report/arvore_log.h"
#include "report/utilitarios.h"
#include "runtime/inifile.h"
#include "ui/perfil.h"

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    InstalaTraducaoQt();
    UsaIniDireto();
    const QStringList argumentos = QApplication::arguments();
    const std::string base = PastaBaseRelatorio();
    std::string pasta = argumentos.size() > 1 ? argumentos[1].toStdString() : base + "config/";
    // The column file is read as relkorvo reads its settings: beneath the product root (or its
    // own folder), as the root's owner, a regular file only; no link followed, no FIFO waited
    // on, no mount point another account made at its name entered; and written so, beneath its
    // folder (nothing is made at the start: the defaults stay in memory until Gravar).
    DefineRaizArvoreLog(base);
    ZV_InifileSetReadOpen(AbreIniArvoreLog);
    ZV_InifileSetWriteRoute(GravaIniArvoreLog);
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    JanelaColsetup janela(pasta);
    return janela.exec() == QDialog::Accepted ? 0 : 1;
}
