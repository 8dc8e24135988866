// Table store of network 207 ("elavon"): the tables its host sends at a table download, held in
// memory by ElavonTabela and stored in the network folder's "elavon.ini".
//
// "elavon.ini" keeps every item under [dadosdoestabelecimento] (numbered keys per list, single
// keys for the establishment parameters and the PIN encryption) and under [geral] the count
// keys, "VersaoTabela", "DataUltimaInicializacao", "HorarioUltimaInicializacao" and "HT", the
// order-free integrity text over every item and the three control values (networks/lista_ini.h).
// A download writes its items into the staging file "elavon.tmp" of the same folder (no control
// values, no "HT") and the commit puts it in place of "elavon.ini" and rewrites it whole.
//
// Record texts are fixed-layout texts; a text shorter than its layout is read as far as it goes
// (missing positions read as empty text or 0); only ranges are checked before they are taken.
// The table owns its records. Result codes: 0, ZV_ENOMEM (12) for exhausted memory and for a
// file that fails its integrity check, ZV_EEXIST (17) for a missing file, ZV_ENODATA (61) for a
// needed list that is empty, ZV_ENOENT (2) for a missing terminal id, ZV_EINVAL for a company
// code that is not a plain folder name.
#pragma once

#include <cstdint>

struct ElavonFuncHab;
struct ElavonIssuer;

struct ElavonParamTransacao {
    int32_t codigo;
    uint16_t tipo;
    char nome[21];
    uint16_t parcelas;
    int64_t limite;
    uint16_t percentual1;
    uint16_t percentual2;
};

enum : int32_t { ELAVON_MAX_CODIGOS_FUNC = 99, ELAVON_MAX_TAGS = 999 };

struct ElavonFuncHab {
    uint16_t codigo;
    uint16_t quantidade;
    uint16_t codigos[ELAVON_MAX_CODIGOS_FUNC];
    ElavonParamTransacao* parametros[ELAVON_MAX_CODIGOS_FUNC];  // set by LigaElavonTabela
};

struct ElavonIssuer {
    uint16_t codigo;
    char nome[21];
    uint16_t tipo_produto;
    int32_t flags[24];  // flag 1 .. flag 24, each 0 or 1
    uint16_t mascara1;
    uint16_t mascara2;
    uint16_t codigo_func;
    ElavonFuncHab* func;  // set by LigaElavonTabela
};

struct ElavonRange {
    char inicio[11];
    char fim[11];
    uint16_t codigo_issuer;
    ElavonIssuer* issuer;  // set by LigaElavonTabela
};

struct ElavonListaTags {
    uint16_t codigo;
    char tags[ELAVON_MAX_TAGS + 1];
};

// Tag list kinds, in the order of ElavonAid::listas.
enum : int32_t {
    ELAVON_TAGS_OBRIGATORIA = 0,
    ELAVON_TAGS_OPCIONAL = 1,
    ELAVON_TAGS_OBRIGATORIA2 = 2,
    ELAVON_TAGS_OPCIONAL2 = 3,
};

struct ElavonAid {
    uint16_t codigo_lista;
    uint16_t tamanho_aid;
    char aid[33];
    char label[17];
    uint16_t a[6];       // A1 .. A6
    char t[15][41];      // T1 .. T15
    ElavonListaTags* listas[4];  // one per tag list kind, set by LigaElavonTabela
};

struct ElavonChavePublica {
    char rid[11];
    char indice[3];
    int32_t tamanho_expoente;
    char expoente[10];
    int32_t tamanho_modulo;
    char modulo[1000];
    uint16_t algoritmo;
    char verificacao[49];
};

struct ElavonCriptoPin {
    int32_t tipo;
    char texto1[3];
    char texto2[33];
};

struct ElavonParamEstab {
    char e1[39];
    char e2[39];
    char e3[39];
    char e4[5];
    uint16_t n1, n2, n3, n4;
    int32_t flags[24];
    uint16_t n5, n6;
};

// The fourteen lists of the table, in the order ElavonTabela holds them.
enum : int32_t {
    ELAVON_RANGES = 0,
    ELAVON_RANGES_ESPECIAIS,
    ELAVON_ISSUERS,
    ELAVON_ISSUERS_ESPECIAIS,
    ELAVON_PARAM_TRANSACOES,
    ELAVON_PARAM_ESTAB,
    ELAVON_FUNC_HAB,
    ELAVON_TAG_OBRIGATORIA,
    ELAVON_TAG_OPCIONAL,
    ELAVON_TAG_OBRIGATORIA2,
    ELAVON_TAG_OPCIONAL2,
    ELAVON_AIDS,
    ELAVON_CRIPTO_PIN,
    ELAVON_CHAVES_PUBLICAS,
    ELAVON_NUM_LISTAS
};

// One list: records of the list's kind and their count (both zero when empty).
struct ElavonLista {
    void** itens;
    int32_t quantidade;
};

struct ElavonTabela {
    ElavonLista listas[ELAVON_NUM_LISTAS];
    char versao[9];
    char data_carga[9];
    char hora_carga[7];
};

// Record types of GravaElavonRegistro.
enum : int32_t {
    ELAVON_REG_RANGE = 0,
    ELAVON_REG_RANGE_ESPECIAL = 1,
    ELAVON_REG_ISSUER = 2,
    ELAVON_REG_ISSUER_ESPECIAL = 3,
    ELAVON_REG_PARAM_TRANSACAO = 4,
    ELAVON_REG_PARAM_ESTAB = 5,
    ELAVON_REG_FUNC_HAB = 6,
    ELAVON_REG_TAG_OBRIGATORIA = 7,
    ELAVON_REG_TAG_OBRIGATORIA2 = 8,
    ELAVON_REG_TAG_OPCIONAL = 9,
    ELAVON_REG_TAG_OPCIONAL2 = 10,
    ELAVON_REG_AID = 11,
    ELAVON_REG_CHAVE_PUBLICA = 12,
    ELAVON_REG_CRIPTO_PIN = 13,
};

// Parsers (a malloc'ed record, NULL when refused or out of memory) and writers (a malloc'ed
// text, NULL out of memory) of each record kind. Only the range parser checks its text: 23
// characters, all decimal digits.
ElavonRange* ElavonLeRange(const char* texto);
char* ElavonMontaRange(const ElavonRange* r);
ElavonIssuer* ElavonLeIssuer(const char* texto);
char* ElavonMontaIssuer(const ElavonIssuer* r);
ElavonParamTransacao* ElavonLeParamTransacao(const char* texto);
char* ElavonMontaParamTransacao(const ElavonParamTransacao* r);
ElavonFuncHab* ElavonLeFuncHab(const char* texto);
char* ElavonMontaFuncHab(const ElavonFuncHab* r);
ElavonListaTags* ElavonLeListaTags(const char* texto);
char* ElavonMontaListaTags(const ElavonListaTags* r);
ElavonAid* ElavonLeAid(const char* texto);
char* ElavonMontaAid(const ElavonAid* r);
ElavonChavePublica* ElavonLeChavePublica(const char* texto);
char* ElavonMontaChavePublica(const ElavonChavePublica* r);
ElavonCriptoPin* ElavonLeCriptoPin(const char* texto);
char* ElavonMontaCriptoPin(const ElavonCriptoPin* r);
ElavonParamEstab* ElavonLeParamEstab(const char* texto);
char* ElavonMontaParamEstab(const ElavonParamEstab* r);

// The record of list lista (ELAVON_*) as its text (malloc'ed), NULL out of memory.
char* ElavonMontaRegistro(int32_t lista, const void* registro);

// Slot 0: an empty table. 0 or ZV_ENOMEM.
int32_t CriaElavonTabela(ElavonTabela** tabela);
// Slot 1: frees every record, the lists and the table, and clears the pointer; accepts NULL and
// a NULL table.
void LiberaElavonTabela(ElavonTabela** tabela);
// Slot 2: a new table loaded from the folder's "elavon.ini" ("elavon.tmp" with temporario set).
// On failure no table is handed back (*tabela NULL).
int32_t CarregaElavonTabela(const char* pasta, ElavonTabela** tabela, int32_t temporario);
// Slot 3: an empty table for a download; removes the folder's "elavon.tmp". 0 or ZV_ENOMEM.
int32_t AbreElavonCarga(ElavonTabela** tabela, const char* pasta);
// Slot 4: stores one record of a download in memory and in "elavon.tmp". 0 (also for a refused
// range and for an unknown type, which are dropped), ZV_ENOMEM when the list cannot grow (the
// list is emptied), ZV_EIO when the staging file cannot be written.
int32_t GravaElavonRegistro(ElavonTabela* tabela, const char* pasta, int32_t tipo, const char* texto);
// Slot 5: with confirma set, puts "elavon.tmp" in place of "elavon.ini", writes the whole table
// into it with the version, keeps the version in the table and runs the reference check; the
// caller keeps the table. Without confirma, frees the table. 0, or the failure of the write.
int32_t FinalizaElavonCarga(ElavonTabela* tabela, const char* pasta, const char* versao, int32_t confirma);
// Slot 6: the terminal id of a company ("tid" of [geral] in
// "<raiz>/config/empresas/<empresa>/elavon.ini"), filled on the left with '0' to 21 characters,
// into buffer (at least 22 bytes). 0, ZV_ENOENT for a missing or empty key, ZV_EINVAL.
int32_t LeElavonCodigoEstab(const char* raiz, const char* empresa, char* buffer);
// Slot 7: writes the terminal id. 0, ZV_EINVAL, ZV_EIO.
int32_t GravaElavonCodigoEstab(const char* raiz, const char* empresa, const char* texto);
// Slot 8: removes the terminal id. 0, ZV_EINVAL.
int32_t RemoveElavonCodigoEstab(const char* raiz, const char* empresa);

// Loads the folder's file into an empty table (the lists, the control values, the reference
// check, the integrity check).
int32_t LeElavonIni(ElavonTabela* tabela, const char* pasta, int32_t temporario);
// Writes the whole table into the folder's "elavon.ini" with a new "HT". 0 or ZV_EIO/ZV_ENOMEM.
int32_t GravaElavonIni(const char* pasta, const ElavonTabela* tabela, const char* versao);
// Drops the records whose references do not resolve and links the others.
void LigaElavonTabela(ElavonTabela* tabela);
