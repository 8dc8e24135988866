// Order-independent integrity hash over a set of INI entries.
#include "runtime/integrity.h"

#include "runtime/text.h"

#include <mbedtls/base64.h>
#include <mbedtls/sha256.h>

#include <cstring>

namespace {

constexpr size_t kDigestSize = 32;
// Only the first 64 characters of a name count, so two names that agree in them hash alike.
constexpr size_t kNameChars = 64;      // characters of a section or key that count
// Stored text that decodes to more than this makes the decode fail, which the check reports as -1.
constexpr size_t kMaxDecoded = 64;     // largest decoded stored text accepted

// SHA-256 context released (and wiped) when it goes out of scope.
struct Sha256 {
    mbedtls_sha256_context ctx;
    Sha256() {
        mbedtls_sha256_init(&ctx);
        // The 0 selects SHA-256 rather than SHA-224.
        mbedtls_sha256_starts_ret(&ctx, 0);
    }
    ~Sha256() { mbedtls_sha256_free(&ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, size_t length) {
        mbedtls_sha256_update_ret(&ctx, static_cast<const unsigned char*>(data), length);
    }
    void finish(uint8_t* digest) { mbedtls_sha256_finish_ret(&ctx, digest); }
};

// Hashes the lower-cased first 64 characters of a section or key name.
void update_name(Sha256& hash, const char* name) {
    char lowered[kNameChars];
    const size_t length = strnlen(name, kNameChars);
    ZV_StrToLower(lowered, sizeof lowered, name, length);
    hash.update(lowered, length);
}

void digest_of_sum(uint8_t* digest, const uint8_t* sum) {
    mbedtls_sha256_ret(sum, ZV_INTEGRITY_SUM_SIZE, digest, 0);
}

}  // namespace

// Entries are folded in by XOR, so the result does not depend on their order, and an entry added
// twice cancels itself out.
void IniciaHashIntegridade(uint8_t* sum) { std::memset(sum, 0xFF, ZV_INTEGRITY_SUM_SIZE); }

void AcumulaHashIntegridade(uint8_t* sum, const char* section, const char* key, const char* value) {
    Sha256 hash;
    // A null section or key is skipped, and the parts are hashed back to back with no separator
    // between them; value must not be null.
    if (section != nullptr) update_name(hash, section);
    if (key != nullptr) update_name(hash, key);
    hash.update(value, std::strlen(value));
    uint8_t digest[kDigestSize];
    hash.finish(digest);
    for (size_t i = 0; i < kDigestSize; ++i) sum[i] ^= digest[i];
}

// The text is the base64 of SHA-256 over the sum: 32 digest bytes give 44 characters plus the
// terminator.
void FinalizaHashIntegridade(char* output, const uint8_t* sum) {
    uint8_t digest[kDigestSize];
    digest_of_sum(digest, sum);
    size_t written = 0;
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(output), ZV_INTEGRITY_TEXT_SIZE,
                          &written, digest, sizeof digest);
    output[written] = '\0';
}

// Returns -1 when the text is not base64 or decodes too long, -2 when it decodes to under 32 bytes
// or its first 32 differ, and 0 on a match; a null text decodes to nothing and gives -2.
int32_t VerificaHashIntegridade(const char* text, const uint8_t* sum) {
    if (text == nullptr) text = "";
    uint8_t decoded[kMaxDecoded];
    size_t length = 0;
    if (mbedtls_base64_decode(decoded, sizeof decoded, &length,
                              reinterpret_cast<const unsigned char*>(text), std::strlen(text)) != 0) {
        return -1;
    }
    uint8_t digest[kDigestSize];
    digest_of_sum(digest, sum);
    if (length < kDigestSize || std::memcmp(decoded, digest, kDigestSize) != 0) return -2;
    return 0;
}
