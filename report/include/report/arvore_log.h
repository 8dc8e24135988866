// The switch's journal tree as the report program reads it: the folders "log/",
// "log/Empresas/<co>/" and "log/Grupos/<gr>/" below the product root, the day files in them.
//
// The tree is the service's: its owner can swap a folder for a link, lay a link or a FIFO under
// a day file's name. Every routine here reaches its folder from the product root's descriptor,
// one component at a time, never through a link (ZV_DirOpenBeneath; names found case-blind as
// every look-up of the runtime finds them), lists and looks at names as they stand (a link is
// no file), and opens a day file as a regular file only, never waiting (ZV_OPEN_REGULAR). Run as
// root on a root another account owns, each does its file work with that owner's file-system
// identity (ZV_FsIdentityScope on the root's descriptor): the kernel then refuses root whatever
// the owner could not read. The identity is the calling thread's and lasts for the call alone:
// what the call returns (names, a status, an open file read through its descriptor) needs it no
// longer, and no box, event or other thread ever runs under it.
//
// A path is taken below the root DefineRaizArvoreLog set when it begins with it; any other path
// (no root set, as in a test of one folder) is taken below its own folder, which is then the
// start: only the last name is then looked at as it stands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/inifile.h"
#include "runtime/path.h"

struct ZV_FILE;

// Sets the product root (ending in '/' or not; empty: none) that the journal's paths lie below:
// the window's creation sets the root it found.
void DefineRaizArvoreLog(const std::string& raiz);

// Opens the day file at caminho by flags (ZV_OPEN_REGULAR is added) as described above.
// ZV_OK or the failure: ZV_ELOOP for a link on the way or under the name, ZV_EACCES for a name
// that is no regular file or that the root's owner may not open, the walk's or open's failure.
int32_t AbreArquivoArvoreLog(ZV_FILE** arquivo, const std::string& caminho, uint32_t flags);

// The same for a settings file, into the object arquivo, read-only, without a buffering layer:
// the open a settings reader of the report program uses (ZV_InifileSetReadOpen), so that no
// settings file below the root is read through a link or waited on.
int32_t AbreIniArvoreLog(ZV_FILE* arquivo, const char* caminho);

// Reads the whole file at caminho, opened as AbreArquivoArvoreLog opens it, into bytes.
// ZV_OK; ZV_EFBIG when it holds more than limite bytes, at the open or as it grows while read
// (bytes then holds at most limite); the open's or the read's failure (bytes holds what was
// read).
int32_t LeArquivoArvoreLog(const std::string& caminho, size_t limite,
                           std::vector<uint8_t>& bytes);

// The names of the regular files of the folder pasta that match mascara (ListaArquivosMascara's
// rule); empty when the folder cannot be reached so.
std::vector<std::string> ListaArquivosArvoreLog(const std::string& pasta,
                                                const std::string& mascara);

// The names of the folders of the folder pasta (links and "." ".." left out), in byte order.
std::vector<std::string> ListaPastasArvoreLog(const std::string& pasta);

// Runs acao(folder's descriptor, last name) for the file at caminho: its folder reached as
// above (ZV_RootRunInFolder), acao run with the root owner's identity for this call alone. acao
// opens, or writes beneath the folder (what a caller then does through the descriptors needs no
// identity); it neither waits on another component nor shows anything. acao's result, or the walk's or the identity's failure (ZV_ELOOP for a folder on the
// way that is a link).
int32_t NaPastaArvoreLog(const std::string& caminho,
                         const std::function<int32_t(int pasta, const std::string& nome)>& acao);

// The write route of every settings file the report programs write (ZV_InifileSetWriteRoute,
// set beside AbreIniArvoreLog): the file's folder reached as NaPastaArvoreLog reaches it, as the
// root's owner, and the rewrite made wholly beneath it.
int32_t GravaIniArvoreLog(const char* caminho, ZV_InifileWriteWork trabalho, void* contexto);

// Replaces the file at caminho with bytes, its folder reached as NaPastaArvoreLog reaches it and
// the file put there by ZV_FileReplaceAt as the root's owner (a new file gets modo and the
// folder's owner, an existing one keeps its owner, group and mode). ZV_OK or the failure: the
// walk's, ZV_ELOOP for a link under the name, ZV_EXDEV for a mount point, the write's.
int32_t SubstituiArquivoArvoreLog(const std::string& caminho, std::string_view bytes,
                                  uint32_t modo);

// The status of the entry at caminho as it stands (a link is ZV_STAT_TYPE_OTHER), fields by mask
// as ZV_PathStat. ZV_OK or the failure (ZV_ENOENT: nothing there).
int32_t EstadoArvoreLog(const std::string& caminho, ZV_STAT* estado, uint32_t mascara);

// Whether caminho is a regular file, or a folder, as it stands in the tree.
bool ArquivoNaArvoreLog(const std::string& caminho);
bool PastaNaArvoreLog(const std::string& caminho);
