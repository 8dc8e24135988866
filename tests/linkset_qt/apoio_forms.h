// What the form suites of Linkset2 share besides the product root with its change-log sink
// (../linkset/textos_log.h): the library's form classes with their factories, a field's text and
// the choice of a host interface on the settings form.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "linkset/classes.h"
#include "linkset/evtlog_linkset.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

#include "../linkset/textos_log.h"

// The library's five form classes by name with their factories, as it registers them (the
// communication form first).
inline const std::pair<const char*, FabricaFormulario> kFormulariosLinkset[] = {
    {"Tf_Comunicacao", CriaTf_Comunicacao},
    {"Tf_InterfacePDVKorvo", CriaTf_InterfacePDVKorvo},
    {"Tf_Loja", CriaTf_Loja},
    {"TFormConfiguradorComunicacao", CriaTFormConfiguradorComunicacao},
    {"Tf_InterfaceKorvoHost", CriaTf_InterfaceKorvoHost},
};

// Creates the form of that class through the form registry and shows it; the form, or a failure
// (and nullptr) when the class makes another kind of form.
template <typename Form>
Form* AbreFormulario(const char* classe) {
    QWidget* w = ObtemClasse(classe)(nullptr);
    w->show();
    QApplication::processEvents();
    auto* form = dynamic_cast<Form*>(w);
    EXPECT_NE(form, nullptr) << classe;
    return form;
}

// A field's text, as bytes.
inline std::string texto(const QLineEdit* campo) { return DeQt(campo->text()); }

// Picks the first host interface of the settings form whose text starts with inicio, as the
// operator does (the list's change runs the page switch); a failure when there is none.
inline void EscolheInterface(Tf_Comunicacao& form, const std::string& inicio) {
    QComboBox* combo = form.ComboBoxInterfaceComunic;
    for (int i = 0; i < combo->count(); ++i)
        if (DeQt(combo->itemText(i)).rfind(inicio, 0) == 0) {
            combo->setCurrentIndex(i);
            return;
        }
    ADD_FAILURE() << "no item " << inicio;
}
