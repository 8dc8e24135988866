// Order-independent integrity hash over a set of INI entries (section, key, value).
//
// Each entry is hashed on its own with SHA-256 and the digests are XORed into a 32-byte sum
// owned by the caller; the stored text is the base64 form of SHA-256 of the sum (44 characters).
// A writer stores the text beside the data; a reader recomputes the sum and checks the text.
#pragma once

#include <cstdint>

enum : uint32_t { ZV_INTEGRITY_SUM_SIZE = 32, ZV_INTEGRITY_TEXT_SIZE = 65 };

// Starts a sum: all 32 bytes 0xFF.
void IniciaHashIntegridade(uint8_t* sum);

// XORs the digest of one entry into the sum: SHA-256 of the lower-cased first 64 characters of
// section (when not NULL), then of key (when not NULL), then of value whole and unchanged, with
// no separators between the parts.
void AcumulaHashIntegridade(uint8_t* sum, const char* section, const char* key, const char* value);

// Writes the 44-character base64 text of SHA-256 of the sum and a NUL. output holds at least
// ZV_INTEGRITY_TEXT_SIZE (65) bytes.
void FinalizaHashIntegridade(char* output, const uint8_t* sum);

// 0 when text matches the sum; -1 when text is not valid base64 or decodes to more than 64
// bytes; -2 when it does not match (a decoded value shorter than 32 bytes, an empty text and a
// NULL text never match).
int32_t VerificaHashIntegridade(const char* text, const uint8_t* sum);
