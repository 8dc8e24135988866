/*
 * Starts and stops the library. IniciaBiblioteca loads the messages, checks that Linkset.bin
 * exists under the root folder, and only then registers the form classes by name.
 * EncerraBiblioteca unregisters them. Each step runs once per process: g_iniciada is set before
 * the check, so a start that found no Linkset.bin is not retried by a later call.
 */
#include "linkset_qt/biblioteca.h"

#include <QApplication>

#include <cstdio>

#include "linkset/classes.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/path.h"
#include "ui/perfil.h"

namespace {

struct ClasseFormulario {
    const char* nome;
    FabricaFormulario fabrica;
};

// Each form is registered under the name given here, with the factory that makes it.
const ClasseFormulario kClasses[] = {
    {"Tf_Comunicacao", CriaTf_Comunicacao},
    {"Tf_InterfacePDVKorvo", CriaTf_InterfacePDVKorvo},
    {"Tf_Loja", CriaTf_Loja},
    {"TFormConfiguradorComunicacao", CriaTFormConfiguradorComunicacao},
    {"Tf_InterfaceKorvoHost", CriaTf_InterfaceKorvoHost},
};

bool g_iniciada = false;
bool g_registro_instalado = false;

}  // namespace

void IniciaBiblioteca() {
    if (g_iniciada) return;
    g_iniciada = true;
    // The library reads files other programs change while it is loaded: every read parses the
    // file again.
    UsaIniDireto();
    CarregaMensagens();
    const std::string linkset_bin = DiretorioRaiz() + "/APLIC.WIN/Linkset.bin";
    if (!ExisteNaRaiz(linkset_bin)) {
        // The dialog is used only when the running application is a QApplication, so widgets can
        // be shown. A core-only or absent application gets the text on stderr.
        const std::string texto = FormataMsg(55, {".\\Linkset.bin"}) + "\n";
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            DialogosLinkset().Bipe();
            DialogosLinkset().Informa(Msg(8), texto);
        } else {
            std::fputs(texto.c_str(), stderr);
        }
        return;
    }
    if (!g_registro_instalado) {
        g_registro_instalado = true;
        RegistraFormularios(EventoBiblioteca::Anexa);
    }
}

void RegistraFormularios(EventoBiblioteca evento) {
    switch (evento) {
        case EventoBiblioteca::Anexa:
            // Becomes true when any name already had a class. Those classes are left in place, and
            // only the missing names are registered.
            JaRegistrado = false;
            for (const ClasseFormulario& classe : kClasses) {
                if (ObtemClasse(classe.nome) != nullptr)
                    JaRegistrado = true;
                else
                    RegistraClasse(classe.nome, classe.fabrica);
            }
            break;
        case EventoBiblioteca::Desanexa:
            for (const ClasseFormulario& classe : kClasses)
                DesregistraClasse(classe.nome, classe.fabrica);
            break;
        case EventoBiblioteca::Outro:
            break;
    }
}

bool RegistroInstalado() { return g_registro_instalado; }

void EncerraBiblioteca() {
    // Only a start that reached registration has classes to remove.
    if (g_registro_instalado) RegistraFormularios(EventoBiblioteca::Desanexa);
    g_registro_instalado = false;
}
