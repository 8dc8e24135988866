// relkorvo: the report program. Sets the application title, creates its ten forms in order (the
// main window first), runs the event loop and ends when the loop returns. The product root is
// the parent folder of the working directory.
#include <QApplication>

#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "relkorvo/classificacao.h"
#include "relkorvo/configuracao.h"
#include "relkorvo/listagem.h"
#include "relkorvo/pesquisa.h"
#include "relkorvo/resumo_movimento.h"
#include "relkorvo/tipos_relatorio.h"
#include "relkorvo/tf_relat.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "ui/perfil.h"

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    QApplication::setApplicationName(ParaQt(kTituloAplicacao));
    // Settings files are read afresh on every call, so other programs' edits show at once.
    UsaIniDireto();

    DialogosQt dialogos;
    RelogioSistema relogio;
    ImpressoraQt impressora;
    AmbienteRelat ambiente;
    ambiente.impressora = &impressora;
    ambiente.dialogs = &dialogos;
    ambiente.relogio = &relogio;
    LigaConfiguracaoRelat(ambiente.passos);
    LigaDatasFiltrosRelat(ambiente.passos);
    LigaListagemRelat(ambiente.passos);
    LigaClassificacaoRelat(ambiente.passos);
    LigaResumoMovimentoRelat(ambiente.passos);
    LigaPesquisaResumosRelat(ambiente.passos);
    Tf_relat controlador(ambiente);

    JanelaRelat* janela = CriaFormularios(controlador);
    dialogos.DefinePai(janela);
    if (!controlador.FormCreate()) {
        delete janela;
        return 0;
    }
    janela->showMaximized();
    const int resultado = QApplication::exec();
    delete janela;
    return resultado;
}
