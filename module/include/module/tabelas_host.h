// The host tables of a company in memory (BIN ranges, card brands, EMV AIDs and CA public
// keys, read from its "config/vessa/<company>/tabelas.ini"), the look-ups over them and the
// BIN list the PDV receives.
//
// The loaded tables are an immutable snapshot under shared ownership: a load builds a new one
// and publishes it in the live entry under the entry hold; the live entry and every copy of it
// keep a reference (module/empresa_modulo.h), so a look-up or a copy keeps reading the tables it
// took while a reload publishes new ones. Line texts are returned as pointers into the
// snapshot of the entry or copy given: they stay valid while that entry or copy keeps it.
//
// A look-up on the live entry runs while the caller holds it; a look-up on a copy needs no hold.
//
// tabelas.ini (written by the table download; tests write it with the same layout):
//   [geral] versaoBins, versaoBandeiras, versaoAid, versaoChaves (8 characters),
//           NumeroBandeiras, NumeroAid, NumeroChavePublica, NumeroBins ("%d"),
//           assinatura (the integrity text, runtime/integrity.h)
//   [Geral] VersaoTabela (10 characters)
//   [bandeiras] band_001..  brand lines of 25 characters
//   [aid] aid_001..         AID lines of 303 characters
//   [chavespublicas] cakey_001..  CA-key lines of 572 characters
//   [bins] bins_001..       BIN lines of 24 characters
// The integrity sum takes (section, key, value) of every line and of every count.
#pragma once

#include <cstdint>

struct EmpresaModulo;
struct ContextoTrn;

// Line widths (a line of the file) and the strides of the lines in memory.
inline constexpr int32_t TAM_LINHA_BIN = 24;
inline constexpr int32_t TAM_LINHA_BANDEIRA = 25;
inline constexpr int32_t TAM_LINHA_AID = 303;
inline constexpr int32_t PASSO_LINHA_AID = 304;  // each line followed by a NUL
inline constexpr int32_t TAM_LINHA_CHAVE = 572;
inline constexpr int32_t PASSO_LINHA_CHAVE = 573;

// BIN line columns.
enum : int32_t {
    BIN_MIN_RANGE = 0,       // 10 characters
    BIN_MAX_RANGE = 10,      // 10 characters
    BIN_ID_BANDEIRA = 20,    // TefBrandId, 3 characters
    BIN_VERSAO = 23,
    TAM_RANGE_BIN = 10,
};
// Brand line columns.
enum : int32_t {
    BANDEIRA_ID = 0,          // 3 characters
    BANDEIRA_DESCRICAO = 3,   // 20 characters
    BANDEIRA_TIPO = 23,       // '1' debit, '2' credit, '3' alternative debit, others
    TAM_ID_BANDEIRA = 3,
    TAM_DESCRICAO_BANDEIRA = 20,
};

// The loaded tables of a company (read-only; the counts are those of the file, 0 for a table
// whose lines could not be allocated). Each line buffer holds one zero-filled line more than
// the count.
struct TabelasHost {
    uint16_t QtdBins;
    uint16_t QtdBandeiras;
    uint16_t QtdAid;
    uint16_t QtdChaves;
    const char* Bins;       // QtdBins lines of 24 characters back to back, or NULL
    const char* Bandeiras;  // lines of 25 characters, or NULL
    const char* Aid;        // lines of 303 characters at a stride of 304, or NULL
    const char* Chaves;     // lines of 572 characters at a stride of 573, or NULL
};

// Snapshot references (the entry and copy calls use them; NULL is ignored). Adquire returns
// its argument.
TabelasHost* AdquireTabelasHost(TabelasHost* tabelas);
void LiberaTabelasHost(TabelasHost* tabelas);

// Clears the table area of the entry or copy (versions, version text, its snapshot reference).
void LimpaTabelasEmpresa(EmpresaModulo* empresa);

// Loads the company's tabelas.ini into its live entry (empresa: the live entry or a copy,
// which then receives the new entry), then writes the EMV table file (GeraParametrosEmv) and
// runs CarregaMultibandeira. true when loaded. Refusals: opening state 12 ("Ha carga de tabela
// em andamento. %.8s"); no file ("Nao ha arquivo de tabelas: %s"; area cleared); an integrity
// text that does not match ("Arquivo de tabelas corrompido: %s"; area cleared).
bool CarregaTabelasEmpresa(EmpresaModulo* empresa);
// true when the four tables are loaded (each with lines).
bool TabelasCarregadas(const EmpresaModulo* empresa);

// The brand line whose first 3 characters equal id, or NULL.
const char* BuscaBandeiraTabela(const EmpresaModulo* empresa, const char* id);
// The brand line (BuscaBandeiraPorBin) or the BIN line (BuscaBinPorCartao) of the first BIN
// line, in file order, whose range holds the card number (the first min(length, 10) digits
// compared with MinRange and MaxRange) and whose brand exists with the brand type tipo; NULL.
const char* BuscaBandeiraPorBin(const EmpresaModulo* empresa, char tipo, const char* cartao);
const char* BuscaBinPorCartao(const EmpresaModulo* empresa, char tipo, const char* cartao);
// The first AID line of the context's company whose AidLen (2 decimal digits, n) is followed
// by 2n characters equal to aid; logs "Achei ---> AID:[%02d %.32s]" with numero. NULL.
const char* BuscaAidTabela(const ContextoTrn* contexto, const char* aid, int32_t numero);

// false unless the company handles several brands (its multi-brand flag); then whether the
// brand line's id (trailing blanks removed, '0'-padded to 3) is accepted for the company.
bool BandeiraHabilitadaEmpresa(const EmpresaModulo* empresa, const char* linha_bandeira);

// Builds the company's BIN list for the PDV into out (at most capacidade bytes: entries of a
// length byte, 'c' or 'd', MinRange "-" MaxRange, then a 0 byte) and rewrites the product
// database's BIN rows of the company. The bytes written; 0 without a BIN table ("Tabela de
// bins indefinida na empresa %.8s").
int32_t MontaListaBins(const EmpresaModulo* empresa, uint8_t* out, int32_t capacidade);
// The empty list: one entry "c000000-000000" (length 14). Returns 15.
int32_t ListaBinsVazia(uint8_t* out);
