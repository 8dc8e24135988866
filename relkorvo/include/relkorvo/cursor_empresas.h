// Where the listing stands in its table of company keys (the report rules' company table): the
// next free entry, whether the table is full, and whether the last movement summary met more
// keys than the table holds. The table's last entry takes every key that finds no place.
#pragma once

#include <cstdint>

struct CursorEmpresas {
    int32_t proxima = 0;     // next free entry of the table
    bool cheia = false;      // the last entry is taken
    bool excedidas = false;  // the last movement summary met more keys than fit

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
