// Front-end message files: a process of the switch shows short texts to the operator's
// front-end by dropping numbered message files into the product's "tmp" folder, where a
// front-end program outside the system picks them up and removes them.
//
// RegistroArqMensagem, the whole content of one file, 264 bytes, no header, no terminator:
//   offset 0, 8 bytes    sender name: its first 8 characters, the rest zero bytes
//   offset 8, 256 bytes  message text: its first 256 characters, the rest zero bytes
// The file is written, mode 0640 whatever the umask (the group reads it, only the writer
// changes it), under a unique temporary name "tmp/arq_XXXXXX.tmp" and then renamed, never
// replacing, to the first free slot "tmp/arq_0000.msg" to "tmp/arq_0099.msg"; the writer never
// deletes or overwrites a message of its own (a regular file of the effective user or root), so
// two writers never take the same slot. A slot held by anything else (another user's file, a
// link, a FIFO) takes no slot from the writer: the writer's file takes its name in one step and
// the entry is set aside under "arq_NNNN.msg.recusada.<seconds>" (ZV_PathPlaceOwn; where the
// writer may not move it, the slot is passed over). A slot whose name is a mount point (another
// user's file system) is passed over without anything on it being looked at or moved. Slot names
// are exact: "ARQ_0001.MSG" is not slot 1.
//
// The library hands GravaAuditTrace and GravaArqMensagemTrace to the trace sink before main.
#pragma once

#include <cstdint>

#include "framework/tracesink.h"

enum : uint32_t {
    ARQ_MENSAGEM_TAMANHO = 264,
    ARQ_MENSAGEM_REMETENTE = 8,
    ARQ_MENSAGEM_TEXTO = 256,
    ARQ_MENSAGEM_SLOTS = 100,
    // The slots a line members cause (a record of class MENSAGEM_DE_MEMBRO) may find taken: it
    // is placed only while fewer than this many slot names are taken (by anyone), so that at
    // least ARQ_MENSAGEM_SLOTS - ARQ_MENSAGEM_SLOTS_MEMBROS slots stay for the program's own
    // failures and its stop's lines, which may take every slot, when the front-end does not
    // read. Members cause at most 34 lines an interval (framework/frontmsg.h): this share holds
    // more than one interval of them.
    ARQ_MENSAGEM_SLOTS_MEMBROS = 50,
};

// The sink's writer of "TRACE_ESCREVEMENSAGEM" records: GravaArqMensagem of the record.
int32_t GravaArqMensagemTrace(ZV_TRACEREC* record);

// The sink's writer of "TRACE_GRAVAAUDIT" records: GravaAudit of the record, unchanged.
int32_t GravaAuditTrace(ZV_TRACEREC* record);

// Writes the record's text as one message file. Once per process first creates the folder
// "/korvo/./tmp" and fixes the sender name: the network short name of the module number
// (BK_RedeNomeCurto), defaulting to the module's name text, else the module number as "%03d"
// (0 to 999999999), else "Desconhecido". 0 when the file was placed in a slot. Otherwise the
// temporary file is removed and the result is the failure: that of creating, writing or closing
// the temporary file (ZV_EFAULT for a short write), ZV_EEXIST when all 100 slots hold messages
// of ours, the failure of placing it in the first slot that could not be had otherwise, or the
// failure of the removal itself. ZV_EINVAL for a NULL record.
// When no slot can be had and entries this process may not set aside hold some (another user's
// entries in a folder it may not move them from, mount points, or, where the system refuses
// openat2, any entry of another user), the message is kept in memory (up to 64, oldest first;
// past that the oldest goes to the system log, and the count of those is written first once
// slots free), written as soon as a slot frees (tried again every 250 ms by a thread that runs
// while any is kept, and at every later message, which goes after them), and the result is
// ZV_EAGAIN. A member's line (class MENSAGEM_DE_MEMBRO) is never kept: found with
// ARQ_MENSAGEM_SLOTS_MEMBROS or more slot names taken, or with messages kept, or with no slot
// to be had, it is dropped (the audit has each occurrence) and the result is ZV_ENOSPC. That the
// slots are held, and by whom (each account, by uid and name, with the
// number of names and mounts it holds, looked at without asking anything of a mount:
// ZV_HolderBeneath), is said in the system log and the audit, once an interval with its count
// (ResumoRepeticao), never in the message file.
int32_t GravaArqMensagem(const TRACE_ESCREVEMENSAGEM* record);

// The end of a process that writes messages: waits at most espera_ms for the messages kept to
// be written (slots freeing), then stops the thread that writes them and joins it; each message
// still kept is said in the system log, as is one posted meanwhile that finds no slot. A message
// after it is kept again (a process calls it last). Returns the number of messages not written.
int32_t EncerraArqMensagens(int32_t espera_ms);
