// General utilities that the framework offers to the switch's modules: a debug print switch with
// a hex dump, the mandatory-field check of ISO 8583 style messages, card masking, packed BCD,
// date routines, the DEDEDO tag reader, aligners and other small text routines, a few file tests,
// the company-record read of the PDV side, the terminal parameter bits and the PIN-block
// compatibility pass.
//
// Texts are NUL-terminated Windows-1252 bytes. Where a routine writes into a buffer whose size it
// is not given, the caller's buffer must hold what the routine's comment says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---- Debug output (standard error) --------------------------------------------------------------

// Sets the process-wide debug switch (0 at load); a non-zero value also writes "DEBUG ON\n".
void DefineDebug(int32_t on);

// With the debug switch on writes the formatted text and a line feed; otherwise nothing.
void PrintDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// With the debug switch on, data given and length not 0: writes "<title> - tam:<length>" when a
// title is given, then one 79-column line per 16 bytes: each byte i of the group as two hex
// digits at column 3i, '-' at column 23, and at column 60 + i the byte itself when it is 32 to
// 125, else '.'.
void DumpHexDebug(const void* data, uint32_t length, const char* title);

// ---- Message and field routines -----------------------------------------------------------------

// Copies the key of "key=value" (one leading ';' skipped) up to '=', NUL or the byte 4, at most
// 19 characters, NUL-terminated, into out (at least 20 bytes). 1 when the copy stopped at '='.
int32_t ExtraiNomeCampo(const char* item, char* out);

// One rule of the mandatory-field table: the field number (1 to 127) and the warning kind
// (non-zero "Alerta", zero "ALERTA").
struct RegraCampo {
    int8_t campo;
    int32_t alerta;
};

// The rules of one message type (a text of up to 7 characters, compared whole).
struct RegrasTipoMensagem {
    char tipo[8];
    int8_t quantidade;        // rules in use, 0 to 32
    RegraCampo regras[32];
};

// Checks an ISO 8583 style text message (4-character type, 16 hex digits of the first bitmap
// and, when its first bit is set, 16 more of the second) against the entry of its type: every
// rule whose field is absent is printed with PrintDebug. 0 when the type has no entry, else 1.
int32_t VerificaCamposObrigatorios(const char* mensagem, const RegrasTipoMensagem* tabela,
                                   int32_t quantidade);

// 1 when the field's bit is set in a bitmap of bytes bytes (bit 1 is the most significant bit of
// the first byte); 0 for a field outside 1 to 8 x bytes.
int32_t BitLigado(const uint8_t* bitmap, int32_t campo, int32_t bytes);

// Index (in *indice) of the entry whose type equals tipo. 1 when found, else 0.
int32_t BuscaTipoMsg(const RegrasTipoMensagem* tabela, const char* tipo, int32_t* indice,
                     int32_t quantidade);

// The value of the two-character tag in the "DEDEDO:" item of text (entries of tag, three
// decimal digits of length, the data and an optional ';'): copies min(length, maximo) data bytes,
// never beyond the end of the text, into out and returns that count; 0 when absent.
int32_t BuscaTagDededo(const char* texto, const char* tag, char* out, int32_t maximo);

// First occurrence of the pattern within the data's length, or NULL.
const void* BuscaBytes(const void* dados, const void* padrao, size_t tamanho_dados,
                       size_t tamanho_padrao);

// 1 when all count bytes equal the character (1 for a count of 0), else 0.
int32_t TodosIguais(const void* dados, size_t quantidade, char caractere);

// Decimal value (atoi) of the first min(length, 10) characters of the field.
int32_t ConverteCampoInt(const char* campo, int32_t tamanho);

// Value of at most 8 hex digits of the text (length 0 or less: the whole text, of which the
// first 8 characters); 0 when they do not parse.
uint32_t ConverteHexa8(const char* texto, int32_t tamanho);

// ---- Card masking -------------------------------------------------------------------------------

// Writes the masked card (at most size - 1 characters and a NUL) into out. With n characters:
// 16 or more keep the first 6 and last 4; 10 to 15 mask the first n - 4; fewer than 10 mask all.
// 0; ZV_EINVAL for a NULL or empty card, NULL out or size 0; ZV_ENOMEM when the working copy of a
// card longer than 63 characters cannot be allocated. The working copy is wiped.
int32_t MascaraCartao(char* out, size_t tamanho, const char* cartao);

// MascaraCartao into one process-wide 20-byte buffer, which it returns; the next call overwrites
// it, so threads use MascaraCartao with their own buffers.
char* MascaraCartaoEstatico(const char* cartao);

// ---- BCD and hex --------------------------------------------------------------------------------

// Packs count digits two per byte into (count + 1) / 2 bytes of out; an odd count ends with the
// pad nibble F; ':' to '?' count as the digits 10 to 15. Returns (count + 1) / 2.
int32_t CompactaBcd(const char* digitos, int32_t quantidade, uint8_t* out);
// The same without accepting ':' to '?'. Returns (count + 1) / 2.
int32_t CompactaBcdEstrito(const char* digitos, int32_t quantidade, uint8_t* out);

// Writes 2 x count upper-case hex digits of the bytes into out, without a NUL.
void ExpandeBcd(const uint8_t* bytes, int32_t quantidade, char* out);

// Writes the digits of count packed bytes, without the last nibble when it is F, and a NUL into
// out (2 x count + 1 bytes). Returns the number of digits.
int32_t ExpandeBcdSemF(const uint8_t* bytes, int32_t quantidade, char* out);

// ---- Text ---------------------------------------------------------------------------------------

// Remove leading and trailing blanks (or trailing ones only) in place; return the text.
char* TiraBrancos(char* texto);
char* TiraBrancosDireita(char* texto);

// Copies the text's next item up to the separator (min(item length, size - 1) characters and a
// NUL; nothing when size is 0) into out. Returns the advance to the next item: the item length
// plus the separator length, or the whole text length when the separator does not occur.
int32_t ExtraiItem(const char* texto, char* out, int32_t tamanho, const char* separador);

// Replaces, in place, each character of the mask other than '.', '/', '-', ':' and ' ' by the
// next character of caracteres (while they last). Returns the mask's length.
int32_t AplicaMascaraTexto(char* mascara, const char* caracteres);

// Copies the field of *quantidade characters without its leading '0' characters into out (no
// NUL added) and stores the copied length in *quantidade (0 for an all-zero field).
void RemoveZerosEsquerdaN(const char* texto, char* out, int32_t* quantidade);

// Leading '0' characters among the first n characters (n when all are '0').
uint16_t ContaZerosEsquerda(const char* text, uint16_t n);
// Trailing blanks among the first n characters, counted from character n backwards.
uint16_t ContaBrancosDireita(const char* text, uint16_t n);
// The first n characters without their leading '0' characters into out (n + 1 bytes), with a NUL.
void RemoveZerosEsquerda(const char* text, char* out, uint16_t n);

// "%d" of the value right-aligned in width characters with leading zeros, and a NUL, into out
// (which holds the longer of width and the number's length, plus 1). Returns the length written.
int32_t FormataIntZeros(int32_t valor, int32_t largura, char* out);

// Trims the text in place and writes it right-aligned with leading '0' in min(width, 32)
// characters and a NUL into out; returns that width. A trimmed text longer than the width is
// refused: out is emptied and the result is 0.
int32_t PreencheZerosEsquerda(char* texto, int32_t largura, char* out);

// Rewrites the text in place to min(width, 257) characters (its buffer holds that many and a
// NUL), right-aligned when right is 1, else left-aligned, padded with fill (a blank when fill is
// 0 or a byte of 128 or more). Returns the width. A text longer than the width is refused: it is
// left as it was and the result is 0.
int32_t AlinhaPreenche(char* texto, int32_t largura, char preenchimento, int32_t direita);

// Copies the leading run of characters 32 to 127 of the text, at most maximo of them, and a NUL
// into out.
void CopiaImprimivel(const char* texto, char* out, int32_t maximo);

// Trims the text, cuts it to width characters and writes it centred (from (width - length) / 2)
// in width blanks, then a NUL, into out (width + 1 bytes); a width of 0 or less gives "".
void CentralizaTexto(char* out, const char* texto, int32_t largura);

// Replaces every byte of the text through the accent table (accented Latin-1 letters to their
// plain letter; control bytes, 127 to 191 and letters without a plain form to a blank).
void RemoveAcentos(char* texto);

// The amount in cents (2 to 13 digits) rounded to whole units: the value of all but the last two
// characters, plus 1 when the last two exceed 50. -1 for a text of another length.
int64_t ArredondaCentavos(const char* valor);

// An amount in cents given as decimal digits, as text with '.' between thousands and ',' before
// the two decimals ("123456" gives "1.234,56", "5" gives "0,05") into out, which holds at least
// 48 bytes. Amounts of more than 31 significant digits are outside what it takes: out is
// emptied. Returns out.
char* FormataValorMonetario(const char* digits, char* out);

// Writes two characters into out: "M1" to "M9" for 1 to 9, "MA" to "MZ" for 10 to 35, otherwise
// "99" (no NUL). 1 unless the result is "99".
int32_t FormataCodigoM36(int32_t numero, char* out);

// ---- Dates --------------------------------------------------------------------------------------
// "Today" is the local date of BK_Time64 (framework/modroutines.h), whose clock source tests can
// replace. The two routines that add days to a date, DataHojeMaisDias and MontaDataDDMMAAAA, sit
// beside the date arithmetic they call (networks/date_arith.h).

// "%04u" of a year followed by the first 4 characters of mmdd, and a NUL, into out (9 bytes):
// the current year, or the next one when today's "MMDD" comes after mmdd. Returns the length.
int32_t MontaDataProximaMMDD(const char* mmdd, char* out);

// "%02d/%02d/%04d" (day, month, year) of the given day of the current year (1 = 1 January;
// larger numbers run into the next years) into out (11 bytes). Returns the length.
int32_t ConverteDiaDoAno(int32_t dia, char* out);

// ---- Files --------------------------------------------------------------------------------------

// 1 when a file "~zv" and six random characters can be created in the folder (removed at once).
int32_t DiretorioGravavel(const char* pasta);

// ZV_PathExists of the path.
int32_t ExisteArquivo(const char* caminho);

// The low 32 bits of the file's size; 0 when it cannot be read.
uint32_t TamanhoArquivo(const char* caminho);

// Makes the file writable and removes it; returns the removal's result code.
int32_t ApagaArquivoForcado(const char* caminho);

// The simple read of a company's record file, LeEmpresaCnfSimples, sits beside the record it
// reads (stores/company_record.h).

// 1 when the first min(length, maximo) characters of codigo (a company, group or establishment
// code from outside) can stand as one file-name part: not empty, only characters 32 to 126,
// neither '/' nor '\', and not "." or "..". Every path built from such a code is checked first.
int32_t CodigoSeguroParaCaminho(const char* codigo, size_t maximo);

// ---- Terminal parameter text (characters 19 to 26: eight hex digits of a 32-bit value) ----------

// Bits 9 to 16 of that value (the receipt line width); 39 when the digits do not parse.
int32_t LeBits9a16Terminal(const char* texto);
// Bits 19 to 25; 16 when the digits do not parse.
int32_t LeBits19a25Terminal(const char* texto);

// ---- PIN block ----------------------------------------------------------------------------------

// TraduzBlocoSenha (framework/pinkeys.h) of the 8-byte PIN block; when it fails and the PDV
// client's version text matches "*.*.*.*/R?*" (case ignored) and the text after its first "/R"
// begins with exactly one 'Q' or 'q', the block is copied unchanged into out and the result is
// 0; otherwise the translation's result stands.
int32_t TraduzBlocoSenhaCompat(const void* chaves, const uint8_t* bloco, uint8_t* out,
                               const char* versao);
