// The module's replies to the PDV: the reply header (framework/cabecalho_pdv.h) and its fields,
// each L (bytes that follow, type letter included), the type letter and the value; the chip
// block 'X' goes last. Every builder assembles its reply in an 8192-byte buffer and sends it at
// once through EnviaRespostaPdv. Under TruncaDisplay a display text ('D') is cut to 16
// characters.
#pragma once

#include <cstdint>

struct RegistroTrn;
struct DadosPedido;
struct BK_InfoEmpresa;

inline constexpr int32_t TAM_BUFFER_RESPOSTA = 8192;
inline constexpr int32_t TAM_DISPLAY_TRUNCADO = 16;

// Reply codes.
enum : uint8_t {
    RESPOSTA_PDV_ACEITA = 0,
    RESPOSTA_PDV_INDISPONIVEL = 131,
    RESPOSTA_PDV_RECUSADA = 255,
};

inline constexpr int32_t TAM_VALOR_H = 85;  // the 'H' value: the code and 83 zero bytes
inline constexpr int32_t TAM_VALOR_C = 81;  // the 'C' value
inline constexpr uint8_t SUBCODIGO_AGUARDE = 15;

// The header of an answer built from a journal record into resposta (30 bytes): word 0,
// reply code codigo, sub-code, terminal, routing digits (those of the request when the record
// holds the brand marker), byte 15 and company from the record; bytes 16 to 19 zero. The data
// length at offset 28 is left as it is.
void CabecalhoRespostaRegistro(uint8_t* resposta, uint8_t codigo, uint8_t subcodigo,
                               const RegistroTrn* registro);

// Sends reply (header and fields; tamanho = 30 + its data length) through EnviaMensagemPdvLimpa,
// which clears it.
void EnviaRespostaPdv(uint8_t* resposta, uint16_t tamanho);

// The answer built from a journal record: word 0, sub-code (low byte), terminal, routing digits
// and byte 15, and company from the record; reply code codigo. Fields 'D' when display is given,
// 'H' with codigo_resposta when codigo is not 0, and the opening block 'C' of the record's
// company when codigo is 0 and the record's sub-code is 1. complementar is not read.
void RespondePdv(uint8_t codigo, const char* display, const char* codigo_resposta,
                 const RegistroTrn* registro, const uint8_t* complementar);

// RespondePdv with, when the request came from a chip card and empresa is given, the chip block
// "Z3" with the flag set and the request's product letter (see ProdutoChip).
void RespondePdvChip(uint8_t codigo, const char* display, const char* codigo_resposta,
                     const RegistroTrn* registro, const uint8_t* complementar,
                     const DadosPedido* dados, BK_InfoEmpresa* empresa);

// Reply 131 on a copy of the request's header: 'D' display, 'H' "S0" and, when dados is given
// and the request came from a chip card, the chip block "00" without the flag. A NULL request
// does nothing.
void RespondePdvIndisp(const uint8_t* pedido, const char* display, const DadosPedido* dados);
// RespondePdvIndisp with "Servico indisp.", without and with the request data.
void RespondePdvServicoIndisp(const uint8_t* pedido);
void RespondePdvServicoIndispChip(const uint8_t* pedido, const DadosPedido* dados);

// The waiting notice: the header of RespondePdv with reply code 0 and sub-code 15, one 'D'
// "Aguarde...".
void RespondePdvAguarde(const RegistroTrn* registro);

// Appends the chip block (no data) at resposta + tamanho (tamanho counts the 30 header bytes):
// code, action '0' when flag is set, '1' when not, and the tag list of the product letter. Adds
// its size to the data length at offset 28 and returns it.
int32_t AnexaBlocoChip(uint8_t* resposta, int32_t tamanho, const char* codigo, int32_t flag,
                       char produto);

// The product letter of a chip reply: the request's letter when it has one; else '2' for a
// credit sub-code (0x30 to 0x3F), and for a debit sub-code (0x20 to 0x2F) '3' when the company's
// host tables know the card under product '3' but not under product '1', else '1'. 0 for other
// sub-codes.
char ProdutoChip(const DadosPedido* dados, uint16_t subcodigo, BK_InfoEmpresa* empresa);

// Whether the company's host tables know the card of the request (its track 2 number) under the
// product letter. InicializaTabelaEmpresas installs the company table's look-up; a test may put
// another (NULL restores the default, which knows none).
typedef bool (*ConheceCartaoProduto)(BK_InfoEmpresa* empresa, const DadosPedido* dados,
                                     char produto);
ConheceCartaoProduto DefineConsultaCartaoProduto(ConheceCartaoProduto rotina);

// The configuration record of a company. InicializaTabelaEmpresas installs the company table's
// look-up (the record the company's entry owns); a test may put another (NULL restores the
// default, which finds none).
typedef BK_InfoEmpresa* (*BuscaEmpresaModulo)(const char* empresa);
BuscaEmpresaModulo DefineBuscaEmpresa(BuscaEmpresaModulo rotina);

namespace korvessa {

// The opening field 'C' (L 82) of the company into out (83 bytes): the record's 72 bytes from
// senha_lojista to entrada_via_pin, the operator time-out, num_parcelas_debito and
// intervalo_parcelas_debito (u16), parcela_debito_vista, mes_fechado and nota_promissoria. A
// data_agenda that still holds a count of days (fourth character NUL) first becomes today plus
// that many days as MMDD in the company's record. Returns the bytes written: 83, or 0 when the
// company is unknown.
int32_t MontaCampoAbertura(uint8_t* out, const char* empresa);

// The chip completion block into out: 0x01, 'X', LE16 text length + 1, 'R' and the text "11",
// decisao, "0", the two-character codigo, "%03d" of tamanho, the data (only when decisao is '0'
// or '9' and tamanho is above 0), "000" and the tag list of the product letter. Returns the
// bytes written; out must hold tamanho + 100 bytes.
int32_t MontaCampoResultadoEmv(uint8_t* out, const char* dados, int32_t tamanho, const char* codigo,
                               char decisao, char produto);

// The chip start block into out: 0x01, 'X', LE16 text length + 1, 'R' and the text "21",
// "000", "0013", "16", 32 '0', "1", 20 '0', "000", the tag list of the product letter and
// "000". Returns the bytes written (at most 120).
int32_t MontaCampoPedidoEmv(uint8_t* out, char produto);

// The display field 'D' of texto into out (cut to 16 characters under TruncaDisplay). Returns
// the bytes written: 0 for a NULL or empty text.
int32_t MontaCampoDisplay(uint8_t* out, const char* texto);

}  // namespace korvessa
