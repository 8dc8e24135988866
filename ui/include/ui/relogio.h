// The clock and the waits of a window's controller, injectable so that tests fix the date and
// run waits without sleeping.
#pragma once

#include <chrono>
#include <functional>

#include "runtime/datetime.h"

class Relogio {
  public:
    virtual ~Relogio() = default;

    // The local date and time.
    virtual ZV_DATETIME Agora() = 0;

    // Waits up to limite, letting the GUI's events through, until terminou() turns true (when
    // given). True when terminou() turned true, false when the time ran out.
    virtual bool Espera(std::chrono::milliseconds limite,
                        const std::function<bool()>& terminou = {}) = 0;
};

// The system clock; its wait sleeps in steps of 10 ms and lets no events through (the GUI
// gives a wait of its own).
class RelogioSistema : public Relogio {
  public:
    ZV_DATETIME Agora() override;
    bool Espera(std::chrono::milliseconds limite,
                const std::function<bool()>& terminou = {}) override;
};

// Date "DD/MM/YYYY" of a date and time, the program's one date format.
std::string DataDDMMAAAA(const ZV_DATETIME& data);
