// The named parameters of the parameter graph: the vocabulary of ids, types and sizes that the
// network export and import code uses, each with five accessors bound to its row:
//
//   BK_<NAME>_Adiciona(handle, value)          a new node with the value
//   BK_<NAME>_Busca(handle, parent, value)     BK_ParamBusca with the value (parent may be NULL)
//   BK_<NAME>_BuscaId(handle, parent)          BK_ParamBusca by id only
//   BK_<NAME>_Le(payload, out...)              1 with the value copied out, else 0
//   BK_<NAME>_Igual(a, b)                      1 when the two values are equal
//
// Values are const char* for text rows, int32_t for integer and boolean rows and a record of
// the row's size (networks/esquema.h) for structured rows. Text rows read into (buffer, size);
// two booleans are equal when both are zero or both non-zero; two records when every schema
// field is equal. A structured _Le copies only a record of the row's size.
//
// Every accessor is generated from the one row list below.
#pragma once

#include <cstdint>

#include "networks/esquema.h"
#include "networks/param_grafo.h"

// X(name, id, kind, size): kind TEXTO, INTEIRO, BOOLEANO or ESTRUTURADO; size in bytes for
// the fixed-size kinds, 0 for texts (length + 1).
#define BK_PARAMETROS_NOMEADOS(X)                   \
    X(COD_ESTAB, 1, TEXTO, 0)                       \
    X(RANGE_BIN, 2, ESTRUTURADO, 24)                \
    X(EMPRESA, 4, TEXTO, 0)                         \
    X(NOME_PRODUTO, 5, TEXTO, 0)                    \
    X(TRANSACAO, 6, INTEIRO, 4)                     \
    X(AID_EMV, 7, TEXTO, 0)                         \
    X(GRUPO, 8, TEXTO, 0)                           \
    X(PONTO_INICIAL, 9, INTEIRO, 4)                 \
    X(PERM_MODO_ENTRADA, 10, ESTRUTURADO, 12)       \
    X(PERM_FALLBACK, 12, ESTRUTURADO, 8)            \
    X(COLETA_CVV, 14, ESTRUTURADO, 12)              \
    X(CRIPTO_SENHA_PP, 15, ESTRUTURADO, 40)         \
    X(CRIPTO_CARTAO_PP, 16, ESTRUTURADO, 40)        \
    X(CARTAO_EXIGE_PIN, 17, BOOLEANO, 4)            \
    X(PIN_CONFORME_SERVCODE, 18, BOOLEANO, 4)       \
    X(COLETA_EMBOSSO, 20, BOOLEANO, 4)              \
    X(PERM_TRN_OFFLINE, 21, BOOLEANO, 4)            \
    X(PERM_ECOMMERCE, 22, BOOLEANO, 4)              \
    X(CRIPTO_NUM_CARTAO, 23, BOOLEANO, 4)           \
    X(TIPO_PROD, 24, INTEIRO, 4)                    \
    X(NUM_PARCELAS, 25, ESTRUTURADO, 8)             \
    X(MASCARA_PAN_INTERVALO, 26, ESTRUTURADO, 8)    \
    X(PERMITE_CASHBACK, 27, BOOLEANO, 4)            \
    X(PERMITE_CARNE, 28, BOOLEANO, 4)               \
    X(COLETA_DATA_EMBARQUE, 29, BOOLEANO, 4)        \
    X(LIMITE_VALOR_PARCELA, 30, ESTRUTURADO, 8)     \
    X(PERC_PRE_AUTORIZACAO, 31, ESTRUTURADO, 8)     \
    X(TAGS_EMV, 32, ESTRUTURADO, 1004)              \
    X(TAB_EMV_AID, 33, ESTRUTURADO, 270)            \
    X(CAKEY, 34, ESTRUTURADO, 572)                  \
    X(R21_DATA, 35, ESTRUTURADO, 12)                \
    X(HAB_ENVIO_SOFTWARE_DESCR, 36, BOOLEANO, 4)    \
    X(CAPTURA_TAXA_EMBARQUE, 37, BOOLEANO, 4)       \
    X(ELAVON_COD_PROD, 10000, INTEIRO, 4)           \
    X(ELAVON_COD_FH, 10001, INTEIRO, 4)             \
    X(ELAVON_COD_PARAM, 10002, INTEIRO, 4)          \
    X(ELAVON_NOME_TRN, 10003, TEXTO, 0)             \
    X(ELAVON_PARAMS_ESTAB, 10004, ESTRUTURADO, 140) \
    X(ELAVON_AID_CODIGO, 10005, INTEIRO, 4)         \
    X(ELAVON_COD_PROD_ESPECIAL, 10006, INTEIRO, 4)  \
    X(ELAVON_VERSAO_TABELA, 10007, TEXTO, 0)

// One row of the list, for code that walks the vocabulary.
struct BK_ParamNomeado {
    const char* name;
    int32_t id;
    int32_t type;  // BK_TipoParam
    int32_t size;  // 0 for texts
};

constexpr int32_t BK_PARAMETROS_NOMEADOS_TOTAL = 41;
extern const BK_ParamNomeado BK_TabelaParamNomeados[BK_PARAMETROS_NOMEADOS_TOTAL];

// The ids of the parameters that have no record (those with a record are in esquema.h).
enum : int32_t {
    COD_ESTAB = 1,
    EMPRESA = 4,
    NOME_PRODUTO = 5,
    TRANSACAO = 6,
    AID_EMV = 7,
    GRUPO = 8,
    PONTO_INICIAL = 9,
    CARTAO_EXIGE_PIN = 17,
    PIN_CONFORME_SERVCODE = 18,
    COLETA_EMBOSSO = 20,
    PERM_TRN_OFFLINE = 21,
    PERM_ECOMMERCE = 22,
    CRIPTO_NUM_CARTAO = 23,
    TIPO_PROD = 24,
    PERMITE_CASHBACK = 27,
    PERMITE_CARNE = 28,
    COLETA_DATA_EMBARQUE = 29,
    HAB_ENVIO_SOFTWARE_DESCR = 36,
    CAPTURA_TAXA_EMBARQUE = 37,
    ELAVON_COD_PROD = 10000,
    ELAVON_COD_FH = 10001,
    ELAVON_COD_PARAM = 10002,
    ELAVON_NOME_TRN = 10003,
    ELAVON_AID_CODIGO = 10005,
    ELAVON_COD_PROD_ESPECIAL = 10006,
    ELAVON_VERSAO_TABELA = 10007,
};

#define BK_DECLARA_TEXTO(name)                                                                   \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, const char* value);                  \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, const char* value); \
    int32_t BK_##name##_Le(BK_ParamNo* payload, char* buffer, int32_t size);                     \
    int32_t BK_##name##_Igual(const char* a, const char* b);
#define BK_DECLARA_NUMERO(name)                                                              \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, int32_t value);                  \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t value); \
    int32_t BK_##name##_Le(BK_ParamNo* payload, int32_t* out);                               \
    int32_t BK_##name##_Igual(int32_t a, int32_t b);
#define BK_DECLARA_INTEIRO(name) BK_DECLARA_NUMERO(name)
#define BK_DECLARA_BOOLEANO(name) BK_DECLARA_NUMERO(name)
#define BK_DECLARA_ESTRUTURADO(name)                                                              \
    BK_ParamNo* BK_##name##_Adiciona(BK_GrafoParam* handle, const void* record);                  \
    BK_ParamNo* BK_##name##_Busca(BK_GrafoParam* handle, BK_ParamNo* parent, const void* record); \
    int32_t BK_##name##_Le(BK_ParamNo* payload, void* record);                                    \
    int32_t BK_##name##_Igual(const void* a, const void* b);
#define BK_DECLARA_NOMEADO(name, id, kind, size) \
    BK_DECLARA_##kind(name)                      \
        BK_ParamNo* BK_##name##_BuscaId(BK_GrafoParam* handle, BK_ParamNo* parent);

BK_PARAMETROS_NOMEADOS(BK_DECLARA_NOMEADO)

// Adds the text unchanged (a low and a high bound joined by '-') as a text node with the id of
// RANGE_BIN; BK_RANGE_BIN_Le refuses such a node and only BK_RANGE_BIN_BuscaId finds it.
BK_ParamNo* BK_RANGE_BIN_AdicionaTexto(BK_GrafoParam* handle, const char* text);
