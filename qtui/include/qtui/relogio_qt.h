// The clock of a window's controller under Qt: the system's date and time, and a wait that runs
// a local event loop, so the windows repaint and take input while it lasts (a controller blocks
// its commands meanwhile). The wait checks its condition every 50 ms.
#pragma once

#include "ui/relogio.h"

class RelogioQt : public RelogioSistema {
  public:
    bool Espera(std::chrono::milliseconds limite,
                const std::function<bool()>& terminou = {}) override;
};
