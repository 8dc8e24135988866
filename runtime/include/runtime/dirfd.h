// Folders reached from a folder's descriptor, one component at a time, never through a link.
//
// A path checked and then used by name is no check: the owner of a folder can swap it for a link
// in between. These routines open each component with O_DIRECTORY | O_NOFOLLOW relative to the
// descriptor of the folder above it, so what a caller then renames, removes or opens relative to
// the descriptor it got is inside the folder it started from, whatever is swapped meanwhile.
#pragma once

#include <cstdint>
#include <string_view>

struct stat;

// Flags of ZV_DirOpenBeneath.
enum : uint32_t {
    // A component not found by its exact name is the entry of its folder that matches it
    // case-insensitively, as every name look-up of the path layer finds it (the folder's listing
    // read from its descriptor); the entry found is opened as any other, never through a link.
    ZV_BENEATH_NOCASE = 0x1,
};

// Opens the folder at relative beneath the folder open at base, one component at a time, each
// with O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC relative to the one above as
// ZV_OpenBeneathAny opens it (no link followed, no mount point crossed: nothing on a file
// system mounted there is asked, whether or not the system has openat2). Components are
// separated by '/' or '\'; repeated separators are one. An empty relative opens base itself
// again. *folder is the new descriptor (the caller closes it), or -1 on failure.
// Result codes: ZV_OK; ZV_EINVAL for a null out-parameter, an absolute relative, or a component
// "." or ".." (never resolved: what lies above base is not reached); ZV_ELOOP when a component
// is a symbolic link and ZV_EXDEV when it is a mount point (neither traced); ZV_ENOTDIR when it
// is not a folder; ZV_ENOENT when it does not exist; the mapped failure of the open otherwise
// (traced under "zvpr/file").
int32_t ZV_DirOpenBeneath(int base, std::string_view relative, int* folder, uint32_t flags = 0);

// Opens the folder at path (absolute, or relative to the working directory) with
// O_RDONLY | O_DIRECTORY | O_CLOEXEC, following the links of its own path (its names found
// case-blind where not exact, as every path of the path layer): the start a caller trusts, such
// as the product root an installation names. *folder is the descriptor or -1.
// Result codes: ZV_OK, ZV_EINVAL without path or out-parameter, the mapped failure of open.
int32_t ZV_DirOpenStart(const char* path, int* folder);

// Opens the entry name beneath the folder open at folder with openat2(2) and
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV: never through a
// link and never across a mount point, so a name another user made in a folder it may write (a
// link, or a mount whose server never answers) is refused without anything on the other side
// being looked at. name is relative (one component or several, '/'-separated); oflags are
// open(2)'s (O_CLOEXEC is added), mode the mode of a file O_CREAT makes. *fd is the descriptor
// (the caller closes it) or -1.
// Result codes: ZV_OK; ZV_EINVAL for a null out-parameter, an empty or absolute name; ZV_ELOOP
// for a link; ZV_EXDEV for a mount point (or anything not on the folder's own mount); ZV_ENOENT
// when the name does not exist; ZV_ENOSYS where the system has no openat2 or refuses the call
// itself (a container's filter that answers ENOSYS, or EPERM as one written before the call
// existed does; an EPERM for the open alone stays ZV_EPERM); the mapped failure of openat2
// otherwise (traced under "zvpr/file"; ENOENT, EEXIST, ELOOP and EXDEV are answers,
// never traced; the refusal of the call itself is traced once a process).
int32_t ZV_OpenBeneath(int folder, std::string_view name, int oflags, unsigned mode, int* fd);

// What the kernel says now of the entry name beneath the folder open at folder, found as
// ZV_OpenBeneath finds it (O_PATH | O_NOFOLLOW: nothing is opened for reading, no link followed,
// no mount crossed) and read with fstat from that descriptor. A link is described, not refused
// (S_ISLNK); a mount point answers ZV_EXDEV, untouched. Result codes as ZV_OpenBeneath's.
int32_t ZV_StatBeneath(int folder, std::string_view name, struct stat* entry);

// ZV_OpenBeneath, and, where the system refuses openat2 (its ZV_ENOSYS), the same found without
// it, one component at a time: each is looked at first without asking any file system
// (ZV_StatNoOpenat2's look: a link answers ZV_ELOOP, the root of a mount ZV_EXDEV, nothing on
// it asked), then taken O_PATH | O_NOFOLLOW and looked at again through that descriptor (a
// mount put over the name meanwhile is still refused), and only then opened with oflags,
// through that descriptor (/proc/self/fd). A create with O_CREAT | O_EXCL opens nothing that is
// there. A component ".." answers ZV_EXDEV. Result codes as ZV_OpenBeneath's, never ZV_ENOSYS;
// ZV_ENOENT, ZV_EEXIST, ZV_ELOOP and ZV_EXDEV are answers, never traced.
int32_t ZV_OpenBeneathAny(int folder, std::string_view name, int oflags, unsigned mode, int* fd);

// Who holds the entry name (one component) of the folder open at folder, found without asking
// anything of a file system mounted there, whether or not the system has openat2: the entry is
// opened O_PATH | O_NOFOLLOW (nothing opened for reading, no link followed) and that descriptor
// looked at as ZV_StatNoOpenat2 looks (no file system asked; the root of a mount and its id told
// by the kernel), never by a look across it. On the folder's own mount, *owner is the entry's
// owner and *mount 0; on a mount point, *owner is the account that made the mount (a FUSE
// mount's user_id, from /proc/self/mountinfo) and *mount 1. mount may be NULL.
// Result codes: ZV_OK; ZV_EINVAL for a null owner, an empty name or one with '/'; ZV_ENOENT when
// the name does not exist; ZV_EOPNOTSUPP for a mount that names no account, or where the system
// cannot tell (*mount is then said when known); the mapped failure of openat otherwise.
int32_t ZV_HolderBeneath(int folder, std::string_view name, uint32_t* owner, int* mount);

// Where the system refuses openat2 (ZV_StatBeneath's ZV_ENOSYS, a container's filter): what the
// kernel says now of the entry name of the folder open at folder, from statx(2) without following
// a link and without asking any file system for fresh attributes (AT_STATX_DONT_SYNC: a FUSE
// server is not asked), and ZV_EXDEV, the entry not described, when it is the root of a mount
// (STATX_ATTR_MOUNT_ROOT): a mount point another user made is told without anything on the other
// side being asked. The folders of a name of several components are crossed as ZV_OpenBeneathAny
// crosses them (a link ZV_ELOOP, a mount ZV_EXDEV). Result codes: ZV_OK; ZV_EINVAL for a null
// out-parameter, an empty or absolute name; ZV_EXDEV; ZV_ELOOP; ZV_ENOENT (these untraced); the
// mapped failure of statx otherwise (traced).
int32_t ZV_StatNoOpenat2(int folder, std::string_view name, struct stat* entry);
