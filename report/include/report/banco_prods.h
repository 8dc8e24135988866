// The product database "prods.db" as the report program reads it: whether the installation
// supports company groups, the groups that exist and the group of a company. One connection
// (TMkSqlite) is kept from AbreBancoProds to FechaBancoProds; the other calls are made only
// while AbreBancoProds's result (group support) is true. Main window thread only.
//
// Errors of SQLite (library, database, missing table) are thrown as ErroSqlite
// (report/sqlite_api.h); a missing SQLite library or a missing prods.db is not an error.
#pragma once

#include <string>

#include "report/modelos.h"

// Opens pasta_config + "prods/prods.db" (a '/' is put between when pasta_config lacks it) and
// sets its six PRAGMAs; true when the table "Patch" gives a level of 13 or more. False without
// an error when the SQLite library or the file is missing (the object then stays unopened).
// Throws ErroSqlite when the database cannot be opened or read, and std::invalid_argument when
// the patch level is not an integer.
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
