// Small rules the units of the communication settings form share: a field's text, the check of
// the fields a save reads, the first character of the chosen host-interface item, the grey or
// black font of a control (with its enabling), the Retornar buttons and the size-format controls
// of the TCP/IP and SSL pages.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QWidget>

#include <cctype>
#include <functional>
#include <initializer_list>
#include <string>

#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

namespace fcomunicacao {

// A field's text, as bytes.
inline std::string Texto(const QLineEdit* campo) { return DeQt(campo->text()); }

// Every text field of pagina (a page of a form, or a whole form) judged as the user sees its
// text (CaminhoEscolhidoParaTexto): the first whose text the code page cannot write gets the
// chooser's box and the focus, false. A save runs it before it reads its fields (Texto), so
// nothing is made or stored from a converted text.
inline bool CamposGravaveis(const QWidget* pagina) {
    for (QLineEdit* campo : pagina->findChildren<QLineEdit*>()) {
        std::string texto;
        if (CaminhoEscolhidoParaTexto(campo->text().toStdString(), &texto)) continue;
        campo->setFocus();
        return false;
    }
    return true;
}

// The first character of the chosen host-interface item, trimmed and upper-cased; 0 for none.
inline char PrimeiroEscolhido(const Tf_Comunicacao& f) {
    return TRegrasComunicacao::PrimeiroCaractere(DeQt(f.ComboBoxInterfaceComunic->currentText()));
}

// The control's texts in grey (a locked control) or black.
inline void PintaFonte(QWidget* w, bool cinza) {
    QPalette paleta = w->palette();
    const QColor cor = cinza ? QColor(Qt::gray) : QColor(Qt::black);
    for (QPalette::ColorRole papel : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        paleta.setColor(papel, cor);
    w->setPalette(paleta);
}

// A control enabled with its texts black, or disabled with its texts grey.
inline void Habilita(QWidget* w, bool habilitado) {
    w->setEnabled(habilitado);
    PintaFonte(w, !habilitado);
}

// Retornar and its twins, usable whatever the shared channel locked.
inline void LiberaRetornar(Tf_Comunicacao& f) {
    for (QPushButton* b : {f.BitBtnRetornar, f.BitBtn1, f.BitBtn2}) Habilita(b, true);
}

// The size-format controls of one page: sem_tamanho only on the SSL page (null on TCP/IP).
struct ControlesFormato {
    QRadioButton* sem_tamanho;
    QRadioButton* hl;
    QRadioButton* lh;
    QRadioButton* ascii;
    QLineEdit* tam_ascii;
    QRadioButton* bcd;
    QLineEdit* tam_bcd;
};

inline ControlesFormato ControlesFormatoTcpIp(const Tf_Comunicacao& f) {
    return {nullptr,         f.RadioButtonBinario_HL, f.RadioButtonBinario_LH, f.RadioButton_ASCII,
            f.Edit_ASCII,    f.RadioButton_BCD,       f.Edit_BCD};
}

inline ControlesFormato ControlesFormatoSsl(const Tf_Comunicacao& f) {
    return {f.RadioButtonSemTamanho_SSL, f.RadioButtonBinario_HL_SSL, f.RadioButtonBinario_LH_SSL,
            f.RadioButton_ASCII_SSL,     f.Edit_ASCII_SSL,            f.RadioButton_BCD_SSL,
            f.Edit_BCD_SSL};
}

// Checks or unchecks a button without the exclusive group of its siblings unchecking it back.
inline void Marca(QAbstractButton* botao, bool marcado) {
    const bool exclusivo = botao->autoExclusive();
    botao->setAutoExclusive(false);
    botao->setChecked(marcado);
    botao->setAutoExclusive(exclusivo);
}

// A page's size format read from its controls and shown on them.
inline TFormatoPagina PegaFormato(const ControlesFormato& c) {
    TFormatoPagina f;
    f.SemTamanho = c.sem_tamanho != nullptr && c.sem_tamanho->isChecked();
    f.BinarioHL = c.hl->isChecked();
    f.BinarioLH = c.lh->isChecked();
    f.Ascii = c.ascii->isChecked();
    f.TamAscii = DeQt(c.tam_ascii->text());
    f.Bcd = c.bcd->isChecked();
    f.TamBcd = DeQt(c.tam_bcd->text());
    return f;
}
inline void PoeFormato(const ControlesFormato& c, const TFormatoPagina& f) {
    if (c.sem_tamanho != nullptr) Marca(c.sem_tamanho, f.SemTamanho);
    Marca(c.hl, f.BinarioHL);
    Marca(c.lh, f.BinarioLH);
    Marca(c.ascii, f.Ascii);
    c.tam_ascii->setText(ParaQt(f.TamAscii));
    Marca(c.bcd, f.Bcd);
    c.tam_bcd->setText(ParaQt(f.TamBcd));
}

// The rule of a field for every way text enters it: a key goes through the field's key rule
// first, and whatever reaches the edit (a key, Ctrl+V, the context menu's paste, a drop) is
// refused whole when the edit's new text holds a character that rule refuses
// (TRegrasComunicacao::TextoAceito). A text put in by the program is not judged.
class ValidadorCampo : public QValidator {
  public:
    ValidadorCampo(TipoCampoComunicacao campo, QObject* pai) : QValidator(pai), campo_(campo) {}
    State validate(QString& texto, int&) const override {
        return TRegrasComunicacao::TextoAceito(campo_, DeQt(texto)) ? Acceptable : Invalid;
    }

  private:
    TipoCampoComunicacao campo_;
};

// The editing commands a line edit carries out itself (select all, copy, cut, paste, undo,
// redo, and the deletions by word): they are no typed character for a key rule, and what they
// leave in the field passes its validator (ValidadorCampo) and marks the change (textEdited) as
// any entry does.
inline bool ComandoDeEdicao(const QKeyEvent* tecla) {
    static constexpr QKeySequence::StandardKey kComandos[] = {
        QKeySequence::SelectAll, QKeySequence::Copy,          QKeySequence::Cut,
        QKeySequence::Paste,     QKeySequence::Undo,          QKeySequence::Redo,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord};
    for (QKeySequence::StandardKey comando : kComandos)
        if (tecla->matches(comando)) return true;
    return false;
}

// A character key held with Alt (and not Ctrl): an accelerator, never a typed character.
inline bool TeclaComAlt(const QKeyEvent* tecla) {
    const Qt::KeyboardModifiers mods = tecla->modifiers();
    return (mods & Qt::AltModifier) != 0 && (mods & Qt::ControlModifier) == 0 &&
           !tecla->text().isEmpty();
}

// Alt with a letter that no button's accelerator took (a taken one never reaches a control)
// reaching a text field: to be swallowed, so that the letter is not typed into the field.
inline bool AltSemAtalho(const QObject* objeto, const QKeyEvent* tecla) {
    return tecla->type() == QEvent::KeyPress && qobject_cast<const QLineEdit*>(objeto) != nullptr &&
           TeclaComAlt(tecla);
}

// Each edit takes the rule of campo for all its entries, and an entry the operator made that
// changed its text (typed, pasted, dropped) calls alterado.
inline void AplicaRegraCampo(std::initializer_list<QLineEdit*> edits, TipoCampoComunicacao campo,
                             const std::function<void()>& alterado) {
    for (QLineEdit* e : edits) {
        e->setValidator(new ValidadorCampo(campo, e));
        QObject::connect(e, &QLineEdit::textEdited, e, [alterado] { alterado(); });
    }
}

}  // namespace fcomunicacao
