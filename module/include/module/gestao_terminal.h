// The terminal-management documents of the opening and the table download: the terminal status
// report that asks whether the company's host tables changed (message type 0), the table
// request that fetches them (type 1), the management-plan and configuration-update replies, the
// terminal-management rejection, and the table file the download writes.
//
// Both requests are StatusReport documents posted to "/Report" of the terminal-management
// service ("logon") with the content type "text/xml"; they answer the exchange result of
// module/documentos_host.h (0 a reply read, 1 no answer, 2 another failure or a rejection,
// else the web-service library's code of a failed encoding or of a rejection that cannot be
// read).
//
// The table file of a company, "/korvo/config/vessa/<company>/tabelas.tmp" (written here) and
// "tabelas.ini" (the file in use, which the host-reply worker replaces by tabelas.tmp once the
// download succeeded), is an INI file:
//   [geral]  DATA_TABELA "DD/MM/YYYY", HORA_TABELA "HH:MM:SS" (the version check),
//            versaoAid, versaoChaves, versaoBins, versaoBandeiras (8 characters each),
//            NumeroAid, NumeroChavePublica, NumeroBins, NumeroBandeiras ("%d"),
//            assinatura (runtime/integrity.h over every line and count written)
//   [Geral]  DataUltimaInicializacao "DDMMYYYY", HorarioUltimaInicializacao "HHMMSS",
//            VersaoTabela (DDMMYYYY and a 2-digit sequence); only under HabilitaRavelHUB
//   [aid] aid_001.. (303 characters), [chavespublicas] cakey_001.. (572),
//   [bins] bins_001.. (24), [bandeiras] band_001.. (25)
// Each line is blank-filled to its length, every value left-aligned and cut to its column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/tabelas_iso20022.h"

struct DadosMsgHost;
struct EmpresaModulo;
struct RespostaHost;
struct TrocaHost;

inline constexpr const char* CAMINHO_REPORT = "/Report";

// The path of the company's table file nome ("tabelas.tmp" or "tabelas.ini") into caminho
// (tamanho bytes), as the program opens it. caminho, or NULL for a code that cannot name a
// folder.
const char* CaminhoTabelasEmpresa(const char* codigo, const char* nome, char* caminho,
                                  size_t tamanho);

// The terminal status report of an opening. A management plan is read into RespostaHost (host
// date-time; the download flag from VerificaVersoesTabelas when its DwnldTrf starts with
// "true"). empresa is the context's company copy; its versions follow the plan.
int32_t EnviaStatusReport(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                          EmpresaModulo* empresa);
// The table request: one data set for each table whose version the company holds (AIDS, CAPKS,
// BINS, CARDBRANDS). A configuration update sets the host date-time and the download flag
// (DwnldTrf "true") and is written to tabelas.tmp by GravaTabelasEmpresa; a refused table
// leaves the result 0 and the company's opening state 11.
int32_t EnviaPedidoTabelas(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                           EmpresaModulo* empresa);

// The versions of the plan's data set (NULL: none) against the company's, whose versions take
// the plan's. 1 when the tables must be fetched (a version changed, unless the four tables are
// loaded and table loads are blocked; or a PDV asked for the load and loads are not blocked):
// then tabelas.tmp is started anew with DATA_TABELA, HORA_TABELA, the four versions and, under
// HabilitaRavelHUB, the three [Geral] keys (the new VersaoTabela also goes to the company).
// 0 otherwise, and also when tabelas.tmp cannot be written (logged; the company keeps the
// versions it had, so the next opening asks again).
int32_t VerificaVersoesTabelas(const IsoMgmtPlan_DataSet* data_set, EmpresaModulo* empresa);

// Writes the data sets' tables into tabelas.tmp (creating the company's folder when missing)
// and the assinatura, then flushes the file. 1 when written; 0 when a table was refused (a
// row without all its columns: "Faltando informacoes da tabela AID para a carga na empresa:
// %s", CAPK, BINS or BAND for the others) or the file could not be written (logged): the
// company's opening state becomes 11 and tabelas.tmp is left to be deleted.
int32_t GravaTabelasEmpresa(const IsoAccptrCfgtn_DataSet* data_sets, int32_t quantidade,
                            EmpresaModulo* empresa);

// One table each into the file (its lines under the next key numbers, then the count), every
// line and the count added to the integrity sum. 1 when written; 0 at the first row with an
// absent column (nothing more written); -1 when a write failed.
int32_t GravaTabelaAid(const IsoAidTbl_Aid* itens, int32_t quantidade, const char* arquivo,
                       uint8_t* soma);
int32_t GravaTabelaChaves(const IsoCapkTable_Capk* itens, int32_t quantidade, const char* arquivo,
                          uint8_t* soma);
int32_t GravaTabelaBins(const IsoBinRngTbl_BinRng* itens, int32_t quantidade, const char* arquivo,
                        uint8_t* soma);
int32_t GravaTabelaBandeiras(const IsoCrdBrdTbl_CrdBrd* itens, int32_t quantidade,
                             const char* arquivo, uint8_t* soma);
