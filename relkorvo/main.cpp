// relkorvo: the report program. Sets the application title, creates its ten forms in order (the
// main window first), runs the event loop and ends when the loop returns. The product root is
// KORVO_DIR, as the switch's module takes it; unset, the parent folder of the working directory.
// SIGTERM, SIGINT and SIGHUP end it in order (relkorvo_qt/fim_por_sinal.h).
#include <QApplication>

#include "qtui/dialogos_qt.h"
#include "qtui/relogio_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/traducao_qt.h"
#include "relkorvo/tf_relat.h"
#include "report/banco_prods.h"
#include "relkorvo_qt/fim_por_sinal.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "runtime/crash.h"
#include "ui/perfil.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // The switch's replies and the journal's records pass through this process: no core file
    // may keep them.
    ZV_ProcessNoCoreDump();
    QApplication aplicacao(argc, argv);
    // SIGTERM (a logout, a kill) leaves the loop: what the program holds is freed in order.
    FimPorSinal fim_por_sinal;
    QApplication::setApplicationName(ParaQt(kTituloAplicacao));
    InstalaTraducaoQt();
    // Settings files are read afresh on every call, so other programs' edits show at once.
    UsaIniDireto();

    DialogosQt dialogos;
    // The switch's client library finds the switch's queues and its settings under KORVO_DIR;
    // unset, the product root of this program (the parent of its working directory) is the
    // switch's too.
    if (std::getenv("KORVO_DIR") == nullptr) {
        char atual[4096];
        if (getcwd(atual, sizeof atual) != nullptr) {
            std::string raiz = atual;
            raiz = raiz.substr(0, raiz.find_last_of('/'));
            setenv("KORVO_DIR", raiz.empty() ? "/" : raiz.c_str(), 0);
        }
    }
    RelogioQt relogio;
    ImpressoraQt impressora;
    AmbienteRelat ambiente;
    ambiente.impressora = &impressora;
    ambiente.dialogs = &dialogos;
    ambiente.relogio = &relogio;
    Tf_relat controlador(ambiente);

    JanelaRelat* janela = CriaFormularios(controlador);
    dialogos.DefinePai(janela);
    if (!controlador.FormCreate()) {
        delete janela;
        FechaBancoProds();
        return 0;
    }
    janela->MostraMaximizada();
    const int resultado = FimPorSinal::Recebido() ? 0 : QApplication::exec();
    delete janela;
    // The private copy of prods.db goes with the connection.
    FechaBancoProds();
    return resultado;
}
