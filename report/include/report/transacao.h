// Mnemonic (COL_TRANSACAO) and description (COL_TITCOMPLTRN) of the transaction of a report's
// current record (the program's record when no report is given), from its code, network,
// processing code, entry mode, a few other bytes and, for some networks, values of the
// extension record.
#pragma once

#include "report/registro.h"

// Refreshes the decoded response code, then classifies the record into COL_TRANSACAO. A text
// that followed from the record's bytes alone is kept with those bytes (r.mnemonico).
void DeterminaCodigoTransacao(EstadoRelatorio& r = Relatorio());
// The same for the full decoding (DecodificaRegistroLog): the kept text when the record's bytes
// are those it was classified from (the listing's acceptance check classifies each record just
// before decoding it), else DeterminaCodigoTransacao. The result is the same either way.
void ReaproveitaCodigoTransacao(EstadoRelatorio& r = Relatorio());
// Classifies the record into COL_TITCOMPLTRN.
void DeterminaDescricaoTransacao(EstadoRelatorio& r = Relatorio());
