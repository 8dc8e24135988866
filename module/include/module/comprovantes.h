// The module's own receipts: the customer and merchant receipts composed from the transaction,
// the host's reply and the company record after an authorisation, completion advice or
// cancellation, kept in the context's answer area and sent to the PDV as one receipt block
// field ("Q018").
//
// Texts are lines of the print line width, each ended by a line feed, the whole NUL-terminated.
// A line is added only when it, its line feed and the NUL fit; a line that does not fit is
// logged ("Overflow Buffer de Impressao Cliente" or "... Estab") and dropped, so a receipt never
// holds a cut line and no thread waits on the console.
#pragma once

#include <cstddef>
#include <cstdint>

struct DadosMsgHost;
struct DadosPedido;
struct EmpresaModulo;
struct RegistroTrn;
struct RespostaHost;

inline constexpr int32_t TAM_TEXTO_COMPROVANTE = 9001;
inline constexpr int32_t TAM_RODAPE_COMPROVANTE = 101;

// The two receipts of one transaction (zero-filled: no receipt).
struct ComprovantesPdv {
    uint8_t ViaUnica;     // 0: the module always builds two receipts
    uint8_t ViasCliente;  // 1 once the customer receipt is built
    uint8_t ExtraCliente;
    char TextoCliente[TAM_TEXTO_COMPROVANTE];
    char RodapeCliente[TAM_RODAPE_COMPROVANTE];
    uint8_t ViasLoja;  // 1 once the merchant receipt is built
    uint8_t ExtraLoja;
    char TextoLoja[TAM_TEXTO_COMPROVANTE];
    char RodapeLoja[TAM_RODAPE_COMPROVANTE];
};

// Line modes of AdicionaLinhaComprovante.
enum : int32_t {
    LINHA_INALTERADA = 0,  // as given, cut to the width
    LINHA_CENTRALIZADA = 1,
    LINHA_SEM_BRANCOS = 2,  // leading and trailing blanks taken off
    LINHA_DIREITA = 3,      // right-aligned in the width
};

// The footer line of both receipts: 31 blanks and "(Korvo)".
inline constexpr const char* RODAPE_KORVO = "                               (Korvo)";

// Wipes the receipts back to zeros. The routines here only append to a text of a zero-filled
// area, so past a text's end the area holds zeros: each text is wiped up to its end (a few
// hundred bytes of a receipt rather than the 18 KB of the area). comprovantes must be
// zero-filled or hold only what these routines wrote.
void LimpaComprovantes(ComprovantesPdv* comprovantes);

// Clears the receipts (LimpaComprovantes: comprovantes zero-filled or built here before),
// builds the customer receipt and its footer, then the merchant receipt and its footer. The
// line width is the company's print line width (LarguraImpressaoEmpresa).
void MontaComprovantes(const DadosMsgHost* dados, const RespostaHost* resposta,
                       ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                       const RegistroTrn* registro, const DadosPedido* pedido);

// One receipt's text (cliente 1: the customer's, 0: the merchant's) in lines of largura.
void MontaTextoComprovante(const DadosMsgHost* dados, const RespostaHost* resposta,
                           ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                           const RegistroTrn* registro, const DadosPedido* pedido,
                           int32_t cliente, int32_t largura);

// Adds one line (mode LINHA_*) of largura characters to the customer (cliente 1) or merchant
// text. Centred: the text from largura / 2 - length / 2 in largura blanks, from 0 when it is
// longer; trimmed and unchanged lines are cut to largura; right-aligned: blanks then the text,
// a text longer than largura cut to it. 1 when added, 0 when it did not fit (logged).
int32_t AdicionaLinhaComprovante(const char* texto, int32_t largura,
                                 ComprovantesPdv* comprovantes, int32_t cliente, int32_t modo);

// The company record's header lines (reg_loj.lin_header of the five 50-character
// reg_loj.msg_header lines), then one empty line when there was any.
void AdicionaCabecalhoComprovante(ComprovantesPdv* comprovantes, const EmpresaModulo* empresa,
                                  int32_t cliente, int32_t largura);

// The amount in cents (decimal digits) as "1.234,56" into out (tamanho bytes, the text cut to
// fit): "0,00" for an empty amount, one digit d gives "0,0d"; leading zeros of the units are
// dropped ("0012345" gives "123,45").
void FormataValor(const char* centavos, char* out, size_t tamanho);

// The receipt block field: a length byte, "Q018" and the items {u16 little-endian length of
// name and value, 2-character name, value} of the receipts, items with an empty value left
// out; a block of 242 bytes or more starts with the byte 1, 'X' and a u16 little-endian of the
// bytes after the length byte instead (3 bytes longer). Returns the bytes written, or -1 when
// the block does not fit in capacidade (nothing usable is written then).
int32_t MontaBlocoComprovantes(uint8_t* out, size_t capacidade,
                               const ComprovantesPdv* comprovantes);

// 1 when the 2- or 4-character tag is one of the tags of the concatenated EMV tag list (a tag
// is 4 characters when its first hex digit is odd and its second 'F' or 'f'), else 0. Hex
// digits compare without regard to case.
int32_t TagNaLista(const char* lista, const char* tag);

// Copies the words of the text (its first 49 characters, split at " .,-") that are tags of
// neither list, without separators, into out (50 bytes).
void RemoveTagsTexto(char* out, const char* texto, const char* lista1, const char* lista2);
