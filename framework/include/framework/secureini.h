// Secure INI files and the network labels read from them.
//
// A secure INI file is an INI text scrambled byte by byte with a chained cipher under an
// 8-character key (byte i uses key byte i mod 8), with no header: the file has the length of
// the text. Opening one reads it whole, unscrambles it in memory and parses it there; the plain
// text is never written to disk. The open gives back a tagged handle (HANDLEUTIL_Checa) over
// the parsed text, which the look-ups read and BK_IniSegFecha wipes and frees. Look-ups answer
// as the INI interface does: section and key names without regard to ASCII case, the first
// occurrence of a key, values without their enclosing quotes.
//
// The keys of the three known files come from the provisioning file ([secure-ini]):
//   "linkset.bin" in "/korvo/./aplic.win"            key "linkset"  (BK_LinksetCnfAbre)
//   "CardZV.bin" in "/korvo/./config"                key "cardzv"   (BK_CardZVCnfAbre)
//   "de_para_duredavez.bin" in "/korvo/./config"     key "depara"   (BK_DeParaProdCnfAbre)
#pragma once

#include <cstdint>

// Prefix of the temporary plain files that earlier versions left in the product root.
inline constexpr const char* BK_INISEG_TEMP_PREFIX = "bk_iniseg_1_";

// Joins folder and name and opens the result with BK_IniSegAbreTemp. 1 on success with the
// handle in *handle; 0 on failure (*handle untouched when the join fails, else NULL).
int32_t BK_IniSegAbre(const char* folder, const char* name, const char* key, void** handle);

// Reads the secure file at path, unscrambles it with key in memory and parses it. 1 on success
// with a new handle in *handle; 0 with *handle NULL when the file is missing or unreadable or
// memory runs out. A text that does not parse as INI (a wrong key) opens as a file without
// sections. The first open of the process also removes the plain temporary files that earlier
// versions may have left in the current folder (BK_IniSegApagaTemps("./")).
int32_t BK_IniSegAbreTemp(void** handle, const char* path, const char* key);

// The value of key in section, cut to size - 1 bytes and NUL-terminated; when the handle fails
// the tagged-handle check or the value is absent, the default (NULL: empty), cut the same way.
// Returns the length of the text left in output; size 0 leaves output untouched.
uint32_t BK_IniSegLeString(const char* section, const char* key, const char* fallback, char* output,
                           uint32_t size, void* handle);

// The section names as a double-NUL list, as ZV_InifileGetSections gives them: returns the
// list's bytes without its final NUL, or size - 2 when names were left out. With a handle that
// fails the check: an empty list and 0.
uint32_t BK_IniSegLeSecoes(char* output, uint32_t size, void* handle);

// Wipes and frees what the handle holds, frees the handle and sets *handle to NULL; a NULL
// *handle is only set to NULL.
void BK_IniSegFecha(void** handle);

// Removes every file of folder whose name begins with BK_INISEG_TEMP_PREFIX, each named as
// folder followed by the entry name. A folder that cannot be listed is left alone.
void BK_IniSegApagaTemps(const char* folder);

// Unscrambles / scrambles length bytes of buffer in place with the first 8 bytes of key.
void BK_IniSegDesembaralha(void* buffer, uint32_t length, const char* key);
void BK_IniSegEmbaralha(void* buffer, uint32_t length, const char* key);

// Reads the whole source file, scrambles it with key and writes it to destination: a new file
// beside it (mode 0644) that reaches the disk and is renamed over it, so a link planted under the
// name is replaced, never followed, and a failure leaves the old file whole. 1 on success, 0 when
// a file cannot be opened, read or written or memory runs out.
int32_t BK_IniSegGravaArquivo(const char* source, const char* destination, const char* key);

// BK_IniSegAbre of the known files with their provisioned keys. 1 or 0 as BK_IniSegAbre; 0 also
// when the key is not provisioned.
int32_t BK_LinksetCnfAbre(void** handle);
int32_t BK_CardZVCnfAbre(void** handle);
int32_t BK_DeParaProdCnfAbre(void** handle);

// Callback of BK_LinksetCnfConsulta: the address of the open handle, or NULL when the file
// could not be opened, and the caller's data.
typedef void (*BK_LinksetCnfCallback)(void** handle, void* user);

// Opens linkset.bin and calls callback with the address of the handle, then closes it; when
// the file cannot be opened, calls callback with NULL.
void BK_LinksetCnfConsulta(BK_LinksetCnfCallback callback, void* user);

// The network's label: [LABEL] "%03d" of the network from linkset.bin; when that is empty,
// [IFS] with the same key and the caller's default; when the file cannot be opened or both are
// empty, the default (NULL: empty). Written to output (size bytes, NUL-terminated).
void BK_RedeLabel(int32_t network, const char* fallback, char* output, uint32_t size);

// The network's fixed short name: [nomecurtoimutavel] "%03d" of the network from linkset.bin
// with the caller's default; an empty result or a file that cannot be opened gives the default.
void BK_RedeNomeCurto(int32_t network, const char* fallback, char* output, uint32_t size);
