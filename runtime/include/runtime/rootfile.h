// Files read below a product root another account may own, reached from the root's descriptor.
//
// The root's owner can swap a folder for a link and lay a link or a FIFO under a file's name.
// A path that begins with the root given is walked from the root's descriptor one component at a
// time, never through a link (ZV_DirOpenBeneath, names found case-blind); any other path (no
// root given, or a file outside it) starts at its own folder, and only its last name is then
// looked at as it stands. The start is opened as the caller (its own path's links followed: the
// root an installation names). Run as root on a root another account owns, the work is done with
// that owner's file-system identity (ZV_FsIdentityScope on the start's descriptor) for the call
// alone, so the kernel refuses root whatever the owner could not read; what the call returns (an
// open file read through its descriptor, bytes) needs that identity no longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ZV_FILE;
struct ZV_STAT;

// Runs acao(start's descriptor, path below it) as described above; a folder path (eh_pasta)
// starts at itself when the root does not hold it. acao only opens or looks: it neither waits
// nor shows anything. acao's result, or the start's or the identity's failure.
int32_t ZV_RootRun(const std::string& raiz, const std::string& caminho, bool eh_pasta,
                   const std::function<int32_t(int inicio, const std::string& relativo)>& acao);

// Runs acao(folder's descriptor, last name) for the file at caminho: its folder reached from the
// start as above (ZV_DirOpenBeneath, names found case-blind: never through a link, never across
// a mount point), acao run with the root owner's identity for this call alone. The one walk of
// every file work below such a root that acts in the file's folder (a look, an open, a write);
// acao neither waits on another component nor shows anything. acao's result, or the start's,
// the identity's or the walk's failure (ZV_ELOOP for a folder on the way that is a link,
// ZV_EXDEV for a mount point).
int32_t ZV_RootRunInFolder(const std::string& raiz, const std::string& caminho,
                           const std::function<int32_t(int pasta, const std::string& nome)>& acao);

// Writes below such a root: every file a program run as root changes there is changed beneath
// its folder's descriptor as the root's owner, through these.
// The settings write route (ZV_InifileSetWriteRoute) for the root raiz: work run in the file's
// folder as ZV_RootRunInFolder runs it.
int32_t ZV_RootWriteIni(const std::string& raiz, const char* caminho,
                        int32_t (*work)(int folder, const char* name, void* context),
                        void* context);
// Replaces the file at caminho with bytes: ZV_FileReplaceAt in the folder ZV_RootRunInFolder
// reaches, its temporary named prefix, 6 random characters, ".tmp" (a new file gets modo and
// the folder's owner where only that owner adds names; an existing one keeps its owner, group
// and mode, or gets modo with ZV_REPLACE_EXACT_MODE in flags). ZV_OK or the walk's or the
// write's failure (ZV_ELOOP for a link under the name, ZV_EXDEV for a mount point), the old
// file as it was.
int32_t ZV_RootReplace(const std::string& raiz, const std::string& caminho, std::string_view bytes,
                       const char* prefix, uint32_t modo, uint32_t flags = 0);

// Opens the file at caminho by flags as a regular file only (ZV_OPEN_REGULAR added: a link or
// a FIFO there is refused, never waited on). ZV_OK or the failure: ZV_ELOOP for a link on the
// way or under the name, ZV_EACCES for a name that is no regular file or that the root's owner
// may not open, the walk's or the open's failure.
int32_t ZV_RootOpen(ZV_FILE** arquivo, const std::string& raiz, const std::string& caminho,
                    uint32_t flags);

// The same into the object arquivo, read-only, without a buffering layer: the open a settings
// reader of a program working in such a root installs (ZV_InifileSetReadOpen).
int32_t ZV_RootOpenIni(ZV_FILE* arquivo, const std::string& raiz, const char* caminho);

// Reads the whole file at caminho, opened as ZV_RootOpen opens it, into bytes. ZV_OK; ZV_EFBIG
// when it holds more than limite bytes, at the open or as it grows while read (bytes then holds
// at most limite); the open's or the read's failure (bytes holds what was read).
int32_t ZV_RootReadAll(const std::string& raiz, const std::string& caminho, size_t limite,
                       std::vector<uint8_t>& bytes);

// The status of the entry at caminho as it stands, its folder reached as above (names found
// case-blind, ZV_BENEATH_NOCASE) and its last name looked at beneath that folder
// (ZV_PathStatAt): a link is told as a link (ZV_STAT_TYPE_OTHER), never followed; a mount point
// answers ZV_EXDEV, nothing on it asked. Fields by mask as ZV_PathStat. ZV_OK or the failure:
// ZV_ENOENT when nothing is there, ZV_ELOOP for a folder on the way that is a link, ZV_EXDEV for
// a mount point on the way or at the name, the start's or the identity's failure.
int32_t ZV_RootStat(const std::string& raiz, const std::string& caminho, ZV_STAT* estado,
                    uint32_t mascara);
