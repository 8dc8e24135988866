// Table store of network 94 ("cabal"): the BIN ranges, AIDs, CA keys and mandatory EMV tags its
// host sends at a table download, held in memory by BK_TabelaCabal and kept in INI files of
// the network's table folder, all under section [geral] with keys numbered from 1:
//
//   file            staging file   count key                     item key
//   tabbins.ini     tabbins.tmp    QtdTabelasBINS                TabBINS_%01d
//   tabaid.ini      tabaid.tmp     QtdTabelasAID                 TabAID_%01d
//   tabcakey.ini    tabcakey.tmp   QtdTabelasRSACA               TabRSACA_%01d
//   tabelas.ini     -              numero_tag_emv_obrigatoria    tag_emv_obrigatoria_%03d
//
// "tabelas.ini" also holds [geral] VersaoTabela, DataUltimaInicializacao,
// HorarioUltimaInicializacao and HT, the integrity text (networks/lista_ini.h) over every item
// of the four files and those three values; a load checks it. A download writes each record
// into its staging file; the commit puts the staging files in place, rewrites the three table
// files from memory and writes its control values and integrity text to "cabal.ini" (nothing
// writes "tabelas.ini", which the installation provides).
//
// Record texts: a BIN range is 14 digits (low BIN 6, high BIN 6, a digit, a digit); an AID is
// an AID record of the EMV table files (networks/emv_tabela.h); a CA key is RID (10), index
// (2), exponent length (1 digit), exponent, modulus length (3 digits), modulus, a digit and the
// check value (48), the layout of network 207 (networks/elavon.h); a mandatory-tag entry is a
// 2-digit number and a text of at most 999 characters.
//
// Result codes: 0; ZV_ENOMEM (12) for memory and for a file set that fails its integrity check;
// ZV_EEXIST (17) for a missing table file; ZV_ENODATA (61) for a table file without records;
// ZV_EINVAL for a company code that cannot stand as a file-name part.
#pragma once

#include <cstdint>

#include "framework/bklista.h"
#include "networks/elavon.h"
#include "networks/rede_registro.h"

struct BK_BinCabal {
    char bin_inicial[7];
    char bin_final[7];
    uint16_t digito;
    char caractere;
};

struct BK_TagObrigatoriaCabal {
    uint16_t numero;
    char texto[1000];
};

// The columns of an AID record that the store keeps; the rest are rebuilt as '0'.
struct BK_AidCabal {
    uint16_t tamanho_aid;
    char aid[33];
    char label[17];
    uint16_t tipo_aplicacao;
    uint32_t limite_piso;  // the floor limit, a hex number in the record
    char versoes[3][5];
    char tdol[41];
    char ddol[41];
    char respostas[4][3];
    uint16_t tipo_terminal;
    char capacidades[7];
    char capacidades_adicionais[11];
    char acoes[3][11];  // terminal action codes default, denial, online
    uint16_t reservado[3];
    char zero;
};

// The CA key layout is the one of network 207.
using BK_CaKeyCabal = ElavonChavePublica;

// The tables. A slot of a download whose text failed its checks is NULL; a commit leaves none.
struct BK_TabelaCabal {
    BK_BinCabal** bins;
    int32_t quantidade_bins;
    BK_TagObrigatoriaCabal** tags;
    int32_t quantidade_tags;
    BK_AidCabal** aids;
    int32_t quantidade_aids;
    BK_CaKeyCabal** cakeys;
    int32_t quantidade_cakeys;
    char versao[9];
    char data_carga[9];
    char hora_carga[7];
};

// Record types of GravaCabalRegistro.
enum : int32_t { CABAL_REG_BIN = 0, CABAL_REG_AID = 2, CABAL_REG_CAKEY = 3 };

// Parsers (a malloc'ed record, NULL when refused or out of memory) and writers (a malloc'ed
// text, NULL out of memory). The BIN parser refuses a text whose four fields are not digits; the
// tag parser a text over 999 characters.
BK_BinCabal* CabalLeBin(const char* texto);
char* CabalMontaBin(const BK_BinCabal* r);
BK_AidCabal* CabalLeAid(const char* texto);
char* CabalMontaAid(const BK_AidCabal* r);
BK_TagObrigatoriaCabal* CabalLeTag(const char* texto);
char* CabalMontaTag(const BK_TagObrigatoriaCabal* r);

// Slot 0: an empty table. 0 or ZV_ENOMEM.
int32_t CriaCabalTabela(void** tabela);
// Slot 1: frees every record, the arrays and the table, and clears the pointer; accepts NULL.
void LiberaCabalTabela(void** tabela);
// Slot 2: a new table loaded from the folder's table files (the staging files with temporario
// set) and "tabelas.ini", checked against its HT. *tabela NULL unless 0.
int32_t CarregaCabalTabela(const char* pasta, void** tabela, int32_t temporario);
// Slot 3: an empty table in the load; deletes the folder's three staging files.
int32_t AbreCabalCarga(BK_CargaRede* carga, const char* pasta);
// Slot 4: stores a record of type 0 (BIN), 2 (AID) or 3 (CA key) in memory and in its staging
// file; other types are ignored. Always 0 (a table that cannot grow loses its records of the
// kind).
int32_t GravaCabalRegistro(BK_CargaRede* carga, const char* pasta, int32_t tipo,
                           const char* texto);
// Slot 5: without confirma frees the load's table; with it puts the staging files in place,
// rewrites the three table files from memory, writes "cabal.ini" and keeps the version in the
// table. 0 or the first write failure.
int32_t FinalizaCabalCarga(BK_CargaRede* carga, const char* pasta, const char* versao,
                           int32_t confirma);

// Kinds of AbreListaCabal.
enum : int32_t {
    CABAL_LISTA_BINS = 0,   // tabbins.ini [geral] TabBINS_%01d, count QtdTabelasBINS
    CABAL_LISTA_TAGS = 1,   // tabelas.ini [geral] tag_emv_obrigatoria_%03d
    CABAL_LISTA_AIDS = 2,   // tabaid.ini [aid] %02d, count [geral] NumAID
    CABAL_LISTA_CAKEYS = 3, // tabcakey.ini [cakey] %02d, count [geral] NumCaKey
};

// Opens the INI list reader (framework/bklista.h) of a kind over "<pasta>/cabal/<empresa>/<file>".
// BK_ListaIniAbre's result; ZV_EINVAL for an unsafe company code; a kind above 3 does nothing
// and returns 0.
int32_t AbreListaCabal(BK_LISTA** lista, const char* pasta, const char* empresa, int32_t tipo);
