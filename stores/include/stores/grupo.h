// Company groups and merchant descriptors in the product database.
//
// Companies (shops) can be gathered in groups; per network a group can have its own
// establishment code and an additional code, and a company can have a merchant descriptor
// (trade name, address, MCC and contact data) for the card network. These tables exist from
// schema version 13 on. Three small query handles work over the shared connection of
// stores/prodsdb.h, each holding one reference to it from its Abre call to its Fecha call:
//   - the group handle: group of a company, companies of a group, all groups, CNPJ of a group,
//     whether a network enables groups;
//   - the merchant-descriptor handle;
//   - the group-establishment handle (its additional-code statement is optional: a database
//     without column GRUPO_IF_ESTAB.CodigoAdicional only loses that question).
// A handle and its statements belong to the thread that opened it; every query clears and
// resets its statement, so the next one on the same handle binds afresh. Nothing is logged.
//
// Result codes (runtime/errors.h): 0 success; 2 the shared connection cannot be had (also a
// schema older than 13); ZV_ENOMEM; ZV_ENODATA no row, no handle or no statement;
// ZV_ERROR_GENERIC a statement failed to prepare (a missing table or column).
#pragma once

#include <cstddef>
#include <cstdint>

struct BK_Grupo;
struct BK_Softdesc;
struct BK_GrupoEstab;

// Characters of a group identifier; a group text holds them and a NUL.
inline constexpr size_t BK_GRUPO_TAMANHO_ID = 6;
inline constexpr size_t BK_GRUPO_TAMANHO_TEXTO = 7;
inline constexpr size_t BK_GRUPO_TAMANHO_CNPJ = 15;  // 14 characters and the NUL

// The merchant descriptor of a company (memory only): NUL-terminated texts, each column cut to
// its field (widths include the NUL).
struct RegistroSoftdesc {
    char Nome_Fantasia[23];
    char Endereco[41];
    char Cidade[14];
    char UF[3];
    char Pais[4];
    char Cep[9];
    char MCC[5];
    char CNPJ_CPF[15];
    char Telefone[12];
    char ID[23];
    char Email[100];
};
static_assert(sizeof(RegistroSoftdesc) == 249);

// ---- Group handle ---------------------------------------------------------------------------

// Opens a group handle into *handle. 0, 2, ZV_ENOMEM or ZV_ERROR_GENERIC; *handle is NULL after
// a failure, with nothing left open.
int32_t BK_GrupoAbre(BK_Grupo** handle);

// Finalizes the statements, gives the connection reference back and frees the handle; the
// holder is left as it was and must not be used again. A NULL holder or handle is ignored.
// Returns 0.
int32_t BK_GrupoFecha(BK_Grupo** handle);

// The group of the company into a new group text (*grupo; NULL unless 0), freed with
// BK_GrupoLiberaTexto. 0, ZV_ENOMEM or ZV_ENODATA.
int32_t BK_GrupoRetornaGrupoEmpresaAloca(BK_Grupo** handle, const char* empresa, char** grupo);

// The group of the company into grupo (7 bytes), empty unless 0. 0, ZV_ENOMEM or ZV_ENODATA.
int32_t BK_GrupoRetornaGrupoEmpresa(BK_Grupo** handle, const char* empresa, char* grupo);

// The CNPJ of the group into cnpj (15 bytes; emptied first, cut to 14 characters). 0 or
// ZV_ENODATA (also for a NULL handle or group text holder).
int32_t BK_GrupoRetornaCnpj(BK_Grupo** handle, char* const* grupo, char* cnpj);

// Whether the network enables groups: column Hab as an integer, 0 without a row. Returns 0.
int32_t BK_GrupoRetornaHabilitacao(BK_Grupo** handle, int32_t rede, int32_t* habilitado);

// Callbacks of the scans: one group identifier (at most 6 characters), one company code.
typedef void (*BK_GrupoVisitaGrupo)(BK_Grupo** handle, const char* grupo, void* argumento);
typedef void (*BK_GrupoVisitaEmpresa)(const char* empresa, void* argumento);

// Calls visita once per group, in the order the query gives them. Returns 0.
int32_t BK_GrupoVarreGrupos(BK_Grupo** handle, void* argumento, BK_GrupoVisitaGrupo visita);

// Calls visita once per company code of the group. Returns 0.
int32_t BK_GrupoVarreEmpresas(BK_Grupo** handle, char* const* grupo, void* argumento,
                              BK_GrupoVisitaEmpresa visita);

// Group texts: 7-byte zero-filled allocations.
// A new empty text into *grupo: 0 or ZV_ENOMEM (*grupo NULL).
int32_t BK_GrupoAlocaTexto(char** grupo);
// Its characters; "" for a NULL holder or text.
const char* BK_GrupoTexto(char* const* grupo);
// A new copy, or NULL when memory fails or there is nothing to copy.
char* BK_GrupoCopiaTexto(char* const* grupo);
// Frees the text and sets *grupo to NULL. Returns 0.
int32_t BK_GrupoLiberaTexto(char** grupo);

// ---- Merchant-descriptor handle -------------------------------------------------------------

// As BK_GrupoAbre.
int32_t BK_SoftdescAbre(BK_Softdesc** handle);
// The company's descriptor into *registro (zero-filled first). 0 or ZV_ENODATA.
int32_t BK_SoftdescLe(BK_Softdesc** handle, const char* empresa, RegistroSoftdesc* registro);
// As BK_GrupoFecha.
int32_t BK_SoftdescFecha(BK_Softdesc** handle);

// ---- Group-establishment handle -------------------------------------------------------------

// As BK_GrupoAbre; succeeds without the additional-code statement when its column is missing.
int32_t BK_GrupoEstabAbre(BK_GrupoEstab** handle);
// The group's establishment code / additional code for the network into codigo (emptied first,
// cut to tamanho bytes with the NUL). 0 or ZV_ENODATA (the additional code also when its
// statement is missing).
int32_t BK_GrupoEstabRetornaCodigo(BK_GrupoEstab** handle, int32_t rede, const char* grupo,
                                   char* codigo, size_t tamanho);
int32_t BK_GrupoEstabRetornaCodigoAdicional(BK_GrupoEstab** handle, int32_t rede,
                                            const char* grupo, char* codigo, size_t tamanho);
// As BK_GrupoFecha.
int32_t BK_GrupoEstabFecha(BK_GrupoEstab** handle);
