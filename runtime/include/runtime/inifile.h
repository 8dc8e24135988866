// INI file interface: the one way the system reads and writes configuration.
//
// A private-profile style interface (section, key, value, default, caller buffer, file path)
// with list forms that return double-NUL lists and an integer form. The interface holds no
// file data: every operation goes to the current backend, the cache backend (the default,
// parsed files kept in memory) or the direct backend (the file parsed on every call). Writes
// never overwrite a file in place: the backend rewrites it line by line through a temporary
// file that then replaces it, so comments, blank lines, malformed lines, spacing and quoting of
// untouched lines survive.
//
// Texts are NUL-terminated byte strings in the files' own code page (Windows-1252). Section
// and key names match without regard to ASCII case; values come back as stored, enclosing
// quotes removed. The read operations take a null path or a null default as empty text.
#pragma once

#include <cstdint>

#include "runtime/ini_lexer.h"

// Backend operation table. Every slot returns a result code; "used" counts every byte written,
// the final NUL included. Get value: 0 with the value copied, ZV_ERANGE when it was cut to the
// buffer (still NUL-terminated), ZV_ENOENT when the section or key is absent.
struct ZV_INIFILE_OPS {
    int32_t (*get_sections)(const char* path, char* buffer, uint32_t* used, uint32_t size);
    int32_t (*get_keys)(const char* path, const char* section, char* buffer, uint32_t* used,
                        uint32_t size);
    int32_t (*get_key_values)(const char* path, const char* section, char* buffer,
                              uint32_t* used, uint32_t size);
    int32_t (*get_value)(const char* path, const char* section, int32_t option, const char* key,
                         char* buffer, uint32_t* used, uint32_t size);
    // ignored is always empty text; a null value removes the key, a null key the section.
    int32_t (*write)(const char* path, const char* section, const char* ignored, const char* key,
                     const char* value);
    int32_t (*clear)();
    int32_t (*flush)(const char* path, int32_t mode);
    int32_t (*configure)(const char* path, int32_t option, int32_t value);
    int32_t (*get_configuration)(int32_t* value, const char* path, int32_t option);
    int32_t id;  // ZV_INIFILE_BACKEND_*
};

enum : int32_t {
    ZV_INIFILE_BACKEND_DIRECT = 1,
    ZV_INIFILE_BACKEND_CACHE = 2,
};

// Configuration options and values.
enum : int32_t {
    ZV_INIFILE_OPT_WRITE = 1,               // values: 1 write at once, 2 defer to a flush
    ZV_INIFILE_OPT_READ = 2,                // values: 1 never check for changes, 2 always
    ZV_INIFILE_OPT_BACKEND = 0x7FFF,        // values: ZV_INIFILE_BACKEND_*; empty path only
    ZV_INIFILE_OPT_PREFIX = 0x40000000,     // modifier: the path names a prefix of paths
    ZV_INIFILE_VALUE_DEFAULT = 255,         // back to the default policy
};

struct ZV_FILE;

// The open of a settings file for reading (every backend's, the rewrite's too): by default its
// path opened as it stands, following links. A program that reads settings from a folder another
// account writes sets an open that reaches the file beneath that folder, never through a link
// nor waiting on a FIFO, and opens it into file with the layer ZV_FILE_LAYER_NONE; a failure
// reads as an unreadable file. NULL puts the default back. Set it before other threads read.
using ZV_InifileReadOpenFn = int32_t (*)(ZV_FILE* file, const char* path);
void ZV_InifileSetReadOpen(ZV_InifileReadOpenFn open);

// The write of a settings file (every backend's rewrite): by default beside its path, by path.
// A program that writes settings in a folder another account owns sets a route that reaches the
// file's folder beneath that folder's tree (never through a link, never across a mount point)
// with the file-system identity the work is to be done as, and there runs work(folder's
// descriptor, last name, context), returning work's result or the walk's failure; the rewrite
// is then made wholly beneath that descriptor (ZV_FileReplaceAt): the old file read as a
// regular file only, the temporary made, renamed and, on a failure, removed there. NULL puts
// the default back. Set it before other threads write.
using ZV_InifileWriteWork = int32_t (*)(int folder, const char* name, void* context);
using ZV_InifileWriteRouteFn = int32_t (*)(const char* path, ZV_InifileWriteWork work,
                                           void* context);
void ZV_InifileSetWriteRoute(ZV_InifileWriteRouteFn route);

// Value of key in section, cut to size - 1 bytes and NUL-terminated; when it cannot be read
// (absent, unreadable file, any failure) the default, cut the same way. Returns the length of
// the text left in the buffer. A null section lists the section names, a null key the keys of
// the section (as ZV_InifileGetSections / ZV_InifileGetKeys); size 0 returns 0 untouched.
uint32_t ZV_InifileGetString(const char* section, const char* key, const char* fallback,
                             char* buffer, uint32_t size, const char* path);

// ZV_InifileGetString with a matching option handed to the backend (no backend uses it).
uint32_t ZV_InifileGetAproxString(const char* section, int32_t option, const char* key,
                                  const char* fallback, char* buffer, uint32_t size,
                                  const char* path);

// ZV_InifileGetString of a key before the first section header (the empty section name).
uint32_t ZV_InifileReadParamString(const char* key, const char* fallback, char* buffer,
                                   uint32_t size, const char* path);

// The value read as a whole decimal number (at most 19 bytes looked at), else the default:
// an absent or empty value, blanks, signs without digits, hex text and junk give the default.
int32_t ZV_InifileGetInt(const char* section, const char* key, int32_t fallback,
                         const char* path);
int32_t ZV_InifileGetAproxInt(const char* section, int32_t option, const char* key,
                              int32_t fallback, const char* path);

// Double-NUL lists: key=value items of a section, section names, keys of a section. Returns the
// bytes of the list without its final NUL; size - 2 when the list was cut; 0 on failure. The
// buffer always ends up a valid list (size 1: one NUL; size 0: untouched).
uint32_t ZV_InifileGetSection(const char* section, char* buffer, uint32_t size,
                              const char* path);
uint32_t ZV_InifileGetSections(char* buffer, uint32_t size, const char* path);
uint32_t ZV_InifileGetKeys(const char* section, char* buffer, uint32_t size, const char* path);

// Whether section, key and value can be written as one entry that reads back as itself, with
// every other line of the file as it was: ZV_OK, else ZV_EINVAL. A line break (CR or LF) in
// any of them would end the line early and make what follows a line of its own (a section, a
// key); a key holding '=' would be cut at it, and one whose first byte is '[' or ';' would
// read as a section or a comment. The reader drops blanks (space, tab) at both ends of a key
// and the end-of-file mark 0x1A before it, so a key with one there would never be found again.
// A line longer than the reader's (4,088 bytes with its line break) would make the whole file
// unreadable: a write takes at most 4,048 bytes of key and value together, and a section name
// of at most 4,048 bytes (room is kept for the quotes, the line break and the spacing the file
// uses). The reader splits a key line at its first '=', so '=' and '[' inside a value are read
// back as written, and a value with a blank or a quote at an end is written in quotes, which
// the reader drops. Null texts are not looked at; lengths only for a write (a value).
int32_t ZV_InifileCheckEntry(const char* section, const char* key, const char* value);

// ZV_InifileWriteString with its result code: ZV_EINVAL (nothing written, the file untouched)
// for an entry ZV_InifileCheckEntry refuses, else the backend's result.
int32_t ZV_InifileWrite(const char* section, const char* key, const char* value,
                        const char* path);

// Sets key in section to value; a null value removes the key, a null key the whole section.
// An entry that would change the file's other lines (ZV_InifileCheckEntry) is refused. True on
// success; the cause of a failure is in the trace (ZV_InifileWrite returns it).
bool ZV_InifileWriteString(const char* section, const char* key, const char* value,
                           const char* path);
// Writes value in decimal.
bool ZV_InifileWriteInt(const char* section, const char* key, int32_t value, const char* path);
bool ZV_InifileRemoveKey(const char* section, const char* key, const char* path);
bool ZV_InifileRemoveSection(const char* section, const char* path);
// Writes key before the first section header (the empty section name).
bool ZV_InifileWriteParamString(const char* key, const char* value, const char* path);

// Sets a policy of path (or, with ZV_INIFILE_OPT_PREFIX or an empty path, of a path prefix) in
// the backend, or selects the backend (option 0x7FFF, null or empty path only; takes effect for
// all threads, meant for start-up). ZV_EINVAL for an unknown option or value; ZV_ENOSYS when
// the cache backend is asked for and none is linked in; else the backend's result.
int32_t ZV_InifileConfigurePath(const char* path, int32_t option, int32_t value);
int32_t ZV_InifileConfigureDefault(int32_t option, int32_t value);

// The current backend's number for option 0x7FFF (result 0); else the backend's answer.
int32_t ZV_InifileGetConfiguration(int32_t* value, const char* path, int32_t option);

// Writes pending changes of path (mode 0 or 1), or drops the deferred changes of path (mode 2).
// ZV_EINVAL for another mode; else the backend's result.
int32_t ZV_InifileFlush(const char* path, int32_t mode);
int32_t ZV_InifileFlushAll(const char* path);

// The backend's clear: write back what is pending and drop what is cached.
int32_t ZV_InifileCacheClear();

// True when path exists.
bool ZV_InifileExists(const char* path);
