// PIN-block keys: the PIN key recovered from the provisioned PIN key block, the session key
// drawn at start, and the translation of a PIN block from the session key to a host working
// key.
//
// The PIN key block ([pin-keys] block01 to block16 of framework/provisioning.h) is 2048 bytes
// sealed with AES-128 CBC under the provisioned unseal-key and unseal-iv. Unsealed, it holds the
// DES key-encryption key at offset 680, the PIN key enciphered under it at offset 1264 and the
// fixed session key of module 55 at offset 456 (8 bytes each).
#pragma once

#include <cstdint>

// Results.
enum : int32_t {
    CHAVES_SENHA_OK = 0,
    CHAVES_SENHA_KEY_CHECK = -2,      // the PIN key fails its check (or the block cannot be had)
    CHAVES_SENHA_OLD_KEY = -3,        // the PIN key matches the second check value
    CHAVES_SENHA_BAD_PIN_BLOCK = -8,  // the PIN block is not format 0 with 4 to 8 digits
};

// PreparaChavesSenha; returns 1 when it gave 0, else 0.
int32_t InicializaChavesSenha(uint32_t module);

// Sets up the keys at start: unseals the key block, recovers the PIN key K, checks it (the
// first 3 bytes of eight zero bytes enciphered under K against the provisioned check values)
// and draws the session key: for module 55 the block's fixed key, else 8 bytes from the random
// pool, each with bit 3 set or cleared so that it holds an even number of 1 bits. Stores the
// session key, its encipherment under K as 16 upper-case hex digits and the two check letters
// of that text. Returns 0 (first check value), -3 (second check value; keys set up all the
// same) or -2 (no match, or no block: no session key is held, so translations fail). K is wiped.
int32_t PreparaChavesSenha(uint32_t module);

// Unseals the provisioned key block into memory, once per process. 0, or the provisioning's
// failure code (traced), in which case a later call tries again.
int32_t AbreBlocoChaves();

// Translates an 8-byte PIN block enciphered under the session key into the same block
// enciphered with two-key triple DES (encipher K1, decipher K2, encipher K1) under the working
// key of record (K1 at bytes 16 to 23, K2 at bytes 24 to 31), written to output. 0; -8 when the
// deciphered block's first byte is not 4 to 8 (output untouched); -2 when no session key is
// set up (the set-up failed or did not run; output untouched).
int32_t TraduzBlocoSenha(const void* record, const uint8_t* pin_block, uint8_t* output);

// Writes the two check letters ('a' to 'p') of a 16-character key text into check and returns
// 1 when check already held them, else 0. Returns 0 without writing when the letter weights are
// not provisioned.
int32_t ChecaLetrasChave(const char* key_text, char* check);

// Copies the session key record (8-byte key, then its 2 check letters) into record and the
// session key enciphered under the PIN key (16 hex digits and a NUL) into text; either may be
// NULL. 0, or -2 when no session key is set up.
int32_t PegaChaveSessao(uint8_t* record, char* text);

// Test seam: forgets the unsealed block and the session key. Not for production code.
void ChavesSenhaTestReset();
