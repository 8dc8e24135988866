// EMV data objects (BER-TLV, EMV Book 3 Annex B): finding, deleting, renaming and building TLVs,
// cleaning tag lists and walking a TLV tree. (Not the framework's field codec of
// framework/tlv.h, which is another format.)
//
// Every routine works on one of two forms of the same bytes (BK_TlvEmv):
//   byte form  a pointer and a length in bytes; positions and lengths count bytes;
//   hex text   a NUL-terminated text of two hex digits a byte; positions and lengths count
//              characters. It is never read past its NUL; a lone last digit is no byte. A
//              digit is read case-insensitively, a character that is no hex digit reads as 0,
//              and the routines write upper-case digits and a NUL behind the result.
//
// Tag: one byte, or two when the first one's low five bits are all 1 (value first * 256 +
// second); longer tags are not recognised. Tags are passed as unsigned ints (one-byte tags
// below 256). Length: a byte below 0x80; 0x81 and one byte; 0x82 and two bytes, big-endian. Any
// other byte with the top bit set is read as length 0 and is not consumed (the next TLV starts
// at it).
//
// Scanning a run: read the tag, then the length; a tag or length field cut by the run's end
// stops the scan of that run; a value that would run past the end is not taken, and the scan
// goes on behind its length field (its bytes read as further TLVs). Searches and walks
// descend into the values of constructed tags (class 5, below) depth first: a TLV found inside
// wins over later ones. Deleting or renaming inside a template leaves the template's own
// length as it was: a caller that changes a template's content fixes its length.
//
// Routines that make the data longer (renaming to a longer tag, appending to a tag list,
// building a TLV) take the capacity of the caller's buffer (bytes in byte form, the text's
// buffer size with its NUL in hex) and refuse without writing anything when the result would
// not fit.
#pragma once

#include <cstdint>
#include <cstddef>

// Results of the routines that answer a code.
enum : int32_t {
    TLV_EMV_OK = 0,
    TLV_EMV_INVALIDO = -1,    // NULL buffer, length 0, a tag above 0xFFFF (ListaIncluiTagEmv:
                              // also the tag is already in the list)
    TLV_EMV_AUSENTE = -2,     // the tag is not there
    TLV_EMV_FORMATO = -3,     // TrocaTagEmv: the tags are of different format classes;
                              // PercorreTlvEmv: the routine stopped the walk
    TLV_EMV_SEM_ESPACO = -4,  // the result would not fit the capacity; nothing was written
};

// Format classes (FormatoTagEmv).
enum : int32_t {
    TAG_EMV_DESCONHECIDO = 0,
    TAG_EMV_ALFANUMERICO = 1,  // value given as text, coded as its bytes
    TAG_EMV_BINARIO = 2,       // value given as hex text
    TAG_EMV_NUMERICO = 3,      // value given as decimal digits, coded as BCD
    TAG_EMV_COMPRIMIDO = 4,    // compressed numeric: value given as digits
    TAG_EMV_CONSTRUIDO = 5,    // template: the value is a TLV run, searched and walked into
    TAG_EMV_PROPRIO = 6,       // built like binary, never searched into
};

// The format class of a tag from the fixed table; 0 for a tag not listed and for any tag whose
// first byte is 0xC0 or above.
int32_t FormatoTagEmv(uint32_t tag);

// The fixed value length in bytes of a tag from the fixed table; -1 (variable) for a tag not
// listed and for any tag whose first byte is 0xC0 or above.
int32_t TamanhoFixoTagEmv(uint32_t tag);

// ---- Search ---------------------------------------------------------------------------------

// The value of the first TLV of tag (depth first), with its length in *tamanho (bytes; in hex
// characters). NULL and length 0 when absent, for a NULL buffer or length 0. tamanho may be NULL.
const uint8_t* BuscaTagEmv(const uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag,
                           uint32_t* tamanho);
const char* BuscaTagEmvHex(const char* tlv, uint32_t tag, uint32_t* tamanho);

// The start (tag byte) of the first TLV of tag, with its total size (tag, length field and
// value) in *total; NULL and 0 when absent. total may be NULL.
const uint8_t* BuscaTlvEmv(const uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag,
                           uint32_t* total);

// ---- Changes --------------------------------------------------------------------------------

// Renames the first TLV of tag antiga to nova, which must be of the same format class. 0;
// TLV_EMV_FORMATO for different classes; TLV_EMV_INVALIDO; TLV_EMV_AUSENTE; TLV_EMV_SEM_ESPACO
// when a longer tag would not fit the capacity. The byte form gives the new length in
// *novo_tamanho (may be NULL).
int32_t TrocaTagEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t capacidade, uint32_t antiga,
                    uint32_t nova, uint32_t* novo_tamanho);
int32_t TrocaTagEmvHex(char* tlv, size_t capacidade, uint32_t antiga, uint32_t nova);

// Deletes the first TLV of tag. 0, TLV_EMV_INVALIDO or TLV_EMV_AUSENTE (data unchanged).
int32_t RemoveTagEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t tag, uint32_t* novo_tamanho);
int32_t RemoveTagEmvHex(char* tlv, uint32_t tag);

// Deletes every top-level TLV of length 0 (tag and length field). 0 or TLV_EMV_INVALIDO.
int32_t RemoveTlvVaziosEmv(uint8_t* tlv, uint32_t tamanho_tlv, uint32_t* novo_tamanho);
int32_t RemoveTlvVaziosEmvHex(char* tlv);

// ---- Tag lists (tags without lengths or values) ---------------------------------------------

// 1 when the list holds the tag, else 0 (also for a NULL list).
int32_t ListaTemTagEmv(const uint8_t* lista, uint32_t tamanho_lista, uint32_t tag);
int32_t ListaTemTagEmvHex(const char* lista, uint32_t tag);

// Appends the tag to the list unless it is there and forca is 0. 0; TLV_EMV_INVALIDO when it is
// there (or for a NULL list or a tag above 0xFFFF); TLV_EMV_SEM_ESPACO. The byte form takes a
// list of length 0.
int32_t ListaIncluiTagEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t capacidade,
                          uint32_t tag, int32_t forca, uint32_t* novo_tamanho);
int32_t ListaIncluiTagEmvHex(char* lista, size_t capacidade, uint32_t tag, int32_t forca);

// Removes every later repeat of a tag (the first occurrence stays). The number of tags removed;
// 0 for a NULL list or length 0.
int32_t ListaRemoveRepetidasEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t* novo_tamanho);
int32_t ListaRemoveRepetidasEmvHex(char* lista);

// Removes every occurrence of the tag. 0 when one or more were removed; TLV_EMV_AUSENTE when
// none; TLV_EMV_INVALIDO for a NULL list or length 0.
int32_t ListaRemoveTagEmv(uint8_t* lista, uint32_t tamanho_lista, uint32_t tag,
                          uint32_t* novo_tamanho);
int32_t ListaRemoveTagEmvHex(char* lista, uint32_t tag);

// ---- Walk -----------------------------------------------------------------------------------

// Called for every TLV that is not a template: the caller's value, the tag, the value's length
// and the value (bytes; in hex characters). Non-zero stops the walk.
typedef int32_t (*BK_RotinaTlvEmv)(void* usuario, uint32_t tag, uint32_t tamanho,
                                   const void* valor);

// Walks the TLV tree depth first. 0; TLV_EMV_INVALIDO for a NULL buffer, length 0 or no
// routine; TLV_EMV_FORMATO when the routine returned non-zero.
int32_t PercorreTlvEmv(const uint8_t* tlv, uint32_t tamanho_tlv, BK_RotinaTlvEmv rotina,
                       void* usuario);
int32_t PercorreTlvEmvHex(const char* tlv, BK_RotinaTlvEmv rotina, void* usuario);

// ---- Building hex text ----------------------------------------------------------------------

// Appends one TLV to the text in buffer (capacity bytes with the NUL): the tag, then by class
//   3 numeric       fixed length L > 0: length L and the digits right-aligned in 2L characters,
//                   '0' on the left (a longer value keeps its rightmost 2L digits); else the
//                   length (n + 1) / 2, a "0" in front of an odd count n, the digits;
//   1 alphanumeric  fixed length L > 0: length L and the text cut or filled with blanks to L
//                   characters, each as two hex digits; else the length n and the n characters;
//   any other       the value is hex text: for tag 57 its first "=" becomes 'D', an odd count
//                   gets an "F" behind; the length in bytes (characters / 2), the value.
// Lengths are written as "%2.2X" below 128, "81%2.2X" below 256, "82%4.4X" up to 65535. A NULL
// value is empty. Returns buffer; NULL for a NULL buffer, a buffer without a NUL within its
// capacity, a tag above 0xFFFF, a value longer than 65535 bytes or a result that would not fit
// (the buffer is then unchanged).
char* MontaTlvEmvHex(char* buffer, size_t capacidade, uint32_t tag, int32_t formato,
                     int32_t tamanho_fixo, const char* valor);

// MontaTlvEmvHex with the tag's class and fixed length from the two tables.
char* IncluiTagEmvHex(char* buffer, size_t capacidade, uint32_t tag, const char* valor);

// ---- Bits -----------------------------------------------------------------------------------

// Bit n counted from the most significant bit of byte 0 (byte n / 8, mask 0x80 >> n % 8): 1 or
// 0; padrao when byte n / 8 lies past the length or bytes is NULL.
int32_t LeBitMsb(const uint8_t* bytes, uint32_t tamanho, uint32_t bit, int32_t padrao);

// Bit n with byte n / 8 and mask 1 << n % 8: 1 or 0; -1 for NULL bytes or byte n / 8 past the
// length.
int32_t LeBitLsb(const uint8_t* bytes, uint32_t tamanho, uint32_t bit);
