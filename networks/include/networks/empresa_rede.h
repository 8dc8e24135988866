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

#include "networks/rede_registro.h"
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

// ---- Questions that depend on the company's group -----------------------------------------
// Each takes the company's cache entry for its call (filled as for PegaGrupoEmpresaRede), except
// GrupoHabilitadoRede, PegaCodigoEstabEmpresaRede, CarregaTabelasEmpresaRede and
// AbreCargaEmpresaRede, and clears its out text first. Results: 0; ZV_EINVAL (22) without an
// out buffer or pointer, or with size 0; 2 for a NULL company code (22 for the two calls named
// "Empresa") or a company whose record cannot be read; ZV_ENODATA (61) for an empty answer; 2
// from the "Grupo" calls for a company in no group. A company's per-network code is the
// registry's (LeCodigoEstabRede with the code cut to 8 characters). Out CNPJ texts are 15
// bytes, cut to 14 characters.

// 1 when the network works with company groups, else 0.
int32_t GrupoHabilitadoRede(int32_t rede);
// The entry's in-group flag; 0 on any failure.
int32_t EmpresaEmGrupoRede(int32_t rede, const char* empresa);
// The company's merchant descriptor; ZV_ENODATA when it is all zero bytes.
int32_t PegaSoftdescEmpresaRede(int32_t rede, const char* empresa, RegistroSoftdesc* softdesc);
// In a group the group's CNPJ, else the company's (ZV_ENODATA when that is empty).
int32_t PegaCnpjEmpresaRede(int32_t rede, const char* empresa, char* cnpj);
// The company's CNPJ; ZV_ENODATA when empty.
int32_t PegaCnpjEmpresa(int32_t rede, const char* empresa, char* cnpj);
// The group's CNPJ (ZV_ENODATA when empty); 2 outside a group.
int32_t PegaCnpjGrupoRede(int32_t rede, const char* empresa, char* cnpj);
// In a group the group's establishment code for the network; a group without one clears the
// entry's in-group flag (the company counts as in no group from then on). Outside a group, and
// when the group's code cannot be had, the company's per-network code.
int32_t PegaCodigoEstabRede(int32_t rede, const char* empresa, char* codigo, int32_t tamanho);
// The company's per-network code.
int32_t PegaCodigoEstabEmpresaRede(int32_t rede, const char* empresa, char* codigo,
                                   int32_t tamanho);
// The group's establishment code / additional code (ZV_ENODATA when empty); 2 outside a group.
int32_t PegaCodigoEstabGrupoRede(int32_t rede, const char* empresa, char* codigo,
                                 int32_t tamanho);
int32_t PegaCodigoAdicionalGrupoRede(int32_t rede, const char* empresa, char* codigo,
                                     int32_t tamanho);

// The network's tables: in a group from the group's graph file (CarregaTabelaGrupoArquivoRede),
// else from the company's configuration folder (CarregaTabelaConfigRede).
int32_t CarregaTabelasRede(int32_t rede, const char* empresa, void** tabela);
int32_t CarregaTabelasEmpresaRede(int32_t rede, const char* empresa, void** tabela);
int32_t CarregaTabelasGrupoRede(int32_t rede, const char* empresa, void** tabela);

// A table load: in a group in group mode (AbreCargaTempRede), else in company mode
// (AbreCargaConfigRede).
int32_t AbreCargaRede(int32_t rede, BK_CargaRede** carga, const char* empresa);
int32_t AbreCargaEmpresaRede(int32_t rede, BK_CargaRede** carga, const char* empresa);
int32_t AbreCargaGrupoRede(int32_t rede, BK_CargaRede** carga, const char* empresa);
// GravaRegistroCarga, FinalizaCarga and CancelaCarga.
int32_t GravaRegistroCargaRede(BK_CargaRede** carga, int32_t tipo, const char* texto);
int32_t FinalizaCargaRede(BK_CargaRede** carga, void** tabela, const char* versao);
int32_t CancelaCargaRede(BK_CargaRede** carga);

// Sets every network's state to unknown and drops every cache entry that no call holds.
void LiberaCacheEmpresasRede();

// Removes the company's cache entry (at its last release when a call holds it).
void RemoveEmpresaCacheRede(const char* empresa);

// Stops the cache: every state to unknown and the registry destroyed; the next call starts it
// again.
void FinalizaCacheRede();
