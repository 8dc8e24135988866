// Company groups per network: which group a company belongs to on a card network.
//
// Whether a network works with company groups is read once from the product database
// (GRUPO_IF_HAB) and kept in one state word per network (1 to 999): 0 unknown, 1 being
// determined, 2 groups enabled, 3 not enabled; a database that cannot be opened leaves the word
// at 0, so the next call tries again. Companies are kept in a cache (a named-entry registry
// keyed by the company code cut to 8 characters and upper-cased), each entry filled once from
// the company's record file under "/korvo/./config" and, when the asking network enables
// groups, the company-group tables: the entry keeps what the first asking network saw until it
// is removed. The library hands PegaGrupoEmpresaRede to the journal before main
// (stores/grupo_rede.h).
#pragma once

#include <cstdint>

#include "stores/grupo.h"

// Values of a network's state word.
enum : int32_t {
    GRUPO_REDE_DESCONHECIDO = 0,
    GRUPO_REDE_DETERMINANDO = 1,
    GRUPO_REDE_HABILITADO = 2,
    GRUPO_REDE_DESABILITADO = 3,
};

// A company's cache entry; a new entry is zero-filled.
struct BK_EmpresaRedeCache {
    char empresa[9];           // the key: code cut to 8 characters, upper-cased
    int32_t em_grupo;          // 1 when the company is in a group on the network that filled it
    char grupo[7];             // the group code
    char cnpj_empresa[16];     // the company's CNPJ from its record
    char cnpj_grupo[16];       // the group's CNPJ
    RegistroSoftdesc softdesc; // the company's merchant descriptor
    int32_t preenchida;        // 1 once filled
};

// The state of the network's groups, determining it when unknown (a thread that finds another
// determining it polls every 10 ms). 0 when groups are enabled; ZV_ENAVAIL when not (or the
// database cannot be opened); ZV_EINVAL for a network outside 1 to 999.
int32_t DeterminaGrupoRede(int32_t rede);

// The company's group code for the network into grupo (7 bytes, emptied first). 0; ZV_ENODATA
// when the company is in no group; ZV_EINVAL for a NULL buffer; 2 for a NULL company code or a
// company whose record cannot be read; the cache's start failure.
int32_t PegaGrupoEmpresaRede(int32_t rede, const char* empresa, char* grupo);

// Sets every network's state to unknown and drops every cache entry that no call holds.
void LiberaCacheEmpresasRede();

// Removes the company's cache entry (at its last release when a call holds it).
void RemoveEmpresaCacheRede(const char* empresa);

// Stops the cache: every state to unknown and the registry destroyed; the next call starts it
// again.
void FinalizaCacheRede();
