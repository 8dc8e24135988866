// The five list filters of the listing (company, PDV, card number, product, authoriser) and the
// tests of the current record against them: the 19 combinations, each true only when exactly its
// filters are set (FiltraPdvProduto does not look at the authoriser filter) and each of them
// matches, and the card comparison in which a masked position ('*') matches any character.
//
// The matches read the decoded texts of the report's current record (r.campos) and the card
// field at 57 as the listing left it in the record buffer (unscrambled and masked); called
// without a report they read the program's record.
#pragma once

#include <string>

#include "report/registro.h"

struct FiltrosListagem {
    std::string empresa = "TODAS";      // "TODAS": no filter
    // At most 8 characters; "TODOS": no filter. It begins the terminal padded with blanks to 8
    // (blanks before it are not compared): a text ending in the padding's blanks takes that
    // identifier alone.
    std::string pdv = "TODOS";
    std::string cartao;                 // at most 45 characters; empty: no filter
    std::string produto = "TODOS";      // "TODOS": no filter
    std::string autorizador = "TODOS";  // "TODOS": no filter
};

// The filters the main window set from its fields.
FiltrosListagem& Filtros();

// True when any filter is set.
bool ExisteFiltro();

// True when each of the first n characters of cartao is '*' or equal to the character of filtro
// at that position (n = 0 gives true; a card shorter than n does not match). The listing passes
// the filter's length as n.
bool ComparaCartaoFiltro(const std::string& filtro, const std::string& cartao, size_t n);

// The product name (COL_NOMEPROD) without leading and trailing blanks and upper-cased equals the
// product filter treated the same way.
bool ProdutoConfere(const EstadoRelatorio& r = Relatorio());

bool FiltraEmpresa(const EstadoRelatorio& r = Relatorio());
bool FiltraPdv(const EstadoRelatorio& r = Relatorio());
bool FiltraAutorizador(const EstadoRelatorio& r = Relatorio());
bool FiltraCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraProduto(const EstadoRelatorio& r = Relatorio());
// These two compare the card filter with the COL_CARTAO text instead of the record's field.
bool FiltraEmpresaProdutoCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraProdutoCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraPdvCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraPdvAutorizador(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaPdvAutorizador(const EstadoRelatorio& r = Relatorio());
bool FiltraAutorizadorCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraPdvProduto(const EstadoRelatorio& r = Relatorio());
bool FiltraProdutoAutorizador(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaAutorizador(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaPdv(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaCartao(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaProduto(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaPdvProduto(const EstadoRelatorio& r = Relatorio());
bool FiltraEmpresaPdvCartao(const EstadoRelatorio& r = Relatorio());

// The listing's selection of the current record, run on the fields its acceptance decoded
// (company, terminal, the card field as shown) before the record is decoded whole: it belongs
// to the selected report kind and either no filter is set or one of the 19 combinations takes
// it. With the authoriser or the product filter set, the record's names and card text are
// decoded here first (DeterminaNomesRegistro), so every combination compares this record's.
bool RegistroSelecionado(EstadoRelatorio& r = Relatorio());
