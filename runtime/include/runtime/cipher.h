// Block-cipher routines over the crypto library's AES and DES block functions: the AES mode
// routine (ECB, CBC, OFB) and DES / triple-DES chosen by key length.
//
// Direction 0 enciphers, any other value deciphers. Every routine keeps its state on its own
// stack (or in the caller's context) and wipes key schedules and iv copies before it returns.
#pragma once

#include <mbedtls/des.h>

#include <cstdint>

enum : int32_t { ZV_AES_ECB = 0, ZV_AES_CBC = 1, ZV_AES_OFB = 2 };

// AES in ECB, CBC or OFB mode over length bytes of input into output.
// key_length is 16, 24 or 32 bytes; iv (16 bytes) is used by CBC and OFB and never changed (the
// routine works on a copy). ECB and CBC take a length that is a multiple of 16; OFB takes any
// length and is its own inverse. Input and output may be the same buffer for ECB and OFB. Any
// other mode leaves the output untouched. Wrong key or block lengths are caller errors that the
// routine does not report.
void ZV_AesCrypt(int32_t direction, int32_t mode, const uint8_t* input, uint32_t length,
                 const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint8_t* output);

typedef mbedtls_des_context ZV_DES_CTX;
typedef mbedtls_des3_context ZV_DES3_CTX;

// Initialises context and sets its encryption (direction 0) or decryption schedule from the
// 8-byte key. The caller releases and wipes it with mbedtls_des_free.
void ZV_DesSchedule(ZV_DES_CTX* context, int32_t direction, const uint8_t* key);

// As ZV_DesSchedule for triple DES: key_length 16 is two-key (K1, K2, K1), any other length is
// taken as 24 (K1, K2, K3). Release with mbedtls_des3_free.
void ZV_Des3Schedule(ZV_DES3_CTX* context, int32_t direction, const uint8_t* key,
                     uint32_t key_length);

// One single-DES block: 8 bytes of input to 8 bytes of output under the 8-byte key.
void ZV_DesEcb(int32_t direction, const uint8_t* input, const uint8_t* key, uint8_t* output);

// One block under a key of key_length bytes: 8 single DES, 16 or 24 triple DES; any other
// length sets the 8 output bytes to zero.
void ZV_DesEcbKeyLen(int32_t direction, const uint8_t* input, const uint8_t* key,
                     uint32_t key_length, uint8_t* output);

// CBC over length bytes (a non-negative multiple of 8) with an 8-byte iv (not changed), DES for
// key_length 8, triple DES for 16 or 24. Returns 0 on success; -1 for a bad length, an iv length
// other than 8 or a library failure; 1 for an unsupported key length. On any failure with a
// non-negative length the first length bytes of output are zeroed.
int32_t ZV_DesCbcKeyLen(int32_t direction, const uint8_t* input, int32_t length,
                        const uint8_t* iv, int32_t iv_length, const uint8_t* key,
                        uint32_t key_length, uint8_t* output);
