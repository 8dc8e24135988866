// The totals of the consultation report kinds: cheque consultations (how many, and their total in
// cents as a text of digits) and AVS consultations (how many). Choosing one of those kinds starts
// its totals afresh.
#pragma once

#include <cstdint>
#include <string>

struct TotaisConsulta {
    int32_t qtd_consulta_cheque = 0;
    std::string valor_consulta_cheque = "0";
    int32_t qtd_consulta_avs = 0;

    // Clears the totals of report kind tipo: 11 the cheque consultations, 12 the AVS ones; any
    // other kind keeps them.
    void ZeraDoTipo(int32_t tipo) {
        if (tipo == 11) {
            qtd_consulta_cheque = 0;
            valor_consulta_cheque = "0";
        } else if (tipo == 12) {
            qtd_consulta_avs = 0;
        }
    }
};
