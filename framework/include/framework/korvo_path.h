// Product root and built-in paths.
//
// The product root is the folder under which all of the product's files live. Built-in paths
// are written as absolute paths under the prefix "/korvo/./" ("/korvo/./config/bandeiras.ini").
// At start-up the framework makes the product root the current directory with
// BK_KorvoPathChdir; from then on BK_KorvoPath turns each built-in path into the same path
// relative to the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

// Changes the current directory to the product root: path when it is not NULL or empty, else
// the environment variable KORVO_DIR, else "/Korvo" (also when KORVO_DIR is longer than 259
// characters). On success the root flag is set for the life of the process. Returns 0 or the
// failure of the change of directory (traced by the path layer), such as ZV_ENOENT.
int32_t BK_KorvoPathChdir(const char* path);

// The product root BK_KorvoPathChdir(NULL) changes to (KORVO_DIR, else "/Korvo"), as a
// NUL-terminated text into buffer, cut to size - 1 bytes; nothing for a NULL buffer or size 0.
void BK_KorvoPathRoot(char* buffer, size_t size);

// The built-in path as the program must open it. Once the root flag is set: the text advanced
// by 7 characters (past "/korvo/"), so "/korvo/./log" reads as "./log". Before (a program that
// uses the framework without its start-up): the same path under the product root the change of
// directory would choose, KORVO_DIR or else "/Korvo", so "/korvo/./log" reads as
// "<root>/./log"; the prefix is matched case-blind, and a text without it is returned as it
// stands. That resolved text is kept for the life of the process (one copy for each distinct
// path). Precondition: path begins with the 7 characters "/korvo/". The flag is written once at
// start-up, before other threads exist, and read without a lock.
const char* BK_KorvoPath(const char* path);

// Test seam: clears the root flag, so a test can see BK_KorvoPath before the change of
// directory. Not for production code.
void BK_KorvoPathResetForTest();

// Modes of the folders and files the programs make under the product root (ZV_DirCreateMode:
// exactly these bits, whatever the umask). The root is shared with the PDV programs and
// back-office users of the product's group, so a folder gets group write only where a program of
// another user must create names in it, and such a folder is sticky; what the service relies on
// only the service writes (docs/linux-platform.md, "Who writes what under the product root"):
//   KORVO_PASTA_PRIVADA    the service's own data (journal, mirror log, retry and pending files,
//                          company tables, reprint store, audit files): the group may read,
//                          never add or remove;
//   KORVO_PASTA_PARTILHADA "tmp" (the front-end's message files):
//                          programs of the group create names of their own there; the sticky
//                          bit keeps a member from removing or replacing a name another user
//                          made ("tmp/<module>" above all);
//   KORVO_PASTA_FILAS      the message queues' folders ("mailslot/Korvo/queues", "pipe"): their
//                          maker's alone, so that no member reaches a socket a process of the
//                          service or of the front-end reads (the installation gives
//                          "mailslot/Korvo/queues" to a front-end of a user of its own, with a
//                          group of that user and the service, 01770);
//   KORVO_ARQUIVO_PRIVADO  the service's data files (journal and mirror log days): the group
//                          reads them, only the service writes them.
inline constexpr uint32_t KORVO_PASTA_PRIVADA = 0750;
inline constexpr uint32_t KORVO_PASTA_PARTILHADA = 01770;
inline constexpr uint32_t KORVO_PASTA_FILAS = 0700;
inline constexpr uint32_t KORVO_ARQUIVO_PRIVADO = 0640;
