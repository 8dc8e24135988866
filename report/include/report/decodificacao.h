// The record decoding driver: turns a report's current journal record (r.registro) into the
// display texts of every listing column, in an order where later steps read texts that earlier
// ones produced, and tells whether the record's key fields are valid. Also the state text
// (COL_ESTADO), the amount texts (COL_VALOR and r.valor_sem_brancos) and the count of
// invalid records of the listed file. A caller that passes no report works on the program's one
// record, Relatorio().
#pragma once

#include <cstdint>
#include <string>

#include "report/registro.h"

// Decodes the current record into all its texts. True when company, host NSU, response, switch
// NSU, time, terminal, processing code, establishment, card and the CPF/CNPJ of codes 266 and
// 270 are valid; an invalid record is still decoded completely and adds 1 to the invalid-record
// count of r.
bool DecodificaRegistroLog(EstadoRelatorio& r = Relatorio());

// The acceptance check's fields of the current record: terminal, host NSU, amount and time,
// decoded as DecodificaTerminal, DecodificaNsuHost, DecodificaValor and DecodificaHora do (their
// texts set the same way) and kept with the record bytes they followed from. The full decoding
// of the same bytes (DecodificaRegistroLog) and ReaproveitaTerminal take these results instead of
// decoding the fields again; other bytes are decoded as usual.
void DecodificaCamposAceite(EstadoRelatorio& r = Relatorio());

// The record's names as DecodificaRegistroLog sets them: the authoriser (COL_AUTORIZ) and product
// (COL_NOMEPROD) names of DeterminaNomeProduto, which decodes the card text (COL_CARTAO) for the
// product table on the way, then the brand-code override of the product name. Its extension
// readers also set texts of their own (cancelled document, response prefix of network 271...):
// called before the full decoding, which sets them again.
void DeterminaNomesRegistro(EstadoRelatorio& r = Relatorio());

// DecodificaTerminal of the current record: the acceptance check's result when it followed
// from these bytes, else the field decoded.
bool ReaproveitaTerminal(EstadoRelatorio& r = Relatorio());

// Empties every decoded text of the previous record (the listing's COL_INDICE stays).
void LimpaCamposDecodificados(EstadoRelatorio& r = Relatorio());

// COL_ESTADO from the state byte (29), blank-padded to 9. State 4 is "EFETUADA" when the
// response is "000", "011" on network 4, "001" with transaction code 34 or "099" on network
// 169, else "NEGADA"; an unknown state is "TRN.NOVA".
void DeterminaEstadoTransacao(EstadoRelatorio& r = Relatorio());

// COL_VALOR: the amount at 112 (up to 13 cents digits; any other character makes it "0")
// through FormataValor, right-aligned in 16 (an amount of 17 characters stays whole);
// r.valor_sem_brancos without the blanks.
void DecodificaValor(EstadoRelatorio& r = Relatorio());

// The invalid-record count: reset before a file is listed, read after it.
void ZeraRegistrosInvalidos(EstadoRelatorio& r = Relatorio());
uint32_t RegistrosInvalidos(const EstadoRelatorio& r = Relatorio());
// The listing's summary line for the count ("Existe(m) 3 registro(s) invalido(s)."); false,
// leaving linha, when the count is 0.
bool LinhaRegistrosInvalidos(std::string& linha, const EstadoRelatorio& r = Relatorio());
