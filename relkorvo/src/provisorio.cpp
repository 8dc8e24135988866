// Routines of other parts of the main window that the classified listing and the printing
// call; each moves to its own part's file when that part is built.
#include "relkorvo/tf_relat.h"

bool Tf_relat::ver_se_grade_vazia() const {
    // Empty when the first data row (row 2) is empty in columns 0 to 19.
    for (size_t c = 0; c < 20; ++c)
        if (!StringGrid_relatorio.Celula(c, 2).empty()) return false;
    return true;
}
