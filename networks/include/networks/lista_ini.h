// INI table lists, the integrity text of an INI file set and fixed-position field checks.
//
// The network table stores keep each table as a numbered list of keys in an INI file, one record
// text per key, with the list's count under a count key, and guard the file set with an
// integrity text: the order-free sum (runtime/integrity.h) over every (section, key, value)
// written or read through a sum holder. A writer passes every value through the holder and ends
// with GravaControleIni; a reader sums the same values with LeValorIni and LeListaIni and ends
// with VerificaHtIni, which proves that no value was changed, added or removed.
//
// Result codes: 0, ZV_ENOMEM (12) for memory and for every failed check (the stores' callers
// know only "refused"), ZV_EIO for an INI write that failed.
#pragma once

#include <cstdint>

// A numbered list of keys. The key of number n is formato_chave applied to n ("range_%03d" with
// 3 gives range_003; a format without a conversion names a single key). The count is the
// integer at [secao_contador] chave_contador (0 when missing); without count texts (both NULL)
// the list has a count of 1.
struct DescritorListaIni {
    int32_t indice;              // number of the first key (or of the key that is read)
    const char* secao_contador;  // NULL: no count key
    const char* chave_contador;
    const char* secao_chave;
    const char* formato_chave;
};

// The holder of an integrity sum (32 bytes, allocated by CriaHashIntegridade).
struct HashIntegridadeIni {
    uint8_t* soma;
};

// Allocates a sum and starts it. 0, or ZV_ENOMEM (the out pointer is NULL).
int32_t CriaHashIntegridade(uint8_t** soma);
// The same, storing the new sum in the caller's holder.
int32_t CriaHashIntegridade(HashIntegridadeIni* holder);
// Frees the holder's sum (for a reader or writer that stops before VerificaHtIni or
// GravaControleIni, which free it themselves). Accepts NULL and an empty holder.
void LiberaHashIntegridade(HashIntegridadeIni* holder);

// Reads the key numbered by the descriptor's index into texto (size bytes, NUL-terminated;
// empty when missing). A non-empty value is added to the sum (section, key, value) when a
// holder is given. With a count pointer, the list's count is stored there as well. Returns texto.
char* LeValorIni(HashIntegridadeIni* ht, const DescritorListaIni* descritor, char* texto,
                 const char* arquivo, uint32_t tamanho, int32_t* quantidade);

// Parses one record text; NULL refuses it.
typedef void* (*BK_MontaRegistroIni)(const char* texto, void* usuario);

// Reads count values from the descriptor's index on (each at most 1224 characters); each
// non-empty value is summed and given to monta; every non-NULL record is kept. Returns a
// malloc'ed array of the records (the caller frees it with free) with *quantidade records, or
// NULL with *quantidade 0 when nothing was kept, no sum holder is given or the array cannot be
// allocated (then nothing is read). The count is not covered by the integrity text, so it is
// bounded by the file: only the numbers in range whose keys the section holds are looked up, and
// the array is allocated for those before reading. A key format without a number is read once.
void** LeListaIni(HashIntegridadeIni* ht, const DescritorListaIni* descritor, void* usuario,
                  const char* arquivo, BK_MontaRegistroIni monta, int32_t* quantidade);

// Reads the stored integrity text (at most 64 characters, not summed), compares it with the sum
// and frees the sum. 0 when equal, ZV_ENOMEM otherwise (also for a missing text or sum).
int32_t VerificaHtIni(HashIntegridadeIni* ht, const char* arquivo,
                      const DescritorListaIni* descritor_ht);

// Writes texto under the key numbered by the descriptor's index, or, for a negative index, by
// the stored count plus 1; the value is summed when a holder is given; then the count key is
// set to that number (when the descriptor has count texts). 0 or ZV_EIO.
int32_t GravaValorIni(HashIntegridadeIni* ht, const DescritorListaIni* descritor,
                      const char* texto, const char* arquivo);

// Rebuilds the text of record i of a table; the text is malloc'ed (freed by the caller), NULL
// when it cannot be built.
typedef char* (*BK_RemontaRegistroIni)(const void* tabela, int32_t i);

// Writes the count key with quantidade, then keys indice .. indice + quantidade - 1 with the
// texts remonta gives (each summed and freed). 0, ZV_EIO, or ZV_ENOMEM when a text could not
// be built (the keys before it stay written).
int32_t GravaListaIni(HashIntegridadeIni* ht, const DescritorListaIni* descritor,
                      int32_t quantidade, const void* tabela, const char* arquivo,
                      BK_RemontaRegistroIni remonta);

// Writes the version, the current date and time (DataHoraAtual), all three summed, then the
// final integrity text (not summed) under the integrity descriptor's key; frees the sum.
// 0, ZV_EIO, or ZV_ENOMEM when the holder has no sum.
int32_t GravaControleIni(HashIntegridadeIni* ht, const char* arquivo,
                         const DescritorListaIni* descritor_versao, const char* versao,
                         const DescritorListaIni* descritor_data,
                         const DescritorListaIni* descritor_hora,
                         const DescritorListaIni* descritor_ht);

// Reads the control keys a table file keeps in its section secao: VersaoTabela into versao (9
// bytes), DataUltimaInicializacao into data (9 bytes) and HorarioUltimaInicializacao into hora
// (7 bytes); each value read is added to the holder's sum as it stands in the file, then moved
// right and filled with '0' to its width (8, 8, 6). A missing key reads as all zeros.
void LeControleIni(HashIntegridadeIni* ht, const char* arquivo, const char* secao, char* versao,
                   char* data, char* hora);

// The local date "YYYYMMDD" (9 bytes with the NUL) and time "HHMMSS" (7 bytes) of the
// framework's clock (BK_Time64).
void DataHoraAtual(char* data, char* hora);

// Moves a text shorter than largura right in place and fills the left with preenchimento
// ("123", 8, '0' gives "00000123"); a text as long or longer stays unchanged. The buffer holds
// at least largura + 1 bytes.
void AlinhaTextoDireita(char* texto, int32_t largura, char preenchimento);

// Field kinds of a check list.
enum : int32_t {
    BK_CAMPO_NUMERICO = 0,        // decimal digits
    BK_CAMPO_NUMERICO_SINAL = 1,  // decimal digits after an optional leading '-'
    BK_CAMPO_ALFANUMERICO = 2,    // letters or digits
    BK_CAMPO_IMPRIMIVEL = 3,      // printable characters
    BK_CAMPO_ALFABETICO = 4,      // letters
    BK_CAMPO_HEXADECIMAL = 5,     // hexadecimal digits
    BK_CAMPO_REGEX = 6,           // matches a pattern (framework/regex.h)
};

enum : int32_t { BK_VALIDACAO_CAPACIDADE = 64, BK_VALIDACAO_PADRAO = 65 };

struct BK_CampoValidacao {
    int32_t tipo;
    char padrao[BK_VALIDACAO_PADRAO];
    int32_t posicao;
    int32_t tamanho;
};

struct BK_ValidacaoCampos {
    int32_t capacidade;
    int32_t quantidade;
    BK_CampoValidacao campos[BK_VALIDACAO_CAPACIDADE];
};

// An empty check list (malloc'ed; freed by ValidaEMontaRegistro or LiberaValidacaoCampos).
// 0 or ZV_ENOMEM.
int32_t CriaValidacaoCampos(BK_ValidacaoCampos** lista);
void LiberaValidacaoCampos(BK_ValidacaoCampos* lista);
// Adds a field of kind 0-5 (any other kind passes without a test). 0, or ZV_ENOSPC when the
// list already holds 64 fields (the field is refused), ZV_EINVAL for a negative position or
// length.
int32_t IncluiCampoValidacao(BK_ValidacaoCampos* lista, int32_t posicao, int32_t tamanho,
                             int32_t tipo);
// Adds a field that must match padrao. 0; ZV_ENOSPC for a full list; ZV_EINVAL for a pattern
// over 64 characters or a negative position or length.
int32_t IncluiCampoRegexValidacao(BK_ValidacaoCampos* lista, int32_t posicao, int32_t tamanho,
                                  const char* padrao);
// 0 when the text is at least as long as the sum of the field lengths and every field passes;
// ZV_ENOMEM otherwise (also for a field that lies past the end of the text).
int32_t ValidaCampos(const BK_ValidacaoCampos* lista, const char* texto);
// Checks texto with lista, stores the result in *resultado (when given) and frees lista. On a
// failed check NULL; else monta's record, with *resultado ZV_ENOMEM when monta returns NULL.
void* ValidaEMontaRegistro(const char* texto, BK_ValidacaoCampos* lista, int32_t* resultado,
                           BK_MontaRegistroIni monta, void* usuario);
