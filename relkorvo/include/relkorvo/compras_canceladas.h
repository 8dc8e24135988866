// The cancelled purchases that the listing's post-pass found among the records listed: how many,
// and their total in cents (a text of digits). The totals panel and the classified listing's
// totals blocks show them; an activation and every listing start them afresh.
#pragma once

#include <cstdint>
#include <string>

struct ComprasCanceladas {
    int32_t quantidade = 0;
    std::string total = "0";

    void Zera() {
        quantidade = 0;
        total = "0";
    }
    // Counts n more cancelled purchases of valor cents in all.
    void Soma(int32_t n, const std::string& valor);
};
