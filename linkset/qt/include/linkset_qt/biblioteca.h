// The library's start and its form registration.
//
// liblinkset2.so runs IniciaBiblioteca when it is loaded and RegistraFormularios(Desanexa) when
// it is unloaded (a constructor and a destructor of the shared library only; programs that link
// the static library run neither). The start installs no signal handler and needs no display:
// message 55 goes to a box only when the host already has a QApplication, else to standard
// error. The form classes are registered in the process's form class registry
// (linkset/classes.h), which the host links too.
#pragma once

#include <string>

#include "linkset/hospedeiro.h"  // JaRegistrado

class QWidget;

// Events of the form registration: the library's start ("attach") and its unloading.
enum class EventoBiblioteca { Anexa, Desanexa, Outro };

// The library's start, in this order: the message table takes the language file (CarregaMsg);
// the product root is worked out and Linkset.bin is looked for in its folder APLIC.WIN; when
// it is missing, a beep and message 55 with ".\Linkset.bin" (nothing registered, the entry
// points keep working); when it is there and the registration is not installed yet, it is
// installed and RegistraFormularios(Anexa) runs. Runs once; later calls do nothing.
void IniciaBiblioteca();

// Anexa: JaRegistrado := false; each of the five classes, in the order Tf_Comunicacao,
// Tf_InterfacePDVKorvo, Tf_Loja, TFormConfiguradorComunicacao, Tf_InterfaceKorvoHost, is
// registered under its own name unless a class of that name is already registered (then
// JaRegistrado := true and it is left alone). Desanexa: the classes this library registered
// are unregistered. Outro: nothing.
void RegistraFormularios(EventoBiblioteca evento);

// True while RegistraFormularios is installed (Linkset.bin was found at the start).
bool RegistroInstalado();

// The work of the library's unloading: the form classes are unregistered when the registration
// was installed.
void EncerraBiblioteca();

// The factories of the five form classes, each creating its form owned by dono.
QWidget* CriaTf_Comunicacao(QWidget* dono);
QWidget* CriaTf_InterfacePDVKorvo(QWidget* dono);
QWidget* CriaTf_InterfaceKorvoHost(QWidget* dono);
QWidget* CriaTf_Loja(QWidget* dono);
QWidget* CriaTFormConfiguradorComunicacao(QWidget* dono);
