// Where the listing stands in its table of company keys (the report rules' company table): the
// next free entry and whether the table is full. The table's last entry takes every key that
// finds no place. The full mark stays until the next listing starts: while it is set the
// movement summary is refused ("Excedeu número de empresas"), whichever listing filled the table.
#pragma once

#include <cstdint>

struct CursorEmpresas {
    int32_t proxima = 0;     // next free entry of the table
    bool cheia = false;      // the last entry is taken: the full mark

    // An empty table: from entry 0, not full.
    void Reinicia() {
        proxima = 0;
        cheia = false;
    }
    // Entries taken so far.
    int32_t Ocupadas() const;
    // Whether the next key takes the table's last entry (which owns no summary block).
    bool NaUltimaEntrada() const;
    // The next key took entry proxima: the cursor moves on, or the table is full at its last.
    void Avanca();
};
