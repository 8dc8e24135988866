// Small rules the units of the communication settings form share: the first character of a
// combo text, the host-interface number of a combo item, the grey or black font of a control and
// the size-format controls of the TCP/IP and SSL pages.
#pragma once

#include <QPalette>
#include <QWidget>

#include <cctype>
#include <string>

#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"

namespace fcomunicacao {

// The first character of a trimmed text, upper-cased; 0 for an empty text.
inline char Primeiro(const std::string& texto) {
    const std::string aparado = Apara(texto);
    return aparado.empty() ? '\0'
                           : static_cast<char>(std::toupper(static_cast<unsigned char>(aparado[0])));
}

// The host-interface number of a combo item: the last character of the trimmed text in front
// of its first "-" (a character that is not a digit counts as 0).
inline int NumeroInterface(const std::string& texto) {
    const std::string antes = Apara(texto.substr(0, texto.find('-')));
    if (antes.empty() || !std::isdigit(static_cast<unsigned char>(antes.back()))) return 0;
    return antes.back() - '0';
}

// The control's texts in grey (a locked control) or black.
inline void PintaFonte(QWidget* w, bool cinza) {
    QPalette paleta = w->palette();
    const QColor cor = cinza ? QColor(Qt::gray) : QColor(Qt::black);
    for (QPalette::ColorRole papel : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        paleta.setColor(papel, cor);
    w->setPalette(paleta);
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

}  // namespace fcomunicacao
