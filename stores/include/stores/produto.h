// Product base of the transaction module.
//
// For a card (its issuer code as the network gives it, optionally with a BIN range) the base
// tells the brand, product, type and subtype, the 5-digit service code and whether the
// module's network accepts the card, and it rewrites the company's BIN rows when the host sends
// a BIN table. It answers from the product database (stores/prods.h) while a context is open,
// else from compiled-in tables: the product table of the network and a service-code table.
// Only networks 265 and 274 have a compiled-in product table.
//
// Acceptance is decided with "multibandeira.ini", section [Bandeiras]: each value with at least
// three ';' is a rule "brand;(ignored);type;network" (decimal numbers). The company's own file
// "config/empresas/<code>/multibandeira.ini" is used when it exists, else "config/
// multibandeira.ini", both under the product root. A card of type 4 (private label) is always
// accepted.
//
// Every call but the two group questions holds the product lock (recursive) for its whole run.
// The base has no stop: it lives for the process. Start-up failures are logged (context
// "DUREDAVEZ"); the look-ups never fail loudly.
#pragma once

#include <cstddef>
#include <cstdint>

// The product of a card as the module stores it in its journal record.
struct InfoProdutoCartao {
    uint32_t bandeira;
    uint16_t produto;   // 0 when taken from the compiled-in tables
    uint8_t flags;      // 0x01 brand created by the user, 0x03 product created by the user
    uint8_t tipo;
    uint16_t subtipo;
};

// Bytes of the stored form: brand u32, product u16, flags u8, type u8, subtype u16, all
// little-endian, in that order.
inline constexpr size_t INFO_PRODUTO_CARTAO_TAMANHO = 10;

// The stored form of info into out (10 bytes) and back.
void InfoProdutoCartaoCodifica(const InfoProdutoCartao* info, uint8_t* out);
void InfoProdutoCartaoDecodifica(const uint8_t* bytes, InfoProdutoCartao* info);

// Option bit of AtribuiFlagsProduto: cards that multibandeira.ini gives no network pass the
// acceptance check.
inline constexpr int32_t PRODUTO_ACEITA_REDE_ZERO = 0x01;

// ---- Start --------------------------------------------------------------------------------------

// Starts or restarts the base for the network: (re)opens the database context and selects the
// network's compiled-in product table. A network of 0 or less logs "Codigo IF invalido" and
// changes nothing; a network without a table logs "Falha ao carregar as tabelas", leaves the
// table look-ups empty and the institution number as it was (the database context stays).
void InicializaProdutoKorvo(int32_t rede);

// Closes the database context if open and opens a new one for the network over the product
// root; a failure is logged and leaves the base on its tables. Returns 0.
int32_t InicializaBaseProds(int32_t rede);

// ---- Look-ups (BIN texts may be NULL) -------------------------------------------------------

// The card's product into *info: from the database when it knows the card, else from the
// compiled-in table (product 0, flags 0); zero-filled when neither knows it.
void RetornaProdutoCartao(InfoProdutoCartao* info, const char* issuer);
void RetornaInfoProdutoCartao(InfoProdutoCartao* info, const char* issuer);
void RetornaProdutoCartaov2(InfoProdutoCartao* info, const char* issuer, const char* inferior,
                            const char* superior);

// The 5-digit service code into codigo (5 characters, no NUL; codigo may be NULL). 1 when one
// was found; 0 otherwise, codigo then reading "00000".
int32_t RetornaCodigoServicoCartao(char* codigo, const char* issuer);
int32_t RetornaCodigoServicoCartaov2(char* codigo, const char* issuer, const char* inferior,
                                     const char* superior);

// The product code text "%05u%04d%02X%02d%02d" (brand, product, flags, type, subtype: exactly
// 15 characters and a NUL) into codigo (16 bytes), from the database only; 16 zero bytes when
// the database does not know the card or a value does not fit its width.
void RetornaCodigoProdutoCartao(char* codigo, const char* issuer);
void RetornaCodigoProdutoCartaov2(char* codigo, const char* issuer, const char* inferior,
                                  const char* superior);

// 1 when the card is accepted by the base's network (or by network 0 with the option bit), else 0.
int32_t VerificaCartaoAceito(const char* empresa, const char* issuer);
int32_t VerificaCartaoAceitov2(const char* empresa, const char* issuer, const char* inferior,
                               const char* superior);

// 1 when the card is accepted by one of the quantidade networks of redes, else 0.
int32_t VerificaCartaoRede(const char* empresa, const char* issuer, const int32_t* redes,
                           int32_t quantidade);
int32_t VerificaCartaoRedev2(const char* empresa, const char* issuer, const char* inferior,
                             const char* superior, const int32_t* redes, int32_t quantidade);

// The network multibandeira.ini gives the card for the company, or -1.
int32_t RetornaRedeMultibandeira(const char* empresa, const char* issuer);

// 1 when the card's brand works with company groups on the network (also when the database is
// closed or the network does not enable groups brand by brand), else 0. Without the product lock.
int32_t BandeiraTrabalhaComGrupo(const char* issuer);
int32_t BandeiraTrabalhaComGrupov2(const char* issuer, const char* inferior,
                                   const char* superior);

// ---- BIN table load (only while the database context is open) -------------------------------

// Starts the rewrite of the company's BIN rows (first 8 characters of the code). 1 when it
// started, 0 when the database is closed or the start failed.
int32_t ComecaAtualizacaoBins(const char* empresa);

// Adds one range; the product type derived from the flags is passed along. No result.
void AdicionaBin(const char* inferior, const char* superior, const char* issuer, int32_t flags,
                 const char* texto);

// Ends the rewrite: commits when confirma is nonzero and no insert of a range failed, else rolls
// the company's rows back to what they were.
void TerminaAtualizacaoBins(int32_t confirma);

// Sets the option flags (PRODUTO_ACEITA_REDE_ZERO).
void AtribuiFlagsProduto(int32_t flags);
