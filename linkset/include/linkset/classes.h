// The registry of form classes by name, shared by the configurator host and the libraries it
// loads (libkorvoclasses.so: both link it, so both see one table per process). A library
// registers a factory for each of its forms under the form's class name; the host creates a form
// by looking the name up and calling the factory.
//
// Names are compared exactly. The registry holds no widget; it is safe to call from any thread
// (a lock guards the table), but the factories themselves run on the GUI thread.
#pragma once

#ifdef __cplusplus
class QWidget;
#define KORVO_CLASSES_EXPORTA extern "C" __attribute__((visibility("default")))
#else
typedef struct QWidget QWidget;
#define KORVO_CLASSES_EXPORTA __attribute__((visibility("default")))
#endif

// Creates a form owned by dono (null allowed); the caller shows it and the form deletes itself
// when closed (Qt::WA_DeleteOnClose) unless the caller owns it otherwise.
typedef QWidget* (*FabricaFormulario)(QWidget* dono);

// Registers fabrica under nome. 0 registered; -1 a class of that name is already registered
// (it is kept, not replaced); -2 nome or fabrica is null.
KORVO_CLASSES_EXPORTA int RegistraClasse(const char* nome, FabricaFormulario fabrica);
// Removes the class registered under nome when its factory is fabrica (another library's class
// of the same name stays). 0 removed; -1 not registered so.
KORVO_CLASSES_EXPORTA int DesregistraClasse(const char* nome, FabricaFormulario fabrica);
// The factory registered under nome, or null.
KORVO_CLASSES_EXPORTA FabricaFormulario ObtemClasse(const char* nome);

#undef KORVO_CLASSES_EXPORTA
