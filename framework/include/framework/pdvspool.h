// The back office's decisions spool: how the confirmation (134) and non-confirmation (135) of a
// pending transaction that the back office sends through libpaylnk reach the transaction module
// without any socket the module reads.
//
// A socket that a member can write makes whoever reads it pay for what the member passes with
// it; a file cannot carry a descriptor, and the kernel names its owner. So each request is one
// whole regular file in the folder "spool.<module>" of the product root (<module> in decimal,
// three digits at least: "spool.265"), which the installation gives to the service, with the PDV
// key's group, mode 01730: the group may add names and pass, never list, and the sticky bit keeps
// each member to its own files. Only root and the service (the folder's owner) remove them.
//
// Writer (GravaPedidoSpoolPdv): a new file under a temporary name (a leading '.', which the taker
// ignores) made with O_CREAT|O_EXCL and mode 0644 (the service, neither its owner nor, by the
// installation, of its group, reads it), written whole, flushed, then renamed, never replacing,
// to a name of PDV_SPOOL_NOME characters drawn from the key-quality pool (a temporary or final
// name found taken is drawn again, 16 names at most each), and the rename made
// durable without flushing the folder (the group cannot open it): on ext4, xfs and btrfs an fsync
// of the file after the rename, which commits the journal transaction holding the new entry (the
// rename changed the file's own inode in it), at the cost of this file alone whatever else the
// file system holds unwritten; on any other file system, syncfs of the whole of it. The
// taker's listing removes a temporary older than 600 s (its writer failed or died). Its bytes are the
// masked PDV request (framework/pdvmask.h) as the request queue took it.
//
// Taker (the module): a name in the spool is only ever looked at beneath the folder's descriptor
// (runtime/dirfd.h: ZV_StatBeneath, ZV_OpenBeneath), never through a link and never across a
// mount, so a member's mount there (a server that never answers) is passed over untouched; the
// listing passes folders over by their type in the listing itself, without looking at them.
// TomaEntradaSpoolPdv takes an entry only when, opened so (O_PATH|O_NOFOLLOW) and looked at with
// fstat, it is a regular file of the spool's own file system (the folder's st_dev) with one link,
// of root, of the service (the folder's owner or this process's user) or of a user whose account
// lists the group the PDV key file has at the time of the take (framework/provisioning.h,
// ZV_ProvisionPdvGroup), of PDV_SPOOL_MINIMO to PDV_SPOOL_MAXIMO bytes; then that very file (the
// descriptor's name under /proc) is opened for reading with O_NONBLOCK, so that a lease its owner
// holds refuses the open at once instead of holding the taker, and read whole. An entry refused
// for any of these is removed (another user's file in the sticky folder, which the service owns)
// and told in the message file by its cause and its owner's account (never by its name, which
// its sender chose), once a cause and owner an interval with the count of the others
// (EscreveErroResumido); one that cannot be removed is passed over while its name holds that same
// inode with the same change time, and forgotten once the name is gone. A failure that says
// nothing of the entry (the accounts not answering, EMFILE, ENFILE, ENOMEM at the open, EIO at the
// read) refuses nothing: the entry stays for a later pass. The listing serves senders in turn (one
// entry of each owner, then the next of each), PDV_SPOOL_LOTE names at most, so that one sender's
// backlog holds no other's entry longer than one such batch. Every failing system call is traced
// under "basico/spoolpdv".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Modes of the spool folder and of a request file.
inline constexpr uint32_t PDV_SPOOL_MODO_PASTA = 01730;
inline constexpr uint32_t PDV_SPOOL_MODO_ARQUIVO = 0644;
// The size of a request: a PDV header (30 bytes) at least; the module's request buffer at most.
inline constexpr uint32_t PDV_SPOOL_MINIMO = 30;
inline constexpr uint32_t PDV_SPOOL_MAXIMO = 2048;
// Characters of a request's name (a temporary one has a '.' before them).
inline constexpr size_t PDV_SPOOL_NOME = 16;
// Names one listing gives at most; those it leaves are listed at once (EsperaSpoolPdv does not
// wait while there are some).
inline constexpr size_t PDV_SPOOL_LOTE = 256;
// The longest wait (ms) of EsperaSpoolPdv while an entry was left for a failure that may pass.
inline constexpr int32_t PDV_SPOOL_ADIADA_MS = 1000;

// The spool folder's name relative to the product root: "spool.<module>" ("spool.265").
std::string NomeSpoolPdv(int32_t modulo);

// Writes one request (tamanho bytes, already masked) into the spool of module modulo under the
// product root raiz. The root is the start (its own path is followed); the spool is opened
// beneath it without following a link (O_PATH: the group cannot read the folder) and must be a
// folder of root or of the root's owner, sticky, not writable by others. 0; ZV_EINVAL for bad
// arguments or a size outside PDV_SPOOL_MINIMO..PDV_SPOOL_MAXIMO; ZV_EACCES for a spool not as
// said; else the failing step's code (ZV_ENOENT: no spool). On failure no request is left (a
// temporary may stay when its removal fails; the taker ignores it).
int32_t GravaPedidoSpoolPdv(const char* raiz, int32_t modulo, const void* pedido,
                            uint32_t tamanho);

// How a writer made its request's name durable: an fsync of its own file, or a syncfs of the
// whole file system holding it.
enum class DescargaSpoolPdv { arquivo, sistema };
// Tests: observa is called with each writer's flush of a name, on the writer's thread, before
// the flush (nullptr: none).
void SpoolPdvObservaDescargaParaTeste(void (*observa)(DescargaSpoolPdv como));

// Why an entry was not taken.
enum class RecusaSpoolPdv {
    nenhuma,         // taken
    temporaria,      // a name beginning with '.': a writer's temporary, left alone, not named
    tipo,            // not a regular file (a link, a FIFO, a socket, a folder, a device)
    outro_sistema,   // of another file system than the spool's (a mount over the name)
    vinculos,        // more than one link
    dono,            // owned by a user the spool does not take
    tamanho,         // outside PDV_SPOOL_MINIMO..PDV_SPOOL_MAXIMO, or changed while read
    arrendada,       // its owner holds a lease on it: the open for reading was refused at once
    ilegivel,        // it could not be opened or read
    funcao,          // (the module's) a request of a function the spool does not carry
};

// The text of a cause in the message file ("nao e um arquivo comum", ...).
const char* TextoRecusaSpoolPdv(RecusaSpoolPdv causa);

// One entry taken: its name, identity, owner and bytes (still masked).
struct PedidoSpoolPdv {
    std::string nome;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    uid_t dono = 0;
    std::vector<uint8_t> bytes;
};

struct SpoolPdv;

// The source of the PDV key's group, as ZV_ProvisionPdvGroup: 0 with *gid, else no group now.
using GrupoSpoolPdv = int32_t (*)(uint32_t* gid);

// Opens the spool of module modulo beneath the folder open at raiz, and its watch (inotify on the
// folder's descriptor) and wake event. A missing spool is made (mode PDV_SPOOL_MODO_PASTA exactly,
// given the key's group where this process may give it). The spool must be a folder of root or of
// this process's user, not writable by others, and sticky when its group may write it; else
// ZV_EACCES and nothing is opened. grupo names the key's group at each take. 0; ZV_EINVAL;
// ZV_EACCES; ZV_ENOMEM; else the failing call's code.
int32_t AbreSpoolPdv(SpoolPdv** spool, int raiz, int32_t modulo, GrupoSpoolPdv grupo);

// The spool folder's descriptor (for a thread's ZV_FsIdentityScope) and its name.
int SpoolPdvPasta(const SpoolPdv* spool);
const char* SpoolPdvNome(const SpoolPdv* spool);

// Waits until the folder changed (a name put into it) or the wake, at most espera_ms (-1: no
// bound); not at all when the last listing left names, and at most PDV_SPOOL_ADIADA_MS when an
// entry was left for a failure that may pass (since that listing). 0 after a change or at the
// bound; ZV_EINTR when woken (the wake is taken); else the failure of the wait. The watch's
// events are all taken: the caller lists the folder again.
int32_t EsperaSpoolPdv(SpoolPdv* spool, int32_t espera_ms);
// Wakes EsperaSpoolPdv (any thread). 0 or the failure.
int32_t AcordaSpoolPdv(SpoolPdv* spool);

// The names in the spool now in their owners' turns: the oldest entry of each owner (by the
// inode's change time, which a rename sets; its owner may set it too, by a chmod or a touch,
// which only reorders its own entries), then the second of each, and so on, owners in the order
// of their oldest entry; PDV_SPOOL_LOTE names at most. The owner and change time of a regular
// file are those a listing last saw while the name holds the same inode (the listing's own
// inode number): they only give it its turn, and the take looks at the entry again. Left out: "." and "..", folders (by the
// listing's type, never looked at), what is not on the spool's own mount, the temporaries
// (".<name>", passed over by the name: each listing looks, beneath the spool, at PDV_SPOOL_LOTE
// of them at most, in turn by name, and removes one older than 600 s), and those passed over
// before (while unchanged).
// 0 or the failure of the listing.
int32_t ListaSpoolPdv(SpoolPdv* spool, std::vector<std::string>* nomes);

// Takes the entry nome as said above: *causa nenhuma with *pedido filled; temporaria (left);
// outro_sistema for a mount over the name (left untouched); any other cause with the entry
// removed (or passed over when it cannot be) and told in the message file. ZV_ENOENT (causa
// nenhuma) when the name is gone or is passed over; 0 otherwise; another code (causa nenhuma)
// for a failure that says nothing of the entry, which stays for a later pass (ZV_EAGAIN when
// the accounts gave no answer; else the failing call's code).
int32_t TomaEntradaSpoolPdv(SpoolPdv* spool, const std::string& nome, PedidoSpoolPdv* pedido,
                            RecusaSpoolPdv* causa);

// Refuses an entry the caller took (a function it does not carry): removed and named as
// TomaEntradaSpoolPdv does. 0 or the removal's failure.
int32_t RecusaEntradaSpoolPdv(SpoolPdv* spool, const PedidoSpoolPdv& pedido,
                              RecusaSpoolPdv causa);

// Removes a taken entry once its outcome is kept: only while the name still holds that file.
// 0; ZV_ENOENT when it is gone or holds another file; else the removal's failure.
int32_t RemoveEntradaSpoolPdv(SpoolPdv* spool, const PedidoSpoolPdv& pedido);

// Closes the spool's descriptors and frees it. NULL is passed over.
void FechaSpoolPdv(SpoolPdv* spool);

// Test seam: lookup answers whether user uid's account lists group gid (positive: it does; 0:
// it does not; negative: the accounts gave no answer); NULL puts the system's accounts back.
void SpoolPdvContaParaTeste(int (*lookup)(uint32_t uid, uint32_t gid));

// Tests: the age in seconds (of its change time) from which ListaSpoolPdv removes a writer's
// temporary (600 s; a negative value puts that back).
void SpoolPdvIdadeTemporariaParaTeste(int64_t segundos);
