// Paths, directories and the working directory.
//
// Both '/' and '\' separate components everywhere in this layer; a '\' that reaches the file
// system becomes '/'. Names are looked up case-blind, as the programs that share these files
// expect: an existing file is found by its exact name first, then by a case-insensitive match of
// each component; a file that does not exist yet is created with the spelling given, inside the
// existing directories found that way. Every failing system call is traced at level 30 under
// "zvpr/file" with the call's name and returned as a result code; the expected ends (a listing
// that is over, a missing path asked by ZV_PathExists) are not traced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/datetime.h"

// Field bits of ZV_STAT (asked in a mask, reported in valid).
enum : uint32_t {
    ZV_STAT_TYPE = 0x01,
    ZV_STAT_MTIME = 0x02,       // last write
    ZV_STAT_BTIME = 0x04,       // creation (the status-change time where the file system keeps none)
    ZV_STAT_ATIME = 0x08,       // last access
    ZV_STAT_SIZE = 0x10,
    ZV_STAT_NAME = 0x20,
    ZV_STAT_UTC = 0x40,         // times in UTC instead of local time
    ZV_STAT_INDEX = 0x80,
    ZV_STAT_ALLOCATED = 0x100,  // set together with the size
    ZV_STAT_ALL = 0x1BF,
    ZV_STAT_KEEP = 0x8000,      // keep the fields already valid and fetch only missing ones ...
    ZV_STAT_NOKEEP = 0x4000,    // ... unless this bit is set too
};

// Values of ZV_STAT::type.
enum : uint32_t {
    ZV_STAT_TYPE_FILE = 1,
    ZV_STAT_TYPE_DIRECTORY = 2,
    ZV_STAT_TYPE_OTHER = 0x7FFFFFFC,
};

// Status of a path; a field is valid only when its bit is set in valid.
struct ZV_STAT {
    uint64_t index;              // the file's number on its file system (inode)
    uint64_t size;
    uint64_t allocated;          // size raised to the next multiple of 512
    uint32_t valid;
    uint32_t type;
    ZV_DATETIME write_time;
    ZV_DATETIME creation_time;
    ZV_DATETIME access_time;
    char name[261];              // the entry's own name as it is on disk
};

// Listing flags of ZV_DirSetFilter.
enum : uint32_t {
    ZV_DIR_WILDCARD = 1,
    ZV_DIR_NOCASE = 2,
};

// A directory listing (opaque).
struct ZV_DIR;

// ---- Working directory (each holds the working-directory lock) ------------------------------

// Changes the working directory. 0 or the failure of chdir.
int32_t ZV_PathChdir(const char* path);

// The working directory into buffer. ZV_EINVAL without buffer or with size 0; ZV_ENAMETOOLONG
// (buffer emptied) when it does not fit in size - 1 bytes; a failure empties the buffer too.
int32_t ZV_PathGetCwd(char* buffer, size_t size);

// The absolute form of path (relative paths from the working directory; "." and ".." and
// repeated separators resolved in the text, a trailing separator removed), which must exist.
// ZV_ENAMETOOLONG when it does not fit (the buffer cut, its last byte NUL); ZV_ENOENT or another
// failure when the path does not exist (a relative path found missing: the buffer emptied, and
// the working directory's name not asked).
int32_t ZV_PathFull(char* buffer, size_t size, const char* path);

// The same into new memory of exactly the needed size (free with ZV_MemFree); *out is NULL on
// failure. ZV_ENOMEM when the memory cannot be had.
int32_t ZV_PathFullDup(char** out, const char* path);

// ---- Status ---------------------------------------------------------------------------------

// 1 when the path's status can be read, else 0. Nothing is traced.
int32_t ZV_PathExists(const char* path);

// Fills the fields of record asked by mask (see ZV_STAT_*). The record is cleared first unless
// mask has ZV_STAT_KEEP without ZV_STAT_NOKEEP; fields kept valid are not fetched again, and a
// request whose ZV_STAT_UTC bit differs from the record's drops the times already valid. A time
// that cannot be converted leaves its bit clear. 0 or the failure of the status query.
int32_t ZV_PathStat(ZV_STAT* record, const char* path, uint32_t mask);

// The same for the entry name (one component, found case-blind) of the folder open at folder,
// as it stands there, looked at beneath the folder (ZV_StatBeneath's look): a symbolic link is
// told as a link (ZV_STAT_TYPE_OTHER), not followed; a mount point answers ZV_EXDEV (untraced),
// nothing on it asked.
// ZV_EINVAL without record or name, for "." or "..", or a name holding a separator; ZV_ENOENT when there is
// no such entry; else 0 or the failure of the status query.
int32_t ZV_PathStatAt(ZV_STAT* record, int folder, const char* name, uint32_t mask);

// ---- Directories ----------------------------------------------------------------------------

// Opens a listing of the directory path (nothing is read yet): the status failure of the path,
// ZV_ENOTDIR when it is not a directory, ZV_ENOMEM; *listing is NULL on failure.
int32_t ZV_DirOpen(ZV_DIR** listing, const char* path);

// Opens a listing of the folder open at folder (a descriptor of its own: the caller keeps and
// closes folder): read from the descriptor, never by a name, and each entry's status is the
// entry's own, looked at beneath the folder (a link is told as a link, not followed; a mount
// point is told by its name alone as ZV_STAT_TYPE_OTHER, nothing on it asked). ZV_EINVAL without listing; ZV_ENOMEM;
// the open's failure. *listing is NULL on failure.
int32_t ZV_DirOpenAt(ZV_DIR** listing, int folder);

// Sets the filter, only before the first ZV_DirNext (else ZV_EINVAL). Flags 0: no filter, the
// pattern must be NULL or empty. Otherwise ZV_DIR_WILDCARD must be set and the pattern non-NULL
// and free of separators, else ZV_EINVAL. Patterns ('*' any run, '?' one byte) match names
// case-blind, like every name look-up of this layer (ZV_DIR_NOCASE is accepted). ZV_ENOMEM.
int32_t ZV_DirSetFilter(ZV_DIR* listing, uint32_t flags, const char* pattern);

// Advances to the next entry that passes the filter ("." and ".." included, in the directory's
// own order). 0, ZV_FINISHED at the end, or the failure of reading the directory.
int32_t ZV_DirNext(ZV_DIR* listing);

// Status of the current entry (fields by mask as ZV_PathStat; the name is the entry's name).
// ZV_ENOENT before the first ZV_DirNext and after the end; else 0 or the status failure.
int32_t ZV_DirEntryStat(ZV_DIR* listing, ZV_STAT* record, uint32_t mask);

// Ends the listing, frees it and sets *listing to NULL. ZV_EINVAL for a NULL pointer; else 0 or
// the failure of closing the directory.
int32_t ZV_DirClose(ZV_DIR** listing);

// ZV_DirOpen, then ZV_DirSetFilter; a filter failure closes the listing again.
int32_t ZV_DirOpenPattern(ZV_DIR** listing, const char* path, uint32_t flags,
                          const char* pattern);

// ZV_DirNext, then ZV_DirEntryStat.
int32_t ZV_DirReadNext(ZV_DIR* listing, ZV_STAT* record, uint32_t mask);

// Creates a directory. Without recursion one mkdir (an existing directory is ZV_EEXIST). With
// recursion every prefix ending at a separator and the whole path in turn: a missing one is
// created, an existing directory passed over, anything else ZV_ENOTDIR; the first failure ends.
// A folder made for the service belongs to the service whoever made it: each one a process of
// root makes in a folder that only its owner writes goes at once to the owner and group of that
// folder (nothing changes in a folder of root's, nor in a shared one, where each name is its
// maker's); one found already there is never given away.
int32_t ZV_DirCreate(const char* path, int32_t recursive);

// ZV_DirCreate where each folder this call makes gets exactly mode (07777 bits, the sticky bit
// included), whatever the umask: the mode goes into the mkdir and then, through
// ZV_PathChmodOwn, to the folder made (never through a name swapped since, else ZV_EACCES).
// Folders that already exist keep their mode, except that with recursion and a sticky mode the
// folder path itself goes through ZV_DirEnsureSticky. ZV_EINVAL for a mode outside 07777 or 0.
int32_t ZV_DirCreateMode(const char* path, int32_t recursive, uint32_t mode);

// A shared folder made before it was meant to be sticky: when path is a folder of the effective
// user without the sticky bit, the bit is added (through ZV_PathChmodOwn); a folder of another
// user, or one already sticky, is left as it is. 0, ZV_ENOTDIR when path is no folder, or the
// traced failure.
int32_t ZV_DirEnsureSticky(const char* path);

// A folder whose files only its owner may replace (what a program relies on, in a root the group
// shares): a missing path is made with exactly mode (one mkdir, as ZV_DirCreateMode); an existing
// one, taken as it stands (a symbolic link is not followed), must be a folder of the effective
// user or of root, else ZV_EACCES (ZV_ENOTDIR when it is no folder). One of ours loses the write
// bits of its group and of others (through ZV_PathChmodOwn); one of root's that keeps them is
// ZV_EACCES. mode must not give the group or others write (ZV_EINVAL). 0 or the traced failure.
int32_t ZV_DirEnsureOwn(const char* path, uint32_t mode);

// The same for the entry name (one component) of the folder open at folder, wholly beneath that
// descriptor: a missing name is made there with mode in the mkdirat call (then exactly mode on
// the new folder's descriptor, whatever the umask); an existing one is opened there (a link
// under the name is ZV_EACCES, a mount point ZV_EXDEV, nothing on it asked) and checked and
// narrowed on its descriptor as above. Nothing is reached by a path, so a folder on the way
// swapped for a link meanwhile is never followed. 0 or the traced failure.
int32_t ZV_DirEnsureOwnAt(int folder, const char* name, uint32_t mode);

// The single mkdir and rmdir, traced.
int32_t ZV_DirCreateOne(const char* path);
int32_t ZV_DirRemoveOne(const char* path);

// True (1) when the folder holding path's last component takes names from its owner only: a
// folder (followed) writable neither by its group nor by others, owned by root, the effective
// user or also_trusted (pass the effective user when there is no third). Else 0.
int32_t ZV_PathFolderPrivate(const char* path, uint32_t also_trusted);

// Whether a file of user owner at path is the effective user's own: its own or, for a process of
// root, that of the owner of the folder holding it where only that owner adds names (what a
// process of root makes for the service is the service's, the rule of the guarded opens).
bool ZV_PathOwnerIsOwn(uint32_t owner, const char* path);

// Sets the permission bits of something this process just made at path (a folder, a bound
// socket) in a folder that others can write, where the name may have been swapped since: the
// name is taken as it stands (a symbolic link is not followed) and must still be of type (the
// S_IFMT bits: S_IFDIR, S_IFSOCK ...) and of the effective user, else ZV_EACCES and nothing
// changes; the bits go to that very inode (through its descriptor's name under /proc). 0 or the
// traced failure.
int32_t ZV_PathChmodOwn(const char* path, uint32_t type, uint32_t mode);

// Removes a directory. With recursion also its parents, upwards, until the path is empty, "."
// or a single separator; a parent still in use or not empty (ZV_EACCES, ZV_EEXIST,
// ZV_ENOTEMPTY, ZV_EBUSY, ZV_ERROR_SHARING_VIOLATION) ends the walk with 0. The first removal's
// failure, or any other later failure, is the result.
int32_t ZV_DirRemove(const char* path, int32_t recursive);

// Copies the tree under source into destination (created as needed); files are copied without
// replacing existing ones. Entries whose status cannot be read are passed over. 1 on success,
// 0 at the first failure.
int32_t ZV_DirCopyTree(const char* source, const char* destination);

// ---- Rename and removal ---------------------------------------------------------------------

enum : uint32_t {
    ZV_RENAME_REPLACE = 1,     // replace an existing target
    ZV_RENAME_NOREPLACE = 2,   // the target must not exist (also the meaning of flags 0)
};

// Renames old_path to new_path. Both flags together: ZV_EINVAL. Without ZV_RENAME_REPLACE an
// existing target is ZV_EEXIST. With ZV_RENAME_REPLACE a missing-file failure is tried once more
// without replacing; access refusals (ZV_EACCES, ZV_ERROR_SHARING_VIOLATION) are retried up to 7
// times after 16, 32, ..., 1024 ms. 0 or the last failure.
int32_t ZV_PathRename(const char* old_path, const char* new_path, uint32_t flags);
int32_t ZV_PathRenameReplace(const char* old_path, const char* new_path);

// Moves the entry at path (found as every open finds it; a link is not followed, whatever its
// kind) aside to "<its name>.recusada.<seconds>.<12 random characters>" in the same folder,
// never replacing; the random part comes from the key-quality pool (runtime/criptorandom.h), so
// no other user can make the name first, and a name found taken is drawn again (16 tries). The
// new name goes into aside (aside_size bytes, cut to fit; may be NULL). In a sticky folder only
// the folder's owner (or root) may move another user's entry. Where the file system refuses
// no-replace renames, a hard link (or a test and a rename) does it. 0 or the failure.
int32_t ZV_PathSetAside(const char* path, char* aside, size_t aside_size);

// ZV_PathSetAside for the entry name (one component) of the folder open at folder: moved to a
// fresh aside name of that folder by a rename beneath the descriptor, never replacing, and never
// looked at: a link is moved as itself, and a mount point (another user's file system, whose
// server may never answer) is refused by the rename untouched, ZV_EBUSY. The new last name goes
// into aside (may be NULL). 0; ZV_EINVAL for an empty name or one with a '/', "." or "..";
// ZV_ENOENT when it is gone; ZV_EBUSY; or the failing rename's code.
int32_t ZV_PathSetAsideAt(int folder, const char* name, char* aside, size_t aside_size);

// Moves the entry name (one component) of the folder open at folder into the folder open at into
// (a folder of the caller's own, on the same file system), by a rename beneath the descriptors,
// never replacing and never looking at the entry: a link is moved as itself, and a mount point
// is refused by the rename untouched, ZV_EBUSY. Inside into the entry keeps its name, or, when
// that is taken (or too long to take a suffix), gets "<name>.<12 random characters>" (the name cut
// to fit 255 bytes; the random part from the key-quality pool, drawn again when taken, 16 tries):
// an entry moved in once is never renamed again. The name in into goes into aside (aside_size
// bytes, cut to fit; may be NULL). 0; ZV_EINVAL for an empty name or one with a '/', "." or
// "..", or a negative descriptor; ZV_ENOENT when it is gone; ZV_EBUSY; ZV_EACCES or ZV_EPERM
// (untraced: answers) where the caller may not move it there (a folder of another user that the
// caller may not write: moving a folder to another parent rewrites its ".."); or the failing
// rename's code.
int32_t ZV_PathSetAsideInto(int folder, const char* name, int into, char* aside,
                            size_t aside_size);

// Puts the entry at own_path (one this process just made: a file written under a temporary
// name, a folder, a bound socket) at path, in a folder that others can write. The folder of each
// path is found as every open finds it; the last names are taken exactly, never case-blind, so
// an entry whose name differs only in case neither takes the name nor is taken for it. A free
// name takes the entry at once. A name held by an entry of the effective user or root of own's
// kind (a regular file: with one link) is left alone: ZV_EEXIST, own_path unchanged. A name held
// by anything else (another user's entry, a link, a FIFO, a folder) is exchanged with the entry
// in one step, so nobody can take the name in between, and the entry found there is set aside
// as ZV_PathSetAside names it (left under own_path's name when that fails); its name goes into
// aside (aside_size bytes, cut to fit; may be NULL) and its owner into *owner (may be NULL).
// Where the file system refuses exchanges (EINVAL, as on NFS), the entry found is set aside
// first and the name taken in the next round. An entry that vanishes or comes back between two
// steps costs a round; after 8 rounds ZV_EBUSY. Setting aside needs the right to rename both
// names: in a sticky folder, its owner's (or root's). What holds the name is looked at only
// beneath the descriptor of path's folder (ZV_StatBeneath: no link followed, no mount crossed):
// a mount point under the name (another user's file system, whose server may never answer) is
// neither looked into nor moved: ZV_EXDEV, own_path unchanged. 0; ZV_EEXIST; ZV_EXDEV; ZV_EBUSY;
// or the failing call's code (ZV_EPERM where the entry may not be moved). aside is empty unless
// something was set aside.
int32_t ZV_PathPlaceOwn(const char* own_path, const char* path, char* aside, size_t aside_size,
                        uint32_t* owner);

// Makes the folder path with mode (whatever the umask) in a folder that others can write, in
// one step as far as they can see: the folder is made under a name of path's folder nobody can
// foresee, then put at path by ZV_PathPlaceOwn, so another user's entry under the name (or one
// made again after each move) is set aside, never used. aside and owner as ZV_PathPlaceOwn
// gives them. 0; ZV_EEXIST when a folder of the effective user or root holds the name (it is
// left as it is; the fresh one is removed); or the failure.
int32_t ZV_DirPlaceOwn(const char* path, uint32_t mode, char* aside, size_t aside_size,
                       uint32_t* owner);

// Who made an entry, for a line to the operator: "usuario <uid>", followed by " (<account
// name>)" when the system knows the account. Written into text (size bytes, cut to fit);
// returns text.
char* ZV_PathOwnerText(uint32_t owner, char* text, size_t size);

// Removes the name of a file at once; a file still open elsewhere keeps its data until its last
// holder closes it. Flags are accepted for compatibility (1 asked for a plain delete; on Linux
// every removal is one). 0 or the failure (ZV_ENOENT for a missing file).
int32_t ZV_PathUnlink(const char* path);
int32_t ZV_PathUnlinkEx(const char* path, uint32_t flags);

// Fills [start, end) with characters drawn uniformly from "_0-9A-Za-z" (63 characters) by a
// PCG32 generator seeded for this call. Returns end.
char* ZV_PathRandomName(char* start, char* end);

// The same alphabet drawn from the key-quality pool (runtime/criptorandom.h): for names in a
// folder others can write that no other user may make first. Returns end.
char* ZV_PathUnforeseenName(char* start, char* end);

// ---- Path text ------------------------------------------------------------------------------

// Copies source to destination with every '/' and '\' replaced by separator ('/' when it is 0);
// destination may be source. Returns destination.
char* ZV_PathNormSeparators(char* destination, const char* source, char separator);

// A normalised copy in new memory (ZV_MemFree), or NULL when memory fails.
char* ZV_PathNormDup(const char* path, char separator);

// Joins first and second with one '/': first loses one trailing separator, second one leading
// separator, and no separator is put when first is empty. size 0 returns 0. When size is below
// the two kept lengths + 2, the buffer's last byte is NUL and the result is 1; otherwise the
// result is the joined length + 1.
size_t ZV_PathJoin(char* buffer, size_t size, const char* first, const char* second);

// The join in new memory of the two lengths + 2 bytes (ZV_MemFree), or NULL.
char* ZV_PathJoinDup(const char* first, const char* second);

// Splits path into its directory name and base name (either buffer may be NULL); trailing
// separators are ignored. "" gives "." and ""; only separators give "/" and "/"; no separator
// gives "."; a name after leading separators only gives the directory "/". Each output needs
// its length + 1 bytes, else ZV_ENAMETOOLONG (the base name is written first). 0.
int32_t ZV_PathSplit(char* directory, size_t directory_size, char* base, size_t base_size,
                     const char* path);

// Makes the file writable again (the owner's write permission). 1 on success, else 0.
int32_t ZV_FileClearReadOnly(const char* path);
