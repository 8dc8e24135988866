// The listing's time filter (see filtro_horario.h).
#include "relkorvo/filtro_horario.h"

#include "runtime/cp1252.h"

std::string FiltroHorario::Legenda() const {
    if (!ligado) return {};
    return " - Hora - " + hora_inicial + std::string(" às "_w1252) + hora_final;
}
