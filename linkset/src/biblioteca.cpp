/*
 * Library start-up and form registration do nothing; the flag starts false.
 */
#include "linkset/biblioteca.h"

bool JaRegistrado = false;

void IniciaBiblioteca() {}

void RegistraFormularios(EventoBiblioteca) {}
