// Page transform of keyed database files: one page buffer in, one page buffer out.
//
// A keyed page of P bytes keeps R bytes at its end (the reserve), as the database header says
// at byte 20. Enciphered, it reads:
//   [0, R - T - E)          IV area: generator bytes; the first 16 are the cipher IV. In page 1,
//                           bytes 16, 17 and 20 repeat the plain header's page size and reserve.
//   [R - T - E, P - T)      cipher text of the first P - R plain bytes (P - R + E bytes)
//   [P - T, P)              tag: HMAC-SHA-384 of bytes [0, P - T) (T = 48), or with AES-GCM the
//                           16-byte tag (T = 16) of a cipher text whose additional data is the
//                           IV area.
// E is the padding that AES-256-CBC needs to make P - R a whole number of blocks (one-and-zeros
// padding; 0 and no padding when P - R is already one). Deciphered, the page holds its P - R
// plain bytes followed by R zero bytes.
//
// Keys: a pass phrase gives a key slot (a cipher key and an HMAC key) through PBKDF2-HMAC-SHA-512
// and two HMAC-SHA-512 labels. A codec holds two slots: slot A keys what is written to the
// database file, slot B what is read and what goes to the rollback journal; they differ only
// while a database is being re-keyed. A slot without a key passes pages through unchanged.
//
// A codec is not locked: it belongs to one database connection, which serialises its use.
// Codes: 0, the codec's own codes below, ZV_EINVAL for a page size or reserve that no database
// can have, and the crypto library's (negative) codes.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    BK_SQLCODEC_ETAG = 25601,        // a page's tag does not match
    BK_SQLCODEC_ERESERVA = 25603,    // the reserve is below the codec's minimum
    BK_SQLCODEC_ESEMBUFFER = 25604,  // no page buffer (allocation failed)
    BK_SQLCODEC_ECONTEXTO = -24960,  // the codec context cannot be allocated
    BK_SQLCODEC_ESHA512 = -20736,    // SHA-512 is not available
};

// Cipher of a codec: AES-256-CBC with an HMAC-SHA-384 tag (the one the program uses), or
// AES-256-GCM.
enum : int32_t { BK_SQLCODEC_CBC = 0, BK_SQLCODEC_GCM = 1 };

// Key slots of a codec.
enum : int32_t { BK_SQLCODEC_SLOT_A = 0, BK_SQLCODEC_SLOT_B = 1 };

// Operations of BK_SqlCodecPagina, as the pager numbers them.
enum : int32_t {
    BK_SQLCODEC_OP_LE = 0,          // a page read from the database file: decipher
    BK_SQLCODEC_OP_LE_JOURNAL = 2,  // a page read from the rollback journal: decipher
    BK_SQLCODEC_OP_LE_WAL = 3,      // a page read from the write-ahead log: decipher
    BK_SQLCODEC_OP_GRAVA = 6,       // a page for the database file or the log: encipher, slot A
    BK_SQLCODEC_OP_JOURNAL = 7,     // a page for the rollback journal: encipher, slot B
};

enum : int32_t {
    BK_SQLCODEC_CHAVE_BYTES = 32,   // length of each key of a slot
    BK_SQLCODEC_RESERVA_MIN = 96,   // the least reserve a keyed database gets
};

// One key slot (65 bytes): the cipher key, the HMAC key and a flag that is 1 when the slot holds
// a key.
struct BK_SQLCODEC_CHAVE {
    uint8_t cifra[BK_SQLCODEC_CHAVE_BYTES];
    uint8_t hmac[BK_SQLCODEC_CHAVE_BYTES];
    uint8_t presente;
};

struct BK_SQLCODEC;

// Creates a codec for the cipher BK_SQLCODEC_CBC or BK_SQLCODEC_GCM with empty slots and no
// page geometry, its random generator (HMAC_DRBG over SHA-512) seeded from the system's entropy.
// 0 with *codec set (the caller frees it with BK_SqlCodecLibera); BK_SQLCODEC_ECONTEXTO when
// memory runs out, BK_SQLCODEC_ESHA512, ZV_EINVAL for another cipher, or the generator's code
// when the entropy cannot seed it (no codec then: pages are never enciphered under IVs from a
// guessable seed).
int32_t BK_SqlCodecCria(BK_SQLCODEC** codec, int32_t cifra);

// Frees a codec: page buffer, generator, cipher state and both slots are wiped. NULL is ignored.
// Takes void* because it is the pager's free callback.
void BK_SqlCodecLibera(void* codec);

// Derives a key slot from a pass phrase of n bytes: M = PBKDF2-HMAC-SHA-512(phrase, "quorbamt"
// and its NUL, 1000 iterations, 64 bytes); cipher key = the first 32 bytes of HMAC-SHA-512(M,
// "SQLite" and its NUL); HMAC key = the first 32 bytes of HMAC-SHA-512(M, "mbed TLS" and its
// NUL); flag 1. 0, or the crypto library's code with the slot emptied (flag 0).
int32_t BK_SqlCodecDerivaChave(const void* frase, int32_t n, BK_SQLCODEC_CHAVE* chave);

// The slot A or B of a codec, for the caller to derive into, copy or empty; NULL for another
// slot number. Owned by the codec.
BK_SQLCODEC_CHAVE* BK_SqlCodecChave(BK_SQLCODEC* codec, int32_t slot);

// The reserve a database keyed with this codec is given: max(IV length, 24) + tag length,
// rounded up to the block size for CBC, and at least 96 (96 for both ciphers).
int32_t BK_SqlCodecReserva(const BK_SQLCODEC* codec);

// The least reserve the codec works with: the reserve above before its 96 floor (80 for CBC,
// 40 for GCM).
int32_t BK_SqlCodecReservaMinima(const BK_SQLCODEC* codec);

// Sets the page geometry: page size P and reserve b (b < 0: the minimum). The page buffer is
// (re)allocated for P. BK_SQLCODEC_ESEMBUFFER when it cannot be, BK_SQLCODEC_ERESERVA when b is
// below the minimum, ZV_EINVAL when P is not a power of two from 512 to 65536 or b is above 255;
// each failure clears the geometry and becomes the codec's last error, so every page operation
// fails with it until a geometry is set that works. 0 clears the last error. Takes void*
// because it is the pager's size-change callback.
int32_t BK_SqlCodecTamanho(void* codec, int32_t tamanho_pagina, int32_t reserva);

// Current page size and reserve (0 and 0 before a geometry is set).
void BK_SqlCodecGeometria(const BK_SQLCODEC* codec, int32_t* tamanho_pagina, int32_t* reserva);

// The codec's last error (0 when none): the code every page operation fails with.
int32_t BK_SqlCodecUltimoErro(const BK_SQLCODEC* codec);

// Enciphers a plain page of P bytes (page number p, counted from 1) under slot A or B into the
// codec's page buffer and points *saida at it; the buffer stays the codec's and is overwritten
// by the next call. A slot without a key points *saida at the plain page itself. Fails with the
// last error, or with the generator's or cipher's code; *saida is NULL on failure.
int32_t BK_SqlCodecCifraPagina(BK_SQLCODEC* codec, const void* pagina, uint32_t p, int32_t slot,
                               const uint8_t** saida);

// Deciphers a page of P bytes in place under slot B. Without a key in slot B the page is left
// as it is. When the tag does not match (or the cipher fails) the whole page is zeroed, so no
// byte of it can be taken for data, and the call fails with BK_SQLCODEC_ETAG (CBC) or the
// cipher's code (GCM); it also fails with the last error.
int32_t BK_SqlCodecDecifraPagina(BK_SQLCODEC* codec, void* pagina, uint32_t p);

// The pager's page callback: operations 0, 2 and 3 decipher data in place and return it; 6
// enciphers with slot A and 7 with slot B and return the codec's page buffer; other operations
// return data unchanged. NULL when the operation fails (the page must not be used or written).
void* BK_SqlCodecPagina(void* codec, void* dados, uint32_t p, int32_t operacao);

// Test seam: the entropy callback (the crypto library's form) that new codecs seed their
// generator from; NULL restores the system's entropy. Not for production code; not locked.
typedef int (*BK_SqlCodecEntropiaFn)(void* contexto, unsigned char* saida, size_t tamanho);
void BK_SqlCodecSetEntropySeam(BK_SqlCodecEntropiaFn fonte, void* contexto);
