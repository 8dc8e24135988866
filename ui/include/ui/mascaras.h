// Files of a folder by a mask of several parts, as the windows' file lists take them:
// "log_*.dat;log_*.0*;log_*.1*;log_*.2*" is four patterns, each listed on its own with the
// runtime's case-blind directory filter ('*' any run, '?' one byte).
#pragma once

#include <string>
#include <vector>

// Splits a mask at ';' into its non-empty parts.
std::vector<std::string> PartesMascara(const std::string& mascara);

// The names (as on disk, without the folder) of the regular files of pasta that match any part
// of mascara, each once, in byte order. Empty when the folder cannot be listed.
std::vector<std::string> ListaArquivosMascara(const std::string& pasta,
                                              const std::string& mascara);
