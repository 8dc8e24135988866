// Two-character network code.
//
// Network and module numbers run from 0 to 1035, but several fixed-width message fields give
// them only two characters. Numbers below 100 are written as two decimal digits; 100 to 1035
// are written in base 36 (upper case) after adding 260, which gives "A0" for 100 and "ZZ" for
// 1035. A first character above '9' marks the base-36 form, so the two ranges never overlap.
#pragma once

#include <cstdint>

// Writes the two-character form of number and a NUL into out (3 bytes). Returns 1, or 0 for a
// number outside 0 to 1035 (nothing written).
int FormataCodigoRedeTexto(int32_t number, char* out);

// Writes the two characters of number, without a NUL, into the 2-byte field out. Returns 1, or
// 0 for a number outside 0 to 1035 (the field is left unchanged).
int FormataCodigoRede(int32_t number, char* out);

// Reads the first two characters of text back into *number. Returns 1, or 0 when they are not
// a valid two-character form (or text or number is NULL); *number is then not written.
int ConverteCodigoRede(const char* text, int32_t* number);

// 1 for the ASCII digits and the letters A-Z and a-z, else 0.
int EhAlfanumerico(int character);
