// MD5 and HMAC-MD5.
#include "runtime/md5.h"

#include "runtime/byteorder.h"
#include "runtime/memory.h"

#include <cstring>

namespace {

// Byte counts wrap at 2^29 so that count_lo * 8 fits in 32 bits; each wrap is 2^32 bits, so
// count_hi is the high word of the bit length.
constexpr uint32_t kCountModulus = 1u << 29;

// Only for n in 1..31; the shifts used here run from 4 to 23.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Additive constants floor(abs(sin(i + 1)) * 2^32) and per-round shift amounts (RFC 1321).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Processes one 64-byte block into the chaining state, through the context's block words.
void process(ZV_MD5_CTX* ctx, const uint8_t* data) {
    for (int i = 0; i < 16; ++i) ZV_GetLe32(&ctx->block[i], data + 4 * i);
    uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            // Each round reads the 16 message words in its own order: step 17, for instance, takes
            // word (5*17+1) % 16 = 6.
            case 1: f = (d & b) | (~d & c); k = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        const uint32_t sum = a + f + kT[i] + ctx->block[k];
        // The four registers turn one place each step, and only b takes the newly mixed value.
        a = d;
        d = c;
        c = b;
        b = b + rotl(sum, kShift[round][i % 4]);
    }
    // The block's result is added onto the state it started from rather than replacing it.
    ctx->a += a;
    ctx->b += b;
    ctx->c += c;
    ctx->d += d;
}

}  // namespace

// Returns the context so that a call can be nested in ZV_Md5Update, as the HMAC set-up does;
// buffer and block are left as they are.
ZV_MD5_CTX* ZV_Md5Init(ZV_MD5_CTX* context) {
    context->count_lo = 0;
    context->count_hi = 0;
    context->a = 0x67452301;
    context->b = 0xefcdab89;
    context->c = 0x98badcfe;
    context->d = 0x10325476;
    return context;
}

void ZV_Md5Update(ZV_MD5_CTX* context, const void* data, uint32_t length) {
    if (length == 0) return;
    const auto* input = static_cast<const uint8_t*>(data);
    // Bytes left in the buffer by earlier updates, found from the count before it grows.
    const uint32_t used = context->count_lo % ZV_MD5_BLOCK_SIZE;
    const uint32_t old_lo = context->count_lo;
    context->count_lo = (old_lo + length) % kCountModulus;
    // A wrap of count_lo carries one into count_hi, and whole multiples of 2^29 in length add the
    // rest: old_lo = 2^29 - 10 with 20 bytes gives count_lo 10 and one carry.
    if (context->count_lo < old_lo) ++context->count_hi;
    context->count_hi += length / kCountModulus;

    if (used != 0) {
        const uint32_t room = ZV_MD5_BLOCK_SIZE - used;
        if (length < room) {
            std::memcpy(context->buffer + used, input, length);
            return;
        }
        std::memcpy(context->buffer + used, input, room);
        process(context, context->buffer);
        input += room;
        length -= room;
    }
    for (; length >= ZV_MD5_BLOCK_SIZE; length -= ZV_MD5_BLOCK_SIZE, input += ZV_MD5_BLOCK_SIZE) {
        process(context, input);
    }
    // The tail goes to the start of the buffer, where the next update finds it again through
    // count_lo.
    if (length != 0) std::memcpy(context->buffer, input, length);
}

int32_t ZV_Md5Final(uint8_t* digest, ZV_MD5_CTX* context) {
    uint32_t used = context->count_lo % ZV_MD5_BLOCK_SIZE;
    context->buffer[used++] = 0x80;
    // After the 0x80 marker the 8-byte length must still fit: 60 buffered bytes leave 3, so that
    // block is closed with zeros and the length goes into a fresh one.
    if (ZV_MD5_BLOCK_SIZE - used < 8) {
        std::memset(context->buffer + used, 0, ZV_MD5_BLOCK_SIZE - used);
        process(context, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 56 - used);
    ZV_PutLe32(context->buffer + 56, context->count_lo * 8);
    ZV_PutLe32(context->buffer + 60, context->count_hi);
    process(context, context->buffer);
    ZV_PutLe32(digest, context->a);
    ZV_PutLe32(digest + 4, context->b);
    ZV_PutLe32(digest + 8, context->c);
    ZV_PutLe32(digest + 12, context->d);
    // The context is wiped, so it must be set up again before reuse.
    ZV_MemZero(context, sizeof *context);
    return 0;
}

void ZV_Md5(uint8_t* digest, const void* data, uint32_t length) {
    ZV_MD5_CTX context;
    ZV_Md5Init(&context);
    ZV_Md5Update(&context, data, length);
    ZV_Md5Final(digest, &context);
}

void ZV_HmacMd5Init(ZV_HMACMD5_CTX* context, const void* key, uint32_t key_length) {
    uint8_t hashed_key[ZV_MD5_DIGEST_SIZE];
    // Keys over 64 bytes are replaced by their 16-byte MD5; shorter keys are zero-padded to a full
    // block.
    if (key_length > ZV_MD5_BLOCK_SIZE) {
        ZV_Md5(hashed_key, key, key_length);
        key = hashed_key;
        key_length = ZV_MD5_DIGEST_SIZE;
    }
    uint8_t pad[ZV_MD5_BLOCK_SIZE] = {};
    if (key_length != 0) std::memcpy(pad, key, key_length);
    for (auto& byte : pad) byte ^= 0x36;
    ZV_Md5Update(ZV_Md5Init(&context->inner), pad, sizeof pad);
    // XORing by 0x36 ^ 0x5C turns the inner pad into the outer one without copying the key again;
    // each context has then absorbed exactly one block.
    for (auto& byte : pad) byte ^= 0x36 ^ 0x5C;
    ZV_Md5Update(ZV_Md5Init(&context->outer), pad, sizeof pad);
    ZV_MemZero(pad, sizeof pad);
    ZV_MemZero(hashed_key, sizeof hashed_key);
}

void ZV_HmacMd5Update(ZV_HMACMD5_CTX* context, const void* data, uint32_t length) {
    ZV_Md5Update(&context->inner, data, length);
}

void ZV_HmacMd5Final(uint8_t* mac, ZV_HMACMD5_CTX* context) {
    // mac briefly holds the inner digest, which the outer hash then takes in and overwrites, so it
    // needs 16 bytes.
    ZV_Md5Final(mac, &context->inner);
    ZV_Md5Update(&context->outer, mac, ZV_MD5_DIGEST_SIZE);
    ZV_Md5Final(mac, &context->outer);
    ZV_MemZero(context, sizeof *context);
}

void ZV_HmacMd5(uint8_t* mac, const void* key, uint32_t key_length, const void* data,
                uint32_t data_length) {
    ZV_HMACMD5_CTX context;
    ZV_HmacMd5Init(&context, key, key_length);
    ZV_HmacMd5Update(&context, data, data_length);
    ZV_HmacMd5Final(mac, &context);
}
