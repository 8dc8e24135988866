// Connection to the product database "config/prods/prods.db" under the product root.
//
// The installation provides the database; nothing here creates it or its tables. A connection
// is opened read-write in SQLite's full-mutex mode with a busy time-out of 3000 ms and six
// PRAGMAs (synchronous FULL, foreign keys on, automatic indexes on, temporary store FILE, WAL
// journal, UTF-8), and can be checked against a minimum schema version: the single value of
// column Id of table PATCH. The company-group tables need version 13.
//
// Besides connections that belong to their caller there is one shared, reference-counted
// connection for the short-lived query handles of the company groups: BK_ProdsDbObtem gives a
// reference (opening the connection when there is none), BK_ProdsDbLibera gives it back and
// closes the connection with the last reference.
//
// Results are SQLite's codes (0 success, 14 the file cannot be opened, 1 table PATCH missing,
// ...), 21 when the SQLite library is not thread-safe and 3 when the schema is older than asked
// or PATCH does not hold exactly one value. Nothing is logged: the callers report the code.
// After a failure no connection is left open.
#pragma once

#include <sqlite3.h>

#include <cstdint>

// Schema version from which the company-group tables exist.
inline constexpr int32_t BK_PRODSDB_VERSAO_GRUPOS = 13;

// A connection that belongs to its caller: the SQLite handle, NULL while closed.
struct BK_ProdsDb {
    sqlite3* db;
};

// The shared connection: a connection and the number of references to it. Reached only
// through BK_ProdsDbObtem, BK_ProdsDbHandle and BK_ProdsDbLibera.
struct BK_ProdsDbCompartilhada {
    BK_ProdsDb conexao;
    int32_t referencias;
};

// Opens "<raiz>/config/prods/prods.db" into *conexao (raiz NULL: the product root as the
// built-in path "/korvo/." resolves). A minimo above 0 checks the schema version. 0 with the
// open handle in conexao->db, else the failure (see the file comment) with conexao->db NULL.
// The caller closes a successful connection with sqlite3_close.
int32_t BK_ProdsDbAbre(const char* raiz, BK_ProdsDb* conexao, int32_t minimo);

// BK_ProdsDbAbre with the product root; the second also without a version check.
int32_t BK_ProdsDbAbreVersao(BK_ProdsDb* conexao, int32_t minimo);
int32_t BK_ProdsDbAbreSimples(BK_ProdsDb* conexao);

// Sets *referencia to the shared connection, opening it (product root, schema minimo) when there
// is none; a connection already shared is handed out without checking minimo again. 0, or the
// failure of the open (SQLITE_NOMEM when its record cannot be had) with *referencia NULL.
int32_t BK_ProdsDbObtem(BK_ProdsDbCompartilhada** referencia, int32_t minimo);

// The SQLite handle of the referenced connection; NULL for a NULL holder or reference.
sqlite3* BK_ProdsDbHandle(BK_ProdsDbCompartilhada** referencia);

// Gives the caller's reference back. The last one closes the connection, frees the record and
// sets *referencia to NULL; while others remain *referencia is left as it was and must not be
// given back again. A NULL holder or reference does nothing.
void BK_ProdsDbLibera(BK_ProdsDbCompartilhada** referencia);
