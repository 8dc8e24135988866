// Reprint control: the process-wide layer between the transaction module and the receipt
// reprint store (stores/reprint_store.h).
//
// It owns the one store handle of the process: opens it at start-up with up to three tries,
// reopens it on the next insert when that failed, stores the receipts of answered purchases
// (with Ativo 0), sets a receipt's flag when the PDV confirms the purchase and clears it when a
// cancellation is confirmed, and rebuilds a stored receipt as a reprint block whose texts carry
// "REIMPRESSAO" banner lines. Failures are reported through the audit trace (GravaTraceMsg) or
// a front-end message; no call returns a failure code to the transaction module.
//
// The IF code 189 has a role of its own: its queries do not filter by IF code, the purge runs
// for it, and its reprints are refused.
//
// Inserts, flag changes and the reopen may run on any thread. Initialisation, shutdown and the
// current query are for one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stores/reprint_store.h"

// IF code whose store serves every IF code.
inline constexpr int32_t REIMPR_CODIF_GERAL = 189;

// Opens the store with IF code cod_if and keeps pula_linha (at most 4 characters) as the
// line-break text. 1 when the store is ready (also when it already was); 0 otherwise: a
// disabled store logs "Reimpressao desabilitada" and stays closed for good; any other failure
// posts "Nao conseguiu abrir arquivos de controle de reimpressao" and leaves the store to be
// reopened by the next insert.
int32_t ReimprCupomKorvo_Inicializa(int32_t cod_if, const char* pula_linha);

// Creates the control mutex once. 0, or the creation's result code (logged as "Erro ao criar
// mutex").
int32_t VerificaCriaMutex();

// Stores one receipt pair with Ativo 0; data is the date as MMDD (completed to YYYYMMDD next to
// today; "00000000" when it is no month and day). Reopens the store first when it is due; a
// failed reopen or insert is logged, nothing is stored, and the receipt's loss is told once, in
// the message file and the system log: "Cupom nao gravado para reimpressao: empresa <company>,
// NSU <host NSU> (<cause>)".
void ReimprCupomKorvo_AdicionaCupom(const char* cupom_estab, const char* rodape_estab,
                                    const char* cupom_cliente, const char* rodape_cliente,
                                    const char* empresa, const char* pdv, const char* produto,
                                    const char* nsu_host, const char* cartao, int64_t valor,
                                    const char* data, const char* hora, const char* extra,
                                    int32_t cod_trn);

// ReimprCupomKorvo_AdicionaCupom with both footers NULL.
void ReimprCupomKorvo_AdicionaCupomSemRodape(const char* cupom_estab, const char* cupom_cliente,
                                             const char* empresa, const char* pdv,
                                             const char* produto, const char* nsu_host,
                                             const char* cartao, int64_t valor, const char* data,
                                             const char* hora, const char* extra,
                                             int32_t cod_trn);

// Sets Ativo of the stored row of the host NSU, date MMDD and company; a failure is logged as
// "Linha nao ativa [<nsu>][<date>][<company>] ...". Without a store nothing happens.
void AtivaDesativaLinha(const char* nsu_host, const char* data, const char* empresa,
                        int32_t ativo);
void ReimprCupomKorvo_AtivaLinha(const char* nsu_host, const char* data, const char* empresa);
void ReimprCupomKorvo_DesativaLinha(const char* nsu_host, const char* data, const char* empresa);

// Closes the current query, if any, and opens a new one (host NSU, date YYYYMMDD, company),
// which becomes the current query. Returns it, or NULL on failure. The control owns it.
BK_REIMPR_CONSULTA* ReimprCupomKorvo_Consulta(const char* nsu_host, const char* data,
                                              const char* empresa);
// Row count of the current query (0 without one).
int32_t ReimprCupomKorvo_Quantidade();
// Closes the current query, if any.
void ReimprCupomKorvo_FechaConsulta();

// Reads the next matching row of the current query and builds its reprint into bloco, a buffer
// of tamanho_bloco bytes; *tamanho gets the block's length (0 when none is built). The line
// width is bits 9-16 of the eight hex digits at characters 19 to 26 of terminal, 16 without a
// terminal text (or with one shorter than 26 characters). sides: bit 0 the establishment copy,
// bit 1 the client copy. tagged: the texts as 'I' lines, client part, 0x01 '/', establishment
// part; else the receipt block of framework/pdv_reply.h. Returns 1 when a block was built; 0
// when there is nothing to reprint (no row, a row whose Ativo is 0, or the sides chosen are
// empty); -1 when a text cannot be reformatted or the block does not fit the buffer or its
// 16-bit length. The detail outputs (each may be NULL) receive the row's columns in buffers of
// the BK_REIMPR_TAM_* sizes; *extra receives a copy of the extra text that the caller frees
// with ZV_MemFree when the result is 1, and is NULL otherwise.
int32_t MontaCupomReimpressao(char* cartao, char* produto, int64_t* valor, char* hora,
                              char* cod_if, char* pdv, char** extra, uint8_t* bloco,
                              size_t tamanho_bloco, int32_t* tamanho, const char* terminal,
                              int32_t lados, int32_t tagged);

// MontaCupomReimpressao of the establishment copy, not tagged.
int32_t ReimprCupomKorvo_MontaCupomEstab(char* cartao, char* produto, int64_t* valor,
                                         char* hora, char* cod_if, char* pdv, char** extra,
                                         uint8_t* bloco, size_t tamanho_bloco, int32_t* tamanho,
                                         const char* terminal);

// The whole reprint of one receipt: queries the host NSU, date YYYYMMDD and company with the
// IF-code filter on and, when exactly one row is counted, builds its block as
// MontaCupomReimpressao does. 1, 0 or -1 as there; 0 also without a store or a buffer; -1 for
// the IF code 189.
int32_t ReimprCupomKorvo_Reimprime(uint8_t* bloco, size_t tamanho_bloco, int32_t* tamanho,
                                   const char* nsu_host, const char* data, const char* empresa,
                                   int32_t lados, const char* terminal, int32_t tagged);

// Purges the store (BK_ReimprExpurga) when the IF code is 189; otherwise does nothing.
void ReimprCupomKorvo_Expurga();

// Closes the current query and the store, destroys the control mutex and returns to the state
// before initialisation.
void ReimprCupomKorvo_Finaliza();

// ---- Routines of the reprint ----------------------------------------------------------------

// The banner line into buffer (tamanho bytes): the width cut to tamanho - 2, (width - 11) / 2
// '-', "REIMPRESSAO", '-' up to the width (a width under 11 gives the word alone), a line feed
// unless tagged, and a NUL.
void MontaFaixaReimpressao(int32_t largura, char* buffer, size_t tamanho, int32_t tagged);

// A new copy (ZV_MemFree) of texto split into lines at each pula_linha (dropped), with the
// banner of the width before line 2 and every tenth line after it (12, 22, ...). Tagged, each
// line and banner is an 'I' field (a line longer than 254 characters goes in several); else a
// line ends with a line feed. The part after the last line break comes last, without a line
// feed (tagged: only when not empty). NULL for a NULL text or when memory fails.
char* InsereFaixaReimpressao(const char* texto, const char* pula_linha, int32_t largura,
                             int32_t tagged);

// Reads eight upper-case hex digits as a 32-bit value (first pair most significant) and writes
// bits 26-30, 19-25 and 9-16 (counted from 1 at the least significant bit) as decimal texts into
// out1, out2 and out3 (4 bytes each; each may be NULL).
void DecodificaCamposHex(const char* texto, char* out1, char* out2, char* out3);

// Packs digitos / 2 pairs of hex digits into bytes, the first pair into the last byte; 'A' to
// 'F' count 10 to 15, any other character counts by its low four bits.
void HexParaBinInvertido(const char* texto, int32_t digitos, uint8_t* out);
