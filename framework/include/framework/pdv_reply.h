// Builders of the typed fields of a PDV reply.
//
// A reply to a PDV carries, after its 30-byte header, a sequence of fields. This file writes:
//   - the plain field of a one-letter type: value length + 1, the letter, the value (short form,
//     values of at most 254 bytes), or 0x01, 'X', a 16-bit count and the value behind the letter
//     (long form, longer values and the type 'X');
//   - the receipt block: 0x01, 'X', a 16-bit length L of what follows, "Q018" and the sub-fields
//     "nc" "cc" "rc" (client), "nl" "ll" "rl" (establishment), "nu" "uu" "ru" (third group), each
//     present only when given; a count sub-field is 16-bit 3, the tag, '0' + count; a text
//     sub-field is 16-bit text length + 2, the tag, the text with every '@' turned into a line
//     feed;
//   - the receipt lines: one plain 'I' field per line, client and establishment lines
//     separated by 0x01 '/'.
// The 83-byte opening field 'C', built from a company record, is in networks/opening_field.h.
// Every 16-bit number is little-endian. Lengths that a 16-bit count cannot hold are refused,
// never wrapped.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest value of the short form of a plain field.
inline constexpr int32_t PDV_CAMPO_CURTO_MAXIMO = 254;

// Writes the plain field of type letter tipo with the tamanho bytes of valor into out, which
// holds tamanho + 5 bytes. Returns the field's size: tamanho + 2 (short form), tamanho + 4 (type
// 'X') or tamanho + 5 (long form with the type letter). A negative length, or a value whose
// 16-bit count would pass 65535, writes nothing and returns 0.
int32_t MontaCampoResposta(uint8_t* out, char tipo, const void* valor, int32_t tamanho);

// Writes the receipt block at buffer + offset and returns its total size (L + 4). A count of 0
// leaves its count sub-field out; a text that is NULL or has a length of 0 or less leaves its
// text sub-field out. A block whose L would pass 65535, or a negative offset, writes nothing and
// returns 0. The buffer must hold the block: callers that know their buffer's size use
// MontaBlocoCupomLimite.
int32_t MontaBlocoCupom(uint8_t* buffer, int32_t offset, int32_t n_cliente,
                        const char* cupom_cliente, int32_t tam_cupom_cliente,
                        const char* rodape_cliente, int32_t tam_rodape_cliente, int32_t n_estab,
                        const char* cupom_estab, int32_t tam_cupom_estab,
                        const char* rodape_estab, int32_t tam_rodape_estab, int32_t n_terceiro,
                        const char* texto_terceiro, int32_t tam_texto_terceiro,
                        const char* rodape_terceiro, int32_t tam_rodape_terceiro);

// MontaBlocoCupom for a buffer of tamanho_buffer bytes: also writes nothing and returns 0 when
// offset is negative or the block does not fit in the tamanho_buffer - offset bytes from offset.
int32_t MontaBlocoCupomLimite(uint8_t* buffer, size_t tamanho_buffer, int32_t offset,
                              int32_t n_cliente, const char* cupom_cliente,
                              int32_t tam_cupom_cliente, const char* rodape_cliente,
                              int32_t tam_rodape_cliente, int32_t n_estab,
                              const char* cupom_estab, int32_t tam_cupom_estab,
                              const char* rodape_estab, int32_t tam_rodape_estab,
                              int32_t n_terceiro, const char* texto_terceiro,
                              int32_t tam_texto_terceiro, const char* rodape_terceiro,
                              int32_t tam_rodape_terceiro);

// MontaBlocoCupom without footers and without the third group.
int32_t MontaBlocoCupomSimples(uint8_t* buffer, int32_t offset, int32_t n_cliente,
                               const char* cupom_cliente, int32_t tam_cupom_cliente,
                               int32_t n_estab, const char* cupom_estab, int32_t tam_cupom_estab);

// Appends the receipt lines at buffer + offset and returns the number of bytes appended: the
// client text's lines (up to each '@', at most 99 characters a line, longer ones cut) as 'I'
// fields, then, when client lines were written and an establishment text follows, 0x01 '/',
// then the establishment text's lines. A text is read up to its length or its NUL, whichever
// comes first; a NULL text or a length of 0 or less gives no lines. The buffer must hold 101
// bytes a line and 2 for the separator.
int32_t MontaLinhasCupom(uint8_t* buffer, int32_t offset, const char* cliente,
                         int32_t tam_cliente, const char* estab, int32_t tam_estab);
