// Authoriser and card product names of the current record of the report given (COL_AUTORIZ
// and COL_NOMEPROD; the program's record when none is given), from its network code, card
// prefix, transaction code, the network-41 brand byte, the product table of "RELKORVO.INI" and
// the extension records of some networks.
//
// Names are Windows-1252 bytes with their exact trailing blanks; a name's length counts one
// character per byte. Upper-casing changes the letters a to z only.
#pragma once

#include <string>

#include "report/registro.h"

// Sets COL_AUTORIZ from the network byte (140) or, when that byte names no authoriser, from the
// 16-bit code at 210; a code in neither table gives "OUTROS     ".
void DeterminaNomeAutorizador(EstadoRelatorio& r = Relatorio());

// Sets the authoriser name, then the product name: the "RELKORVO.INI" table's name as found
// (case kept), else the network's rule, with any name beginning "VISA" whose blank-free copy
// continues "ELE" turned into "VISA ELECTRON", upper-cased in a to z. Networks 3 and 58, whose
// rules change only the authoriser name, show the authoriser name as product.
void DeterminaNomeProduto(EstadoRelatorio& r = Relatorio());

// The product rule of the 8-bit network code at 140 (networks 1, 3, 4, 10 and 58 also set
// COL_AUTORIZ); any network without a rule gives the authoriser name.
std::string NomeProdutoPorRede(EstadoRelatorio& r = Relatorio());
// The product rule of the 16-bit network code at 210; any code without a rule gives the
// authoriser name.
std::string NomeProdutoPorRedeEstendida(EstadoRelatorio& r = Relatorio());

// Card-prefix rules of networks 1, 4 and 10: each sets COL_AUTORIZ and COL_NOMEPROD.
void NomeProdutoRede001(EstadoRelatorio& r = Relatorio());
void NomeProdutoRede004(EstadoRelatorio& r = Relatorio());
void NomeProdutoRede010(EstadoRelatorio& r = Relatorio());
