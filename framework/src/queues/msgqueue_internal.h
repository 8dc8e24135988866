// What the message-queue files share: the queue record, the per-call information handed to ZUR,
// the socket transport (msgqueue_socket.cpp) and the framing helpers (mailslot_frame.cpp).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "framework/msgqueue.h"
#include "framework/zur.h"

// Context name of the queue's trace records.
inline constexpr const char* kMsgQueueContext = "vozudurov/msgqueue";

// Per-call information of every ZUR read and write of a queue; ZUR passes it unchanged to the
// callbacks. kind: 0 ordinary, 1 announcement, 2 answer.
struct MsgQueueInfo {
    int32_t reserved;
    int32_t kind;
};

enum : int32_t {
    kMsgQueueKindOrdinary = 0,
    kMsgQueueKindAnuncio = 1,
    kMsgQueueKindResposta = 2,
};

enum : int32_t {
    kMsgQueueWriter = 1,
    kMsgQueueReader = 2,
};

// Per-writer gathering of mailslot chunks on the reader side (msgqueue_socket.cpp).
class MsgQueueGather;

// The senders whose messages a reader takes (msgqueue_socket.cpp).
class MsgQueueSenders;

// The queue record. It begins with its ZUR context so that the callbacks, which get the
// context, reach the rest of the record. Allocated zero-filled by create and open.
struct ZV_MsgQueue {
    ZUR_Context zur;
    int32_t last_read;        // result of the latest raw read
    int32_t last_write;       // result of the latest raw write
    uint32_t scan_pos;        // framing: offset of the first record not yet accepted
    uint8_t pending_type;     // framing: FB while a tagged message is open, else 0
    uint32_t final_offset;    // framing: where the data of the last record scanned begins
    ZUR_Buffer spill;         // unread rest of a message handed out in pieces (stream reads)
    uint32_t maxrecv;         // largest raw mailslot message a read accepts
    uint32_t maxsend;         // largest raw write: the size of every chunk but the last
    int32_t oob_capable;      // writer of a tagged mailslot
    int fd;                   // mailslot socket, pipe listener (reader) or pipe stream (writer)
    int conn_fd;              // pipe reader: the connected client, or -1
    int wake_fd;              // reader: eventfd of ZV_MsgQueueWakeup, or -1
    int32_t wake_signalled;   // reader: set (atomically) after a wake-up is written to wake_fd
    char path[sizeof(sockaddr_un::sun_path)];   // socket path
    int32_t has_wake;         // 1 on the reader side
    int32_t split, join, tagged, pipe;
    int32_t connected;        // a pipe reader has a client
    int32_t stream_read;      // pipes: long messages are handed out in pieces
    int32_t side;             // kMsgQueueReader or kMsgQueueWriter
    int32_t bound;            // reader: the socket file at path is this record's
    uint64_t bound_device;    // reader: device and inode of the socket file it bound, to tell
    uint64_t bound_inode;     // its own name from one another process put in its place
    uint64_t name_checked_ns; // reader: monotonic time of the last check of its name
    uint32_t chunks_sent;     // writer: chunks of the current message that went out
    int32_t renew;            // writer: a message went out in part; take a new socket first
    uint64_t peer_device;     // writer: device, inode and change time (ns) of the socket file
    uint64_t peer_inode;      // under the queue's name when it connected (inode 0: none seen),
    uint64_t peer_change_ns;  // for ZV_MsgQueueWriterCurrent
    int32_t service_only;     // writer: the reader must be root or the service (ZV_MSGQUEUE_SERVICE)
    MsgQueueGather* gather;   // mailslot reader: chunks waiting for the rest of their message
    MsgQueueSenders* senders; // reader: whose messages it takes
    uint32_t refused_uid;     // reader: the user of the last message refused
    int32_t takes_rights;     // reader: its socket cannot refuse passed descriptors (no
                              // SO_PASSRIGHTS); its reads receive with room for credentials alone
    int32_t cut_told;         // mailslot reader: a datagram with passed descriptors was reported
    int32_t stopped;          // mailslot reader: takes no more datagrams (ZV_MsgQueueShutdown)
    uint32_t drain_left;      // stopped reader: datagrams it may still receive
};

// The callbacks get the context and cast it back to its queue: the context must be the first
// member of a standard-layout record.
static_assert(std::is_standard_layout_v<ZV_MsgQueue> && offsetof(ZV_MsgQueue, zur) == 0,
              "ZV_MsgQueue must begin with its ZUR context");
inline ZV_MsgQueue* MsgQueueOf(ZUR_Context* ctx) { return reinterpret_cast<ZV_MsgQueue*>(ctx); }

// --- socket transport (msgqueue_socket.cpp) ---------------------------------------------------

// Traces a failed system call (level 30, the queue's context) with its errno value and returns
// the matching result code (ZV_ERROR_GENERIC when the number has none).
int32_t MsgQueueFail(const char* function, int error, const char* file, int line);
#define MSGQUEUE_FAIL(function, error) MsgQueueFail(function, error, __FILE__, __LINE__)

// Checks the name and fills q->path for the queue's transport (q->pipe decides). ZV_EINVAL for a
// bad name or one too long for the platform name, ZV_ENAMETOOLONG for a path that does not fit
// a socket address.
int32_t MsgQueueSetPath(ZV_MsgQueue* q, const char* name);

// Reader: the senders it takes, the folders, the bound socket (a stale one of a dead reader is
// replaced; a mailslot's passes each sender's credentials), the pipe's listen and the wake
// event. Writer: a socket connected to the reader's. On failure the sockets
// made are closed again.
int32_t MsgQueueListen(ZV_MsgQueue* q);
int32_t MsgQueueConnect(ZV_MsgQueue* q);

// Closes what the record holds (the reader removes its socket file first) and drops the chunks
// gathered for unfinished messages. First failure.
int32_t MsgQueueCloseSockets(ZV_MsgQueue* q);

// Writer: replaces the socket by a new one connected to the reader, so that chunks of a message
// that went out only in part are never joined to the next message.
int32_t MsgQueueRenewWriter(ZV_MsgQueue* q);

// Raw read and write callbacks of ZUR.
int32_t MsgQueueMailslotRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer,
                             uint32_t size);
int32_t MsgQueueMailslotWrite(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                              uint32_t size);
int32_t MsgQueuePipeRead(ZUR_Context* ctx, void* info, uint32_t* length, void* buffer,
                         uint32_t size);
int32_t MsgQueuePipeWrite(ZUR_Context* ctx, void* info, uint32_t* length, const void* data,
                          uint32_t size);

// Reader's blocking wait after a raw read found nothing: until the transport has something or
// the wake event is signalled. 0 (read again), ZV_EINTR (woken; the event is reset) or a
// failure. Every ZV_MSGQUEUE_NAME_CHECK_MS (also while waiting) the reader checks that its name
// still refers to its own socket (MsgQueueCheckName).
int32_t MsgQueueWait(ZV_MsgQueue* q);

// Reader: when the socket file at q->path is no longer the one this reader bound (removed, or
// another process's socket in its place), records it in the message file and binds a new socket
// there in place of the old one (the descriptor number is kept). 0 when the name is its own
// again, else the failure of the new bind.
int32_t MsgQueueCheckName(ZV_MsgQueue* q);

// Reader: ZV_MsgQueueFolderOutsiders (arguments checked by the caller).
int32_t MsgQueueFolderOutsiders(ZV_MsgQueue* q, uint32_t* gid, char* text, size_t size);

// A file's change time in nanoseconds, as ZV_MsgQueueWriterCurrent compares it.
inline uint64_t MsgQueueChangeNs(const struct stat& st) {
    return static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u +
           static_cast<uint64_t>(st.st_ctim.tv_nsec);
}

// ZV_MsgQueueFolderMend (arguments checked by the caller).
int32_t MsgQueueFolderMend(const char* folder, uid_t service, uint32_t* old_mode, uint32_t* gid,
                           char* text, size_t size);

// What the kernel says now of the entry at path (a queue's socket name): its last name looked at
// beneath its folder's descriptor, never through a link nor across a mount point (ZV_EXDEV).
// ZV_OK, ZV_ENOENT, ZV_EXDEV, or the failure.
int32_t MsgQueueLookBeneath(const std::string& path, struct stat* info);

// Signals the reader's wake event.
int32_t MsgQueueSignalWake(ZV_MsgQueue* q);

// Mailslot reader: ZV_MsgQueueShutdown (arguments checked by the caller).
int32_t MsgQueueStopTaking(ZV_MsgQueue* q, uint32_t limit);

// Reader: also takes the messages of the users of group gid (ZV_MsgQueueAcceptGroup).
void MsgQueueAcceptGroup(ZV_MsgQueue* q, uint32_t gid);

// Reader: the group of MsgQueueAcceptGroup asked of source at each check (ZV_MsgQueueAcceptGroupFrom).
void MsgQueueAcceptGroupFrom(ZV_MsgQueue* q, int32_t (*source)(uint32_t* gid));

// --- framing helpers (mailslot_frame.cpp) -----------------------------------------------------

// True when the chunk (n bytes) continues a message of this queue's framing: tagged FB, or FF FF
// on a joining legacy reader. Every other chunk ends its message (or breaks the framing).
bool MsgQueueChunkContinues(const ZV_MsgQueue* q, const uint8_t* chunk, uint32_t n);

// After the tagged finder refused a record: removes that record and the records before it (the
// unfinished chunks of its message) from the receive buffer and resets the scan state.
void MsgQueueDropBroken(ZV_MsgQueue* q);
