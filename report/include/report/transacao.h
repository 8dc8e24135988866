// Mnemonic (COL_TRANSACAO) and description (COL_TITCOMPLTRN) of the current journal record's
// transaction, from its code, network, processing code, entry mode, a few other bytes and, for
// some networks, values of the extension record.
#pragma once

// Refreshes the decoded response code, then classifies the record into COL_TRANSACAO.
void DeterminaCodigoTransacao();
// Classifies the record into COL_TITCOMPLTRN.
void DeterminaDescricaoTransacao();
