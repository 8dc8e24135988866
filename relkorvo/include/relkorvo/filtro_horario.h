// The listing's time filter: once the interval dialog was shown, the listing keeps only the
// records whose time lies in the interval, and the report titles name the interval. Times are
// "HH:MM:SS", so their text order is their time order.
#pragma once

#include <string>

struct FiltroHorario {
    bool ligado = false;                    // the time filter is on
    std::string hora_inicial = "00:00:00";  // the interval (inclusive)
    std::string hora_final = "23:59:59";

    // Whether hora ("HH:MM:SS") lies in the interval, both ends included.
    bool Contem(const std::string& hora) const {
        return hora >= hora_inicial && hora <= hora_final;
    }
    // What the report titles add after the movement date: " - Hora - <start> às <end>"
    // (Windows-1252) when the filter is on, else nothing.
    std::string Legenda() const;
};
