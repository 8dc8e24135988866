// Journal files and the date list of the main window: where the journals are looked for, which
// files count, the dates of the date combo and the proposed date, and the change events of the
// date and company combos.
#include <cstdio>
#include <string>
#include <vector>

#include "relat_comum.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/banco_prods.h"
#include "report/grade_combo.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"

namespace {

// The company combo entry that stands for all companies; the loaders here never read dates for it
// as a company.
constexpr const char* kTodas = "TODAS";

bool digito(char c) {
    return c >= '0' && c <= '9';
}

// Month and day of a journal name "log_MMDD.ext"; false when the four characters after "log_"
// and before the first '.' are not a plausible month and day.
bool mes_dia(const std::string& nome, int32_t& mes, int32_t& dia) {
    // The first four characters are skipped without checking that they read log_. A name without
    // '.' keeps everything after them.
    if (nome.size() < 4) return false;
    std::string meio = nome.substr(4);
    meio = meio.substr(0, meio.find('.'));
    if (meio.size() != 4 || (meio[0] != '0' && meio[0] != '1') || !digito(meio[1]) ||
        meio[2] < '0' || meio[2] > '3' || !digito(meio[3]))
        return false;
    mes = (meio[0] - '0') * 10 + (meio[1] - '0');
    dia = (meio[2] - '0') * 10 + (meio[3] - '0');
    // Examples: log_0315.DAT gives month 3, day 15. log_0230.DAT passes here with day 30 and is
    // then rejected by data_valida. log_0400.DAT fails on day 0.
    return mes != 0 && dia != 0 && dia <= 31 && mes <= 12;
}

bool data_valida(int32_t mes, int32_t dia, int32_t ano) {
    const bool mes_de_31 =
        mes == 1 || mes == 3 || mes == 5 || mes == 7 || mes == 8 || mes == 10 || mes == 12;
    // Day 31 is allowed only in 31-day months. February loses 30 and 31, and loses 29 outside leap
    // years, so log_0229 is kept only when the file's year is a leap year.
    if (dia == 31 && !mes_de_31) return false;
    if (mes == 2 && dia >= 30) return false;
    if (mes == 2 && dia == 29 && !AnoBissexto(ano)) return false;
    return true;
}

std::string dois_digitos(int32_t n) {
    char texto[8];
    // n % 100 keeps two digits: 5 gives 05 and 1234 gives 34.
    std::snprintf(texto, sizeof texto, "%02d", static_cast<int>(n % 100));
    return texto;
}

std::string aaaammdd(const std::string& data) {
    std::string saida;
    DataParaAAAAMMDD(data, saida);
    return saida;
}

// The network number of an extension of three decimal digits; -1 when it is no number.
int32_t numero_extensao(const std::string& extensao) {
    // An empty string or any non-digit gives -1, and "051" gives 51. The caller below passes at
    // most three characters, so the sum stays small.
    if (extensao.empty()) return -1;
    int32_t numero = 0;
    for (char c : extensao) {
        if (!digito(c)) return -1;
        numero = numero * 10 + (c - '0');
    }
    return numero;
}

}  // namespace

// ---- Journal files ----------------------------------------------------------------------

void Tf_relat::Trata_arquivos_da_log(const std::string& pasta) {
    datas_.LimpaArquivos();
    // The current year is the starting value, used for a first file whose status cannot be read.
    int32_t ano = Ambiente().relogio->Agora().year;
    std::string base = pasta;
    if (!base.empty() && base.back() != '/') base += '/';
    for (const std::string& nome : ListaArquivosArvoreLog(pasta, MASCARA_ARQUIVOS_LOG)) {
        // A file whose status cannot be read keeps the previous file's year.
        ZV_STAT estado{};
        if (EstadoArvoreLog(base + nome, &estado, ZV_STAT_MTIME) == ZV_OK &&
            (estado.valid & ZV_STAT_MTIME) != 0)
            ano = estado.write_time.year;
        int32_t mes = 0;
        int32_t dia = 0;
        // Files not named as a real day of their year are left out. Each kept name is stored with
        // its year, which Carrega_Datas_Log reads through the name's index.
        if (!mes_dia(nome, mes, dia) || !data_valida(mes, dia, ano)) continue;
        datas_.AdicionaArquivo(nome, ano);
    }
}

// ---- The date list ----------------------------------------------------------------------

void Tf_relat::rele_datas_se_mudaram(const std::string& pasta) {
    const size_t antes = datas_.QtdArquivos();
    Trata_arquivos_da_log(pasta);
    // Only a change in the number of files rebuilds the date combo; otherwise its items and text
    // stay as they were.
    if (datas_.QtdArquivos() != antes) {
        cb_data_log.Limpa();
        Carrega_Datas_Log(false);
    }
}

void Tf_relat::Carrega_Datas_Log(bool unico) {
    // This is earlier than any journal date, so the first listed file's date replaces it in the
    // AAAAMMDD comparison below.
    datas_.data_proposta = "01/01/0001";
    const bool por_empresa = pastas_.PorEmpresa();
    // Folder choice: in group mode, the group folder comes first and the company folder second
    // unless only the group is wanted. Per company, the company folder is used alone; otherwise
    // the single folder is used.
    if (modo_grupo) {
        pastas_.pasta_log_primaria = pastas_.PastaGrupo(codigo_grupo);
        pastas_.pasta_log_secundaria.clear();
        if (!somente_grupo) {
            const std::string empresa = pastas_.PastaEmpresa(cb_cod_empresa.texto);
            if (!empresa.empty() && eh_pasta(empresa)) pastas_.pasta_log_secundaria = empresa;
        }
    } else if (por_empresa) {
        pastas_.pasta_log_primaria = pastas_.PastaEmpresa(cb_cod_empresa.texto);
        pastas_.pasta_log_secundaria.clear();
    } else {
        pastas_.pasta_log_primaria = pastas_.pasta_log_unico;
        pastas_.pasta_log_secundaria.clear();
    }
    // The date combo is not cleared here, so callers clear it first. junta_datas_empresas clears
    // it once and so collects every company's dates in it.
    datas_.ListBox3.Limpa();

    const ZV_DATETIME agora = Ambiente().relogio->Agora();
    const std::string hoje = DataDDMMAAAA(agora);
    const std::string mascara_hoje =
        NomeArquivoDoDia("log_", dois_digitos(agora.month) + dois_digitos(agora.day), "*");
    bool alguma_pasta = false;
    // A missing or empty folder is skipped. When both folders are scanned, the second one's combo
    // text is what remains.
    for (const std::string& pasta : {pastas_.pasta_log_primaria, pastas_.pasta_log_secundaria}) {
        if (pasta.empty() || !eh_pasta(pasta)) continue;
        alguma_pasta = true;
        Trata_arquivos_da_log(pasta);
        for (size_t i = 0; i < datas_.FileListBox1.itens.size(); ++i) {
            const std::string& nome = datas_.FileListBox1.itens[i];
            const size_t ponto = nome.find('.');
            // Uses the extension's first three characters, upper-cased. DAT passes, a number must
            // name a known network, and anything else warns and skips the file.
            const std::string extensao = MaiusculasAscii(nome.substr(ponto + 1, 3));
            if (extensao != "DAT") {
                const int32_t rede = numero_extensao(extensao);
                if (rede < 0) {
                    Ambiente().dialogs->Avisa(
                        std::string(kTituloCaixaRelat),
                        "Arquivo [" + nome + std::string("] inválido."_w1252));
                    continue;
                }
                // A number outside 1..QTD_NOMES_REDES, or one without a name in TabNomesRedes, is
                // skipped silently.
                if (rede < 1 || rede > QTD_NOMES_REDES || TabNomesRedes()[rede - 1].empty())
                    continue;
            }
            std::string data;
            // Characters 6-7 are the day and 4-5 the month, so log_0315.051 with year Y becomes
            // 15/03/Y before AjustaAnoDataLog settles the year against today.
            AjustaAnoDataLog(nome.substr(6, 2) + "/" + nome.substr(4, 2) + "/" +
                                 std::to_string(datas_.anos_arquivos_log[i]),
                             datas_.anos_arquivos_log[i], data, hoje);
            // AAAAMMDD text compares in date order, so the latest journal date becomes the
            // proposed date.
            if (aaaammdd(data) > aaaammdd(datas_.data_proposta)) datas_.data_proposta = data;
            // Each date enters the combo once, and ListBox3 gets the same date in AAAAMMDD form
            // for the combo builders below.
            if (!ExisteItemCombo(cb_data_log, data)) {
                cb_data_log.Adiciona(data);
                datas_.ListBox3.Adiciona(aaaammdd(data));
            }
        }
        if (unico) {
            MontaComboDatasUnicas(cb_data_log, datas_.ListBox3);
            // With unique dates, the proposal becomes the first combo item, or the fixed fallback
            // when there is none.
            datas_.data_proposta =
                cb_data_log.itens.empty() ? "01/01/2000" : cb_data_log.itens.front();
        } else {
            MontaComboDatasLog(cb_data_log, datas_.ListBox3);
        }
        cb_data_log.texto =
            ListaArquivosArvoreLog(pasta, mascara_hoje).empty() ? datas_.data_proposta : hoje;
    }
    if (!alguma_pasta) cb_data_log.texto = unico ? "01/01/2000" : datas_.data_proposta;
}

// ---- Change events ----------------------------------------------------------------------

std::vector<std::string> Tf_relat::pastas_empresa_grupo() const {
    const std::string empresa = pastas_.PastaEmpresa(cb_cod_empresa.texto);
    const std::string grupo = pastas_.PastaGrupo(codigo_grupo);
    // The first folder is the one cb_data_logChange rereads: the group folder when only the group
    // is wanted, else the company folder.
    if (somente_grupo) return {grupo};
    if (modo_grupo) return {empresa, grupo};
    return {empresa};
}

void Tf_relat::cb_data_logChange() {
    if (!list_classifica_marcado.empty()) list_classifica_marcado[0] = false;  // "PDV"
    Item("ResumodeProdutosMarvelta1").habilitado = false;
    cb_ident_pdv.Limpa();
    cb_ident_pdv.texto = "TODOS";
    cb_autorizador.Limpa();
    cb_autorizador.texto = "TODOS";
    cb_autorizador.Adiciona("TODOS");

    const bool por_empresa = pastas_.PorEmpresa();
    // For one company, nothing is reloaded when none of its folders exists. For TODAS per company,
    // only the screen is prepared. With a single folder, the company combo is reduced to TODAS.
    if (por_empresa && cb_cod_empresa.texto != kTodas) {
        const std::vector<std::string> pastas = pastas_empresa_grupo();
        bool existe = false;
        for (const std::string& p : pastas) existe = existe || (!p.empty() && eh_pasta(p));
        if (!existe) {
            Ambiente().dialogs->Avisa(std::string(kTituloCaixaRelat),
                                      std::string("Não existem arquivos a serem listados"_w1252));
            return;
        }
        rele_datas_se_mudaram(pastas.front());
        prepara_tela();
    } else if (por_empresa) {
        prepara_tela();
    } else {
        cb_cod_empresa.Limpa();
        cb_cod_empresa.Adiciona(kTodas);
        cb_cod_empresa.texto = kTodas;
        rele_datas_se_mudaram(pastas_.pasta_log_unico);
        prepara_tela();
    }
}

bool Tf_relat::VerificaComboBoxEmpresa(const std::string& codigo) const {
    for (const std::string& item : cb_cod_empresa.itens)
        if (item == codigo) return true;
    return false;
}

void Tf_relat::junta_datas_empresas() {
    // The combo is disabled while its text steps through each company, and dates are loaded in
    // unique mode for every entry but TODAS.
    cb_cod_empresa_habilitado = false;
    cb_data_log.Limpa();
    const std::vector<std::string> empresas = cb_cod_empresa.itens;
    for (const std::string& empresa : empresas) {
        cb_cod_empresa.texto = empresa;
        if (empresa != kTodas) Carrega_Datas_Log(true);
    }
    cb_cod_empresa_habilitado = true;
}

void Tf_relat::cb_cod_empresaChange() {
    ListBox2_habilitado = true;
    somente_grupo = false;
    grupo_selecionado = false;
    const std::string empresa = cb_cod_empresa.texto;
    modo_grupo = false;
    // Group mode needs a loaded product database and a group for the company. The group flags are
    // set even when the function returns early below.
    if (empresa != kTodas && banco_prods) {
        std::string grupo;
        if (BuscaGrupoEmpresa(empresa, grupo)) {
            modo_grupo = true;
            codigo_grupo = grupo;
        }
    }

    const bool por_empresa = pastas_.PorEmpresa();
    // Dates are loaded only per company, and only for a code listed in the combo.
    if (!por_empresa || !VerificaComboBoxEmpresa(empresa)) return;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    if (empresa != kTodas) {
        cb_data_log.Limpa();
        // Report types 8 and 9 take the unique-date list.
        Carrega_Datas_Log(TipoRelatorio == 8 || TipoRelatorio == 9);
    } else {
        // Every company's dates, the company combo shown on each in turn; it ends on its
        // last item, "TODAS".
        junta_datas_empresas();
        if (TipoRelatorio == 8 || TipoRelatorio == 9) cb_cod_empresa.texto = kTodas;
    }
    if (visao_ != nullptr) visao_->CursorEspera(false);
    Item("ResumodeProdutosMarvelta1").habilitado = false;
    prepara_tela();
}
