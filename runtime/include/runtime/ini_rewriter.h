// INI rewriter and file identity.
//
// Both INI backends change a file the same way: the whole current file is read with the INI
// lexer and an edit callback decides, line by line, what to write into a new file through a
// writer that reproduces the file's own formatting (section brackets, key indentation, the
// separator around '=', quoting, the line break). The new file is a unique temporary file
// beside the old one; it is flushed to disk and renamed over the old file, and the folder is
// flushed after the rename, so a reader (or a power cut) sees either the old or the new file,
// never a partial one, and a rewrite that returned is not undone by a power cut. The same pass without
// an output file is a plain read. The pass also records the file's identity (times, size, file
// index), which a cache compares later to notice that the file changed on disk.
#pragma once

#include <cstdint>

#include "runtime/datetime.h"
#include "runtime/ini_lexer.h"

struct ZV_FILE;

// Identity of one file.
struct ZV_INIFILE_ID {
    ZV_DATETIME creation;    // UTC
    ZV_DATETIME last_write;  // UTC
    int64_t size;            // -1 for a missing file
    uint64_t index;          // the volume's file index (inode number)
    int32_t has_index;       // 1 when index is valid
    int32_t state;           // 2 valid, 0 not valid (a cache keeps its load state here)
    int32_t unsettled;       // 1 when last_write is not older than the clock tick in which the
                             // identity was taken: the file system stamps writes with that
                             // tick, so a same-size rewrite in place within it would leave
                             // every field above unchanged
};

// A short style text of the writer: inline up to 16 bytes, allocated above that with a
// capacity that is a multiple of 8. Not NUL-terminated.
struct ZV_INI_TEXT {
    uint32_t length;
    uint32_t capacity;
    char* heap;
    char inline_text[16];
};

struct ZV_INI_WRITER;

// Writer operations. Every one does nothing and returns 0 when the writer has no output file;
// otherwise each piece is one write to the output file and the first failing write is the
// result.
struct ZV_INI_WRITER_OPS {
    // Flushes the output file's buffer.
    int32_t (*finish)(ZV_INI_WRITER* writer);
    // Restores the default style.
    int32_t (*reset)(ZV_INI_WRITER* writer);
    // Section prefix, name, section suffix, line break.
    int32_t (*write_section)(ZV_INI_WRITER* writer, uint32_t length, const char* name);
    // Nothing for a null value; else key prefix, key, separator, value (quoted when reading it
    // back would change it), value suffix, line break.
    int32_t (*write_key)(ZV_INI_WRITER* writer, uint32_t key_length, const char* key,
                         uint32_t value_length, const char* value);
    // Section prefix and suffix from a section line. ZV_ENOMEM.
    int32_t (*learn_section)(ZV_INI_WRITER* writer, const ZV_INI_LINE* line);
    // Key prefix, separator, value suffix and quote character from a key line. ZV_ENOMEM.
    int32_t (*learn_key)(ZV_INI_WRITER* writer, const ZV_INI_LINE* line);
    // Line break from the line record. ZV_ENOMEM.
    int32_t (*learn_break)(ZV_INI_WRITER* writer, const ZV_INI_LINE* line);
    // The whole line, then the line break.
    int32_t (*copy_line)(ZV_INI_WRITER* writer, const ZV_INI_LINE* line);
};

// The writer: its operations, the output file (null for a read pass) and the learned style.
// Defaults: "[", "]", two blanks, "=", empty value suffix, "\r\n", the double quote.
struct ZV_INI_WRITER {
    const ZV_INI_WRITER_OPS* ops;
    ZV_FILE* file;
    ZV_INI_TEXT section_prefix;
    ZV_INI_TEXT section_suffix;
    ZV_INI_TEXT key_prefix;
    ZV_INI_TEXT separator;
    ZV_INI_TEXT value_suffix;
    ZV_INI_TEXT line_break;
    char quote;
};

// Edit callback: sees every line of the file (comments and bad lines too, values with their
// quotes) and the end line; returns a result with the meaning of the lexer's line callbacks.
typedef int32_t (*ZV_IniEditFn)(ZV_INI_LINE* line, ZV_INI_WRITER* writer, void* context);

// Runs edit over every line of the file at path. Write flag 0: a read pass, the writer writes
// nothing and identity (may be null) receives the identity of the file read. Write flag 1: the
// writer's output goes to a new temporary file "ini??????.tmp" beside path, which is flushed to
// disk, given the old file's permissions and renamed over path, and the folder flushed;
// identity receives the new file's identity. A missing file reads as empty (so a rewrite
// creates it). Any failure before the rename (of the open, the lexer, edit or a write) leaves
// the old file untouched, deletes the temporary file and is returned; a failure of the
// folder's flush is returned with the new file in place.
// Where the program set a write route (ZV_InifileSetWriteRoute), a write goes through it and is
// made as ZV_InifileRewriteAt makes it, in the folder the route reached.
int32_t ZV_InifileRewrite(ZV_INIFILE_ID* identity, const char* path, int32_t write_flag,
                          ZV_IniEditFn edit, void* context);

// The rewrite of the file name (one component, found case-blind) of the folder open at folder,
// wholly beneath that descriptor: the old file is opened there as a regular file only (a link
// refused, ZV_ELOOP; a mount point, ZV_EXDEV; a missing file reads as empty), the new text goes
// through ZV_FileReplaceAt (a temporary "ini??????.tmp" of the folder, 0600 until whole, then
// the old file's owner, group and mode, or for a new file ZV_FILE_MODE_NEW and the folder's
// owner where only that owner adds names; flushed, renamed in, the folder flushed; removed on a
// failure). identity (may be null) receives the new file's identity. ZV_OK or the failure, the
// old file as it was.
int32_t ZV_InifileRewriteAt(ZV_INIFILE_ID* identity, int folder, const char* name,
                            ZV_IniEditFn edit, void* context);

// Makes the missing settings file at path empty with exactly permissions (07777 bits, whatever
// the umask), no link followed at its name, through the write route when one is set (else by
// path, its folder's links followed as the default rewrite's are); a file already there is left
// as it is. ZV_OK (made, or there already); ZV_EINVAL for a null path or bad permissions; the
// route's or the create's failure.
int32_t ZV_InifileCreate(const char* path, uint32_t permissions);

// Identity of an open file: creation and last-write time in UTC, size and file index. 0 or
// the status failure (state 0).
int32_t ZV_InifileIdentityOfFile(ZV_INIFILE_ID* identity, ZV_FILE* file);

// Identity of the file at path; the index is asked for only when with_index is true. A missing
// file gives the missing-file identity (times zero, size -1, no index, state 2) and 0; any
// other failure its code and state 0. Where a program set its own open of settings files
// (ZV_InifileSetReadOpen), the file is looked at through that open, never by path: a name that
// open refuses (a link, a mount point) gives its failure.
int32_t ZV_InifileIdentityOfPath(ZV_INIFILE_ID* identity, const char* path, bool with_index);

// True when sizes and both times (to the nanosecond) are equal and, when both records have an
// index, the indexes are equal. The weekday and the unsettled flags are not compared: when the
// stored identity is unsettled, equal fields do not show an unchanged file.
bool ZV_InifileIdentitySame(const ZV_INIFILE_ID* stored, const ZV_INIFILE_ID* current);
