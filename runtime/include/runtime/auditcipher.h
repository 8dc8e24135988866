// Cipher of audit records.
//
// The audit writer enciphers the part of each record that follows the type character, keyed by
// the record's own 8-character time text, which stays readable so that a reader can undo the
// cipher record by record. Two modes, chosen by a process-wide switch that is off at start:
// - light (switch off): a chained byte cipher under the 8-byte key;
// - strong (switch on): a key-dependent swap permutation, then DES over the record in 8-byte
//   blocks with subkeys derived from a 16-byte mode table and the key by CRC-16.
// The switch and the table are set, when at all, once before the first audit record is written.
// The cipher keeps no state between calls; every call works on its own buffer and stack.
#pragma once

#include <cstdint>

enum : uint32_t { ZV_AUDIT_KEY_SIZE = 8, ZV_AUDIT_TABLE_SIZE = 16, ZV_AUDIT_DERIVED_SIZE = 16 };

// Turns the strong mode on (strong not 0) with a copy of the 16-byte mode table, or back off
// (table ignored). Returns 0; ZV_EINVAL when the strong mode is asked for without a table.
int32_t DefineModoCifraAudit(int32_t strong, const uint8_t* table);

// Enciphers length bytes of buffer in place under the 8-byte key (CifraAudit).
void CriptografaRegistroAudit(uint8_t* buffer, int32_t length, const uint8_t* key);

// Enciphers in the mode in force: strong PermutaAudit, DerivaChaveAudit, CifraDesAudit; light
// CifraLeveAudit. Derived keys are wiped before return.
void CifraAudit(uint8_t* buffer, int32_t length, const uint8_t* key);

// Inverse of CifraAudit in the mode in force, for readers of audit files.
void DecifraAudit(uint8_t* buffer, int32_t length, const uint8_t* key);

// The self-inverse swap permutation: n = length - 1, h = n / 2, s = (byte h mod 5) + 1; bytes
// 1, 1 + s, ... below h swap with n, n - s, ... Nothing below 5 bytes.
void PermutaAudit(int32_t length, uint8_t* buffer);

// Derives 16 bytes of subkey material: eight little-endian CRC-16 values chained over the mode
// table and the 8-byte key.
void DerivaChaveAudit(uint8_t* derived, const uint8_t* key);

// DES over the buffer when length is at least 8: block j under derived[4 * (j mod 3)], enciphered
// for even j and deciphered for odd j; a partial tail is covered by enciphering the last 8 bytes
// under derived[0..7]. Shorter buffers are left unchanged.
void CifraDesAudit(uint8_t* buffer, int32_t length, const uint8_t* derived);

// The light chained byte cipher under the 8-byte key (repeating every 8 bytes).
void CifraLeveAudit(int32_t length, uint8_t* buffer, const uint8_t* key);

// CRC-16 with polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t Crc16Ccitt(int32_t length, const uint8_t* bytes);

// Writes (count + 1) / 2 bytes, each from two consecutive characters of text (high nibble
// first); "0"-"9", "a"-"f" and "A"-"F" are their values, any other character counts as 0. An
// odd count reads one character past it (its pair). Nothing for a count of 0 or less.
void HexaParaBytes(int32_t count, uint8_t* output, const char* text);
