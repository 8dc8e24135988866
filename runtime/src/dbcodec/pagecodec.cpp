// Page transform of keyed database files (see runtime/pagecodec.h).
#include "runtime/pagecodec.h"

#include <mbedtls/cipher.h>
#include <mbedtls/entropy.h>
#include <mbedtls/hmac_drbg.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "dbcodec/sqlcodec_internal.h"

namespace {

// Each CBC page's ciphertext length is rounded up to a multiple of this, so the padding E can
// range from 0 to 15 bytes.
constexpr int32_t kBlock = 16;        // AES block size
constexpr uint8_t kIvLength = 16;     // cipher IV length (also for GCM, whose IV length varies)
constexpr uint8_t kHmacTag = 48;      // HMAC-SHA-384
constexpr uint8_t kGcmTag = 16;
// PBKDF2 iteration count used by BK_SqlCodecDerivaChave, with HMAC-SHA-512 as the PRF.
constexpr int32_t kPbkdf2Rounds = 1000;
constexpr uint32_t kBufferSlack = kBlock;  // the cipher layer may ask for a block more

// Personalisation text of every codec's generator: 11 characters and their NUL.
constexpr char kPersonalisation[12] = "BK_SqlCodec";
// The generator seed passes sizeof kPersonalisation, so the trailing NUL is part of the
// personalisation input; changing the text changes every codec's IV stream.
static_assert(sizeof kPersonalisation == 12);

// Salt and labels of the key derivation, each with its NUL.
constexpr char kSalt[] = "quorbamt";
// Passed with sizeof, so the NUL is included; changing either label or kSalt changes every derived
// key, and existing files would then fail their tag checks.
constexpr char kCipherLabel[] = "SQLite";
constexpr char kHmacLabel[] = "mbed TLS";

// Process-wide replacement for the entropy source, shared by every codec; set through
// BK_SqlCodecSetEntropySeam and read by entropy_source on each seed or reseed.
BK_SqlCodecEntropiaFn g_entropy_seam = nullptr;
void* g_entropy_seam_context = nullptr;

}  // namespace

// A processed page is laid out as [IV area | ciphertext | tag]: the IV area spans R - T - E bytes
// and starts with the iv_length-byte cipher IV, the ciphertext spans P - R + E bytes, and the tag
// fills the last T bytes. BK_SqlCodecTamanho derives all the geometry fields together and clears
// them together.
struct BK_SQLCODEC {
    mbedtls_entropy_context entropy;
    mbedtls_hmac_drbg_context generator;
    mbedtls_cipher_context_t cipher;
    mbedtls_md_context_t tag_mac;          // HMAC-SHA-384 of the CBC pages
    const mbedtls_md_info_t* iv_digest;    // SHA-512, of the page IV input
    bool gcm;
    // Sticky: set by a failed BK_SqlCodecTamanho, it makes every later page operation return it
    // until a geometry call succeeds.
    int32_t last_error;
    int32_t page_size;                     // P, 0 before a geometry is set
    int32_t reserve;                       // R
    uint8_t iv_length;
    uint8_t tag_length;                    // T
    int32_t tag_offset;                    // P - T
    uint8_t iv_area;                       // R - T - E
    uint8_t padding;                       // E
    int32_t cipher_length;                 // P - R + E
    BK_SQLCODEC_CHAVE slot_a;              // key of database and log writes
    BK_SQLCODEC_CHAVE slot_b;              // key of reads and of the rollback journal
    uint8_t* buffer;                       // page buffer: P + kBufferSlack bytes
    uint32_t buffer_size;
};

// Records the failure in a trace message that carries the call site, with the text "encryption
// error: <code>", and returns code unchanged so callers can return the result directly.
int32_t bk_sqlcodec_failure(const char* function, int32_t code, const char* file, int line) {
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_LIBC sub{};
    ZV_TRACEMSG_SRC call_site{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagLibc(), &call_site,
                  ZV_TraceFailureLevel(), kSqlCodecContext, file, line);
    char message[40];
    std::snprintf(message, sizeof message, "encryption error: %d", static_cast<int>(code));
    head.message = message;
    call_site.function = function;
    sub.function = function;
    sub.error = code;
    ZV_TraceDispatch(&head);
    return code;
}

namespace {

// Setting page_size to 0 is what the page functions test to refuse work before a valid geometry
// exists.
void clear_geometry(BK_SQLCODEC* c) {
    c->page_size = 0;
    c->reserve = 0;
    c->tag_offset = 0;
    c->iv_area = 0;
    c->padding = 0;
    c->cipher_length = 0;
}

// Example: CBC gives max(16, 24) + 48 = 72, which rounds up to 80; GCM gives 24 + 16 = 40 with no
// rounding. The 24-byte floor keeps the IV area large enough for the page-1 header bytes copied at
// offsets 16, 17 and 20.
int32_t reserve_before_floor(const BK_SQLCODEC* c) {
    int32_t r = std::max<int32_t>(c->iv_length, 24) + c->tag_length;
    if (!c->gcm) r = (r + kBlock - 1) / kBlock * kBlock;
    return r;
}

// Constant-time comparison of two tags: 0 when equal.
uint8_t tag_difference(const uint8_t* a, const uint8_t* b, size_t length) {
    // ORs the XOR of every byte pair without an early exit, so the run time does not depend on
    // where the tags differ.
    uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff;
}

// HMAC-SHA-384 of bytes [0, P - T) of page under key, into tag (48 bytes).
int32_t page_tag(BK_SQLCODEC* c, const uint8_t* page, const uint8_t* key, uint8_t* tag) {
    // Starting the HMAC again with the key on each page lets one SHA-384 context serve every page
    // and either key slot.
    int rc = mbedtls_md_hmac_starts(&c->tag_mac, key, BK_SQLCODEC_CHAVE_BYTES);
    if (rc == 0) rc = mbedtls_md_hmac_update(&c->tag_mac, page, c->tag_offset);
    if (rc == 0) rc = mbedtls_md_hmac_finish(&c->tag_mac, tag);
    return rc == 0 ? 0 : BK_SQLCODEC_FAIL("mbedtls_md_hmac", rc);
}

// Fills the IV area of the page buffer for page p (BK_SqlCodecIvPagina): generator bytes, with
// the first 8 bytes of HMAC-SHA-512(cipher key, p as 4 big-endian bytes) as additional input.
int32_t page_iv(BK_SQLCODEC* c, uint32_t p, const BK_SQLCODEC_CHAVE* slot, uint8_t* area) {
    uint8_t number[4];
    ZV_PutBe32(number, p);
    uint8_t h[64];
    // Binds the IV input to the page number under the cipher key, so the same generator state
    // gives different bytes for different pages.
    int rc = mbedtls_md_hmac(c->iv_digest, slot->cifra, BK_SQLCODEC_CHAVE_BYTES, number,
                             sizeof number, h);
    if (rc != 0) return BK_SQLCODEC_FAIL("mbedtls_md_hmac", rc);
    // Only the first 8 of the 64 HMAC bytes are mixed in; the whole IV area, not just the 16-byte
    // IV, is filled from the generator.
    rc = mbedtls_hmac_drbg_random_with_add(&c->generator, area, c->iv_area, h, 8);
    ZV_MemZero(h, sizeof h);
    return rc == 0 ? 0 : BK_SQLCODEC_FAIL("mbedtls_hmac_drbg_random_with_add", rc);
}

int32_t set_key(BK_SQLCODEC* c, const BK_SQLCODEC_CHAVE* slot, mbedtls_operation_t direction) {
    int rc = mbedtls_cipher_setkey(&c->cipher, slot->cifra, BK_SQLCODEC_CHAVE_BYTES * 8,
                                   direction);
    if (rc == 0 && !c->gcm) {
        // ONE_AND_ZEROS pads the plaintext out to cipher_length when P - R is not a block
        // multiple; with NONE, a block-aligned plaintext gains no extra block, so cipher_length
        // equals P - R.
        rc = mbedtls_cipher_set_padding_mode(
            &c->cipher, c->padding != 0 ? MBEDTLS_PADDING_ONE_AND_ZEROS : MBEDTLS_PADDING_NONE);
    }
    return rc == 0 ? 0 : BK_SQLCODEC_FAIL("mbedtls_cipher_setkey", rc);
}

int entropy_source(void* context, unsigned char* output, size_t length) {
    // When a seam is installed, it replaces the mbed TLS entropy gatherer for this codec's
    // generator; the context argument is then ignored.
    if (g_entropy_seam != nullptr) return g_entropy_seam(g_entropy_seam_context, output, length);
    return mbedtls_entropy_func(context, output, length);
}

}  // namespace

int32_t BK_SqlCodecCria(BK_SQLCODEC** codec, int32_t cifra) {
    if (codec == nullptr) return ZV_EINVAL;
    *codec = nullptr;
    if (cifra != BK_SQLCODEC_CBC && cifra != BK_SQLCODEC_GCM) return ZV_EINVAL;
    auto* c = static_cast<BK_SQLCODEC*>(ZV_MemMalloc(sizeof(BK_SQLCODEC)));
    if (c == nullptr) return BK_SQLCODEC_FAIL("BK_SqlCodecCria", BK_SQLCODEC_ECONTEXTO);
    // Every library context is initialised before the first step that can fail, so
    // BK_SqlCodecLibera can release a half-built codec on any error path.
    mbedtls_entropy_init(&c->entropy);
    mbedtls_hmac_drbg_init(&c->generator);
    mbedtls_cipher_init(&c->cipher);
    mbedtls_md_init(&c->tag_mac);
    c->gcm = cifra == BK_SQLCODEC_GCM;
    c->iv_length = kIvLength;
    c->tag_length = c->gcm ? kGcmTag : kHmacTag;

    c->iv_digest = mbedtls_md_info_from_type(MBEDTLS_MD_SHA512);
    const mbedtls_md_info_t* sha384 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA384);
    if (c->iv_digest == nullptr || sha384 == nullptr) {
        BK_SqlCodecLibera(c);
        return BK_SQLCODEC_FAIL("mbedtls_md_info_from_type", BK_SQLCODEC_ESHA512);
    }
    // The seed is taken from entropy_source now, so an entropy seam must be installed before this
    // call to affect seeding.
    int rc = mbedtls_hmac_drbg_seed(&c->generator, c->iv_digest, entropy_source, &c->entropy,
                                    reinterpret_cast<const unsigned char*>(kPersonalisation),
                                    sizeof kPersonalisation);
    if (rc != 0) {
        BK_SqlCodecLibera(c);
        return BK_SQLCODEC_FAIL("mbedtls_hmac_drbg_seed", rc);
    }
    // The final argument 1 sets the context up for HMAC, which page_tag needs.
    rc = mbedtls_md_setup(&c->tag_mac, sha384, 1);
    if (rc == 0) {
        rc = mbedtls_cipher_setup(&c->cipher, mbedtls_cipher_info_from_type(
                                                  c->gcm ? MBEDTLS_CIPHER_AES_256_GCM
                                                         : MBEDTLS_CIPHER_AES_256_CBC));
    }
    if (rc != 0) {
        BK_SqlCodecLibera(c);
        return BK_SQLCODEC_FAIL("mbedtls_cipher_setup", rc);
    }
    *codec = c;
    return 0;
}

void BK_SqlCodecLibera(void* codec) {
    auto* c = static_cast<BK_SQLCODEC*>(codec);
    if (c == nullptr) return;
    if (c->buffer != nullptr) ZV_MemFree(c->buffer);
    mbedtls_cipher_free(&c->cipher);
    mbedtls_md_free(&c->tag_mac);
    mbedtls_hmac_drbg_free(&c->generator);
    mbedtls_entropy_free(&c->entropy);
    ZV_MemFree(c);  // the default flags wipe the slots with the rest
}

// Derives a 64-byte master secret with PBKDF2-HMAC-SHA-512 over the passphrase, then takes
// HMAC-SHA-512 of the master under two labels; the first BK_SQLCODEC_CHAVE_BYTES bytes of each
// result become the cipher key and the HMAC key.
int32_t BK_SqlCodecDerivaChave(const void* frase, int32_t n, BK_SQLCODEC_CHAVE* chave) {
    if (chave == nullptr) return ZV_EINVAL;
    // The key is wiped first, so every early return leaves it with presente == 0; an empty
    // passphrase (n == 0, with or without a pointer) is accepted.
    ZV_MemZero(chave, sizeof *chave);
    if (frase == nullptr && n != 0) return ZV_EINVAL;
    if (n < 0) return ZV_EINVAL;
    const mbedtls_md_info_t* sha512 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA512);
    if (sha512 == nullptr) return BK_SQLCODEC_FAIL("mbedtls_md_info_from_type", BK_SQLCODEC_ESHA512);

    uint8_t master[64];
    uint8_t label_mac[64];
    mbedtls_md_context_t mac;
    mbedtls_md_init(&mac);
    int rc = mbedtls_md_setup(&mac, sha512, 1);
    if (rc == 0) {
        rc = mbedtls_pkcs5_pbkdf2_hmac(&mac, static_cast<const unsigned char*>(frase),
                                       static_cast<size_t>(n),
                                       reinterpret_cast<const unsigned char*>(kSalt), sizeof kSalt,
                                       kPbkdf2Rounds, sizeof master, master);
    }
    mbedtls_md_free(&mac);
    if (rc == 0) {
        rc = mbedtls_md_hmac(sha512, master, sizeof master,
                             reinterpret_cast<const unsigned char*>(kCipherLabel),
                             sizeof kCipherLabel, label_mac);
        std::memcpy(chave->cifra, label_mac, BK_SQLCODEC_CHAVE_BYTES);
    }
    if (rc == 0) {
        rc = mbedtls_md_hmac(sha512, master, sizeof master,
                             reinterpret_cast<const unsigned char*>(kHmacLabel),
                             sizeof kHmacLabel, label_mac);
        std::memcpy(chave->hmac, label_mac, BK_SQLCODEC_CHAVE_BYTES);
    }
    // Intermediate secrets are wiped on both paths, and on failure the partly filled key is wiped
    // too, so a failed derivation never leaves usable key bytes.
    ZV_MemZero(master, sizeof master);
    ZV_MemZero(label_mac, sizeof label_mac);
    if (rc != 0) {
        ZV_MemZero(chave, sizeof *chave);
        return BK_SQLCODEC_FAIL("mbedtls_pkcs5_pbkdf2_hmac", rc);
    }
    chave->presente = 1;
    return 0;
}

BK_SQLCODEC_CHAVE* BK_SqlCodecChave(BK_SQLCODEC* codec, int32_t slot) {
    if (codec == nullptr) return nullptr;
    if (slot == BK_SQLCODEC_SLOT_A) return &codec->slot_a;
    if (slot == BK_SQLCODEC_SLOT_B) return &codec->slot_b;
    return nullptr;
}

int32_t BK_SqlCodecReserva(const BK_SQLCODEC* codec) {
    // Adds BK_SQLCODEC_RESERVA_MIN as an extra floor on top of what the cipher needs;
    // BK_SqlCodecReservaMinima returns the bare cipher requirement.
    return std::max<int32_t>(reserve_before_floor(codec), BK_SQLCODEC_RESERVA_MIN);
}

int32_t BK_SqlCodecReservaMinima(const BK_SQLCODEC* codec) { return reserve_before_floor(codec); }

int32_t BK_SqlCodecTamanho(void* codec, int32_t tamanho_pagina, int32_t reserva) {
    auto* c = static_cast<BK_SQLCODEC*>(codec);
    const int32_t minimum = reserve_before_floor(c);
    const int32_t p = tamanho_pagina;
    const bool power_of_two = p > 0 && (p & (p - 1)) == 0;
    // Page sizes must be powers of two from 512 to 65536; the reserve must fit in the one-byte
    // iv_area and padding fields.
    if (!power_of_two || p < 512 || p > 65536 || reserva > 255) {
        clear_geometry(c);
        c->last_error = ZV_EINVAL;
        return BK_SQLCODEC_FAIL("BK_SqlCodecTamanho", ZV_EINVAL);
    }
    const uint32_t needed = static_cast<uint32_t>(p) + kBufferSlack;
    // The buffer is resized before the reserve is checked, so a call rejected for too small a
    // reserve still leaves the buffer sized for p.
    if (c->buffer_size != needed) {
        void* bigger = ZV_MemRealloc(c->buffer, needed);
        if (bigger == nullptr) {
            clear_geometry(c);
            c->last_error = BK_SQLCODEC_ESEMBUFFER;
            return BK_SQLCODEC_FAIL("BK_SqlCodecTamanho", BK_SQLCODEC_ESEMBUFFER);
        }
        c->buffer = static_cast<uint8_t*>(bigger);
        c->buffer_size = needed;
    }
    // A negative reserve asks for the cipher minimum.
    const int32_t r = reserva < 0 ? minimum : reserva;
    if (r < minimum) {
        clear_geometry(c);
        c->last_error = BK_SQLCODEC_ERESERVA;
        return BK_SQLCODEC_FAIL("BK_SqlCodecTamanho", BK_SQLCODEC_ERESERVA);
    }
    c->page_size = p;
    c->reserve = r;
    // Example: CBC with P = 4096 and R = 90 gives P - R = 4006; 4006 % 16 = 6, so E = 10, iv_area
    // = 90 - 48 - 10 = 32, and cipher_length = 4016, which is block-aligned.
    c->padding = c->gcm ? 0 : static_cast<uint8_t>((kBlock - (p - r) % kBlock) % kBlock);
    c->tag_offset = p - c->tag_length;
    c->iv_area = static_cast<uint8_t>(r - c->tag_length - c->padding);
    c->cipher_length = p - r + c->padding;
    c->last_error = 0;
    return 0;
}

void BK_SqlCodecGeometria(const BK_SQLCODEC* codec, int32_t* tamanho_pagina, int32_t* reserva) {
    if (tamanho_pagina != nullptr) *tamanho_pagina = codec->page_size;
    if (reserva != nullptr) *reserva = codec->reserve;
}

int32_t BK_SqlCodecUltimoErro(const BK_SQLCODEC* codec) { return codec->last_error; }

int32_t BK_SqlCodecCifraPagina(BK_SQLCODEC* codec, const void* pagina, uint32_t p, int32_t slot,
                               const uint8_t** saida) {
    *saida = nullptr;
    BK_SQLCODEC* c = codec;
    if (c->last_error != 0) return c->last_error;
    const BK_SQLCODEC_CHAVE* key = BK_SqlCodecChave(c, slot);
    if (key == nullptr) return ZV_EINVAL;
    const auto* plain = static_cast<const uint8_t*>(pagina);
    // With no key in the slot, the caller's page is returned untouched and the buffer is not used.
    if (key->presente == 0) {
        *saida = plain;
        return 0;
    }
    if (c->page_size == 0) return BK_SQLCODEC_FAIL("BK_SqlCodecCifraPagina", BK_SQLCODEC_ESEMBUFFER);
    // The IV area must hold the 16-byte IV plus byte 20 of the page-1 copy below.
    assert(c->iv_area > 20);
    uint8_t* out = c->buffer;
    int32_t rc = page_iv(c, p, key, out);
    if (rc != 0) return rc;
    // Copies plaintext bytes 16, 17 and 20 of page 1 into the cleartext IV area after the IV, so
    // they stay readable without the key; they are still covered by the GCM additional data or the
    // CBC tag.
    if (p == 1) {
        out[16] = plain[16];
        out[17] = plain[17];
        out[20] = plain[20];
    }
    rc = set_key(c, key, MBEDTLS_ENCRYPT);
    if (rc != 0) return rc;
    const size_t plain_length = static_cast<size_t>(c->page_size - c->reserve);
    size_t written = 0;
    if (c->gcm) {
        // The first iv_length bytes of the area are the nonce, and the whole IV area is the
        // additional data; ciphertext then tag are written from iv_area, ending at byte iv_area +
        // (P - R) + T = P because E is 0 for GCM.
        int lib = mbedtls_cipher_auth_encrypt_ext(
            &c->cipher, out, c->iv_length, out, c->iv_area, plain, plain_length, out + c->iv_area,
            plain_length + c->tag_length, &written, c->tag_length);
        if (lib != 0) return BK_SQLCODEC_FAIL("mbedtls_cipher_auth_encrypt_ext", lib);
    } else {
        // Uses the first iv_length bytes as the CBC IV; padding brings the output to
        // cipher_length, so it ends exactly at tag_offset.
        int lib = mbedtls_cipher_crypt(&c->cipher, out, c->iv_length, plain, plain_length,
                                       out + c->iv_area, &written);
        if (lib != 0) return BK_SQLCODEC_FAIL("mbedtls_cipher_crypt", lib);
        assert(written == static_cast<size_t>(c->cipher_length));
        // The tag is computed after encryption and covers the IV area and ciphertext, so a read
        // can reject a page before decrypting it.
        rc = page_tag(c, out, key->hmac, out + c->tag_offset);
        if (rc != 0) return rc;
    }
    *saida = out;
    return 0;
}

int32_t BK_SqlCodecDecifraPagina(BK_SQLCODEC* codec, void* pagina, uint32_t p) {
    (void)p;  // the page number enters only the IV of an encipherment
    BK_SQLCODEC* c = codec;
    // Reads always use slot B, whatever the operation.
    const BK_SQLCODEC_CHAVE* key = &c->slot_b;
    // Unlike encryption, a missing key is checked before the sticky error, so keyless pages pass
    // through even after a failed geometry call.
    if (key->presente == 0) return 0;
    if (c->last_error != 0) return c->last_error;
    if (c->page_size == 0) return BK_SQLCODEC_FAIL("BK_SqlCodecDecifraPagina", BK_SQLCODEC_ESEMBUFFER);
    auto* page = static_cast<uint8_t*>(pagina);
    const size_t page_size = static_cast<size_t>(c->page_size);
    const size_t plain_length = static_cast<size_t>(c->page_size - c->reserve);
    int32_t rc = set_key(c, key, MBEDTLS_DECRYPT);
    if (rc != 0) {
        // On any failure the whole page is wiped, so the caller never sees partly processed data.
        ZV_MemZero(page, page_size);
        return rc;
    }
    size_t written = 0;
    if (c->gcm) {
        // Decrypts into the codec buffer, not in place; the library checks the tag against the IV
        // area and ciphertext before reporting success.
        int lib = mbedtls_cipher_auth_decrypt_ext(
            &c->cipher, page, c->iv_length, page, c->iv_area, page + c->iv_area,
            plain_length + c->tag_length, c->buffer, c->buffer_size, &written, c->tag_length);
        if (lib != 0) rc = BK_SQLCODEC_FAIL("mbedtls_cipher_auth_decrypt_ext", lib);
    } else {
        uint8_t tag[kHmacTag];
        rc = page_tag(c, page, key->hmac, tag);
        // The tag is verified before any decryption, and a mismatch is reported as
        // BK_SQLCODEC_ETAG.
        if (rc == 0 && tag_difference(tag, page + c->tag_offset, kHmacTag) != 0) {
            rc = BK_SQLCODEC_FAIL("BK_SqlCodecDecifraPagina", BK_SQLCODEC_ETAG);
        }
        if (rc == 0) {
            int lib = mbedtls_cipher_crypt(&c->cipher, page, c->iv_length, page + c->iv_area,
                                           static_cast<size_t>(c->cipher_length), c->buffer,
                                           &written);
            if (lib != 0) rc = BK_SQLCODEC_FAIL("mbedtls_cipher_crypt", lib);
        }
    }
    // A length other than P - R, for example after wrong padding under a wrong key, is treated as
    // an authentication failure.
    if (rc == 0 && written != plain_length) {
        rc = BK_SQLCODEC_FAIL("BK_SqlCodecDecifraPagina", BK_SQLCODEC_ETAG);
    }
    if (rc != 0) {
        ZV_MemZero(page, page_size);
        ZV_MemZero(c->buffer, c->buffer_size);
        return rc;
    }
    // The plaintext goes back to the start of the page, and the reserve area is zeroed so no IV or
    // tag bytes remain; the buffer copy is then wiped.
    std::memcpy(page, c->buffer, plain_length);
    std::memset(page + plain_length, 0, page_size - plain_length);
    ZV_MemZero(c->buffer, plain_length);
    return 0;
}

void* BK_SqlCodecPagina(void* codec, void* dados, uint32_t p, int32_t operacao) {
    auto* c = static_cast<BK_SQLCODEC*>(codec);
    switch (operacao) {
        case BK_SQLCODEC_OP_LE:
        case BK_SQLCODEC_OP_LE_JOURNAL:
        case BK_SQLCODEC_OP_LE_WAL:
            // A read decrypts in place and returns the same pointer, or nullptr on failure, with
            // the page wiped.
            return BK_SqlCodecDecifraPagina(c, dados, p) == 0 ? dados : nullptr;
        case BK_SQLCODEC_OP_GRAVA:
        case BK_SQLCODEC_OP_JOURNAL: {
            const uint8_t* out = nullptr;
            // Database and log writes use slot A, while rollback journal writes use slot B, the
            // read key, so that journal pages can be read back with it.
            int32_t slot = operacao == BK_SQLCODEC_OP_GRAVA ? BK_SQLCODEC_SLOT_A : BK_SQLCODEC_SLOT_B;
            if (BK_SqlCodecCifraPagina(c, dados, p, slot, &out) != 0) return nullptr;
            return const_cast<uint8_t*>(out);
        }
        default:
            // Any other operation code passes the data through unchanged.
            return dados;
    }
}

// The seam is global: it affects every codec's later seeds and reseeds, and passing nullptr
// restores the library entropy source.
void BK_SqlCodecSetEntropySeam(BK_SqlCodecEntropiaFn fonte, void* contexto) {
    g_entropy_seam = fonte;
    g_entropy_seam_context = contexto;
}
