// PROVISIONAL: the listing's date and product checks and its record reader, in the small form
// the movement summary needs (kinds 8 and 9), until the listing of the day's transactions
// provides them. Delete this file when it does.
#include <string>

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/empresas.h"
#include "report/registro.h"
#include "report/tipos_relatorio.h"
#include "report/transacao.h"

bool Tf_relat::valida_data_trata_arquivo(bool /*mostra*/) {
    const std::string& data = cb_data_log.texto;
    return data.size() == 10 && data[2] == '/' && data[5] == '/';
}

bool Tf_relat::consistencias(bool /*mostra*/) { return true; }

void Tf_relat::Le_Arquivo_de_log(bool /*mostra*/) {
    ::TipoRelatorio() = TipoRelatorio;
    std::unique_ptr<ArquivoLog> arquivo =
        ArquivoLog::Abre(caminho_arquivo_log, TipoRelatorio == 8, this);
    if (arquivo == nullptr) return;
    EstadoRelatorio& estado = Relatorio();
    uint8_t registro[TAM_REGISTRO_LOG];
    int32_t indice = 0;
    while (arquivo->LeRegistro(registro)) {
        std::copy(registro, registro + TAM_REGISTRO_LOG, estado.registro.begin());
        LimpaCamposRegistro();
        estado.campos[COL_INDICE] = std::to_string(indice++);
        DecodificaNsuKorvo();
        DecodificaEmpresa();
        if (!DecodificaTerminal() || estado.campos[COL_TERMINAL].empty()) continue;
        DecodificaNsuHost();
        DecodificaValor();
        DecodificaHora();
        DeterminaCodigoTransacao();
        if (estado.campos[COL_TRANSACAO] == "TRN NOVA") continue;
        if (!RegistroPertenceAoRelatorio()) continue;
        CarregaTabPDV();
        const bool valido = DecodificaRegistroLog();
        if (TipoRelatorio == 9 && valido) {
            std::string chave = estado.campos[COL_EMPRESA];
            if (!list_classifica_marcado.empty() && list_classifica_marcado[0])
                chave += estado.copias.terminal;
            Empresas().atual = IndiceEmpresa(chave);
            inclui_registro_no_resumo();
        }
    }
}
