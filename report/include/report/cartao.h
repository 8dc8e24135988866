// Card numbers of journal records: the restore of the scrambled card field and the display
// mask, and the settings with which the listing chooses between full and masked numbers.
#pragma once

#include <cstdint>
#include <string>

// Restores the n bytes of a card field in place (n = 20 for card fields); a field that does not
// begin with a key character is left as stored.
void DesembaralhaCartao(void* campo, int32_t n);

// Restores the field, then replaces characters 7 to L - 4 (from 1) of its text by '*' when its
// length L (up to the first NUL, at most n) is above 10.
void MascaraNumeroCartao(void* campo, int32_t n);

// The card-mask settings of the listing.
struct ConfigMascaraCartao {
    int32_t bloco_final = 4;        // KorvoLiberacao.ini [MascaraCartao] BlocoFinal
    int32_t mascara_rede51 = 1;     // Hipercard.ini [Ticket] MascaraCartao (1 masks network 51)
};

// Reads both settings files from pasta_config (defaults for what is missing).
ConfigMascaraCartao LeConfigMascaraCartao(const std::string& pasta_config);

// True for the transaction codes whose numbers the listing keeps in full (112, 116, 119, 121).
bool CartaoSempreCompleto(uint8_t codigo_transacao);
