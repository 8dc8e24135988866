// INI cache backend: the default backend of the INI file interface (runtime/inifile.h).
//
// Each INI file that has been read is kept as a parsed tree (a string map of sections, each a
// string map of keys) and parsed again only when it changed on disk. Changes are applied to the
// tree and written back through the INI rewriter, at once or, for files so configured, on a
// flush. Cached files not in use wait in four retention lists; the least useful are dropped.
// Path policies decide per file (or path prefix) whether to check it for changes on every
// access and whether to defer writes.
//
// Paths, section names and keys are compared after folding the ASCII letters A-Z to lower case.
// One mutex guards all state; the disk work of a load or write-back runs without it, and a
// file is loaded by one thread at a time while the others wait for its result.
//
// Programs reach these operations through the interface; they are declared here in slot order
// of ZV_INIFILE_OPS (backend number 2) for the interface and for tests.
#pragma once

#include <cstdint>

// Section names as first met (not removed, not empty), each with its NUL, and a final NUL.
// ZV_ENAMETOOLONG when size is below 2 or an item does not leave room for the final NUL; the
// failure of loading the file.
int32_t ZV_InifileCacheGetSections(const char* path, char* buffer, uint32_t* used,
                                   uint32_t size);

// Keys of section (not removed, empty keys included) as a double-NUL list. ZV_ENOENT when the
// section does not exist; ZV_ENAMETOOLONG as above.
int32_t ZV_InifileCacheGetKeys(const char* path, const char* section, char* buffer,
                               uint32_t* used, uint32_t size);

// key=value items of section as a double-NUL list; results as ZV_InifileCacheGetKeys.
int32_t ZV_InifileCacheGetKeyValues(const char* path, const char* section, char* buffer,
                                    uint32_t* used, uint32_t size);

// Value of key in section into buffer; *used = bytes copied + 1. 0; ZV_ERANGE when cut to
// size - 1 bytes; ZV_ENOENT when the section or key is absent or removed; the failure of
// loading the file. option is not used.
int32_t ZV_InifileCacheGetValue(const char* path, const char* section, int32_t option,
                                const char* key, char* buffer, uint32_t* used, uint32_t size);

// Sets key to value in section (a NULL value removes the key, a NULL key the section) in the
// tree, and writes the file at once unless the path's policy defers writes. 0; ZV_EINVAL for a
// NULL section; ZV_ENOMEM; the failure of loading or writing the file (the change then stays
// in the tree and a later flush or write tries again). ignored is not used.
int32_t ZV_InifileCacheWrite(const char* path, const char* section, const char* ignored,
                             const char* key, const char* value);

// Writes every file with unsaved changes, then drops every cached file not in use. 0 or the
// first failure.
int32_t ZV_InifileCacheClear_internal();

// Mode 0 or 1: writes the unsaved changes of path now. Mode 2 (only for a path whose policy
// defers writes, else ZV_EINVAL): throws away the cached tree with its unsaved changes, so the
// next access reads the disk. 0 when the path is not cached; ZV_EINVAL for another mode.
int32_t ZV_InifileCacheFlush_internal(const char* path, int32_t mode);

// Sets the policy of path, or of every path that begins with it when path is NULL or empty or
// option carries 0x40000000. Option 1 (writes): 1 at once, 2 deferred, 255 at once and reset;
// option 2 (checks): 1 never, 2 on every access, 255 on every access and reset. A reset entry
// that is back to the defaults is removed. 0; ZV_EINVAL for another option or value; ZV_ENOMEM.
int32_t ZV_InifileCacheConfigure(const char* path, int32_t option, int32_t value);

// The effective policy of path (the entry that is the longest prefix of it; an exact entry
// wins): option 1 gives 2 when writes are deferred, else 1; option 2 gives 2 when the file is
// checked, else 1. Any other option: *value = -1 and ZV_EINVAL.
int32_t ZV_InifileCacheGetConfiguration(int32_t* value, const char* path, int32_t option);

// ---- Test seams -----------------------------------------------------------------------------

// Called at the start of every load or write-back pass with the path, without the cache's
// lock held. NULL removes it. Not thread-safe to change while the cache is in use.
typedef void (*ZV_InifileCacheLoadHook)(const char* path);
void ZV_InifileCacheSetLoadHook(ZV_InifileCacheLoadHook hook);

// Where the cached file of path stands: its retention list (0 to 3), -1 while in use, or -2
// when it is not cached.
int32_t ZV_InifileCacheListOf(const char* path);
