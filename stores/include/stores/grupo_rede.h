// The company's group on a network, as the journal asks for it.
//
// The journal names group files and fills the company-or-group field of the mirror record with
// the company's group code for the module's network. That look-up (PegaGrupoEmpresaRede, with
// its company cache) belongs to the networks library, which builds on this one, so this
// library cannot call it directly: the networks library hands its routine over here before
// main, and the journal calls BuscaGrupoEmpresaRede.
#pragma once

#include <cstdint>

// The look-up's contract: the company's 6-character group code for the network into grupo (at
// least 7 bytes): 0; ZV_ENODATA when the company belongs to no group (grupo empty); ZV_EINVAL
// for a NULL buffer; 2 when the company's record cannot be found or read.
typedef int32_t (*BK_BuscaGrupoEmpresaRede)(int32_t rede, const char* empresa, char* grupo);

// Sets the look-up (NULL removes it). Safe to call from any thread.
void DefineBuscaGrupoEmpresaRede(BK_BuscaGrupoEmpresaRede busca);

// Calls the look-up. Without one every company is in no group: grupo emptied, ZV_ENODATA
// (ZV_EINVAL for a NULL buffer).
int32_t BuscaGrupoEmpresaRede(int32_t rede, const char* empresa, char* grupo);
