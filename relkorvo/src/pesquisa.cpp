// The search dialog, the time-interval dialog and the match of a record against the search.
#include "relkorvo/pesquisa.h"

#include <cstdio>

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/filtros.h"
#include "report/utilitarios.h"

namespace {

// Company filter value that lets every record through the search; any other value must equal the
// record's company field exactly.
constexpr const char* kTodas = "TODAS";
constexpr const char* kInicioDia = "00:00:00";
constexpr const char* kFimDia = "23:59:59";
// Written over a rejected key, so the edit handling the key event sees this value instead of the
// typed character.
constexpr char kTeclaIgnorada = 5;
constexpr char kBackspace = 8;
constexpr char kEnter = 13;

// Accepts the digits 0 to 9 and backspace; any other key is replaced in place by kTeclaIgnorada,
// which is how the NSU and value edits refuse it.
bool tecla_de_digito(char& tecla) {
    if ((tecla >= '0' && tecla <= '9') || tecla == kBackspace) return true;
    tecla = kTeclaIgnorada;
    return false;
}

// The time as "HH:MM:SS" when it reads as one, else the text as it stands.
std::string hora_normalizada(const std::string& texto) {
    // Example: "7:5:3" reads as 25503 seconds and comes back as "07:05:03"; text that LeHoraDoDia
    // rejects is returned untouched.
    int32_t segundos = 0;
    if (!LeHoraDoDia(texto, segundos)) return texto;
    char saida[16];
    std::snprintf(saida, sizeof saida, "%02d:%02d:%02d", segundos / 3600, segundos / 60 % 60,
                  segundos % 60);
    return saida;
}

}  // namespace

// Needs three parts split at the first two colons, each of one or two digits after AparaBrancos.
// Example: " 9: 30:0" gives 34200 seconds, while "12:30" (no second colon) and "007:00:00" (three
// digits) fail, leaving segundos as it was.
bool LeHoraDoDia(const std::string& texto, int32_t& segundos) {
    int32_t partes[3] = {0, 0, 0};
    size_t inicio = 0;
    for (int32_t p = 0; p < 3; ++p) {
        const size_t fim = p < 2 ? texto.find(':', inicio) : texto.size();
        if (fim == std::string::npos) return false;
        const std::string parte = AparaBrancos(texto.substr(inicio, fim - inicio));
        if (parte.empty() || parte.size() > 2) return false;
        for (char c : parte) {
            if (c < '0' || c > '9') return false;
            partes[p] = partes[p] * 10 + (c - '0');
        }
        inicio = fim + 1;
    }
    // "24:00:00" fails here, so a result always lies between 0 and 86399.
    if (partes[0] > 23 || partes[1] > 59 || partes[2] > 59) return false;
    segundos = partes[0] * 3600 + partes[1] * 60 + partes[2];
    return true;
}

// ---- The main window's side ---------------------------------------------------------------

void Tf_relat::Pesquisar1Click() {
    // The flag stays true only while the dialog is up, because TfrmPesquisa::ShowModal ends with
    // FormClose, which clears it.
    pesquisa_ativa = true;
    cb_ident_pdv.texto = "TODOS";
    Atualiza();
    frmPesquisa.ShowModal();
}

// The radios are tested in the order NSU host, value, time, so one criterion applies. Each
// comparison is exact text equality after AparaBrancos on the record field, and the company filter
// only narrows a record that already matched.
bool Tf_relat::Verifica_Pesquisa_Host_Valor() {
    const auto& campos = Relatorio().campos;
    const TfrmPesquisa& p = frmPesquisa;
    bool corresponde = false;
    if (p.rb_nsuhost) {
        corresponde = AparaBrancos(campos[COL_NSUHOST]) == p.ed_nsuhost;
    } else if (p.rb_valor) {
        // msk_valor holds FormataValor's output after every key, so the record field must carry
        // that same text to match.
        corresponde = AparaBrancos(campos[COL_VALOR]) == p.msk_valor;
    } else if (p.rb_horario) {
        // Bounds are inclusive: an interval from 08:00:00 to 09:00:00 matches 09:00:00 but not
        // 09:00:01.
        int32_t hora = 0, inicio = 0, fim = 0;
        // A time that does not read as one matches nothing.
        corresponde = LeHoraDoDia(campos[COL_HORA], hora) &&
                      LeHoraDoDia(p.msk_hora_inicial, inicio) &&
                      LeHoraDoDia(p.msk_hora_final, fim) && hora >= inicio && hora <= fim;
    }
    const std::string& empresa = Filtros().empresa;
    if (corresponde && empresa != kTodas) corresponde = campos[COL_EMPRESA] == empresa;
    return corresponde;
}

// ---- The search dialog --------------------------------------------------------------------

void TfrmPesquisa::foco(const char* controle) {
    if (visao_ != nullptr) visao_->Foco(controle);
}

void TfrmPesquisa::FormActivate() {
    msk_valor.clear();
    ed_nsuhost.clear();
    rb_nsuhost = true;
    rb_valor = false;
    rb_horario = false;
    // rb_nsuhostClick does nothing unless rb_nsuhost is true, so the flag is set first.
    rb_nsuhostClick();
    msk_hora_inicial = kHoraVazia;
    msk_hora_final = kHoraVazia;
    horas_visiveis = false;
    if (visao_ != nullptr) visao_->Atualiza();
}

void TfrmPesquisa::FormClose() { janela_.pesquisa_ativa = false; }

// Each radio handler returns at once unless its own flag is set, so the event of a radio being
// cleared changes nothing.
void TfrmPesquisa::rb_nsuhostClick() {
    if (!rb_nsuhost) return;
    msk_valor_visivel = false;
    ed_nsuhost_visivel = true;
    ed_nsuhost.clear();
    horas_visiveis = false;
    foco("ed_nsuhost");
}

void TfrmPesquisa::rb_valorClick() {
    if (!rb_valor) return;
    ed_nsuhost_visivel = false;
    msk_valor_visivel = true;
    msk_valor.clear();
    horas_visiveis = false;
    foco("msk_valor");
}

void TfrmPesquisa::rb_horarioClick() {
    if (!rb_horario) return;
    ed_nsuhost_visivel = false;
    msk_valor_visivel = false;
    msk_valor.clear();
    horas_visiveis = true;
    foco("msk_hora_inicial");
}

void TfrmPesquisa::ed_nsuhostKeyPress(char& tecla) { tecla_de_digito(tecla); }

void TfrmPesquisa::msk_valorKeyPress(char& tecla) { tecla_de_digito(tecla); }

// Strips the punctuation and reformats the remaining digits after every key, so the field keeps
// FormataValor's form while typing.
void TfrmPesquisa::msk_valorKeyUp() {
    std::string digitos = msk_valor;
    RetiraPontuacao(digitos);
    FormataValor(digitos, msk_valor);
}

// Text in the NSU or value field lists at once, whatever radio is set. With both empty, only time
// mode lists; the other modes show "Campo Vazio". The dialog closes in all three cases.
void TfrmPesquisa::BitBtn1Click() {
    if (!ed_nsuhost.empty() || !msk_valor.empty()) {
        janela_.BitBtn_ListarClick();
    } else if (!rb_horario) {
        janela_.Ambiente().dialogs->Mensagem(std::string(kTituloCaixaRelat), "Campo Vazio",
                                             IconeDialogo::Nenhum, BOTAO_OK);
    } else {
        janela_.intervalo_escolhido = true;
        // An empty bound means the edge of the day, so empty bounds list the whole day.
        if (msk_hora_inicial == kHoraVazia) msk_hora_inicial = kInicioDia;
        if (msk_hora_final == kHoraVazia) msk_hora_final = kFimDia;
        if (visao_ != nullptr) visao_->Atualiza();
        janela_.BitBtn_ListarClick();
    }
    if (visao_ != nullptr) visao_->Fecha();
}

void TfrmPesquisa::ShowModal() {
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
    FormClose();
}

// ---- The time-interval dialog -------------------------------------------------------------

void Tfrm_interv_horario::publica() {
    janela_.Horario().hora_inicial = hora_normalizada(msk_hora_inicial);
    janela_.Horario().hora_final = hora_normalizada(msk_hora_final);
}

// Publishing the cleared fields keeps Horario from holding an earlier interval while the dialog is
// open.
void Tfrm_interv_horario::FormActivate() {
    msk_hora_inicial = kHoraVazia;
    msk_hora_final = kHoraVazia;
    publica();
    if (visao_ != nullptr) {
        visao_->Atualiza();
        visao_->Foco("msk_hora_inicial");
    }
}

void Tfrm_interv_horario::FormKeyPress(char& tecla) {
    if (tecla != kEnter) return;
    tecla = 0;
    if (visao_ != nullptr) visao_->ProximoControle();
}

// An empty field takes the default. A readable time stays as typed. An unreadable one shows the
// message, is emptied rather than defaulted, and gets the focus back. The interval is published in
// every case.
bool Tfrm_interv_horario::sai_da_hora(std::string& edit, const char* mensagem, const char* padrao,
                                      const char* controle) {
    bool valida = true;
    if (edit != kHoraVazia) {
        int32_t segundos = 0;
        if (!LeHoraDoDia(edit, segundos)) {
            janela_.Ambiente().dialogs->Mensagem(std::string(kTituloCaixaRelat), mensagem,
                                                 IconeDialogo::Nenhum, BOTAO_OK);
            edit = kHoraVazia;
            valida = false;
        }
    } else {
        edit = padrao;
    }
    publica();
    if (visao_ != nullptr) {
        visao_->Atualiza();
        if (!valida) visao_->Foco(controle);
    }
    return valida;
}

void Tfrm_interv_horario::msk_hora_inicialExit() {
    sai_da_hora(msk_hora_inicial, "Hora Inicial Inv\xE1lida", kInicioDia, "msk_hora_inicial");
}

void Tfrm_interv_horario::msk_hora_finalExit() {
    sai_da_hora(msk_hora_final, "Hora Final Inv\xE1lida", kFimDia, "msk_hora_final");
}

void Tfrm_interv_horario::bt_pesquisarClick() {
    janela_.intervalo_escolhido = true;
    if (msk_hora_inicial == kHoraVazia) msk_hora_inicial = kInicioDia;
    if (msk_hora_final == kHoraVazia) msk_hora_final = kFimDia;
    publica();
    if (visao_ != nullptr) visao_->Atualiza();
    janela_.BitBtn_ListarClick();
    if (visao_ != nullptr) visao_->Fecha();
}

void Tfrm_interv_horario::ShowModal() {
    FormActivate();
    if (visao_ != nullptr) visao_->ShowModal();
}
