// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104).
//
// Contexts live in caller memory, hold no pointers and need no release: the final calls zero
// them. Digests and MACs are 16 bytes. None of these functions can fail.
#pragma once

#include <cstdint>

enum : uint32_t { ZV_MD5_DIGEST_SIZE = 16, ZV_MD5_BLOCK_SIZE = 64 };

struct ZV_MD5_CTX {
    uint32_t count_lo;      // bytes hashed so far, modulo 2^29 (count_lo * 8 fits in 32 bits)
    uint32_t count_hi;      // carries out of count_lo (bytes hashed / 2^29)
    uint32_t a, b, c, d;    // chaining state
    uint8_t buffer[64];     // input not yet processed
    uint32_t block[16];     // the current block as little-endian words (work storage)
};

struct ZV_HMACMD5_CTX {
    ZV_MD5_CTX outer;
    ZV_MD5_CTX inner;
};

// Starts a digest: initial chaining values of RFC 1321, counts 0. Returns context.
ZV_MD5_CTX* ZV_Md5Init(ZV_MD5_CTX* context);

// Hashes length bytes of data (data may be NULL when length is 0).
void ZV_Md5Update(ZV_MD5_CTX* context, const void* data, uint32_t length);

// Pads, writes the 16-byte digest, then zeroes the whole context. Returns 0.
int32_t ZV_Md5Final(uint8_t* digest, ZV_MD5_CTX* context);

// One-shot digest of length bytes.
void ZV_Md5(uint8_t* digest, const void* data, uint32_t length);

// Starts an HMAC: a key longer than 64 bytes is replaced by its MD5 digest; the 64-byte padded
// key block is wiped before return.
void ZV_HmacMd5Init(ZV_HMACMD5_CTX* context, const void* key, uint32_t key_length);

// Feeds length bytes to the inner digest.
void ZV_HmacMd5Update(ZV_HMACMD5_CTX* context, const void* data, uint32_t length);

// Writes the 16-byte MAC and zeroes both contexts.
void ZV_HmacMd5Final(uint8_t* mac, ZV_HMACMD5_CTX* context);

// One-shot HMAC-MD5 of data_length bytes under key.
void ZV_HmacMd5(uint8_t* mac, const void* key, uint32_t key_length, const void* data,
                uint32_t data_length);
