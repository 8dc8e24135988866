// The five list filters of the listing (company, PDV, card number, product, authoriser) and the
// tests of the current record against them: the 19 combinations, each true only when exactly its
// filters are set (FiltraPdvProduto does not look at the authoriser filter) and each of them
// matches, and the card comparison in which a masked position ('*') matches any character.
//
// The matches read the decoded texts of the current record (Relatorio().campos) and the card
// field at 57 as the listing left it in the record buffer (unscrambled and masked).
#pragma once

#include <string>

struct FiltrosListagem {
    std::string empresa = "TODAS";      // "TODAS": no filter
    std::string pdv = "TODOS";          // at most 8 characters; "TODOS": no filter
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
bool ProdutoConfere();

bool FiltraEmpresa();
bool FiltraPdv();
bool FiltraAutorizador();
bool FiltraCartao();
bool FiltraProduto();
// These two compare the card filter with the COL_CARTAO text instead of the record's field.
bool FiltraEmpresaProdutoCartao();
bool FiltraProdutoCartao();
bool FiltraPdvCartao();
bool FiltraPdvAutorizador();
bool FiltraEmpresaPdvAutorizador();
bool FiltraAutorizadorCartao();
bool FiltraPdvProduto();
bool FiltraProdutoAutorizador();
bool FiltraEmpresaAutorizador();
bool FiltraEmpresaPdv();
bool FiltraEmpresaCartao();
bool FiltraEmpresaProduto();
bool FiltraEmpresaPdvProduto();
bool FiltraEmpresaPdvCartao();

// The listing's selection of the current record: it belongs to the selected report kind and
// either no filter is set or one of the 19 combinations takes it.
bool RegistroSelecionado();
