// The registry handlers of eleven networks (networks/rede_registro.h): where each keeps a
// company's establishment code (slots 6, 7, 8) and its table-version record (slot 9); network 5
// also lists its table versions (slot 10). Network 94 (cabal) has its table store in
// networks/cabal.h and network 207 in networks/elavon.h.
//
// Paths are built under the product root r (the handlers' first argument) with the company code
// c, "%.8s" being its first 8 characters:
//
//   net  establishment code (key "codigoestabelecimento")      section      version record
//   297  r/config/empresas/%.8s/rede_ticket.ini                 geral        r/config/rede_ticket/%.8s/rede_ticket.ini
//   265  r/config/empresas/%.8s/vessa.ini                       c            r/config/vessa/%.8s/tabelas.ini
//   201  r/config/empresas/%.8s/smartnet2.ini                   geral        r/config/smartnet/%.8s/tabelas.ini
//   125  r/config/visa4.ini                                     c            r/config/visa4/<estab code>/visa4.ini
//    94  r/config/empresas/c/cabal.ini                          geral        r/config/cabal/c/tabelas.ini
//    93  r/config/aura.ini                                      c            r/config/aura/%.8s/aura.ini
//    77  r/config/valecard.ini                                  c            r/config/valecard/%.8s/valecard.ini
//    68  r/config/banese.ini                                    c            r/config/banese/%.8s/banese.ini
//    54  r/config/tricard.ini                                   c            r/config/tricard/%.8s/tricard.ini
//    47  r/config/sorocred.ini                                  c            r/config/sorocred/%.8s/sorocred.ini
//     5  entry 5 of the company record r/config/<c>.cnf        -            r/config/redecard/%.8s/redecard%04d.ini
//
// A version record is read from [geral]: the version key, DataUltimaInicializacao,
// HorarioUltimaInicializacao and the integrity key ("HT"; network 265 "assinatura").
//
// Result codes: 0; ZV_ENODATA (61) for an empty establishment code (2 for network 94; 2 for
// network 5 when the company record cannot be read); 2 for a missing version file; ZV_EINVAL
// (22) for a company code or establishment code that cannot stand as a file-name part, when it
// would name a file or folder (nothing is touched); ZV_EIO for a write that failed; a network-5
// write or remove returns the company-record store's result (stores/company_record.h).
#pragma once

#include <cstdint>

#include "networks/rede_registro.h"

#define BK_HANDLERS_REDE(nome)                                                        \
    int32_t Le##nome##CodigoEstab(const char* raiz, const char* empresa, char* texto);  \
    int32_t Grava##nome##CodigoEstab(const char* raiz, const char* empresa,             \
                                     const char* codigo);                               \
    int32_t Remove##nome##CodigoEstab(const char* raiz, const char* empresa);           \
    int32_t Le##nome##VersaoTabela(const char* raiz, const char* empresa,               \
                                   BK_VersaoTabelaRede* versao);

BK_HANDLERS_REDE(RedeTicket)  // 297
BK_HANDLERS_REDE(Vessa)       // 265
BK_HANDLERS_REDE(Smartnet)    // 201
BK_HANDLERS_REDE(Visa4)       // 125; remove deletes [geral] tid of visa4.ini
BK_HANDLERS_REDE(Cabal)       // 94
BK_HANDLERS_REDE(Aura)        // 93
BK_HANDLERS_REDE(Valecard)    // 77
BK_HANDLERS_REDE(Banese)      // 68
BK_HANDLERS_REDE(Tricard)     // 54
BK_HANDLERS_REDE(Sorocred)    // 47
BK_HANDLERS_REDE(Redecard)    // 5

#undef BK_HANDLERS_REDE

// Network 5's table number: the four digits after the first character of [Redecard] versao of
// r/config/korvocfg.ini ("V0107" gives 107). ZV_NOTFOUND (304) when the value is empty.
int32_t LeRedecardNumeroTabela(const char* raiz, int32_t* numero);

// Slot 10 of network 5: the table number as the selected version (0 when none is configured)
// and one record per file "redecard????.ini" (any case) of r/config/redecard/%.8s/, appended to
// the list. 2 when the folder is missing; ZV_ENOMEM (the list freed).
int32_t ListaRedecardVersoesTabela(const char* raiz, const char* empresa,
                                   BK_ListaVersoesRede* lista);
