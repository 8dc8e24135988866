// The installation's provisioned key material and constants, kept in one settings file.
//
// The file is "etc/provisioning.ini" under the product root (built-in path
// "/korvo/./etc/provisioning.ini"), an INI file with six sections:
//   [data-protection]  text1 to text4: the texts from which the key that enciphers the K1 key
//                      files is derived (22, 6, 22 and 41 characters);
//   [secure-ini]       linkset, cardzv, depara: the keys of the secure INI files (the first 8
//                      characters are used);
//   [pdv-mask]         key-block: the 54-byte key block of the PDV message masking, in hex,
//                      which only seeds the PDV key file (below);
//   [pin-keys]         unseal-key, unseal-iv (16 bytes each), block01 to block16 (128 bytes
//                      each, together the sealed 2048-byte PIN key block), check-value1 and
//                      check-value2 (3 bytes each) and letter-weights (4 bytes), all in hex;
//   [company-record]   default-key and shop-password (8 characters each): the key field and the
//                      shop password of a new per-company record; password-scrambler (2 bytes
//                      in hex): the mask and the addend of the shop-password scrambler.
//   [audit-level]      access-code: the fixed access code of the audit-level files; day-code:
//                      the weights and addend of the day's access code (see module/nivel_audit.h).
// Hex values are two digits a byte, either case. A setting missing from the file takes its
// default, which is the value the installation ships with; every program that shares key
// files, secure INI files, PDV messages, PIN blocks or company records with this one must hold
// the same values.
//
// Only the switch (the transaction module, which calls ZV_ProvisionSetMaker at its start) makes
// the key files: every other program (relkorvo, Linkset2, libpaylnk, the PDV side) only reads
// them, beneath the product root and as the root's owner when it runs as root
// (runtime/rootfile.h), and writes nothing in the root.
//
// The file is read on the first request for a value (or by ZV_ProvisionLoad at start), and a
// file read stays in memory for the life of the process. When the file does not exist, the
// defaults are used; the switch writes them to a new file (mode 0600; its folder, when missing,
// is created with mode 0700), so the installation has one place where it changes them, and
// another program reads the file again at its next request. A file that cannot be read, or a
// malformed value, is traced and makes the requests for the values concerned fail (a read that
// failed is tried again at the next request): key material never falls back to a default
// silently.
//
// The PDV masking key block is also needed by the PDV side (libpaylnk as relkorvo runs it, the
// PDV front-ends), whose users cannot read "etc": it is read from a file of its own, the PDV key
// file "config/pdvmask.ini" ([pdv-mask] key-block, built-in path ZV_PROVISION_PDV_PATH), which
// the installation gives a group of the users it names for the front-end and the back office
// (mode 0640; 0600 when it names none), so that no other member of the root's group reads it.
// When that file is missing, the switch writes it new (mode 0600) at its first masking with the
// provisioning file's value, or, when that is the shipped block (which lies in clear in every
// copy of the programs), with a new block of random key material, and keeps the block for its
// life; once it exists it is the key block's only source (one that holds the shipped block is
// traced as such). Another program reads the file at every request and keeps nothing, since the
// switch may make it anew while that program runs (the installation's removal of a file that
// holds the shipped block); where it is missing the request fails with ZV_ENOENT: the switch has
// not made its key yet.
#pragma once

#include <cstddef>
#include <cstdint>

// Built-in path of the provisioning file.
inline constexpr const char* ZV_PROVISION_PATH = "/korvo/./etc/provisioning.ini";

// Built-in path of the PDV key file.
inline constexpr const char* ZV_PROVISION_PDV_PATH = "/korvo/./config/pdvmask.ini";

// Makes this process the switch (maker true), which makes the key files it finds missing, or a
// reader only (false, every program's role until it is told). The module's start calls it
// before the first request for a value.
void ZV_ProvisionSetMaker(bool maker);

// Test seam: forgets every value and the PDV key block held in memory and makes the process a
// reader again, as a process that has asked for nothing. Not for production code.
void ZV_ProvisionResetForTest();

// (Re)reads the provisioning file at path (NULL: the built-in path resolved by BK_KorvoPath)
// and replaces every value held in memory (the PDV key block is read again from its file on its
// next request; while nothing is kept, the next request reads the built-in path). A missing file
// gives the defaults and, in the switch, is written with them (a failure to write it is traced
// and does not change the result). Returns 0; ZV_EBADMSG when a value is malformed (the other
// values stay usable); the read failure of a file that exists but cannot be read (every value
// then unusable).
int32_t ZV_ProvisionLoad(const char* path);

// Copies the text setting key of section, NUL-terminated, into buffer. Loads the file first
// when nothing is loaded yet. 0; ZV_ERANGE when buffer cannot hold it (nothing copied, buffer
// emptied); ZV_NOTFOUND for a setting that does not exist or is not a text; ZV_EINVAL for a
// NULL buffer or size 0; else the failure recorded for the setting at load (ZV_EBADMSG, or
// the file's read failure).
int32_t ZV_ProvisionGetText(const char* section, const char* key, char* buffer, size_t size);

// Copies the hex setting key of section, decoded, into buffer; length must be its byte length.
// Loads the file first when nothing is loaded yet. 0; ZV_EINVAL for another length or a NULL
// buffer; ZV_NOTFOUND for a setting that does not exist or is not hex; else the failure
// recorded for the setting at load.
int32_t ZV_ProvisionGetBytes(const char* section, const char* key, void* buffer, size_t length);

// Writes the default provisioning file at path (NULL: the built-in path) as a new file, mode
// 0600, creating its folder with mode 0700 when it is missing. ZV_EEXIST when the file exists;
// else 0 or the failing step's code.
int32_t ZV_ProvisionWriteDefaults(const char* path);

// The group the installation gave the PDV key file, whose users it names for the PDV front-ends
// and the back office (they read the key, so they may send PDV requests): into *gid when the
// file is a regular file that its group may read and that group is not the product root's own
// (every member's). 0; ZV_ENOENT when the file is missing or names no such group; ZV_EINVAL for
// NULL.
int32_t ZV_ProvisionPdvGroup(uint32_t* gid);
