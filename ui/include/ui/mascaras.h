// Files of a folder by a mask of several parts, as the windows' file lists take them:
// "log_*.dat;log_*.0*;log_*.1*;log_*.2*" is four patterns, a name taken when it matches any of
// them case-blind as the runtime's directory filter matches ('*' any run, '?' one byte).
#pragma once

#include <string>
#include <vector>

// Splits a mask at ';' into its non-empty parts.
std::vector<std::string> PartesMascara(const std::string& mascara);

// The names (as on disk, without the folder) of the regular files of pasta that match any part
// of mascara, each once, in byte order. Empty when the folder cannot be listed.
std::vector<std::string> ListaArquivosMascara(const std::string& pasta,
                                              const std::string& mascara);

// The same for the folder open at pasta (a descriptor the caller keeps), read from the
// descriptor: a link among its entries is no regular file and is not listed.
std::vector<std::string> ListaArquivosMascaraAt(int pasta, const std::string& mascara);
