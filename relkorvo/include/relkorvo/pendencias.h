// The wiring of the switch address (ParamRel.cfg, "&Configura TCP/IP") and of the pending
// maintenance into the main window's hooks.
#pragma once

struct PassosRelat;

// Sets the activation hook that reads ParamRel.cfg, the listing's hooks of the pending
// maintenance (the pick of a row, the rewrite of a stale record) and hands the menu item
// ConfiguraTCPIP1 to the window (other items go to the hook that was there).
void LigaPendenciasRelat(PassosRelat& passos);
