// The wiring of the report files, the matrix printer and the FTP upload into the main window.
#pragma once

struct PassosRelat;

// Hands the menu items "Para Arquivo" (Arquivo1) and "Para Impressora Matricial"
// (MatricialItem) and the capture-settings check of the printing commands to the window; other
// items go to the hook that was there.
void LigaArquivoRelat(PassosRelat& passos);
