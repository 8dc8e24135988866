// Classification rules of a journal record by its transaction code: each code has a row of
// rules, its default first (a rule with no condition) and then its refinements in order. Every
// rule whose condition holds replaces the text (or appends to it), so the last one that holds
// wins; a rule marked to stop ends the classification when it applies.
//
// A condition is the conjunction of the tests it sets; an unset test always holds. Lists of
// values are written "a|b|c". Extension values are read through the network readers only when
// the other tests of a condition hold, once per classification.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "report/registro.h"

enum class ValorExtensao : uint8_t {
    NENHUM,
    TIPO_021,         // pre-authorisation kind of network 21 (number)
    FIDELIDADE_124,   // loyalty kind of network 124 (number)
    CHEQUE_124,       // cheque kind of network 124 (number)
    AJUSTE_181,       // adjustment flag of network 181 (character)
    CARNE_207,        // bill-payment flag text of network 207 (one character)
    CARNE_005,        // bill-payment test of network 5 (valor unused)
};

struct ByteIgual {
    int16_t posicao = -1;  // offset in the journal record; -1: no test
    int16_t valor = 0;
};

struct CondicaoTransacao {
    const char* rede = nullptr;           // byte 140 in the list
    const char* rede16 = nullptr;         // 16-bit code at 210 in the list
    const char* rede_exceto = nullptr;    // byte 140 not in the list
    const char* rede16_exceto = nullptr;  // 16-bit code at 210 not in the list
    const char* proc = nullptr;           // processing code in the list
    const char* proc_exceto = nullptr;    // processing code not in the list
    const char* entrada = nullptr;        // entry-mode text in the list
    const char* entrada_inicio = nullptr; // first two entry-mode characters
    int16_t tipo = -1;                    // byte 212
    ByteIgual byte1{};
    ByteIgual byte2{};
    int8_t arquivo_pol = -1;              // 1: listed file kind "POL"; 0: any other kind
    bool parcelas = false;                // instalments above 1
    bool menu_carga = false;              // either table-load menu item ticked
    const char* entrada125 = nullptr;     // entry mode of the network-125 extension record
    int16_t juros125 = -1;                // interest flag of the network-125 extension record
    ValorExtensao extensao = ValorExtensao::NENHUM;
    int16_t valor_extensao = 0;
};

struct RegraTransacao {
    uint8_t codigo;
    CondicaoTransacao se;
    const char* texto;      // UTF-8 in the source; nullptr keeps the text
    bool para = false;      // stop when the rule applies
    bool anexa = false;     // append the text instead of replacing it
};

// Classifies r's current record with the rows of tabela (rows in code order within the table,
// rules of one row adjacent). A code without a row gives sem_linha. The text is Windows-1252.
// With so_registro given, it is set when the text followed from the record's 214 bytes alone:
// no extension record, instalment text or window state was consulted, so the same bytes always
// classify to the same text.
std::string ClassificaTransacao(EstadoRelatorio& r, std::span<const RegraTransacao> tabela,
                                const char* sem_linha, bool* so_registro = nullptr);

// A UTF-8 text rewritten as Windows-1252 bytes (code points up to U+00FF).
std::string TextoLatin1(const char* utf8);
