// Local data protection: a 16-byte data key per module number, kept in two key files under the
// product root, and the field cipher that enciphers record fields (retry files) with it.
//
// Key files "%s/etc/K1.%03u.bin" and "%s/etc/K2.%03u.bin" (root, module number): K1 holds the
// AES-128 ECB encipherment of a random key K1 under a key-encryption key derived (MD5) from
// the provisioned texts of [data-protection] (framework/provisioning.h); K2 the encipherment of
// the data key under K1. Only the first 16 bytes of each are read. Both files are created, on
// the first start, only when both are absent: each is written whole to a temporary file,
// flushed to disk and renamed into place, K2 only once K1 is durable. A key file that exists
// but is short or unreadable, or one of the two missing, is a start-up failure with a traced
// reason: the keys are never replaced, because whatever was enciphered under them would be
// lost. The data key is kept in memory XORed with a random mask and is unmasked only on the
// stack of a running cipher call, which wipes it before returning.
#pragma once

#include <cstdint>

// Loads the keys of module once: root (NULL or empty: the root given before, else the built-in
// product root "/Korvo/." through BK_KorvoPath) is copied. Later calls for the same module
// return 0 at once; a call for another module drops the loaded key and loads that module's.
// Returns 0 (also for a module number above 999, which loads nothing) or 1 when the keys
// cannot be loaded or created (traced); the next call then tries again.
int32_t ZVCripDadosInicializa(const char* root, uint32_t module);

// Test seam: forgets the root, the module and the key loaded, as a process that has loaded
// nothing. Not for production code.
void ZVCripDadosResetForTest();

// Enciphers length bytes of input into output (which may be input) with the module's data key:
// AES-128 OFB under an IV that is the MD5 of the 8 bytes of first and of second with ASCII
// capitals lowered, the module number's low 8 bits as a 32-bit little-endian number and the
// tag byte. Above 16 bytes, a tail that is not a whole block is taken by running the last 16
// bytes of the output through the keystream again from the start. Loads the keys first when
// needed. Returns 0, or 1 for a module number above 999 or keys that cannot be loaded (the
// output then untouched). first and second must hold at least 8 bytes.
int32_t ZVCripDadosCifraCampo(void* output, const void* input, uint32_t length, const char* first,
                              const char* second, uint32_t module, uint8_t tag);

// The inverse of ZVCripDadosCifraCampo, which is the same transformation.
int32_t ZVCripDadosDecifraCampo(void* output, const void* input, uint32_t length, const char* first,
                                const char* second, uint32_t module, uint8_t tag);
