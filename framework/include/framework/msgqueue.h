// Message queues: named, one-way, message-preserving channels between processes of one machine.
//
// One side creates a queue and reads from it (the reader); any number of other processes open it
// by name and write to it (the writers). A reader gets exactly the bytes that one write sent,
// however the transport had to cut them. A queue is a mailslot (flag ZV_MSGQUEUE_MAILSLOT) or a
// named pipe; mailslot messages travel in chunks of at most 16384 bytes in the framing of
// framework/mailslot_frame.h, pipe messages in ZUR frames (framework/zur.h).
//
// Linux form: a mailslot is a Unix-domain datagram socket bound to
// "<product root>/mailslot/<name>" (each '/' or '\' of the name a folder), one chunk a datagram;
// a pipe is a Unix-domain stream socket bound to "<product root>/pipe/pranoxa:<name>" (each '/'
// or '\' of the name a ':'). The product root is the value of KORVO_DIR, "/Korvo" when it is
// unset, empty or longer than 259 characters. The reader creates the folders (the queue's own
// KORVO_PASTA_FILAS, 0700: its maker's alone; those above it 0750, so that no member can make
// the queue's folder its own; an existing one as ZV_MsgQueueFolderMend makes it) and the socket
// (0660); a blocked read waits in poll() on the socket
// and on an eventfd that ZV_MsgQueueWakeup signals. What a reader of root makes is the
// service's (the owner of the product root): a folder it makes in one of the service's goes to
// the service (ZV_DirCreateMode), and so does its socket, so that what one of root leaves (its
// socket after a kill -9) a later reader of the service or of the front-end takes as a dead
// reader's of its own.
//
// Who reaches a queue: the queue's folder decides. Made by a reader, it is its maker's alone;
// the installation gives "mailslot/Korvo/queues" to the service alone, or, where the PDV
// front-end runs as a user of its own, to that user and a group holding that user and the
// service (01770). So no one but root, the service and the named front-end can send to a socket
// that a process of the service or of the front-end reads, on every kernel.
//
// Trust: the service's user is the owner of the product root. A writer sends only through
// folders that no one but root and the service can change: every folder from the product root
// down to the queue's own is a folder (not a link) of root or the service, writable neither by
// its group nor by others unless sticky (and never by others), so the name cannot be swapped
// between the check and the connect; the queue's own folder may instead be of the user the
// installation named by giving it that folder (the PDV front-end's), its parent being closed.
// The socket must be of root, the service or the writer's own user; when the writer is root or
// the service, also of that named owner; with ZV_MSGQUEUE_SERVICE of root or the service only.
// A writer connects to no other socket (ZV_EACCES, written to the message file with the path
// and owner that broke the rule), and to nothing when the name holds no socket. The named
// owner's folder lets its group make names in it (sticky: none removes another's), so a member
// may bind the name whenever it is free: the writer looks at the name before its connect and
// again after it, and keeps the connection only when both looks saw the same socket file (its
// device, inode, owner and change time); else it sends nothing (ZV_ENOENT, no reader). A reader trusts a socket holding its name when root, the
// service or its own user bound it, or the owner of its folder when no member of the group can
// have made that folder (its own folder takes names from root, this user or that owner only).
// A reader that finds an untrusted entry of any kind holding its name binds its socket under a
// private name nobody can foresee and swaps it in for the entry in one step (ZV_PathPlaceOwn),
// so that one who makes the name again after each move still loses it; the entry is set aside
// and the message file names its owner and where it went. A trusted socket nobody serves any
// more (its reader died) is removed and the name bound again. Every name of the queue's folder a
// reader or writer looks at (the queue's name, the private names a killed reader left) is looked
// at beneath the folder's descriptor only, never through a link nor across a mount point (one
// another user made while an earlier installation let the group write the folder: its server
// may never answer): a mount under a private name is passed over, one under the queue's name
// refuses the reader at once (ZV_EXDEV, the message file naming its umount) and holds no reader
// for a writer (ZV_ENOENT). While it runs the reader checks
// its name every ZV_MSGQUEUE_NAME_CHECK_MS and, when the name no longer refers to its socket,
// records it in the message file and binds again.
//
// Senders, the defence behind the folder: a reader knows who sent each message from the kernel's
// credentials of the sender (of each datagram of a mailslot, of a pipe's client at its connect)
// and takes only those of root, the service, its own user, and, when the reader is root or the
// service, of the user named by the installation as the owner of the queue's folder (the PDV
// front-end's); a caller may add a group (ZV_MsgQueueAcceptGroup). A message of anyone else is
// dropped before it joins any other (its read gives ZV_EPERM; ZV_MsgQueueRefusedSender names the
// user); a pipe's client of anyone else is disconnected. The bytes on the wire are the same
// either way.
//
// Passed descriptors: a descriptor another process passes (SCM_RIGHTS) is that process's
// resource: its release runs in whoever takes the message (a FUSE file's close sends FLUSH and
// waits for its server; the last release of a file of a writeback-cache FUSE mount waits for its
// dirty pages, past SIGKILL; a lingering socket's last close waits out its linger). A writer
// shuts its read side as soon as it is made, before it has a name (a datagram to it fails with
// EPIPE on every kernel); every socket sets SO_PASSRIGHTS 0 where the kernel has it (Linux 6.16
// and later: a sender's SCM_RIGHTS fails with EPERM). Where it has not, a reader receives with
// room for what one message can pass (253): the kernel installs it close-on-exec, so the receive
// is never its last reference, and it goes unused to a closer, a thread of the process that
// nothing waits on (a passed socket's linger off, each close bounded by a signal); a datagram
// that carried some is dropped (the message file says so once per queue, with its sender), and a
// pipe's client whose bytes carry some is disconnected (its socket to the closer). A mailslot
// reader's own socket that goes is shut, emptied that way and closed. Past half the open-files
// limit held by the closer a receive has room for credentials alone again, bounded by the same
// signal. A FUSE file's close in the closer may still wait on its server, so the bound on who
// sends stays: only root, the service and the named front-end reach the folder, and a reader's
// socket in a folder its group may pass carries an access ACL naming the user on the other side
// alone.
// The message file says once that the kernel cannot refuse them; ZV_MsgQueueFolderOutsiders
// tells who beyond those can reach the queue's folder.
//
// Calling order: create (reader) or open (writer), then reads or writes from one thread per
// queue record, then close. A record has no lock of its own; callers that write from several
// threads serialise the writes themselves. ZV_MsgQueueWakeup may be called from any thread.
// Failed system calls are traced at level 30 under the context "vozudurov/msgqueue".
#pragma once

#include <cstddef>
#include <cstdint>

struct ZV_MsgQueue;

// Flags of create and open; both sides of one queue must agree on the transport and framing.
enum : uint32_t {
    ZV_MSGQUEUE_MAILSLOT = 0x01,   // a mailslot; without it, a named pipe
    ZV_MSGQUEUE_RDJOIN = 0x02,     // untagged mailslot: the reader joins chunks marked FF FF
    ZV_MSGQUEUE_WRSPLIT = 0x04,    // untagged mailslot: the writer cuts long messages (FF FF)
    ZV_MSGQUEUE_NOSTREAM = 0x10,   // cancels ZV_MSGQUEUE_STREAM
    ZV_MSGQUEUE_STREAM = 0x20,     // pipes: a message longer than the read buffer comes in pieces
    ZV_MSGQUEUE_TAGGED = 0x40,     // with ZV_MSGQUEUE_MAILSLOT: tagged chunks, out-of-band messages
    // Open only (ignored at create): the reader must be the service, its socket of root or of
    // the owner of the product root, whoever else is trusted (the PDV request queue: a request
    // with card data goes nowhere else).
    ZV_MSGQUEUE_SERVICE = 0x80,
};

// Out-of-band kinds of ZV_MsgQueueWriteOob.
enum : int32_t {
    ZV_MSGQUEUE_OOB_ANUNCIO = 4096,    // announcement (the reader's read returns ZV_NEGREQUEST)
    ZV_MSGQUEUE_OOB_RESPOSTA = 8192,   // answer (dropped inside the reader's read)
};

// Largest mailslot chunk, and so the largest raw message a mailslot read accepts.
inline constexpr uint32_t ZV_MSGQUEUE_CHUNK = 16384;

// Largest message a mailslot reader gathers from chunks of one writer; a longer one is dropped
// and its read gives ZV_EMSGSIZE.
inline constexpr uint32_t ZV_MSGQUEUE_MAX_GATHER = 1048576;

// Bounds of all the unfinished messages a mailslot reader holds at once: their bytes together
// and their number (one per writer's socket). A chunk that would pass either drops the oldest
// unfinished message of another writer first (its read gives ZV_EMSGSIZE at its last chunk).
inline constexpr uint32_t ZV_MSGQUEUE_MAX_GATHER_TOTAL = 16 * ZV_MSGQUEUE_MAX_GATHER;
inline constexpr uint32_t ZV_MSGQUEUE_MAX_GATHER_WRITERS = 64;

// Creates the reading side of queue name. *queue is NULL first and gets the new record on
// success. 0; ZV_EINVAL for a NULL out-parameter, a NULL name, a name holding one of < > : | ? *
// or '"', or one too long for the 64-character platform name ("\\.\mailslot\" or
// "\\.\pipe\pranoxa:" and the name); ZV_ENAMETOOLONG when the socket path does not fit a socket
// address; ZV_EEXIST when a live reader of a trusted user already has the queue (one of an
// untrusted user is put aside); ZV_EACCES when the socket file
// (or a folder made for it) was swapped for something else before its mode was set; ZV_ENOMEM;
// else the mapped failure of the system call. On failure nothing stays behind.
int32_t ZV_MsgQueueCreate(ZV_MsgQueue** queue, const char* name, uint32_t flags);

// Opens the writing side of an existing queue; same out-parameter rule and name checks.
// ZV_ENOENT when no reader has the queue (callers retry later), also when the name held another
// socket after the connect than before it; ZV_EACCES when the socket under the name, or a
// folder on its way, is not trusted (see above; written to the message file).
int32_t ZV_MsgQueueOpen(ZV_MsgQueue** queue, const char* name, uint32_t flags);

// Writer: whether the queue's name still refers to the socket this writer connected to (its
// device, inode and change time as the name held them at the connect), the name looked at
// beneath the queue's folder, never through a link nor across a mount (a front-end's folder is
// its user's, who may put either there). 0 while it does; ZV_ESTALE when the name is gone or
// holds anything else (the reader ended, or a reader made the queue anew: what this writer sends
// goes nowhere until it opens the queue again);
// ZV_EOPNOTSUPP on a reader; ZV_EINVAL for NULL. A new socket file that the file system gave
// the ended one's inode number within the same tick of its clock is not told apart: the ended
// reader's socket is closed then (a live one keeps its inode), so the next write fails.
int32_t ZV_MsgQueueWriterCurrent(const ZV_MsgQueue* queue);

// The user owning whatever lies under queue name (flags say mailslot or pipe) into *uid: the
// holder a failed ZV_MsgQueueCreate names, looked at beneath the queue's folder only. 0;
// ZV_ENOENT when nothing is there; ZV_EXDEV for a mount point (never asked anything); ZV_EINVAL
// for a NULL uid or a bad name; ZV_ENAMETOOLONG.
int32_t ZV_MsgQueueNameOwner(const char* name, uint32_t flags, uint32_t* uid);

// Closes the sockets (a reader also removes its socket file and closes its wake event), releases
// the buffers and frees the record. Returns the first failure met; the caller's pointer is not
// cleared and must not be used again. NULL is ZV_EINVAL.
int32_t ZV_MsgQueueClose(ZV_MsgQueue* queue);

// Reader side only (else ZV_EOPNOTSUPP). Blocks until one whole message, a wake or a failure:
//   0               a message of *length bytes is in buffer;
//   ZV_NEGREQUEST   an out-of-band announcement came (*length 0 for an empty one); out-of-band
//                   answers are dropped inside the read;
//   ZV_EMSGSIZE     the message is longer than size: without stream reads it is lost and
//                   *length is size; with stream reads (pipes) buffer holds the first piece and
//                   each later read the next (ZV_EMSGSIZE while more remains, 0 with the last).
//                   Also a mailslot chunk longer than 16384 bytes, or a message gathered past
//                   ZV_MSGQUEUE_MAX_GATHER or dropped to keep the reader within
//                   ZV_MSGQUEUE_MAX_GATHER_TOTAL and ZV_MSGQUEUE_MAX_GATHER_WRITERS (*length 0);
//   ZV_EINTR        the queue was woken (ZV_MsgQueueWakeup, also before the read began);
//   ZV_EBADMSG      the chunks broke the framing; they are dropped with the unfinished chunks of
//                   their message, so the next read returns the next good message;
//   ZV_EPERM        a chunk of a sender the reader does not take (see Senders above) came and
//                   was dropped (a pipe: its client was disconnected); the next read goes on;
//   ZV_ESHUTDOWN    the reader stopped taking messages (ZV_MsgQueueShutdown) and has none left
//                   to give, or received its bound of datagrams since; never a wait then;
//   other codes     failures of the transport or the buffers, unchanged.
int32_t ZV_MsgQueueRead(ZV_MsgQueue* queue, void* buffer, uint32_t size, uint32_t* length);
// The same read without the wait: ZV_EAGAIN where ZV_MsgQueueRead would block, that is when
// no whole message already waits in the queue (a message whose chunks are still coming counts
// as not there yet). For a reader that takes what is queued and then stops.
int32_t ZV_MsgQueueReadNow(ZV_MsgQueue* queue, void* buffer, uint32_t size, uint32_t* length);

// Mailslot reader only (a writer: ZV_EOPNOTSUPP; a pipe: ZV_ENOSYS): stops taking messages, for
// good, so that a writer learns at its send that its message will not be read. The reader's
// socket shuts its read side: every later send to it fails in the writer (ZV_EPIPE), a send
// waiting for room as well, and nothing more joins the queue, while what it took before is
// still read. Reads then never wait on senders: each gives the next message the queue took, and
// ZV_ESHUTDOWN once none is left, or once limit datagrams of any kind (chunks, out-of-band
// messages, those of refused senders or broken framing, those dropped for passed descriptors)
// were received since the stop, however the reads ended. The name stays the reader's until its
// close, so no other process can take it meanwhile; the reader binds no new socket either. A
// chunk of a message whose rest came after the stop never completes. 0; ZV_EINVAL for NULL; the
// mapped failure of the shutdown.
int32_t ZV_MsgQueueShutdown(ZV_MsgQueue* queue, uint32_t limit);

// Writer side only (else ZV_EOPNOTSUPP). Sends the message whole, in as many chunks as needed.
// 0; ZV_ECONNRESET when the transport took fewer bytes than offered; ZUR_ETOOBIG (1403) when a
// message longer than one chunk goes to a mailslot that neither splits nor tags; ZV_ETIMEDOUT
// when the reader did not take a chunk within the send time-out; ZV_EPIPE once the reader stopped
// taking messages (ZV_MsgQueueShutdown: the message will not be read); ZV_ECONNREFUSED once the
// reader is gone; else the failure of the transport or the buffers. A failed write sends nothing
// more of its message.
int32_t ZV_MsgQueueWrite(ZV_MsgQueue* queue, const void* data, uint32_t length);

// Writer side only (else ZV_EOPNOTSUPP); kind ZV_MSGQUEUE_OOB_ANUNCIO or ZV_MSGQUEUE_OOB_RESPOSTA
// (else ZV_EINVAL); a queue that is not a tagged mailslot gives ZV_ENOSYS. NULL data or length 0
// send an empty out-of-band message. Results as ZV_MsgQueueWrite.
int32_t ZV_MsgQueueWriteOob(ZV_MsgQueue* queue, const void* data, uint32_t length, int32_t kind);

// Reader side: signals the wake event, so that a blocked read, or else the next read, returns
// ZV_EINTR; several wakes before a read give one ZV_EINTR. 0, or the mapped failure. On a writer
// ZV_ENOSYS.
int32_t ZV_MsgQueueWakeup(ZV_MsgQueue* queue);

// Reader side only (else ZV_EOPNOTSUPP): also takes the messages of the users of group gid: a
// sender whose account lists it, as its own group or among its others (looked up again once the
// answer is ZV_MSGQUEUE_ACCOUNT_CHECK_MS old, so that a user taken out of the group is refused
// within that time without a restart; the group the sender's process runs with does not count).
// One group a queue; a later call replaces it. Call it before the reads begin. 0; ZV_EINVAL for
// a NULL queue or gid -1.
int32_t ZV_MsgQueueAcceptGroup(ZV_MsgQueue* queue, uint32_t gid);

// Reader side only (else ZV_EOPNOTSUPP): as ZV_MsgQueueAcceptGroup, with the group asked of
// source each time a sender outside root, the service, the reader's own user and the named
// front-end's user is checked, so that a group given to the installation's file after the queue
// was made (or taken from it) counts from the next message on, without a new queue: source puts
// the group into *gid and returns 0, or returns anything else when no group is to be taken now.
// A later ZV_MsgQueueAcceptGroup puts a fixed group back. Call it before the reads begin; source
// runs in the reading thread. 0; ZV_EINVAL for a NULL argument.
int32_t ZV_MsgQueueAcceptGroupFrom(ZV_MsgQueue* queue, int32_t (*source)(uint32_t* gid));

// Reader side only (else ZV_EOPNOTSUPP): the user whose message the last ZV_EPERM refused, into
// *uid (-1 when the kernel gave no credentials). 0; ZV_EINVAL for a NULL argument.
int32_t ZV_MsgQueueRefusedSender(const ZV_MsgQueue* queue, uint32_t* uid);

// How often a reader checks that its socket's name still refers to its own socket.
inline constexpr int32_t ZV_MSGQUEUE_NAME_CHECK_MS = 5000;

// Test seam: the interval of the readers' name checks (ms; 0 or less puts
// ZV_MSGQUEUE_NAME_CHECK_MS back).
void ZV_MsgQueueNameCheckForTest(int32_t interval_ms);

// How long a reader keeps the answer of a sender's account look-up (ZV_MsgQueueAcceptGroup).
inline constexpr int32_t ZV_MSGQUEUE_ACCOUNT_CHECK_MS = 30000;

// Test seam: how long readers keep an account's answer (ms; 0 or less puts
// ZV_MSGQUEUE_ACCOUNT_CHECK_MS back), and lookup (NULL: the system's accounts) answering whether
// user uid's account lists group gid (non-zero: it does).
void ZV_MsgQueueAccountCheckForTest(int32_t interval_ms,
                                    int (*lookup)(uint32_t uid, uint32_t gid));

// Reader side only (else ZV_EOPNOTSUPP): the users whose accounts list the group of the queue's
// folder (as their own group or among their others), when that group may pass the folder, other
// than root, the service, the reader's own user and the named front-end's (the users the folder
// is for; a group of ZV_MsgQueueAcceptGroup does not count): each of them can reach the socket,
// on every kernel. The folder's group into *gid and those users ("usuario <uid> (<account>)",
// separated by ", ") into text: as many whole names as fit in size, and when some do not,
// " e mais <n> usuario(s)" after them. 0 when there is no such user; ZV_EACCES when there are
// some; ZV_EINVAL for a NULL argument or size 0; ZV_ENOENT when the folder cannot be looked at.
int32_t ZV_MsgQueueFolderOutsiders(ZV_MsgQueue* queue, uint32_t* gid, char* text, size_t size);

// A queues' folder (folder, not followed) made what the installation makes it, as every reader's
// creation does for its queue's folder before its socket is there. Of service (the owner of the
// product root), when this process is service or root: exactly KORVO_PASTA_FILAS (0700; an
// earlier installation gave it a group, whose members then reached every socket in it), its old
// mode into *old_mode (0 when it had that mode already). Of another user (the front-end's the
// installation named, or root's): left as it is, unless its group may pass it and holds users
// beyond root, service, this process's user and the folder's owner: those users into text as
// ZV_MsgQueueFolderOutsiders names them, and ZV_EACCES. The folder's group into *gid. 0; ZV_EACCES;
// ZV_ENOENT when missing; ZV_ELOOP for a link; ZV_ENOTDIR for anything but a folder; ZV_EINVAL for
// a NULL argument or size 0; else the failed call's code.
int32_t ZV_MsgQueueFolderMend(const char* folder, uint32_t service, uint32_t* old_mode,
                              uint32_t* gid, char* text, size_t size);

// Test seam: with refuse 0, sockets made from now on (readers and writers) take passed
// descriptors, as on a kernel without SO_PASSRIGHTS; 1 puts the refusal back.
void ZV_MsgQueueRefuseRightsForTest(int refuse);

// Test seam: members (NULL: the system's accounts) fills uids with at most max users whose
// accounts list group gid and returns how many it gave.
void ZV_MsgQueueGroupMembersForTest(int (*members)(uint32_t gid, uint32_t* uids, int max));

// Test seam: hook (NULL for none) is called by the creation of a reader right after its socket
// is bound at path (its private name in the queue's folder, before it takes the queue's name)
// and before the socket file's mode is set, so that a test can put something else under the
// name in between, or end the process there.
void ZV_MsgQueueAfterBindForTest(void (*hook)(const char* path));

// Test seam: hook (NULL for none) is called by the open of a writer between its look at the
// queue's name and its connect, so that a test can put another socket under the name in between.
void ZV_MsgQueueBeforeConnectForTest(void (*hook)(const char* path));
