// The report folder of the user: <root>/lst/<user>/, where "Para Arquivo", the matrix print and
// the upload make and read the report files.
//
// "lst" is the installation's: the root's owner's, of the root's group, sticky and writable by
// the group (01770), as "tmp" is, so that each member may make a folder of its own there and no
// member can move or replace another's. Each user's reports lie in that user's own folder (0750,
// its login name; the uid where the account has none): a member can put nothing under a report's
// name. Root, on a root another account owns, acts as that owner: its reports are the owner's,
// in the owner's folder, and nothing of root's own is made in the tree.
//
// Every name is looked at and made only beneath the descriptor of the folder above it, refusing
// links and mount points (ZV_OpenBeneathAny, with or without openat2), so that neither the
// root's owner nor a member can lead the program to a file elsewhere or hold it on a mount whose
// server never answers; the creation
// and the reads are done with the root's owner's file-system identity when the caller is root
// (ZV_FsIdentityScope).
#pragma once

#include <cstdint>
#include <string>

#include "relkorvo/arquivo_proprio.h"

struct ZV_FILE;
struct ZV_FILE_ATTR;

class PastaRelatorios {
  public:
    PastaRelatorios() = default;
    ~PastaRelatorios() { Fecha(); }
    PastaRelatorios(const PastaRelatorios&) = delete;
    PastaRelatorios& operator=(const PastaRelatorios&) = delete;

    // Opens the user's report folder below raiz (the product root, ending in '/'). "lst" is made
    // (01770) only by the root's owner (root acting as it) where it is missing; the user's folder
    // is made (0750) where it is missing, and an existing one must be a folder of the user (its
    // group's and others' write taken away). ZV_OK; else the failure, and *falhou (when given)
    // the path of the folder that could not be had: ZV_ENOENT for a missing "lst" another user
    // must make, ZV_ELOOP for a link, ZV_EXDEV for a mount point, ZV_ENOTDIR for anything but a
    // folder (a FIFO, a file), ZV_EACCES for another user's folder (*dono, when given, the uid
    // that holds it: a member of the group may make the name first; the installation removes
    // it), the system's failure.
    int32_t Abre(const std::string& raiz, std::string* falhou = nullptr, uint32_t* dono = nullptr);
    void Fecha();
    bool Aberta() const { return pasta_ >= 0; }
    // The path of the user's report folder (without a final '/'); empty until Abre succeeds.
    const std::string& Caminho() const { return caminho_; }

    // Makes a new file for the report nome in the open folder, under a temporary name of its own
    // (*temporario: "." + nome + "." and six random characters) created with mode 0640
    // (O_CREAT | O_EXCL, beneath the folder's descriptor) and opened for writing into *arquivo
    // with the attributes given; whatever lies under nome (an earlier report) stays as it is
    // until Publica. ZV_OK; ZV_EINVAL when the folder is not open or nome is not one plain name;
    // the creation's failure.
    int32_t Cria(const std::string& nome, std::string* temporario, ZV_FILE** arquivo,
                 const ZV_FILE_ATTR* atributos);
    // Puts the file temporario in the place of nome in one step (renameat beneath the folder's
    // descriptor): the earlier report, or a link or a FIFO under the name, is replaced, never
    // followed or opened. ZV_OK; the rename's failure (ZV_EISDIR for a folder under the name,
    // ZV_EBUSY for a mount point), temporario then still there.
    int32_t Publica(const std::string& temporario, const std::string& nome);
    // Removes the entry nome of the open folder (a missing one is ZV_OK).
    int32_t Remove(const std::string& nome);
    // Opens the report file nome for reading as a stream: a regular file of the user (the
    // root's owner for root) with one link, opened beneath the folder without following a
    // link, entering a mount or waiting (a FIFO is refused). Null when it cannot be; *codigo,
    // when given, gets ZV_OK or the failure (ZV_ELOOP, ZV_EXDEV, ZV_EACCES for another kind of
    // file or another user's, ZV_ENOENT).
    ArquivoProprio Le(const std::string& nome, int32_t* codigo = nullptr);

  private:
    int raiz_ = -1;    // the product root's descriptor (whose owner root acts as)
    int pasta_ = -1;   // the user's report folder's descriptor
    std::string caminho_;
};
