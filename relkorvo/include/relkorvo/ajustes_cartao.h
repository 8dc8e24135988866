// The card settings the window reads at activation: which networks' card numbers the listing
// shows in full.
#pragma once

#include <cstdint>

struct AjustesCartao {
    int32_t mascara_hipercard = 1;  // Hipercard.ini [Ticket] MascaraCartao: 1 masks network 51
    bool mostra_cartao_38 = false;  // network 38 shown in full
    bool mascara_cartao_70 = true;  // network 70 masked

    // Whether a card of network rede (38, 51 or 70) is shown in full; false for any other
    // network, which these settings do not govern.
    bool MostraCompleto(uint8_t rede) const {
        if (rede == 38) return mostra_cartao_38;
        if (rede == 51) return mascara_hipercard != 1;
        if (rede == 70) return !mascara_cartao_70;
        return false;
    }
};
