// What the main window's source files share: the message boxes' caption and the folder test.
#pragma once

#include <string>
#include <string_view>

#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"

inline constexpr std::string_view kTituloCaixaRelat = TITULO_RELATORIO;

// A folder of the journal tree (reached from the product root, no link followed, as its owner).
inline bool eh_pasta(const std::string& caminho) { return PastaNaArvoreLog(caminho); }
