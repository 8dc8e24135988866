// The product database "prods.db" as the report program reads it: whether the installation
// supports company groups, the groups that exist and the group of a company. A connection
// (TMkSqlite) is kept from AbreBancoProds to FechaBancoProds; the other calls are made only
// while AbreBancoProds's result (group support) is true. Main window thread only.
//
// Errors of SQLite (library, database, missing table) are thrown as ErroSqlite
// (report/sqlite_api.h); a missing SQLite library or a missing prods.db is not an error.
//
// prods.db lies in a folder the service writes: it and its write-ahead log are read beneath the
// product root as the journal's files are (report/arvore_log.h: as the root's owner, a regular
// file only, never through a link nor waiting on a FIFO), and the connection reads a private
// copy of the two in a folder of this process's own, so that nothing is made or changed in the
// root, nor wherever a link there points. Every later call reads the two again and, when they
// changed, opens a fresh copy: each call sees the database as it then stands. The copy lies in a
// folder "relkorvo-prods-XXXXXX" of the system's temporary folder, locked while the process
// lives and removed when the connection closes; each AbreBancoProds first removes the folders
// of that name that the user's processes left when they died (unlocked), looked at beneath the
// temporary folder's descriptor, never through a link nor across a mount point. The connection
// reads the service's schema defensively (SQLITE_DBCONFIG_DEFENSIVE on, trusted_schema off),
// and every call is bounded: a statement that runs past some 10^7 steps (a view that never
// ends) is interrupted and thrown as ErroSqlite.
#pragma once

#include <cstdint>
#include <string>

#include "report/modelos.h"
#include "report/sqlite_api.h"

// prods.db (or its write-ahead log) is there but could not be read as the header says: a link,
// a FIFO or another file that is no regular file, one the root's owner may not read, one too
// large. The text names the file and the cause.
class ErroLeituraProds : public ErroSqlite {
  public:
    ErroLeituraProds(const std::string& caminho, int32_t codigo);
};

// Opens pasta_config + "prods/prods.db" (a '/' is put between when pasta_config lacks it), as
// said above, and sets five PRAGMAs (a reader leaves the journal mode as it is); true when the
// table "Patch" gives a level of 13 or more. False without an error when the SQLite library or
// the file is missing (the object then stays unopened). Throws ErroLeituraProds when the file
// is there but cannot be read so; ErroSqlite when the database cannot be opened or read, and
// std::invalid_argument when the patch level is not an integer.
bool AbreBancoProds(const char* pasta_config);

// The group of the company cod_empresa into grupo (the IdGrupo of the first row found); true
// when it has one, false and grupo untouched otherwise. The code is bound as a parameter.
bool BuscaGrupoEmpresa(const std::string& cod_empresa, std::string& grupo);

// Appends every IdGrupo of GRUPO to lista, in the order SQLite returns them; true when there
// was at least one.
bool ListaGrupos(ListaTextos& lista);

// Whether the group id exists in GRUPO. The id is bound as a parameter.
bool ExisteGrupo(const std::string& id_grupo);

// Frees the connection (which closes it). Safe to call when nothing is open.
void FechaBancoProds();

// Test seam: called with the path of each private folder just made, before it is locked
// (nullptr: nothing).
void DefineAntesDeTravarCopia(void (*gancho)(const std::string& pasta));
