// The wiring of the main window's movement summary into its hooks.
#pragma once

struct PassosRelat;

// Hands the reading of report kinds 8 and 9, the summary step of the record reader and the
// summary block of a new company key to the window.
void LigaResumoMovimentoRelat(PassosRelat& passos);
