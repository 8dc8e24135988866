// Block-cipher routines: the AES modes and DES / triple-DES over the crypto library.
#include "runtime/cipher.h"

#include "runtime/memory.h"

#include <mbedtls/aes.h>

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kAesBlock = 16;
constexpr uint32_t kDesBlock = 8;

// An AES schedule that is released and wiped when it goes out of scope.
struct AesSchedule {
    mbedtls_aes_context ctx;
    AesSchedule() { mbedtls_aes_init(&ctx); }
    ~AesSchedule() { mbedtls_aes_free(&ctx); }
    AesSchedule(const AesSchedule&) = delete;
    AesSchedule& operator=(const AesSchedule&) = delete;
};

// The ctx has no constructor; ZV_DesSchedule initialises it, and each user calls that right after
// declaring one.
struct DesSchedule {
    ZV_DES_CTX ctx;
    ~DesSchedule() { mbedtls_des_free(&ctx); }
};

struct Des3Schedule {
    ZV_DES3_CTX ctx;
    ~Des3Schedule() { mbedtls_des3_free(&ctx); }
};

// A copy of a caller's iv that is wiped when it goes out of scope.
template <size_t N>
struct IvCopy {
    // The mbedtls CBC and OFB functions update the iv buffer in place; working on this copy leaves
    // the caller's iv unchanged.
    std::array<uint8_t, N> bytes;
    explicit IvCopy(const uint8_t* iv) { std::memcpy(bytes.data(), iv, N); }
    ~IvCopy() { ZV_MemZero(bytes.data(), N); }
    IvCopy(const IvCopy&) = delete;
    IvCopy& operator=(const IvCopy&) = delete;
};

int des_mode(int32_t direction) { return direction == 0 ? MBEDTLS_DES_ENCRYPT : MBEDTLS_DES_DECRYPT; }

}  // namespace

void ZV_AesCrypt(int32_t direction, int32_t mode, const uint8_t* input, uint32_t length,
                 const uint8_t* key, uint32_t key_length, const uint8_t* iv, uint8_t* output) {
    // An unsupported mode returns without writing any output. The key length is given in bytes and
    // is converted to bits for mbedtls.
    if (mode != ZV_AES_ECB && mode != ZV_AES_CBC && mode != ZV_AES_OFB) return;
    const bool encipher = direction == 0;
    AesSchedule schedule;
    // OFB runs the block function forward in both directions.
    const bool decryption_schedule = !encipher && mode != ZV_AES_OFB;
    const int rc = decryption_schedule ? mbedtls_aes_setkey_dec(&schedule.ctx, key, key_length * 8)
                                       : mbedtls_aes_setkey_enc(&schedule.ctx, key, key_length * 8);
    if (rc != 0) return;  // a key length other than 16, 24 or 32: caller error
    const int aes_mode = encipher ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
    switch (mode) {
        case ZV_AES_ECB:
            // Only whole 16-byte blocks are processed; for a length of 40, bytes 32 to 39 of the
            // output are not written.
            for (uint32_t offset = 0; offset + kAesBlock <= length; offset += kAesBlock) {
                mbedtls_aes_crypt_ecb(&schedule.ctx, aes_mode, input + offset, output + offset);
            }
            break;
        case ZV_AES_CBC: {
            IvCopy<kAesBlock> chain(iv);
            mbedtls_aes_crypt_cbc(&schedule.ctx, aes_mode, length, chain.bytes.data(), input,
                                  output);
            break;
        }
        case ZV_AES_OFB: {
            IvCopy<kAesBlock> stream(iv);
            // The stream starts at offset 0, so OFB takes any length, partial blocks included.
            size_t offset = 0;
            mbedtls_aes_crypt_ofb(&schedule.ctx, length, &offset, stream.bytes.data(), input,
                                  output);
            break;
        }
    }
}

// Direction 0 builds the encryption schedule and any other value the decryption schedule. The
// caller frees the context.
void ZV_DesSchedule(ZV_DES_CTX* context, int32_t direction, const uint8_t* key) {
    mbedtls_des_init(context);
    if (direction == 0) {
        mbedtls_des_setkey_enc(context, key);
    } else {
        mbedtls_des_setkey_dec(context, key);
    }
}

void ZV_Des3Schedule(ZV_DES3_CTX* context, int32_t direction, const uint8_t* key,
                     uint32_t key_length) {
    mbedtls_des3_init(context);
    // A 16-byte key uses the two-key schedule; any other length takes the three-key schedule,
    // which reads 24 bytes.
    if (key_length == 2 * kDesBlock) {
        if (direction == 0) {
            mbedtls_des3_set2key_enc(context, key);
        } else {
            mbedtls_des3_set2key_dec(context, key);
        }
    } else if (direction == 0) {
        mbedtls_des3_set3key_enc(context, key);
    } else {
        mbedtls_des3_set3key_dec(context, key);
    }
}

// Transforms one 8-byte block; the schedule is freed when the function returns.
void ZV_DesEcb(int32_t direction, const uint8_t* input, const uint8_t* key, uint8_t* output) {
    DesSchedule schedule;
    ZV_DesSchedule(&schedule.ctx, direction, key);
    mbedtls_des_crypt_ecb(&schedule.ctx, input, output);
}

void ZV_DesEcbKeyLen(int32_t direction, const uint8_t* input, const uint8_t* key,
                     uint32_t key_length, uint8_t* output) {
    // 8 bytes selects single DES and 16 or 24 bytes selects triple DES. Any other length writes an
    // all-zero block.
    switch (key_length) {
        case kDesBlock:
            ZV_DesEcb(direction, input, key, output);
            return;
        case 2 * kDesBlock:
        case 3 * kDesBlock: {
            Des3Schedule schedule;
            ZV_Des3Schedule(&schedule.ctx, direction, key, key_length);
            mbedtls_des3_crypt_ecb(&schedule.ctx, input, output);
            return;
        }
        default:
            std::memset(output, 0, kDesBlock);
            return;
    }
}

int32_t ZV_DesCbcKeyLen(int32_t direction, const uint8_t* input, int32_t length,
                        const uint8_t* iv, int32_t iv_length, const uint8_t* key,
                        uint32_t key_length, uint8_t* output) {
    // Returns -1 for a negative or misaligned length, an iv that is not 8 bytes or an mbedtls
    // error, 1 for an unsupported key length, and 0 on success.
    if (length < 0) return -1;
    int32_t result = 0;
    if (length % kDesBlock != 0 || iv_length != static_cast<int32_t>(kDesBlock)) {
        result = -1;
    } else {
        IvCopy<kDesBlock> chain(iv);
        const size_t n = static_cast<size_t>(length);
        if (key_length == kDesBlock) {
            DesSchedule schedule;
            ZV_DesSchedule(&schedule.ctx, direction, key);
            if (mbedtls_des_crypt_cbc(&schedule.ctx, des_mode(direction), n, chain.bytes.data(),
                                      input, output) != 0) {
                result = -1;
            }
        } else if (key_length == 2 * kDesBlock || key_length == 3 * kDesBlock) {
            Des3Schedule schedule;
            ZV_Des3Schedule(&schedule.ctx, direction, key, key_length);
            if (mbedtls_des3_crypt_cbc(&schedule.ctx, des_mode(direction), n, chain.bytes.data(),
                                       input, output) != 0) {
                result = -1;
            }
        } else {
            result = 1;
        }
    }
    // Every failure zeroes the whole output, so a length of 12 returns -1 with 12 zero bytes
    // written.
    if (result != 0 && length > 0) std::memset(output, 0, static_cast<size_t>(length));
    return result;
}
