// Files that relkorvo writes under the product root and opens again by name (config/trace.txt;
// the report files go through relkorvo/pasta_relatorios.h): the folders are shared with other
// users of the group, so a name is opened without following a link and used only when it is
// relkorvo's own file. ArquivoProprio is also the stream PastaRelatorios::Le gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/file.h"

struct FechaArquivoProprio {
    void operator()(std::FILE* arquivo) const { std::fclose(arquivo); }
};
using ArquivoProprio = std::unique_ptr<std::FILE, FechaArquivoProprio>;

// Opens caminho by abertura (the runtime's ZV_OPEN_* access and creation flags) as a stream of
// fdopen's modo ("rb", "r+b", "ab"): its folder reached beneath the product root as the root's
// owner (NaPastaArvoreLog: no link on the way followed, no mount point entered) and the name
// opened there with the runtime's guarded open (ZV_FileOpenBeneathObj), so a symbolic link in
// the last place is not followed and the file must be a regular file of the user the work is
// done as (root's: the root's owner) with one link; a file the open creates gets mode 0644 in
// the create call.
// Null when the file is missing, refused or cannot be opened; *codigo, when given, gets the
// runtime's result code (ZV_ELOOP for a link, ZV_EACCES for a file that is not ours).
ArquivoProprio AbreArquivoProprio(const std::string& caminho, uint32_t abertura,
                                  const char* modo, int32_t* codigo = nullptr);
