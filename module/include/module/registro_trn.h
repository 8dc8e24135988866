// The module's journal record in memory (RegistroTrn), its 565-byte file form and the state
// values of a transaction.
//
// On disk the record is a fixed layout (stores/trn_record.h holds the offsets the journal
// itself uses): every field below lies at its own offset, every other byte is zero. Texts are
// NUL-terminated within their width; 16-bit and 32-bit numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stores/trn_record.h"

enum : int32_t {
    TRN_OFFSET_TERMINAL = 28,
    TRN_OFFSET_ROTEAMENTO = 46,
    TRN_OFFSET_SEQUENCIA = 49,
    TRN_OFFSET_PALAVRA = 50,
    TRN_OFFSET_SUBCODIGO = 52,
    TRN_OFFSET_SERVICO = 54,
    TRN_OFFSET_TIPO = 55,
    TRN_OFFSET_REF_HOST = 58,
    TRN_OFFSET_ANO_HOST = 79,
    TRN_OFFSET_DATA_HOST = 84,
    TRN_OFFSET_HORA_HOST = 89,
    TRN_OFFSET_ESTABELECIMENTO = 96,
    TRN_OFFSET_VERSAO = 170,
    TRN_OFFSET_CARTAO = 195,
    TRN_OFFSET_MODO_ENTRADA = 215,
    TRN_OFFSET_VALOR = 216,
    TRN_OFFSET_PARCELAS = 229,
    TRN_OFFSET_CODIGO_RESPOSTA = 232,
    TRN_OFFSET_AUTORIZACAO = 235,
    TRN_OFFSET_DATA_ORIGINAL = 242,
    TRN_OFFSET_HORA_ORIGINAL = 251,
    TRN_OFFSET_NSU_ORIGINAL = 258,
    TRN_OFFSET_MOTIVO_HOST = 265,
    TRN_OFFSET_CHIP = 270,
    TRN_OFFSET_NOME_PRODUTO = 271,
    TRN_OFFSET_CODIGO_PRODUTO = 292,
    TRN_OFFSET_VALOR_ORIGINAL = 296,
    TRN_OFFSET_INFO_PRODUTO = 309,
    TRN_TAM_INFO_PRODUTO = 10,
};

// States of a transaction (offset 57).
enum : uint8_t {
    TRN_ESTADO_EM_ANDAMENTO = 1,
    TRN_ESTADO_APROVADA = 2,  // approved, awaiting the PDV's confirmation
    TRN_ESTADO_FINALIZADA = 4,
    TRN_ESTADO_FALHA = 5,
    TRN_ESTADO_DESFEITA = 6,
    TRN_ESTADO_ESTORNO_DESISTIDO = 86,
    TRN_ESTADO_ADVICE_APROVADA = 87,
    TRN_ESTADO_ADVICE_PENDENTE = 88,
    TRN_ESTADO_COMPRA_ESTORNADA = 89,
    TRN_ESTADO_PENDENTE_NAO_CONFIRMADA = 90,
    TRN_ESTADO_ESTORNADA_NA_PARTIDA = 91,
    TRN_ESTADO_ADVICE_NEGADA = 92,
    TRN_ESTADO_ADVICE_PENDENTE_NEGADA = 95,
    TRN_ESTADO_PENDENTE_CONFIRMADA = 132,
    TRN_ESTADO_CANCELADA_PARCIAL = 133,
    TRN_ESTADO_PENDENTE_ESTORNADA = 134,
    TRN_ESTADO_CANCELADA = 135,
    TRN_ESTADO_ADVICE_DESISTIDO = 148,
    TRN_ESTADO_CANCELAMENTO_DESFEITO = 150,
    TRN_ESTADO_APROVADA_CONSULTA = 170,  // approved, found by a status query
};

struct RegistroTrn {
    char Nsu[7];
    char Ano[5];
    char Data[5];  // MMDD, the record's journal day
    char Hora[7];
    uint32_t IndiceComplementar;
    char Terminal[9];
    char Empresa[9];
    uint8_t Roteamento[3];  // routing digits, or '#' and the brand code (u16 little-endian)
    uint8_t Sequencia;
    uint16_t Palavra;
    uint16_t SubCodigo;
    uint8_t Servico;  // 13 status query, 31 table load, else 0
    uint16_t TipoTransacao;
    uint8_t Estado;
    char ReferenciaHost[21];
    char AnoHost[5];
    char DataHost[5];
    char HoraHost[7];
    char CodigoEstabelecimento[33];
    char Versao[5];  // "0001"
    char Cartao[20];
    char ModoEntrada;  // '1' card read, '2' typed
    char Valor[13];
    char Parcelas[3];
    char CodigoResposta[3];
    char Autorizacao[7];
    char DataOriginal[9];  // DDMMYYYY
    char HoraOriginal[7];
    char NsuOriginal[7];
    char MotivoHost[5];
    uint8_t Chip;
    char NomeProduto[21];
    char CodigoProduto[4];
    char ValorOriginal[13];
    uint8_t InfoProdutoCartao[TRN_TAM_INFO_PRODUTO];
    // Not part of the file form: the routing digits of the PDV request this record answers.
    // With card brands on, Roteamento holds the brand marker instead, so replies take these.
    // Reading a record from its file form leaves them as they were.
    uint8_t RoteamentoPdv[3];
};

// Writes the record into out (TRN_TAM_REGISTRO bytes): each field at its offset, every other
// byte zero. The card number goes out masked (MascaraCartao): the file form never holds a full
// card number, since the journal's day files and the mirror log are readable by the product's
// group and the journal's field scrambler takes no key. The host's authorisation takes the
// number from the request in memory (DadosPedido::Cartao), no document reads it from a record.
void SerializaRegistroTrn(const RegistroTrn* registro, uint8_t* out);
// Reads the TRN_TAM_REGISTRO bytes into the record (the reserved bytes are not kept;
// RoteamentoPdv is left as it was).
void DesserializaRegistroTrn(const uint8_t* bytes, RegistroTrn* registro);

// Masks the card number in cartao (at most tamanho bytes, NUL-terminated within them unless it
// fills them) in place: the last four characters stay, and of a number of 15 or more the first
// six (the BIN); every character between becomes '*'. A shorter number keeps fewer leading
// characters (n - 9 of n, none for 9 or fewer), so that at least five digits stay hidden
// wherever the number has them (all but the last four of a shorter one). Masking a masked
// number changes nothing.
void MascaraCartao(char* cartao, size_t tamanho);

// Kinds of transaction (offset 55): a purchase (32, 48, 50, 56, 57) and a cancellation (35, 54,
// 55).
bool TrnEhCompra(uint16_t tipo);
bool TrnEhCancelamento(uint16_t tipo);

// 0 when the record awaits the PDV's confirmation (state 2 or 170), 1 otherwise.
int32_t AguardaConfirmacao(const RegistroTrn* registro);
