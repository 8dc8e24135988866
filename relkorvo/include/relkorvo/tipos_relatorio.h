// The wiring of the main window's journal dates, report kinds and filters into its hooks.
#pragma once

struct PassosRelat;

// Sets the activation hooks of the company, group and date combos and the group radio buttons,
// and hands the report-kind menu items to the window (other items go to the hook that was
// there).
void LigaDatasFiltrosRelat(PassosRelat& passos);
