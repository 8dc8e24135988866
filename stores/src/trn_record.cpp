// The transaction module's journal definition.
#include "stores/trn_record.h"

#include <cstring>

#include "stores/journal_config.h"

int32_t AceitaDefinicaoLog(const void*) { return 1; }

void PreencheDefinicaoLogTrn(DefinicaoLog* definicao) {
    std::memset(definicao, 0, sizeof(*definicao));
    definicao->flags = LOG_POR_EMPRESA;
    definicao->extensao = "265";
    definicao->tam_registro = TRN_TAM_REGISTRO;
    definicao->extensao_compl = "265";
    definicao->tam_registro_compl = TRN_TAM_COMPLEMENTAR;
    definicao->offset_indice_compl = TRN_OFFSET_INDICE_COMPL;
    definicao->tem_compl = AceitaDefinicaoLog;
    definicao->rede = TRN_MODULO;
    definicao->offset_embaralha = TRN_OFFSET_EMBARALHA;
    definicao->tam_embaralha = TRN_TAM_EMBARALHA;
    // Group files are shared by the companies of the group: reads and rewrites by NSU accept
    // only a record of the requested company.
    definicao->chave_empresa = {TRN_OFFSET_EMPRESA, 8};
}
