// The product root made safe at every start of a module, as a daemon checks its files before it
// trusts them.
//
// The root is shared with the PDV programs and back-office users of its group. What the service
// relies on (settings, key material, journal, mirror log, retry and pending files, reprint store)
// only the service writes; the group creates names only in the sticky shared folders ("tmp",
// "audit", the PDV queues' folder). docs/linux-platform.md ("Who writes what under the product
// root") has the table; BK_RaizVerifica walks it.
#pragma once

#include <cstddef>
#include <cstdint>

// Walks the product root (the current directory, after BK_KorvoPathChdir) for module:
//   - every folder above the root belongs to root or the effective user and is writable by
//     nobody else, or is sticky (as /tmp);
//   - the root, "config", "etc", "log", "espelho.log", "tmp/<module>" (each with all that lies
//     below it), "erro", "mailslot" and "mailslot/Korvo" are the service's: an entry of the
//     effective user writable by its group or others loses those bits (fchmod on a descriptor
//     opened without following a link), and the root of ours also loses every bit of others
//     (no user outside the group reads what the service relies on); an entry of another user
//     (root excepted), a symbolic
//     link, or one of root that others can write cannot be made safe; a regular file of ours
//     below "config" (settings and tables the service loads) that its group or others could
//     write may hold their text: it is set aside under "<name>.recusada.<suffix>"
//     (ZV_PathSetAside), loses that write, and is never loaded (as a missing file);
//   - a folder's lock file ".trava" (runtime/filelock.h) that the service cannot use (root's or
//     another user's, or one group or others could open) is set aside under
//     "<name>.recusada.<suffix>", and the next lock makes it anew; one in which a process holds
//     a lock now is left and told;
//   - "tmp", "audit" and "mailslot/Korvo/queues" are shared: one of ours that its group may write
//     gets the sticky bit and loses write for others; one of another user (or a link, or no
//     folder) is set aside under "<name>.recusada.<seconds>" and made anew (the queues' folder
//     KORVO_PASTA_FILAS, the service's alone; the others KORVO_PASTA_PARTILHADA), unless its folder took
//     names from root and the service only before this walk: then the installation gave it
//     that owner (the PDV front-end's user), and it stays, unless others can write it or the
//     group can and it is not sticky (any of them could move the service's entries): that
//     cannot be made safe; the queues' folder has rules of its own (ZV_MsgQueueFolderMend):
//     ours gets exactly KORVO_PASTA_FILAS whatever group bits it had (an earlier installation's
//     01770 with the PDV key's group), said once in the message file and on standard error, and
//     the front-end's whose group lists users beyond root, the service and that user cannot be
//     made safe (the message file and standard error name the folder, those users and the
//     installation's command);
//   - "audit" and the queues' folder of the service, which an earlier installation let the
//     group write (01770), are the service's alone now: each name in them is looked at beneath
//     the folder's descriptor only; another user's entry (root's, this user's and the service's
//     stay) is set aside once, never looked at, into the folder's set-aside folder ".recusados"
//     (the service's, 0700; ".recusados.<random>" while a member's entry holds that name;
//     ZV_PathSetAsideInto), where no member reaches it and no later walk looks; a member's
//     folder this user may not move there goes with the old folder, which gives its name to a
//     new one of the service's in one exchange and goes there whole; a start that finds nothing
//     of others changes and says nothing; a mount point there now cannot be made safe, nor an
//     entry that cannot be set aside: the start is refused before anything moves, the message
//     file and standard error naming the entry, its umount and the installation's command
//     (README, step 8) that removes such entries;
//   - "tmp/<module>" lies in the shared "tmp", where a member may make the name while it is
//     free: an entry of another user (root excepted) under it is set aside and the folder made
//     anew (ZV_DirPlaceOwn, mode 0750) before it is checked; where the service may not move that
//     entry ("tmp" is another user's and the service is not root) it cannot be made safe, and the
//     message file says that the installation makes "tmp/<module>" when it gives "tmp" away;
//   - the PDV key file "config/pdvmask.ini" (framework/provisioning.h) is read by the service
//     and the group the installation gave it only: one of ours that the root's own group (every
//     member) or others may read loses those bits; one of root's that they may read cannot be
//     made safe;
// Missing entries are passed over (the programs make them). Each repair and each entry set aside
// is written to the message file; so is fs.protected_hardlinks when it is off. Returns 0 when the
// root is safe; else the code (ZV_EACCES, ZV_ELOOP, ZV_ENOTDIR, or a failed call's) with the path
// that cannot be made safe, relative to the root (absolute above it), in caminho (tamanho bytes,
// cut to fit).
int32_t BK_RaizVerifica(int32_t modulo, char* caminho, size_t tamanho);

// How often BK_RaizVigiaFilas looks at the queues' folder while the module runs.
inline constexpr int32_t BK_RAIZ_INTERVALO_FILAS_MS = 30000;

// The queues' folder ("mailslot/Korvo/queues" under the root, the current directory) looked at
// again while the module runs, as the start's walk looks at it (ZV_MsgQueueFolderMend), at most
// once every intervalo_ms (the first call looks at once; 0 looks at every call): a user put in
// the group of a front-end's folder after the start (one that group lets in beyond root, the
// service and the front-end's user) is told in the message file and on standard error, naming
// the folder, those users and the installation's command, as the start tells it, once for each
// change of those users; korvessa's writers never write to their sockets (framework/msgqueue.h,
// Trust). The service's own folder widened since gets KORVO_PASTA_FILAS back, said. Called from
// one thread (the module's periodic work). 0 while the folder lets no one else in (or is not
// there); ZV_EACCES while it does; else the failure (ZV_ELOOP, ZV_ENOTDIR, a failed call's).
int32_t BK_RaizVigiaFilas(int32_t intervalo_ms = BK_RAIZ_INTERVALO_FILAS_MS);

// Whether path (not followed) is an entry of type (S_IFREG, S_IFDIR) that only the service can
// have written: of the effective user or root, writable neither by its group nor by others, in a
// folder of which the same holds. 0; ZV_ENOENT; ZV_ELOOP for a link; ZV_EACCES otherwise.
int32_t BK_CaminhoDoServico(const char* path, uint32_t type);
