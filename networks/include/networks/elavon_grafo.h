// The tables of network 207 (networks/elavon.h) as a parameter graph (networks/param_grafo.h),
// both ways: the export hangs the tables under the graph's root, the import builds a new table
// object from the nodes reachable from a start node.
//
// Shape under the root: one RANGE_BIN per range, under it the issuer code (ELAVON_COD_PROD or
// ELAVON_COD_PROD_ESPECIAL, shared by equal codes) with the issuer's parameters and its
// function group ELAVON_COD_FH, under that one ELAVON_COD_PARAM per code with TRANSACAO and the
// transaction's parameters; one AID_EMV per AID with ELAVON_AID_CODIGO (tag lists TAGS_EMV under
// the first one of each code), TAB_EMV_AID and R21_DATA; one CAKEY per key; ELAVON_PARAMS_ESTAB
// with its flags; CRIPTO_SENHA_PP; ELAVON_VERSAO_TABELA.
//
// The graph keeps less than the tables: issuer flags 14-24, establishment flags 18-24, range
// digits beyond the ninth, the load date and time, and anything not reachable from the root
// (an issuer whose code has no range, a transaction parameter in no function group) are lost.
// Issuer flags are exported ANDed with the matching establishment flag, which the import sets
// to 1, so the effective permission survives.
#pragma once

#include <cstdint>

#include "networks/elavon.h"
#include "networks/param_grafo.h"

// Registry slot 11: adds the table's nodes under root. 0; a node that cannot be added is left
// out and the rest still run.
int32_t ExportaElavonGrafo(const ElavonTabela* tabela, BK_GrafoParam* grafo, BK_ParamNo* raiz);
// Registry slot 12: a new table from the nodes reachable from inicio (empty without one),
// linked by LigaElavonTabela. 0, or ZV_ENOMEM when the table cannot be allocated.
int32_t ImportaElavonGrafo(BK_GrafoParam* grafo, BK_ParamNo* inicio, ElavonTabela** tabela);

// The value mappings, both ways.
int32_t ElavonTipoProdutoParaGrafo(int32_t tipo_produto);
int32_t ElavonTipoProdutoDeGrafo(int32_t valor);
int32_t ElavonTransacaoParaGrafo(int32_t tipo);
int32_t ElavonTransacaoDeGrafo(int32_t valor);
int32_t ElavonCriptoPinParaGrafo(int32_t tipo);
int32_t ElavonCriptoPinDeGrafo(int32_t valor);
