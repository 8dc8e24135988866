// The main window becoming active again: what it re-reads from disk (day files, companies and
// groups, ParamRel.cfg, the card settings of RELKORVO.INI, the column layout, the print date)
// and what it keeps (the report kind, the filters, the selections and the grid).
#include "relkorvo/reativacao.h"

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/colunas.h"
#include "report/grade_combo.h"

namespace {

constexpr const char* kTodas = "TODAS";

}  // namespace

// ---- The state ---------------------------------------------------------------------------

Dialogs& ReativacaoRelat::Dialogos(Dialogs& janela) {
    dialogos_.janela = &janela;
    return dialogos_;
}

uint32_t ReativacaoRelat::SemRepeticao::Mensagem(const std::string& titulo,
                                                 const std::string& texto, IconeDialogo icone,
                                                 uint32_t botoes, uint32_t padrao) {
    std::string chave = titulo;
    chave += '\0';
    chave += texto;
    if (ditas.insert(chave).second) return janela->Mensagem(titulo, texto, icone, botoes, padrao);
    // Not said again: answered as a box closed without a button.
    if ((botoes & BOTAO_CANCELAR) != 0) return BOTAO_CANCELAR;
    if ((botoes & BOTAO_NAO) != 0) return BOTAO_NAO;
    return BOTAO_OK;
}

// ---- The window ----------------------------------------------------------------------------

void Tf_relat::JanelaAtivada() {
    if (!reativacao_.Ativada()) return;  // the first activation reads everything itself
    if (comando_em_andamento_) {
        reativacao_.Adia();
        return;
    }
    ExecutaComando([this] { rele_ao_voltar(); });
    Atualiza();
}

void Tf_relat::rele_ao_voltar() {
    // The boxes of a re-read go through the filter that says each once.
    struct Restaura {
        Dialogs*& dialogos;
        Dialogs* proprios;
        ~Restaura() { dialogos = proprios; }
    } restaura{ambiente_.dialogs, ambiente_.dialogs};
    ambiente_.dialogs = &reativacao_.Dialogos(*restaura.proprios);

    monta_prefixo_parametros();
    gb_parametros = prefixo_parametros + " - " + nome_relatorio;

    // Companies and groups: the clerk's choice stays while it is still there.
    bool empresa_sumiu = false;
    bool grupo_sumiu = false;
    if (pastas_.PorEmpresa()) {
        const std::string empresa = cb_cod_empresa.texto;
        PreencheComboEmpresas(pastas_.pasta_log_empresas);
        empresa_sumiu = !VerificaComboBoxEmpresa(empresa);
        cb_cod_empresa.texto = empresa_sumiu ? cb_cod_empresa.itens.front() : empresa;
        if (banco_prods) {
            const std::string grupo = cb_cod_grupo.texto;
            const int32_t grupos = PreencheComboGrupos();
            grupo_sumiu = !ExisteItemCombo(cb_cod_grupo, grupo);
            cb_cod_grupo.texto = grupo_sumiu && !cb_cod_grupo.itens.empty()
                                     ? cb_cod_grupo.itens.front()
                                     : grupo;
            if ((grupos > 0) != opcao_grupo_visivel) MostraOpcaoGrupo(grupos > 0);
            grupo_sumiu = grupo_sumiu && grupo_selecionado;
        }
    }

    // The date list; a company or group that vanished falls back as the activation does (its
    // change event reads the dates of the company now shown).
    const std::string data = cb_data_log.texto;
    if (grupo_sumiu) {
        rb_empresaClick();
    } else if (empresa_sumiu) {
        cb_cod_empresaChange();
    } else {
        recarrega_datas();
    }
    if (ExisteItemCombo(cb_data_log, data)) {
        cb_data_log.texto = data;
    } else {
        cb_data_logChange();
    }

    LeParamRel();
    le_cartoes();

    // A new column layout (saved by colsetup) shows at once on an empty grid; a listing on
    // screen keeps its columns, and the next listing lays out the new ones.
    ListaTextos colunas;
    CarregaColunasIni(colunas, pastas_.pasta_config);
    MontaListaTitulosColunas(colunas);
    if (colunas.itens != ListBox_ini.itens && grade_visivel && ver_se_grade_vazia())
        monta_titulos_grade();
}

void Tf_relat::recarrega_datas() {
    const bool por_empresa = pastas_.PorEmpresa();
    if (por_empresa && somente_grupo) {
        cb_data_log.Limpa();
        Carrega_Datas_Log(true);
    } else if (por_empresa && cb_cod_empresa.texto == kTodas) {
        junta_datas_empresas();
        cb_cod_empresa.texto = kTodas;
    } else {
        cb_data_log.Limpa();
        Carrega_Datas_Log(por_empresa && (TipoRelatorio == 8 || TipoRelatorio == 9));
    }
}
