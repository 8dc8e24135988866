// Keyed database files on the system's SQLite library.
//
// The library carries no page codec of its own, so the codec sits below it, as a file-system
// shim (VFS "bkcodec") over the default unix VFS. A database opened through the shim with a
// key has every page enciphered as runtime/pagecodec.h lays it out, wherever the page goes:
//   - the database file, page by page (page number = offset / page size + 1; the page size and
//     reserve come from the plain bytes 16, 17 and 20 of page 1);
//   - the rollback journal, each page record by the page number written in front of it;
//   - the write-ahead log, each frame's page (the 24-byte frame header stays plain).
// Headers of the journal and the log, the log's shared-memory index and temporary files
// (statement journals, temporary tables) are not enciphered.
//
// A key comes from the URI parameters of the file name at open ("hexkey": the key bytes as hex
// digits; else "key": the bytes of the text), or from BK_SqlKey on an open connection before
// its first read. A new keyed database is given a reserve of 96 bytes per page before its
// first write; an existing one must have been written keyed (or re-keyed with BK_SqlRekey).
// A page that fails its tag never reaches the library: the read fails with
// SQLITE_IOERR_DATA and sqlite3_system_errno() gives the codec's code (25601 for a wrong key
// or a damaged page). Each failure is also traced (context "zvpr/sqlcodec", message
// "encryption error: %d"). The pragmas "key", "hexkey", "rekey" and "hexrekey" fail on the
// shim's files instead of being ignored.
//
// Every file of a connection is used under that connection's mutex, which is all the codec
// needs: it has no lock of its own.
#pragma once

#include <sqlite3.h>

// Holds an SQLite mutex (sqlite3_db_mutex, or one of sqlite3_mutex_alloc; NULL holds nothing)
// for the life of the object.
class BK_SqlMutexHold {
public:
    explicit BK_SqlMutexHold(sqlite3_mutex* mutex) : mutex_(mutex) { sqlite3_mutex_enter(mutex_); }
    ~BK_SqlMutexHold() { sqlite3_mutex_leave(mutex_); }
    BK_SqlMutexHold(const BK_SqlMutexHold&) = delete;
    BK_SqlMutexHold& operator=(const BK_SqlMutexHold&) = delete;

private:
    sqlite3_mutex* mutex_;
};

// Name of the shim's VFS.
#define BK_SQLCODEC_VFS "bkcodec"

// Registers the shim with SQLite once per process (over the VFS that is the default at the
// first call, the unix VFS), together with the automatic extension that gives a newly opened
// keyed database its reserve. With padrao non-zero the shim also becomes SQLite's default VFS.
// SQLITE_OK or SQLite's code. Safe to call from several threads.
int BK_SqlCodecRegistra(int padrao);

// Keys the database banco (NULL: "main") of an open connection: the codec of key (n bytes,
// derived by BK_SqlCodecDerivaChave) is attached to its file and a new database is given its
// reserve; n of 0 or less removes the codec. For use before the connection reads the database:
// pages it already holds are not read again. SQLITE_OK, or SQLITE_ERROR when banco names no
// database opened through the shim or the codec cannot be set up (the code is traced).
int BK_SqlKey(sqlite3* db, const char* banco, const void* chave, int n);

// Re-keys the database banco (NULL: "main") with key (n bytes; n of 0 or less leaves a plain
// file, whose pages keep their reserve). A plain database becomes keyed. The database is
// copied page by page into a file beside it ("<name>-rekey"), opened under the new key, and
// the copy is written back over the database in one transaction of this connection, with the
// old pages kept in the rollback journal under the old key: a crash leaves either the old or
// the new database. A write-ahead log is checkpointed and emptied first. The connection must
// have no transaction open and no other connection may be reading. SQLITE_OK, SQLITE_ERROR for
// a name that is not a database opened through the shim or a key that cannot be derived, or
// the library's code of the failing step (SQLITE_BUSY when readers hold the log).
int BK_SqlRekey(sqlite3* db, const char* banco, const void* chave, int n);
