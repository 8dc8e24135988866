// The exported entry points that show a form: the settings form of a pair (ConfigComunic,
// ConfigComunicEx) and the read-only view (VComunic). They make a Qt application when the host
// has none; the rest of the entry points are in linkset/src/exportadas.cpp and need no Qt.
#include <QDialog>

#include <memory>

#include "linkset/comunicacao.h"
#include "linkset/exportadas.h"
#include "linkset/janelas.h"
#include "linkset/linkset2.h"
#include "linkset_qt/aplicacao_qt.h"
#include "linkset_qt/form_configurador.h"
#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"

namespace {

// The common body of ConfigComunic and ConfigComunicEx. The numbers NumeroDoArgumento gives for
// rede and if_ must lie within 0..998, else -2. The form then runs inside ExecutaEntrada, which
// returns 1 when MostraConfiguracao reports true and 0 otherwise.
int16_t mostra_configuracao(QWidget* janela, const char* sufixo, const char* caminho, int rede,
                            int if_, int conjunto, const char* preambulo) {
    const int16_t r = NumeroDoArgumento(rede), i = NumeroDoArgumento(if_);
    if (!NaFaixa(r, 0, 998) || !NaFaixa(i, 0, 998)) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        // Made first, so a QApplication exists before any widget, and destroyed last, after modelo
        // and dono.
        AplicacaoQt aplicacao;
        DonoJanela dono(janela);
        TComunicacao modelo(janela, NumeroDoArgumento(conjunto), i, r,
                            TextoDoArgumento(preambulo), TextoDoArgumento(caminho),
                            TituloJanela(sufixo));
        // With -1 for all four, Tf_Comunicacao keeps its designed size and centres itself on the
        // screen.
        modelo.Topo = modelo.Esquerda = modelo.Altura = modelo.Largura = -1;
        return modelo.MostraConfiguracao() ? 1 : 0;
    });
}

}  // namespace

int16_t ConfigComunic(QWidget* janela, const char* sufixo_titulo, const char* caminho, int rede,
                      int if_, int conjunto_caracteres) {
    // A null preamble goes to TextoDoArgumento.
    return mostra_configuracao(janela, sufixo_titulo, caminho, rede, if_, conjunto_caracteres,
                               nullptr);
}

int16_t ConfigComunicEx(QWidget* janela, const char* sufixo_titulo, const char* caminho, int rede,
                        int if_, int conjunto_caracteres, const char* preambulo) {
    return mostra_configuracao(janela, sufixo_titulo, caminho, rede, if_, conjunto_caracteres,
                               preambulo);
}

int16_t VComunic(QWidget* janela, const char* legenda, const char* caminho) {
    // Both checks run before any Qt object is made: -1 for a missing file, -2 when
    // LinksetBinDoHospedeiro fails. Otherwise the result is 0 once the dialog closes, whatever the
    // operator did.
    if (!ArquivoExiste(caminho)) return -1;
    if (!LinksetBinDoHospedeiro()) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        AplicacaoQt aplicacao;
        DonoJanela dono(janela);
        // Declared after aplicacao, so the form is deleted before the QApplication that aplicacao
        // may own.
        std::unique_ptr<TFormConfiguradorComunicacao> form(
            new TFormConfiguradorComunicacao(janela));
        form->setWindowTitle(ParaQt(TextoDoArgumento(legenda)));
        form->Caminho = TextoDoArgumento(caminho);
        form->FormShow();
        ExecutaModal(*form);
        return 0;
    });
}
