// Keyless chained scramblers that hide values from a casual reader of a file, and the
// upper-case hex expansion.
//
// All arithmetic is on bytes, modulo 256. The constants are the system's own and shared by every
// program that reads or writes the scrambled values. None of these functions returns a result.
#pragma once

#include <cstdint>

// The chained byte scrambler under its two one-byte constants: a running byte starts at 0 and,
// for each byte b in order, becomes running XOR ((b XOR mask) + addend) and replaces b. Other
// scramblers of the system (the shop password of the company records) use it with their own
// constants.
void ZV_ScrambleChained(void* buffer, uint32_t length, uint8_t mask, uint8_t addend);

// Scrambles length bytes of buffer in place: each scrambled byte depends on every plain byte
// before it. Any byte values, NUL included.
void EmbaralhaTexto(void* buffer, uint32_t length);

// Undoes EmbaralhaTexto in place.
void DesembaralhaTexto(void* buffer, uint32_t length);

// Scrambles a journal field of length bytes (at least 1) in place when its first byte is a
// decimal digit; the first byte then becomes a letter "a" to "j", which marks the field as
// scrambled. A field that does not begin with a digit is left unchanged.
void EmbaralhaCampoRegistro(void* field, uint32_t length);

// Unscrambles a field in place when its first byte is "a" to "j"; otherwise leaves it unchanged.
void DesembaralhaCampoRegistro(void* field, uint32_t length);

// Writes 2 x count upper-case hex digits of count input bytes, high nibble first, then a NUL.
// output holds at least 2 x count + 1 bytes.
void ExpandeHexa(char* output, const void* input, uint32_t count);
