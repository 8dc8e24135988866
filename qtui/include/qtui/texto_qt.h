// Texts at the Qt edge: the system keeps Windows-1252 bytes, widgets take QString. Both ways go
// through the runtime's table codec, never through the locale.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Windows-1252 bytes -> QString.
QString ParaQt(std::string_view bytes);
// QString -> Windows-1252 bytes ('?' for what the code page lacks).
std::string DeQt(const QString& texto);
// A box's Windows-1252 text -> QString, each name NomeSistemaParaCaixa put in it shown as the
// file system has it (runtime/cp1252.h).
QString CaixaParaQt(std::string_view bytes);
