// The wiring of the main window's listing into its hooks.
#pragma once

struct PassosRelat;

// Hands the list button, "Exibir", "Desprezar" and a click in "Classificar por:" (item
// "ListBox2") to the window; other items go to the hook that was there.
void LigaListagemRelat(PassosRelat& passos);
