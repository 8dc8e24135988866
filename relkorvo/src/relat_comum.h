// What the main window's source files share: the message boxes' caption and the folder test.
#pragma once

#include <string>
#include <string_view>

#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"

inline constexpr std::string_view kTituloCaixaRelat = TITULO_RELATORIO;

inline bool eh_pasta(const std::string& caminho) {
    ZV_STAT estado{};
    return ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_DIRECTORY;
}
