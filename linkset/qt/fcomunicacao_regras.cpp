// The field rules of the communication settings form: the keys each field accepts, the
// size-format fields kept coherent, the check boxes and radio groups, the modified mark and, in
// host mode, the hint of the focused field sent to the configurator host (see
// linkset_qt/fcomunicacao.h).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "fcomunicacao_comum.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

namespace {

using TipoCampo = TipoCampoComunicacao;

// The key code a key-down rule sees, as the system's virtual keys: Delete is 46, and the period
// key (46 in Qt's codes, its character) is 0xBE there.
int codigo_tecla(int tecla_qt) {
    // Every other Qt key code passes through unchanged. The letter keys keep their Qt values,
    // which are the codes of the uppercase letters, as the system's virtual keys also are.
    if (tecla_qt == Qt::Key_Delete) return 46;
    if (tecla_qt == Qt::Key_Period) return 0xBE;
    return tecla_qt;
}

}  // namespace

// ---- Binding --------------------------------------------------------------------------------

void Tf_Comunicacao::LigaRegras() {
    using namespace std::placeholders;
    // operator[] adds the widget's entry the first time it is used. Each helper fills only its own
    // slot, so one widget can collect KeyPress, KeyDown, Enter and Exit from separate calls. A
    // later call for the same slot replaces the earlier binding.
    auto tecla = [this](std::initializer_list<QWidget*> ws, void (Tf_Comunicacao::*regra)(QObject*, char&)) {
        for (QWidget* w : ws) regras_[w].KeyPress = std::bind(regra, this, _1, _2);
    };
    // The KeyDown slot takes the translated key code by reference. eventFilter reads that code
    // back after the call to decide whether the key goes on.
    auto desce = [this](std::initializer_list<QWidget*> ws, void (Tf_Comunicacao::*regra)(QObject*, int&)) {
        for (QWidget* w : ws) regras_[w].KeyDown = std::bind(regra, this, _1, _2);
    };
    // The Enter slot runs on focus in. The rule receives the widget that gained focus as its
    // sender.
    auto entra = [this](std::initializer_list<QWidget*> ws, void (Tf_Comunicacao::*regra)(QObject*)) {
        for (QWidget* w : ws) regras_[w].Enter = std::bind(regra, this, _1);
    };
    // The Exit slot runs on focus out, with the same sender convention as Enter.
    auto sai = [this](std::initializer_list<QWidget*> ws, void (Tf_Comunicacao::*regra)(QObject*)) {
        for (QWidget* w : ws) regras_[w].Exit = std::bind(regra, this, _1);
    };
    // Clicks are wired straight to the button's clicked signal rather than through regras_. They
    // therefore bypass eventFilter, and the rule gets the clicked button as sender.
    auto clica = [this](std::initializer_list<QAbstractButton*> bs, void (Tf_Comunicacao::*regra)(QObject*)) {
        for (QAbstractButton* b : bs)
            QObject::connect(b, &QAbstractButton::clicked, this, [this, b, regra] { (this->*regra)(b); });
    };
    // A radio group's buttons stand for the group.
    auto grupo = [&](GrupoRadio* g, void (Tf_Comunicacao::*enter)(QObject*),
                     void (Tf_Comunicacao::*exit)(QObject*), void (Tf_Comunicacao::*click)(QObject*)) {
        // Every button of the group gets Enter and Exit that pass the group itself as sender.
        // Moving focus from one button to another in the same group therefore runs the group's
        // Exit and then its Enter again.
        for (QAbstractButton* b : g->Botoes()->buttons()) {
            regras_[b].Enter = [this, g, enter](QObject*) { (this->*enter)(g); };
            regras_[b].Exit = [this, g, exit](QObject*) { (this->*exit)(g); };
        }
        // The click rule is optional. The X25 group passes nullptr, so clicks there bind nothing
        // in this method. idClicked reports the button id, and the handler ignores it.
        if (click != nullptr)
            QObject::connect(g->Botoes(), &QButtonGroup::idClicked, this,
                             [this, g, click](int) { (this->*click)(g); });
    };

    // The six plain IP address edits of the TCP/IP and SSL sub-network groups all share the
    // EnderecoIP key rule.
    tecla({EditEndereco1Roteador, EditEndereco2Roteador, EditEndereco1_SubRede2,
           EditEndereco2_SubRede2, EditEndereco1_SubRede2_SSL, EditEndereco2_SubRede2_SSL},
          &Tf_Comunicacao::EditEndereco1RoteadorKeyPress);
    // The SSL host fields accept host names as well as IPs, so they get the Livre rule instead of
    // EnderecoIP.
    tecla({EditEndereco1Roteador_SSL}, &Tf_Comunicacao::EditEndereco1Roteador_SSLKeyPress);
    tecla({EditEndereco2Roteador_SSL}, &Tf_Comunicacao::EditEndereco2Roteador_SSLKeyPress);
    // The port edits and the two size edits of each page take digits through the Numerico rule.
    tecla({EditPorta1Roteador, EditPorta2Roteador, EditPorta1_SubRede2, EditPorta2_SubRede2,
           EditPorta1Roteador_SSL, EditPorta2Roteador_SSL, EditPorta1_SubRede2_SSL,
           EditPorta2_SubRede2_SSL, Edit_ASCII, Edit_BCD, Edit_ASCII_SSL, Edit_BCD_SSL},
          &Tf_Comunicacao::EditPorta1RoteadorKeyPress);
    // The X25 local and remote addresses reach the Numerico rule through
    // EditEnderecoRemotoKeyPress, which forwards to the port rule.
    tecla({EditEnderecoLocal, EditEnderecoRemoto, EditEnderecoRemoto_SubRede2},
          &Tf_Comunicacao::EditEnderecoRemotoKeyPress);
    // The X25 user-data edits take the Hexadecimal rule.
    tecla({EditUserData, EditUserData_SubRede2}, &Tf_Comunicacao::EditUserDataKeyPress);
    // Each of the first three proxy octets has its own handler, so that a completed octet can move
    // the focus to the next octet edit.
    tecla({EditIP_1}, &Tf_Comunicacao::EditIP_1KeyPress);
    tecla({EditIP_2}, &Tf_Comunicacao::EditIP_2KeyPress);
    tecla({EditIP_3}, &Tf_Comunicacao::EditIP_3KeyPress);
    tecla({EditIP_4}, &Tf_Comunicacao::EditIP_4KeyPress);
    // The same Delete check is bound to every octet. Deleting text changes the field without any
    // character key reaching the KeyPress rule.
    desce({EditIP_1}, &Tf_Comunicacao::EditIP_1KeyDown);
    desce({EditIP_2}, &Tf_Comunicacao::EditIP_2KeyDown);
    desce({EditIP_3}, &Tf_Comunicacao::EditIP_3KeyDown);
    desce({EditIP_4}, &Tf_Comunicacao::EditIP_4KeyDown);
    // The proxy port uses the Numerico key rule, plus the shared Delete check on key down.
    tecla({EditPorta}, &Tf_Comunicacao::EditPortaKeyPress);
    desce({EditPorta}, &Tf_Comunicacao::EditPortaKeyDown);
    // Edit_URL gets the URL key rule and the shared Delete check.
    tecla({Edit_URL}, &Tf_Comunicacao::Edit_URLKeyPress);
    desce({Edit_URL}, &Tf_Comunicacao::Edit_URLKeyDown);
    // The logon and secondary URLs share the URL key rule through their own handlers.
    tecla({Edit_URL_logon, Edit_URL_secundario}, &Tf_Comunicacao::Edit_URL_logonKeyPress);
    desce({Edit_URL_logon, Edit_URL_secundario}, &Tf_Comunicacao::Edit_URL_logonKeyDown);
    tecla({Edit_URL_logon_secundario}, &Tf_Comunicacao::Edit_URL_logon_secundarioKeyPress);
    desce({Edit_URL_logon_secundario}, &Tf_Comunicacao::Edit_URL_logon_secundarioKeyDown);
    // What is pasted or dropped passes the key rule of its field too, and marks the change.
    const auto alterado = [this] { IndicaAlteracao(); };
    using fcomunicacao::AplicaRegraCampo;
    // This list mirrors the key bindings above. A pasted address meets the same EnderecoIP test as
    // a typed one.
    AplicaRegraCampo({EditEndereco1Roteador, EditEndereco2Roteador, EditEndereco1_SubRede2,
                      EditEndereco2_SubRede2, EditEndereco1_SubRede2_SSL, EditEndereco2_SubRede2_SSL},
                     TipoCampo::EnderecoIP, alterado);
    // The X25 addresses and the proxy port appear here with the ports. This matches their numeric
    // key rules.
    AplicaRegraCampo({EditPorta1Roteador, EditPorta2Roteador, EditPorta1_SubRede2, EditPorta2_SubRede2,
                      EditPorta1Roteador_SSL, EditPorta2Roteador_SSL, EditPorta1_SubRede2_SSL,
                      EditPorta2_SubRede2_SSL, Edit_ASCII, Edit_BCD, Edit_ASCII_SSL, Edit_BCD_SSL,
                      EditEnderecoLocal, EditEnderecoRemoto, EditEnderecoRemoto_SubRede2, EditPorta},
                     TipoCampo::Numerico, alterado);
    // Pasted user data meets the same Hexadecimal test as typed keys.
    AplicaRegraCampo({EditUserData, EditUserData_SubRede2}, TipoCampo::Hexadecimal, alterado);
    // The fourth octet is kept apart below because it uses UltimoOcteto instead of Octeto.
    AplicaRegraCampo({EditIP_1, EditIP_2, EditIP_3}, TipoCampo::Octeto, alterado);
    AplicaRegraCampo({EditIP_4}, TipoCampo::UltimoOcteto, alterado);
    // The four URL edits share the URL field rule.
    AplicaRegraCampo({Edit_URL, Edit_URL_logon, Edit_URL_secundario, Edit_URL_logon_secundario},
                     TipoCampo::URL, alterado);
    // The host names and the certificate file go to confcom.ini: no line break comes in.
    AplicaRegraCampo({EditEndereco1Roteador_SSL, EditEndereco2Roteador_SSL, EditArquivoCertSSl},
                     TipoCampo::Livre, alterado);
    // EditCodTefGw has no KeyPress binding in regras_. Its text is judged only by this field rule;
    // its focus-out binding comes from sai below.
    AplicaRegraCampo({EditCodTefGw}, TipoCampo::Numerico, alterado);

    // Leaving an ASCII radio on either page runs the ASCII size rule for the page that holds it.
    sai({RadioButton_ASCII, RadioButton_ASCII_SSL}, &Tf_Comunicacao::RadioButton_ASCIIExit);
    // Leaving a BCD radio on either page runs the BCD size rule for its page.
    sai({RadioButton_BCD, RadioButton_BCD_SSL}, &Tf_Comunicacao::RadioButton_BCDExit);
    // Leaving either binary radio, on either page, applies the binary size rule.
    sai({RadioButtonBinario_HL, RadioButtonBinario_LH, RadioButtonBinario_HL_SSL,
         RadioButtonBinario_LH_SSL},
        &Tf_Comunicacao::RadioButtonBinario_HLExit);
    // The Low-High radios apply the binary rule on entry as well as on exit.
    entra({RadioButtonBinario_LH, RadioButtonBinario_LH_SSL}, &Tf_Comunicacao::RadioButtonBinario_LHEnter);
    // Leaving the SSL page's no-size radio applies the same binary rule.
    sai({RadioButtonSemTamanho_SSL}, &Tf_Comunicacao::RadioButtonSemTamanho_SSLExit);
    // The size edits show a hint on entry. On exit they normalise the page's size texts and clear
    // the hint.
    entra({Edit_ASCII, Edit_ASCII_SSL}, &Tf_Comunicacao::Edit_ASCIIEnter);
    sai({Edit_ASCII, Edit_ASCII_SSL}, &Tf_Comunicacao::Edit_ASCIIExit);
    entra({Edit_BCD, Edit_BCD_SSL}, &Tf_Comunicacao::Edit_BCDEnter);
    // EditCodTefGw shares Edit_BCDExit, so leaving it runs the BCD size rule and clears the hint.
    sai({Edit_BCD, Edit_BCD_SSL, EditCodTefGw}, &Tf_Comunicacao::Edit_BCDExit);

    // Every radio in this list marks the form modified on click and on any key.
    const std::initializer_list<QAbstractButton*> radios = {
        RadioButtonCanal_0, RadioButtonCanal_1, RadioButtonBinario_HL, RadioButtonBinario_LH,
        RadioButton_ASCII, RadioButton_BCD, RadioButtonSemTamanho_SSL, RadioButtonBinario_HL_SSL,
        RadioButtonBinario_LH_SSL, RadioButton_ASCII_SSL, RadioButton_BCD_SSL};
    // Every radio in the list shares one click handler, which only marks the form modified.
    clica(radios, &Tf_Comunicacao::RadioButtonCanal_0Click);
    // The handler ignores the code and leaves it non-zero. Even Tab or an arrow key marks the form
    // modified, and the key still reaches the radio.
    for (QAbstractButton* r : radios)
        regras_[r].KeyDown = std::bind(&Tf_Comunicacao::RadioButtonCanal_0KeyDown, this, _1, _2);
    // Clicking the send-local-address box marks the form modified.
    clica({CheckBoxEnviaEndLocal}, &Tf_Comunicacao::CheckBoxEnviaEndLocalClick);
    desce({CheckBoxEnviaEndLocal}, &Tf_Comunicacao::CheckBoxEnviaEndLocalKeyDown);
    sai({CheckBoxEnviaEndLocal}, &Tf_Comunicacao::CheckBoxEnviaEndLocalExit);
    // The Korvo-GW box shares this click handler, which also sets whether CheckBoxProtocolo2 is
    // enabled.
    clica({CheckBoxSomaHeader, CheckBoxHabKorvoGW, CheckBoxSomaHeaderSSL},
          &Tf_Comunicacao::CheckBoxSomaHeaderClick);
    desce({CheckBoxSomaHeader, CheckBoxHabKorvoGW, CheckBoxSomaHeaderSSL},
          &Tf_Comunicacao::CheckBoxSomaHeaderKeyDown);
    // Clicking or pressing a key on Protocolo2 re-evaluates whether the size format group is
    // enabled.
    clica({CheckBoxProtocolo2}, &Tf_Comunicacao::CheckBoxProtocolo2Click);
    desce({CheckBoxProtocolo2}, &Tf_Comunicacao::CheckBoxProtocolo2KeyDown);
    // Only the port-configuration group's click enables or clears the TEF gateway code.
    grupo(RadioGroupCnfPorta, &Tf_Comunicacao::RadioGroupCnfPortaEnter,
          &Tf_Comunicacao::RadioGroupCnfPortaExit, &Tf_Comunicacao::RadioGroupCnfPortaClick);
    grupo(RadioGroupTCPAE, &Tf_Comunicacao::RadioGroupTCPAEEnter,
          &Tf_Comunicacao::RadioGroupTCPAEExit, &Tf_Comunicacao::RadioGroupTCPAEClick);
    // The SSL page's ASCII/EBCDIC group reuses the TCP/IP group's handlers, so both groups show
    // the same hint and mark changes alike.
    grupo(RadioGroupSSLAE, &Tf_Comunicacao::RadioGroupTCPAEEnter,
          &Tf_Comunicacao::RadioGroupTCPAEExit, &Tf_Comunicacao::RadioGroupTCPAEClick);
    // The X25 ASCII/EBCDIC group gets hints only; its clicks mark no change here.
    grupo(RadioGroupX25AE, &Tf_Comunicacao::RadioGroupX25AEEnter,
          &Tf_Comunicacao::RadioGroupX25AEExit, nullptr);
    // The proxy and certificate boxes relayout the Web Services page through
    // AjustaPosicaoTelaWebService.
    clica({CheckBox_Proxy}, &Tf_Comunicacao::CheckBox_ProxyClick);
    clica({CheckBoxCertificado, CheckBoxCertificadoLogon}, &Tf_Comunicacao::CheckBoxCertificadoClick);

    // Hints of the fields whose entry handler is the plain one.
    const std::pair<QWidget*, int> dicas[] = {
        {EditEndereco1Roteador, 100}, {EditEndereco1_SubRede2, 100}, {EditEndereco1_SubRede2_SSL, 100},
        {EditEndereco2Roteador, 101}, {EditEndereco2_SubRede2, 101}, {EditEndereco2_SubRede2_SSL, 101},
        {EditEnderecoLocal, 102},
        {EditPorta1Roteador, 103}, {EditPorta1_SubRede2, 103}, {EditPorta1_SubRede2_SSL, 103},
        {EditPorta2Roteador, 104}, {EditPorta2_SubRede2, 104}, {EditPorta2_SubRede2_SSL, 104},
        {EditUserData, 105}, {EditUserData_SubRede2, 105},
        {EditEnderecoRemoto, 106}, {EditEnderecoRemoto_SubRede2, 106},
        {EditEndereco1Roteador_SSL, 693}, {EditEndereco2Roteador_SSL, 694},
        {EditPorta1Roteador_SSL, 695}, {EditPorta2Roteador_SSL, 696},
    };
    // Each listed field records its message id in dicas_ and gets the plain CampoEnter/CampoExit
    // pair. None of these fields gets Enter or Exit from an earlier call, so nothing is
    // overwritten.
    for (const auto& [campo, mensagem] : dicas) {
        dicas_[campo] = mensagem;
        entra({campo}, &Tf_Comunicacao::CampoEnter);
        sai({campo}, &Tf_Comunicacao::CampoExit);
    }
}

// Returning true swallows the event. Every other path falls through to QDialog::eventFilter.
bool Tf_Comunicacao::eventFilter(QObject* objeto, QEvent* evento) {
    switch (evento->type()) {
        case QEvent::KeyPress: {
            auto* tecla = static_cast<QKeyEvent*>(evento);
            // Form-wide keys are tried first except in combo boxes, whose keys stay with the box.
            // A key FormKeyDown claims is swallowed.
            if (qobject_cast<QComboBox*>(objeto) == nullptr && FormKeyDown(tecla->key())) return true;
            // A true answer from AltSemAtalho swallows the key as well.
            if (fcomunicacao::AltSemAtalho(objeto, tecla)) return true;
            // The edit's own commands (paste, cut, undo...) are no typed key: the edit does them
            // and its field rule judges the text they leave.
            if (fcomunicacao::ComandoDeEdicao(tecla)) break;
            // Objects without an entry in regras_ keep their default key handling.
            const auto regra = regras_.find(objeto);
            if (regra == regras_.end()) break;
            // KeyDown runs before KeyPress. It sees the translated code, so Delete arrives as 46
            // and the period key as 0xBE.
            if (regra->second.KeyDown) {
                int codigo = codigo_tecla(tecla->key());
                regra->second.KeyDown(objeto, codigo);
                // A KeyDown rule that sets the code to 0 swallows the key before any KeyPress rule
                // runs.
                if (codigo == 0) return true;
            }
            const std::string texto = DeQt(tecla->text());
            // Only keys whose text converts to exactly one byte reach KeyPress. Arrows and
            // function keys have empty text and skip it. Typing 7 in a port edit gives the text
            // "7", which is passed to the rule.
            if (regra->second.KeyPress && texto.size() == 1) {
                char c = texto[0];
                regra->second.KeyPress(objeto, c);
                // A KeyPress rule that sets c to 0 swallows the key; otherwise the event goes on
                // to the widget.
                if (c == 0) return true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Focus that moves with the whole window (a box opening, the window deactivated) is
            // not a field being entered or left.
            const auto razao = static_cast<QFocusEvent*>(evento)->reason();
            if (razao == Qt::ActiveWindowFocusReason || razao == Qt::PopupFocusReason) break;
            const auto regra = regras_.find(objeto);
            if (regra == regras_.end()) break;
            // FocusIn picks the Enter slot and FocusOut the Exit slot. An empty slot, such as a
            // field bound only for keys, is skipped.
            const auto& handler = evento->type() == QEvent::FocusIn ? regra->second.Enter : regra->second.Exit;
            if (handler) handler(objeto);
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(objeto, evento);
}

// ---- Hints ----------------------------------------------------------------------------------

void Tf_Comunicacao::Dica(int mensagem) {
    // Outside host mode no hint is sent. A message number of 0 or below sends an empty text, which
    // is how every Exit handler clears the hint.
    if (ModoHost) NotificaHost(0, 100, mensagem > 0 ? Msg(mensagem) : std::string());
}

void Tf_Comunicacao::CampoEnter(QObject* sender) {
    // Fields without a dicas_ entry send nothing on entry.
    const auto dica = dicas_.find(sender);
    if (dica != dicas_.end()) Dica(dica->second);
}

// Leaving any hinted field sends Dica(0), which clears the hint.
void Tf_Comunicacao::CampoExit(QObject*) { Dica(0); }

// ---- Keys -----------------------------------------------------------------------------------

namespace {

// Applies the key rule of a field: the key typed or swallowed, the focus moved on to proximo,
// the modified mark.
void aplica_tecla(Tf_Comunicacao& form, TipoCampo campo, char& tecla, QLineEdit* proximo = nullptr) {
    // FiltraTecla returns the key to keep (0 to drop it), whether to move on to the next field,
    // and whether the field changed.
    const TTeclaCampo r = TRegrasComunicacao::FiltraTecla(campo, tecla);
    tecla = r.Tecla;
    // The Proximo answer only matters where a next edit is given, which is EditIP_1 to EditIP_3.
    // TabFocusReason lets the next field's FocusIn reach its Enter rule past the check in
    // eventFilter.
    if (r.Proximo && proximo != nullptr) proximo->setFocus(Qt::TabFocusReason);
    if (r.Alterado) form.IndicaAlteracao();
}

}  // namespace

// Bound to all six sub-network and router IP edits.
void Tf_Comunicacao::EditEndereco1RoteadorKeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::EnderecoIP, tecla);
}

void Tf_Comunicacao::EditEndereco1Roteador_SSLKeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Livre, tecla);
}
// The secondary SSL host simply reuses the primary host's Livre rule.
void Tf_Comunicacao::EditEndereco2Roteador_SSLKeyPress(QObject* sender, char& tecla) {
    EditEndereco1Roteador_SSLKeyPress(sender, tecla);
}

// Shared by every port edit and the ASCII/BCD size edits.
void Tf_Comunicacao::EditPorta1RoteadorKeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Numerico, tecla);
}

// The X25 addresses accept exactly what a port accepts.
void Tf_Comunicacao::EditEnderecoRemotoKeyPress(QObject* sender, char& tecla) {
    EditPorta1RoteadorKeyPress(sender, tecla);
}

void Tf_Comunicacao::EditUserDataKeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Hexadecimal, tecla);
}

// When the rule reports the octet complete, focus moves on to EditIP_2.
void Tf_Comunicacao::EditIP_1KeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Octeto, tecla, EditIP_2);
}
void Tf_Comunicacao::EditIP_2KeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Octeto, tecla, EditIP_3);
}
void Tf_Comunicacao::EditIP_3KeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::Octeto, tecla, EditIP_4);
}
// The last octet uses UltimoOcteto and has no next field, so focus stays.
void Tf_Comunicacao::EditIP_4KeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::UltimoOcteto, tecla);
}

// DeleteAltera judges the translated code. On true the form is marked modified; the code itself is
// left for eventFilter to check against 0.
void Tf_Comunicacao::EditIP_1KeyDown(QObject*, int& tecla) {
    if (TRegrasComunicacao::DeleteAltera(tecla)) IndicaAlteracao();
}
// The second to fourth octets share the first octet's key-down check.
void Tf_Comunicacao::EditIP_2KeyDown(QObject* sender, int& tecla) { EditIP_1KeyDown(sender, tecla); }
void Tf_Comunicacao::EditIP_3KeyDown(QObject* sender, int& tecla) { EditIP_1KeyDown(sender, tecla); }
void Tf_Comunicacao::EditIP_4KeyDown(QObject* sender, int& tecla) { EditIP_1KeyDown(sender, tecla); }

void Tf_Comunicacao::EditPortaKeyPress(QObject* sender, char& tecla) {
    EditPorta1RoteadorKeyPress(sender, tecla);
}
// The proxy port shares the octets' Delete check.
void Tf_Comunicacao::EditPortaKeyDown(QObject* sender, int& tecla) { EditIP_1KeyDown(sender, tecla); }

void Tf_Comunicacao::Edit_URLKeyPress(QObject*, char& tecla) {
    aplica_tecla(*this, TipoCampo::URL, tecla);
}
// All four URL edits share the octets' Delete check through these forwarders.
void Tf_Comunicacao::Edit_URLKeyDown(QObject* sender, int& tecla) { EditIP_1KeyDown(sender, tecla); }
void Tf_Comunicacao::Edit_URL_logonKeyPress(QObject* sender, char& tecla) {
    Edit_URLKeyPress(sender, tecla);
}
// The logon URL forwards its key-down check to EditIP_1KeyDown.
void Tf_Comunicacao::Edit_URL_logonKeyDown(QObject* sender, int& tecla) {
    EditIP_1KeyDown(sender, tecla);
}
void Tf_Comunicacao::Edit_URL_logon_secundarioKeyPress(QObject* sender, char& tecla) {
    Edit_URLKeyPress(sender, tecla);
}
// The secondary logon URL forwards its key-down check to EditIP_1KeyDown as well.
void Tf_Comunicacao::Edit_URL_logon_secundarioKeyDown(QObject* sender, int& tecla) {
    EditIP_1KeyDown(sender, tecla);
}

// ---- Size formats ---------------------------------------------------------------------------

namespace {

using Formato = fcomunicacao::ControlesFormato;

// The size-format controls of the page (TCP/IP or SSL) that holds a control.
Formato formato_da_pagina(const Tf_Comunicacao& f, QObject* sender) {
    // Any sender outside the SSL page, EditCodTefGw included, selects the TCP/IP page's controls.
    if (f.TabSheetSSL->isAncestorOf(static_cast<QWidget*>(sender)))
        return fcomunicacao::ControlesFormatoSsl(f);
    return fcomunicacao::ControlesFormatoTcpIp(f);
}

// Applies a size-format rule to the page that holds sender: the rule changes the page's size
// texts; foco names the size field to focus when the rule answers true.
void aplica_formato(const Tf_Comunicacao& form, QObject* sender,
                    bool (*regra)(TFormatoPagina&), QLineEdit* Formato::*foco = nullptr) {
    // The rule works on a copy of the page's format state read from the controls. Only the two
    // size texts are written back afterwards.
    const Formato controles = formato_da_pagina(form, sender);
    TFormatoPagina f = fcomunicacao::PegaFormato(controles);
    const bool focaliza = regra(f);
    // A text is set only when the rule changed it. An unchanged edit keeps its cursor and emits no
    // textChanged.
    if (DeQt(controles.tam_ascii->text()) != f.TamAscii) controles.tam_ascii->setText(ParaQt(f.TamAscii));
    if (DeQt(controles.tam_bcd->text()) != f.TamBcd) controles.tam_bcd->setText(ParaQt(f.TamBcd));
    // Focus goes to the named size field only when the rule answers true and a field is given. For
    // example, SaiRadioAscii answering true focuses tam_ascii. OtherFocusReason lets that field's
    // Enter rule show its hint.
    if (focaliza && foco != nullptr) (controles.*foco)->setFocus(Qt::OtherFocusReason);
}

// These wrappers adapt the void leave-rules to aplica_formato's bool signature. They never ask for
// focus.
bool binario(TFormatoPagina& f) {
    TRegrasComunicacao::SaiRadioBinario(f);
    return false;
}
bool tamanho_ascii(TFormatoPagina& f) {
    TRegrasComunicacao::SaiTamanhoAscii(f);
    return false;
}
bool tamanho_bcd(TFormatoPagina& f) {
    TRegrasComunicacao::SaiTamanhoBcd(f);
    return false;
}

}  // namespace

// Leaving the ASCII radio may move focus to its size edit.
void Tf_Comunicacao::RadioButton_ASCIIExit(QObject* sender) {
    aplica_formato(*this, sender, &TRegrasComunicacao::SaiRadioAscii, &Formato::tam_ascii);
}

// Leaving the BCD radio may move focus to its size edit.
void Tf_Comunicacao::RadioButton_BCDExit(QObject* sender) {
    aplica_formato(*this, sender, &TRegrasComunicacao::SaiRadioBcd, &Formato::tam_bcd);
}

// No focus field is passed, so the binary rule only adjusts the texts.
void Tf_Comunicacao::RadioButtonBinario_HLExit(QObject* sender) {
    aplica_formato(*this, sender, binario);
}

// Entering Low-High applies the same rule as leaving High-Low.
void Tf_Comunicacao::RadioButtonBinario_LHEnter(QObject* sender) { RadioButtonBinario_HLExit(sender); }
// Leaving the no-size radio also applies the binary rule.
void Tf_Comunicacao::RadioButtonSemTamanho_SSLExit(QObject* sender) {
    RadioButtonBinario_HLExit(sender);
}

void Tf_Comunicacao::Edit_ASCIIEnter(QObject*) { Dica(109); }

// The size text is normalised before the hint is cleared.
void Tf_Comunicacao::Edit_ASCIIExit(QObject* sender) {
    aplica_formato(*this, sender, tamanho_ascii);
    Dica(0);
}

void Tf_Comunicacao::Edit_BCDEnter(QObject*) { Dica(110); }

// The size rule runs for whichever page holds the sender.
void Tf_Comunicacao::Edit_BCDExit(QObject* sender) {
    // Leaving the gateway code applies the BCD size rule of its page, the TCP/IP page.
    aplica_formato(*this, sender, tamanho_bcd);
    Dica(0);
}

// ---- Check boxes, radios and radio groups ---------------------------------------------------

void Tf_Comunicacao::RadioButtonCanal_0Click(QObject*) { IndicaAlteracao(); }
// Any key, including Tab, marks the form modified.
void Tf_Comunicacao::RadioButtonCanal_0KeyDown(QObject*, int&) { IndicaAlteracao(); }
// The check box's click marks the form modified.
void Tf_Comunicacao::CheckBoxEnviaEndLocalClick(QObject*) { IndicaAlteracao(); }
void Tf_Comunicacao::CheckBoxEnviaEndLocalKeyDown(QObject*, int&) { IndicaAlteracao(); }
// The check box has no Enter hint, but leaving it still clears any hint.
void Tf_Comunicacao::CheckBoxEnviaEndLocalExit(QObject*) { Dica(0); }

void Tf_Comunicacao::CheckBoxSomaHeaderClick(QObject*) {
    IndicaAlteracao();
    // Protocolo2 follows the Korvo-GW box whichever of the three boxes was clicked.
    CheckBoxProtocolo2->setEnabled(CheckBoxHabKorvoGW->isChecked());
}
void Tf_Comunicacao::CheckBoxSomaHeaderKeyDown(QObject*, int&) { IndicaAlteracao(); }

// Enables the size format group only while Protocolo2 is unchecked.
void Tf_Comunicacao::CheckBoxProtocolo2Click(QObject*) {
    IndicaAlteracao();
    GroupBoxTcpIpDireto->setEnabled(!CheckBoxProtocolo2->isChecked());
}
// A key on Protocolo2 runs the click handler.
void Tf_Comunicacao::CheckBoxProtocolo2KeyDown(QObject* sender, int&) { CheckBoxProtocolo2Click(sender); }

void Tf_Comunicacao::RadioGroupCnfPortaClick(QObject*) {
    // ItemIndex is -1 when no item is checked, and CodTefGwHabilitado judges that value like any
    // other.
    const bool habilitado = TRegrasComunicacao::CodTefGwHabilitado(RadioGroupCnfPorta->ItemIndex());
    // When the field is disabled it is cleared first, so no stale code stays behind the disabled
    // edit.
    if (!habilitado) EditCodTefGw->clear();
    EditCodTefGw->setEnabled(habilitado);
    IndicaAlteracao();
}
void Tf_Comunicacao::RadioGroupCnfPortaEnter(QObject*) { Dica(107); }
void Tf_Comunicacao::RadioGroupCnfPortaExit(QObject*) { Dica(0); }
void Tf_Comunicacao::RadioGroupTCPAEClick(QObject*) { IndicaAlteracao(); }
// Shared by the TCP/IP and SSL groups.
void Tf_Comunicacao::RadioGroupTCPAEEnter(QObject*) { Dica(108); }
void Tf_Comunicacao::RadioGroupTCPAEExit(QObject*) { Dica(0); }
// The X25 group shows the same message on entry as the TCP/IP group.
void Tf_Comunicacao::RadioGroupX25AEEnter(QObject*) { Dica(108); }
void Tf_Comunicacao::RadioGroupX25AEExit(QObject*) { Dica(0); }

void Tf_Comunicacao::CheckBox_ProxyClick(QObject*) {
    // The page is relaid out before focus moves, so EditIP_1 is visible when it is focused.
    AjustaPosicaoTelaWebService();
    // When the proxy box is checked, focus moves to the first octet.
    if (CheckBox_Proxy->isChecked()) EditIP_1->setFocus(Qt::OtherFocusReason);
    IndicaAlteracao();
}

void Tf_Comunicacao::CheckBoxCertificadoClick(QObject*) {
    // Either certificate box relayouts the page and marks the form modified.
    AjustaPosicaoTelaWebService();
    IndicaAlteracao();
}
