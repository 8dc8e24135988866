// The fields of a PDV transaction request: the keyed readers ("DEDEDO:", "KSNKC:", "SADQ:",
// "DPIN:", "CSEG:"), the card field and the amount, the card comparisons and the card texts
// the host documents take.
//
// Every reader writes only into the request data or record it is given, bounded by the field
// it writes: a value that does not fit its field is refused (result 0), except where a value is
// cut by rule (the sub-acquirer items, the key serial number, the joined PIN items and the
// security code).
#pragma once

#include <cstddef>
#include <cstdint>

struct DadosPedido;
struct RegistroTrn;

// The widths of the card field's working parts.
inline constexpr int32_t TAM_PARTE_CARTAO = 99;
// The widest PIN block the host record holds.
inline constexpr int32_t TAM_MAX_BLOCO_PIN = 16;

// ---- Keyed fields -----------------------------------------------------------------------------

// The value of "DEDEDO:" (chip data): registers of an optional ';', a two-digit number, a
// three-digit length and the value. Register 1 gives the EMV data (approver "0"), register 2
// the EMV data and the chip reason (approver "1"); registers 3, 4 and 5 give the card data
// reading, PAN sequence number, fallback, CVM code and chip flags. The EMV data is then split
// once for the host documents (DadosIcc, SequenciaCartao, NomePortador, ResultadoCvm and
// RotuloAplicacao, see module/contexto_trn.h). Sets the chip flag. 1; 0 when a register's header
// is broken, its stated length runs past the value, or register 3, 4 or 5 is shorter than the
// positions read (nothing of the reading is kept then but the chip flag).
int32_t ParamsEMV(const char* valor, DadosPedido* dados);

// "KSNKC:": items "key=value" separated by ','; while the key is "1" the value (cut to 20
// characters) becomes the key serial number; the first other item ends the reading.
void LeNumeroSerieChave(const char* valor, DadosPedido* dados);

// "SADQ:": items of a two-digit number, a two-digit length and the value; items 0 (cut to 25),
// 2 (35), 3 (35) and 5 (16) are stored, item 4 stores "BR"; the reading stops at an item whose
// header is broken or whose length runs past the value.
void LeSubAdquirente(const char* valor, DadosPedido* dados);

// "DPIN:": six items, each ended by ';': items 1 (20 characters), 3 (20) and 4 (19) are stored,
// items 2, 6 and 5 joined as "%s/%s/%s" (cut to 256). The reading stops at the first missing
// ';', keeping what was stored. 1; 0 when item 1, 3 or 4 is wider than its field.
int32_t LeDadosPin(const char* valor, DadosPedido* dados);

// "CSEG:": one character 'N', '0', 'I' or '1' means no readable code: logs the notice and
// stores nothing; any other value is stored (cut to 7 characters).
void BuscaCodigoCVV(const char* valor, DadosPedido* dados);

// ---- Card field and amount ----------------------------------------------------------------------

// Reads the card field: an optional "CMT:", track 2 or a typed number, then optionally 0x04 and
// track 1. Writes the card number into the record and the request data, track 2 (without a leading
// ';') and track 1 into the request data, and the entry mode ('1' with a track 2, '2' typed) into
// *modo. 1; 0 with the reason ("Cartao invalido", "Trilha1 invalida", "Trilha2 invalida") when a
// part is wider than 99 characters, the card number is not 9 to 19 characters, or with entry mode
// '1' a track is not 9 to 76 (track 1) or 9 to 37 (track 2) characters. motivo holds 101 bytes.
int32_t LeCampoCartao(const char* campo, RegistroTrn* registro, DadosPedido* dados, char* modo,
                      char* motivo);

// Reads the amount: leading '0's removed, then 1 to 12 decimal digits into out (13 bytes).
// 1; 0 otherwise ("Valor invalido").
int32_t LeValor(const char* campo, char* out);

// The amount text's value in cents (decimal digits only); -1 for an empty or broken text.
int64_t ValorCentavos(const char* valor);

// 1 when both card numbers have the same length and agree in every position where neither
// holds '*'; else 0.
int32_t ComparaCartao(const char* cartao1, const char* cartao2);

// The PIN rule: 1 when the request carries a PIN block, or its card data reading is not "MGST",
// or its track 2 service code (the three characters after '=' and the four of the expiry) does
// not ask for a PIN (third digit '0', '3', '5', '6' or '7'); else 0.
int32_t SenhaPresente(const DadosPedido* dados);

// The card number of a track 2: its characters up to the first '=' or 'D' separator, cut to
// fit out (size bytes, at least 1). 1; 0 (out empty) when the track starts with a separator or
// is empty.
int32_t CartaoTrilha2(const char* trilha2, char* out, size_t size);

// The service code of a track 2: the three characters that start 5 characters after the first
// '=' (after the four expiry characters), into out (4 bytes). 1; 0 (out empty) when the track
// has no '=' or ends before the three characters.
int32_t ExtraiCodigoServico(const char* trilha2, char* out);
// Whether the card of a track 2 (an optional leading ';' skipped) carries a chip: its service
// code starts with '2' or '6'.
bool CartaoChipPelaTrilha(const char* trilha2);

// ---- Card texts for the host documents ------------------------------------------------------

// The text between the first two '^' of track 1, cut to 29 characters, into out (30 bytes).
// Returns its length; 0 (out empty) when track 1 has fewer than two '^'.
int32_t NomePortadorTrilha1(const char* trilha1, char* out);
// The four characters after '=' of track 2 (YYMM) as "20YY-MM" into out (8 bytes). 1; 0 (out
// empty) when track 2 has no '=' followed by four characters.
int32_t ValidadeTrilha2(const char* trilha2, char* out);
// The value of tag in the hex-text EMV data into out (size bytes) when its length is at least 1
// and below size. Returns the length copied, else 0 (out untouched).
int32_t LeTagEmv(const char* emv, uint32_t tag, char* out, int32_t size);
// The tag's value (at most 10 characters) read as a decimal number and written "%02d" into out
// (12 bytes), then the tag removed from the EMV data. 1; 0 (nothing changed) without the tag.
int32_t LeTagEmvNumero(char* emv, uint32_t tag, char* out);

// 1 when texto occurs within the first tamanho bytes of buffer, else 0.
int32_t ContemTexto(const char* buffer, const char* texto, int32_t tamanho);
// 0 to 9 for a decimal digit; -1 for a byte of 0x80 or more; 255 for any other.
int32_t ValorDigito(char caractere);
