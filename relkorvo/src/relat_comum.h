// What the main window's source files share: the message boxes' caption, the journal mask and
// the log mode.
#pragma once

#include <string_view>

#include "relkorvo/tf_relat.h"
#include "runtime/cp1252.h"

inline constexpr std::string_view kTituloCaixaRelat = "Relatório de Transações do Korvo"_w1252;
inline constexpr std::string_view kMascaraLogsRelat = "log_*.dat;log_*.0*;log_*.1*;log_*.2*";

// Per-company mode ("Log Por Empresa"): a log kind that is neither empty nor "1".
inline bool relat_por_empresa(const Tf_relat& janela) {
    return !janela.tipo_log.empty() && janela.tipo_log != "1";
}
