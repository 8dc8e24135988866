// The library's start and its form registration.
//
// Loading liblinkset2.so runs nothing (a host's signals, descriptors and display are left
// alone). The start that a library would run when loaded, IniciaBiblioteca, runs instead once,
// on the first call of any exported entry point, on the caller's thread; it may show a message
// box, which needs the host's QApplication.
#pragma once

// Set when, at the registration, a form class of one of the five names was already registered
// in the process (reported to the host in the module descriptor).
extern bool JaRegistrado;

// Events of the form registration: the library's start ("attach") and its unloading.
enum class EventoBiblioteca { Anexa, Desanexa, Outro };

// The library's start: the message table, the product root and the test for Linkset.bin, the
// registration of the five form classes. Runs once, from the first entry point called. Not
// built yet: it does nothing.
void IniciaBiblioteca();

// Registers (Anexa) or unregisters (Desanexa) the five form classes by name. Not built yet.
void RegistraFormularios(EventoBiblioteca evento);
