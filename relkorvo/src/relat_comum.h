// What the main window's source files share: the message boxes' caption, the log mode and the
// company and group folders.
#pragma once

#include <string>
#include <string_view>

#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"

inline constexpr std::string_view kTituloCaixaRelat = TITULO_RELATORIO;

// Per-company mode ("Log Por Empresa"): a log kind that is neither empty nor "1".
inline bool relat_por_empresa(const Tf_relat& janela) {
    return !janela.tipo_log.empty() && janela.tipo_log != "1";
}

inline bool eh_pasta(const std::string& caminho) {
    ZV_STAT estado{};
    return ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_DIRECTORY;
}

// The folder of a company or group code under base; empty when the code cannot name one folder
// there (a typed code such as ".." or "a/b" must not lead the walk elsewhere).
inline std::string pasta_do_codigo(const std::string& base, const std::string& codigo) {
    if (codigo.empty() || codigo == "." || codigo == ".." ||
        codigo.find('/') != std::string::npos || codigo.find('\0') != std::string::npos)
        return {};
    return base + "/" + codigo;
}
