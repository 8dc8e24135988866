// TTransacaoArquivos, the one way a save or a deletion of the settings forms changes files: every
// file it touches (comunic.cnf, confcom.ini, an IF's comunic.ini) changes together or not at all.
//
// While a transaction is open on a thread, every read and write of a settings file goes to its
// staged copy (EmTransacao): a temporary beside the file, made on first use with the file's
// bytes and mode (a missing file: an empty copy with the mode given; a missing file whose copy
// stays empty is not made), in the create call, and the file's owner and group (a missing
// file's folder's, where only its owner adds names) on its descriptor, so that a save by root
// leaves every file to the service. The writers change the copies as they would
// change the files (the INI writer rewrites a copy line by line, so a write still changes only
// the lines it must; a read makes no copy, ParaLer). Confirma then puts in place, in one step
// each, the copies written (and the certificate sets staged, SubstituiPasta): a journal beside the settings (config/linkset.transacao) names the
// copies, their files and a hard link to each replaced file (where the kernel refuses the link,
// fs.protected_hardlinks to a file of another user, a copy with the file's owner, group and mode
// under the same name); the copies are renamed in; the
// journal goes. When a step fails, what was renamed in is put back from those links (the journal
// is first renamed to linkset.transacao.volta, which needs no room on the disk), the copies are
// removed and the failure is kept: every file as it was. A crash leaves the journal:
// RecuperaTransacao, run when a transaction opens and when the model loads, finishes the change
// (journal) or puts the files back (.volta), so the settings are either the old or the new ones.
// Every folder the change or its recovery acts in is reached from config/'s descriptor (opened
// beneath the product root's) one name at a time without following a link, and every rename,
// link, removal and flush is made relative to the folder reached; a folder found swapped (a
// link on the way, or no longer the folder acted in once the steps are done) refuses the change
// and keeps its journal.
//
// Run as root on a product root another account owns, the outermost transaction does all its
// file work (lock, copies, journal, renames, recovery) as that account (TComoDonoDaRaiz), so
// what it makes is the owner's as if the owner had saved, and the kernel refuses what the owner
// could not do.
//
// The change is owned: the outermost transaction of a thread holds the service's lock of the
// product root's .trava (byte: the inode of config/) from its opening to its end, so another
// process (or thread) never takes a live change for a crash; a transaction that cannot have it
// keeps the failure (the journal's path, "another change in progress") and makes no copy.
//
// Nothing is said or logged here: the caller shows the failure (MostraFalhaGravacao) or, once
// Confirma answered true, says and logs the change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkset/korvoini.h"
#include "runtime/errors.h"
#include "runtime/fsidentity.h"

class TTransacaoArquivos {
  public:
    // Opens the thread's transaction: takes the change's lock, then RecuperaTransacao's work;
    // either failure is kept (Falha) and the transaction is never confirmed. One at a time on a
    // thread (a nested one shares the outer one's lock).
    TTransacaoArquivos();
    // Removes the copies of a transaction not confirmed (the files stay as they were); lets the
    // lock go.
    ~TTransacaoArquivos();
    TTransacaoArquivos(const TTransacaoArquivos&) = delete;
    TTransacaoArquivos& operator=(const TTransacaoArquivos&) = delete;

    // The path arquivo is read and written at: its staged copy while a transaction is open on
    // this thread (made on first use; modo_novo is the mode of a file that did not exist), else
    // arquivo itself. When the copy cannot be made, the failure is kept under arquivo and a path
    // that no write reaches is returned.
    static std::string EmTransacao(const std::string& arquivo, uint32_t modo_novo = 0644);
    // The path arquivo is read at: its staged copy when the open transaction made one, else
    // arquivo (a read makes no copy).
    static std::string ParaLer(const std::string& arquivo);
    // Whether a transaction is open on this thread; the one that is (null when none).
    static bool Aberta();
    static TTransacaoArquivos* Atual();
    // Stages the replacement of the set held in folder destino (the certificate set) by the one
    // in folder novo, a folder beside it that the caller made and filled, each file of it on the
    // disk: at Confirma, after the files, novo and destino exchange their names (novo takes the
    // name when destino is missing), and the old set goes once everything is in (an empty new
    // set leaves no folder); a transaction not confirmed removes novo.

    // Keeps the failure of a write of arquivo made in the transaction (the first one counts);
    // codigo 0 keeps nothing. A transaction with a failure is never confirmed.
    void RegistraFalha(const std::string& arquivo, int32_t codigo, std::string causa = {});
    // The same for the transaction open on this thread; nothing when none is.
    static void RegistraFalhaAtual(const std::string& arquivo, int32_t codigo);
    const TFalhaGravacao& Falha() const { return falha_; }

    // Puts every changed copy in place as described above. True when every file holds its copy
    // (or nothing changed); false with every file as it was and Falha() naming the file and the
    // cause.
    bool Confirma();

    void SubstituiPasta(const std::string& destino, const std::string& novo);
    // The folder the set of destino is read from: the new set the open transaction staged for
    // it, else destino.
    static std::string PastaParaLer(const std::string& destino);

  private:
    struct Pasta {
        std::string Destino;  // as its name is on the disk
        std::string Nova;
        std::string Inode;    // the new set's folder's inode number, which tells after a crash
                              // whether it went in
    };
    struct Copia {
        std::string Arquivo;      // the file as its name is on the disk
        std::string Temporario;   // its staged copy
        std::string Reserva;      // a link to the file replaced ("" when none stood there)
        bool Existia = false;
    };
    Copia* Acha(const std::string& arquivo);
    std::string Prepara(const std::string& arquivo, uint32_t modo_novo);
    void Descarta();

    // The outermost transaction's file work is the product root's owner's (TComoDonoDaRaiz):
    // first taken and last given back, around the lock, the copies and the journal.
    std::unique_ptr<ZV_FsIdentityScope> como_dono_;
    std::vector<Copia> copias_;
    std::vector<Pasta> pastas_;
    TFalhaGravacao falha_;
    TTransacaoArquivos* anterior_ = nullptr;
    int trava_ = -1;  // the lock that owns the change (the outermost transaction's)
    bool confirmada_ = false;
};

// The result code of a save refused because a setting it changes was changed by another writer
// since its form read the files (the failure's cause names the setting).
inline constexpr int32_t kFalhaMudouDesde = ZV_ESTALE;

// The one routine of every save and deletion of the settings forms: opens a transaction, runs
// muda (which writes through EmTransacao and keeps its failures there, RegistraFalhaAtual), and
// confirms. True when muda answered true and every change went in; else false with every file
// as it was and falha the first failure (none when muda itself gave up).
bool GravaTudoOuNada(TFalhaGravacao& falha, const std::function<bool()>& muda);

// Makes the settings files whole before a load reads them. With the change's lock free (no
// owner at work): finishes (journal) or undoes (.volta) a change whose owner is gone, then
// removes what a change killed before its journal left below config/ ("~lk??????.tmp",
// "~lk??????.tmp.ant"). A journal is trusted only as the service trusts its other files and
// only for names a save makes; one refused stays for the installer. True when the files hold
// one side of every change; false with *falha (when not null) naming the file and the cause:
// a journal refused, a step that failed (the journal kept: the next load tries again), or a
// change of another process half-way (its lock held and its journal there).
bool RecuperaTransacao(TFalhaGravacao* falha = nullptr);
