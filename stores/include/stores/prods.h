// Product and BIN interface over the product database, for one card network (institution).
//
// A context owns a connection of its own (BK_ProdsDbAbre, no version check) and twelve
// prepared statements, and answers which brand and product a card's issuer code (and BIN
// range) belongs to, the product record, its service code and whether the brand works with
// company groups on the network; it also rewrites a company's BIN rows in one transaction.
//
// Finding brand and product: with a lower BIN, the range is padded to 9 characters (the lower
// bound with '0', the upper bound, or the lower BIN again, with '9') and a known BIN range
// (BINS_CONHECIDOS) whose product has the same type-and-subtype as the issuer code's product
// wins; otherwise the issuer mapping of the network (IF_ISSUER_COD_PROD) answers.
//
// Results: 0 success; 3 the group tables are not available; 6 no context, a context or
// transaction that fails to start, or no product row; 12 no brand and product for the card, or
// a failed write. Failures are logged through BK_Log (context "vozudurov/lib_korprods") as
// "[<call text>][<SQLite message>][<SQLite code>]".
//
// Product look-ups (BK_ProdsRetornaProdutov2) are kept while the database is unchanged: in WAL
// mode every commit, by any connection of any process, rewrites the WAL index header in shared
// memory, and a look-up answered under the header that is there now is answered again from
// memory, its failure line logged again as it was, without a read transaction (three system
// calls). A changed or unreadable header, or a transaction of the context's own, reads the
// database again.
//
// Each look-up, each added range and the delete that starts a rewrite run under the context's
// lock, so one context may serve several threads; "BEGIN", "COMMIT" and "ROLLBACK" run outside
// it, and one rewrite at a time per context is the caller's rule.
#pragma once

#include <cstdint>

enum : int32_t {
    BK_PRODS_OK = 0,
    BK_PRODS_SEM_GRUPO = 3,
    BK_PRODS_ERRO = 6,
    BK_PRODS_SEM_CARTAO = 12,
};

// Characters of a BIN as the database keeps it.
inline constexpr int32_t BK_PRODS_TAMANHO_BIN = 9;

struct BK_ProdsContexto;

// A product of the database (memory only).
struct BK_ProdsInfoProduto {
    int32_t bandeira;
    int32_t produto;
    int32_t tipo;                          // column "tipo", or 4 for a private label
    int32_t subtipo;
    int32_t temporario;
    int32_t criado_pelo_usuario;
    int32_t bandeira_criada_pelo_usuario;
    int32_t reservado;                     // always 0
    int32_t private_label;                 // 1 when column "privatelabel" is nonzero
    char nome[48];                         // column "nome", cut to 47 characters
};

// Creates a context for the institution over "<raiz>/config/prods/prods.db" (raiz NULL: the
// product root). 0 with *contexto set, or 6 with *contexto NULL (the cause is logged). The
// message buffer and its size are accepted and left untouched. Statement 2 (known BIN ranges)
// and the two group statements are optional: without them the context answers from the issuer
// mapping alone and the group questions give 3.
int32_t BK_ProdsInicializaKor(BK_ProdsContexto** contexto, int32_t instituicao, const char* raiz,
                              char* mensagem, int32_t tamanho);

// Finalizes the statements, closes the connection and frees the context; NULL is ignored.
void BK_ProdsFinaliza(BK_ProdsContexto* contexto);

// Starts a rewrite of the company's BIN rows of the network: "BEGIN", then deletes the
// company's EMPRESA_IF_BIN rows of the network (BIN and IF_BIN rows stay). The company code is
// kept (its first 11 characters) until the next start. 0, or 6 when "BEGIN" fails.
int32_t BK_ProdsComecaAtualizacaoBins(BK_ProdsContexto* contexto, const char* empresa);

// Adds one range of the rewrite: the brand and product of the card go into BIN and IF_BIN (a
// row already there counts as added) and EMPRESA_IF_BIN for the company. 0; 12 when the card
// has no brand and product (nothing added) or an insert fails; 6 for a NULL context or bound.
// The product type and the last argument are accepted and not used.
int32_t BK_ProdsAdicionaBin(BK_ProdsContexto* contexto, const char* inferior, const char* superior,
                            const char* issuer, int32_t tipo, const char* extra);

// Ends the rewrite: "COMMIT" when confirma is nonzero and every insert since the start
// succeeded, else "ROLLBACK" (a rollback that replaces a commit is logged), so a failed load
// never leaves the company without its previous rows. NULL is ignored.
void BK_ProdsTerminaAtualizacaoBins(BK_ProdsContexto* contexto, int32_t confirma);

// The product of the card into *produto (zero-filled first, also for a NULL context). 0; 12 no
// brand and product for the card; 6 no context or no product row.
int32_t BK_ProdsRetornaProdutov2(BK_ProdsContexto* contexto, const char* issuer,
                                 const char* inferior, const char* superior,
                                 BK_ProdsInfoProduto* produto);

// The product's service code into *codigo. 0; 12 no brand and product, or no service row
// (*codigo unchanged); 6 no context.
int32_t BK_ProdsRetornaCodigoServico1v2(BK_ProdsContexto* contexto, const char* issuer,
                                        const char* inferior, const char* superior,
                                        int32_t* codigo);

// Whether the card's brand works with company groups on the network (*flag 1 or 0). 0, 3, 6
// or 12.
int32_t BK_ProdsBandeiraTrabalhaComGrupov2(BK_ProdsContexto* contexto, const char* issuer,
                                           const char* inferior, const char* superior,
                                           int32_t* flag);

// Whether the network enables company groups brand by brand (*flag 1 or 0). 0, 3 or 6.
int32_t BK_ProdsHabilitaPorBandeira(BK_ProdsContexto* contexto, int32_t* flag);

// Whether the card is known (*flag 1 or 0; 1 when the context is NULL). 0 or 6.
int32_t BK_ProdsVerificaIssuerv2(BK_ProdsContexto* contexto, const char* issuer,
                                 const char* inferior, const char* superior, int32_t* flag);

// The forms without BIN range.
int32_t BK_ProdsRetornaProduto(BK_ProdsContexto* contexto, const char* issuer,
                               BK_ProdsInfoProduto* produto);
int32_t BK_ProdsRetornaCodigoServico1(BK_ProdsContexto* contexto, const char* issuer,
                                      int32_t* codigo);
int32_t BK_ProdsBandeiraTrabalhaComGrupo(BK_ProdsContexto* contexto, const char* issuer,
                                         int32_t* flag);
int32_t BK_ProdsVerificaIssuer(BK_ProdsContexto* contexto, const char* issuer, int32_t* flag);

// Sets *flag to 0: 0, or 6 for a NULL context.
int32_t BK_ProdsConsultaVazia(BK_ProdsContexto* contexto, const void* ignorado, int32_t* flag);
