// The network registry: a fixed table of twelve card networks, each row with its configuration
// folder under "config" and up to thirteen handlers that know the network's own files, and the
// generic operations that find a row by network number and call its handlers.
//
// Handler slots of a row (a slot may be empty):
//    0 create a table object            7 write a company's establishment code
//    1 free a table object              8 remove a company's establishment code
//    2 load the tables of a folder      9 read the table-version record
//    3 open a table load               10 list the table versions
//    4 store one received record       11 export a table object to a parameter graph
//    5 finish a load (commit or abort) 12 import a table object from a parameter graph
//    6 read a company's establishment code
// Slots 6 to 10 take the product root BK_KorvoPath("/korvo/.").
//
// Table loads write a network's tables either into a company's configuration folder
// ("<root>/config/" + the row's folder format applied to the company code) or, for a company
// group, into the staging folder "<root>/tmp/<group>_<company>_<network>", whose tables a commit
// exports into the group's parameter graph:
//    "<root>/config/grupo/<group>/<network>/<network>.dot"       the graph (DOT text)
//    "<root>/config/grupo/<group>/<network>/<network>.ctrl.ini"  [v1] hash (the graph digest
//         over data + hora + versao), [geral] data "YYYYMMDD", hora "HHMMSS", versao
//    "<root>/config/grupo/<group>/<network>/old"                 the last staging files
//
// Result codes: 0; ZV_EINVAL (22) for an unknown network, an empty slot, or a company or group
// code that cannot stand as a file-name part (no file is touched); ZV_EFAULT (14) for a
// missing out pointer; ZV_ENOMEM (12); otherwise the handler's result, passed up unchanged.
// Nothing here logs or locks: two loads of the same network and company share one folder.
#pragma once

#include <cstdint>

#include "networks/param_grafo.h"

// The table-version record of a company's network tables (98 bytes).
struct BK_VersaoTabelaRede {
    uint16_t tipo;                      // kind of the tables, or the table number (network 5)
    char data_inicializacao[15];        // DataUltimaInicializacao
    char hora_inicializacao[7];         // HorarioUltimaInicializacao
    char versao[9];                     // the table version
    char integridade[65];               // the integrity text
};
static_assert(sizeof(BK_VersaoTabelaRede) == 98);

// A list of version records: the selected version and count records (each malloc'ed).
struct BK_ListaVersoesRede {
    uint16_t selecionada;
    uint16_t quantidade;
    BK_VersaoTabelaRede** versoes;
};

// An open table load; allocated by its opener, freed by FinalizaCarga or CancelaCarga.
struct BK_CargaRede {
    void* tabela;           // the table object the load fills (slot 3 stores it)
    int32_t rede;
    char pasta[260];        // the folder the handlers write into
    char empresa[9];
    int32_t modo;           // BK_CARGA_EMPRESA or BK_CARGA_GRUPO
    char grupo[7];
};

enum : int32_t { BK_CARGA_EMPRESA = 0, BK_CARGA_GRUPO = 1 };

typedef int32_t (*BK_RedeCriaFn)(void** tabela);
typedef void (*BK_RedeLiberaFn)(void** tabela);
typedef int32_t (*BK_RedeCarregaFn)(const char* pasta, void** tabela, int32_t temporario);
typedef int32_t (*BK_RedeAbreCargaFn)(BK_CargaRede* carga, const char* pasta);
typedef int32_t (*BK_RedeGravaRegistroFn)(BK_CargaRede* carga, const char* pasta, int32_t tipo,
                                          const char* texto);
typedef int32_t (*BK_RedeFinalizaCargaFn)(BK_CargaRede* carga, const char* pasta,
                                          const char* versao, int32_t confirma);
typedef int32_t (*BK_RedeLeCodigoFn)(const char* raiz, const char* empresa, char* texto);
typedef int32_t (*BK_RedeGravaCodigoFn)(const char* raiz, const char* empresa,
                                        const char* codigo);
typedef int32_t (*BK_RedeRemoveCodigoFn)(const char* raiz, const char* empresa);
typedef int32_t (*BK_RedeLeVersaoFn)(const char* raiz, const char* empresa,
                                     BK_VersaoTabelaRede* versao);
typedef int32_t (*BK_RedeListaVersoesFn)(const char* raiz, const char* empresa,
                                         BK_ListaVersoesRede* lista);
typedef int32_t (*BK_RedeExportaFn)(const void* tabela, BK_GrafoParam* grafo, BK_ParamNo* inicio);
typedef int32_t (*BK_RedeImportaFn)(BK_GrafoParam* grafo, BK_ParamNo* inicio, void** tabela);

// Slot 6 writes at most this many bytes with the NUL.
enum : int32_t { BK_REDE_CODIGO_ESTAB_MAX = 64 };

// One row of the registry (constant).
struct BK_RedeRegistro {
    int32_t rede;
    const char* formato_pasta;  // one "%s" for the company code
    BK_RedeCriaFn cria;
    BK_RedeLiberaFn libera;
    BK_RedeCarregaFn carrega;
    BK_RedeAbreCargaFn abre_carga;
    BK_RedeGravaRegistroFn grava_registro;
    BK_RedeFinalizaCargaFn finaliza_carga;
    BK_RedeLeCodigoFn le_codigo;
    BK_RedeGravaCodigoFn grava_codigo;
    BK_RedeRemoveCodigoFn remove_codigo;
    BK_RedeLeVersaoFn le_versao;
    BK_RedeListaVersoesFn lista_versoes;
    BK_RedeExportaFn exporta;
    BK_RedeImportaFn importa;
};

// The row of the network, or NULL for a network the registry does not know.
const BK_RedeRegistro* PegaRede(int32_t rede);

// ---- Version lists --------------------------------------------------------------------------

// n zero-filled records, count n, selected version 0. ZV_EINVAL for n 0 or no list; ZV_ENOMEM
// with everything freed.
int32_t CriaListaVersoes(BK_ListaVersoesRede* lista, int32_t n);
// Grows the list to n records (the new ones zero-filled). ZV_EINVAL unless n is above the
// count; ZV_ENOMEM with the whole list freed.
int32_t AmpliaListaVersoes(BK_ListaVersoesRede* lista, int32_t n);
// Frees every record and the array; the list is left empty. Accepts NULL.
void LiberaListaVersoes(BK_ListaVersoesRede* lista);

// ---- Generic operations ---------------------------------------------------------------------

// The company's establishment code into texto (tamanho bytes, cut, always NUL-terminated).
// ZV_ENODATA when the handler succeeds with an empty code; ZV_EINVAL for tamanho 0.
int32_t LeCodigoEstabRede(int32_t rede, const char* empresa, char* texto, int32_t tamanho);
// ZV_EFAULT for a NULL code, ZV_ENODATA for an empty one.
int32_t GravaCodigoEstabRede(int32_t rede, const char* empresa, const char* codigo);
int32_t RemoveCodigoEstabRede(int32_t rede, const char* empresa);
int32_t LeVersaoTabelaRede(int32_t rede, const char* empresa, BK_VersaoTabelaRede* versao);
// Slot 10; a network with only slot 9 gets a new list of one record that slot 9 fills (the
// list is freed when slot 9 fails).
int32_t ListaVersoesTabelaRede(int32_t rede, const char* empresa, BK_ListaVersoesRede* lista);

// A table object loaded by slot 2 from the company's configuration folder (*tabela NULL unless
// 0).
int32_t CarregaTabelaConfigRede(int32_t rede, const char* empresa, void** tabela);
// A table object imported (slot 12) from the group's graph file, after the control file's hash
// was checked against the graph (ZV_ENOMEM when it does not match or cannot be read).
// *tabela NULL unless 0.
int32_t CarregaTabelaGrupoArquivoRede(int32_t rede, const char* grupo, void** tabela);

// Open a table load into the company's configuration folder, or, for the group, into the
// staging folder; the folder is created with its parents. *carga NULL unless 0.
int32_t AbreCargaConfigRede(BK_CargaRede** carga, int32_t rede, const char* empresa);
int32_t AbreCargaTempRede(BK_CargaRede** carga, int32_t rede, const char* empresa,
                          const char* grupo);
// Slot 4 with the load's folder.
int32_t GravaRegistroCarga(BK_CargaRede** carga, int32_t tipo, const char* texto);
// Commits the load (slot 5; in group mode also the graph file, the "old" folder and the control
// file), hands the table object to *tabela or frees it when tabela is NULL, frees the load and
// clears *carga. Slot 5's result, or ZV_ENOMEM when the graph cannot be built.
int32_t FinalizaCarga(BK_CargaRede** carga, void** tabela, const char* versao);
// Aborts the load (slot 5 without committing, then slot 1), frees it and clears *carga. Slot
// 5's result; 0 for a network without slots 5 and 1.
int32_t CancelaCarga(BK_CargaRede** carga);
