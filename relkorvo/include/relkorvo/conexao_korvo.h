// The connection of relkorvo to the switch (unit Includes): the switch's client library libpaylnk
// (paylnk/paylnk.h) opened, the end-of-transaction request sent, a reply's first field read. One
// state for the whole run; everything runs on the window thread, and nothing waits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The end-of-transaction request (filled by the pending maintenance).
struct PedidoFimTrn {
    uint8_t funcao = 0;              // 134 confirm ("Efetua local"), 135 do not confirm
    uint8_t codigo_transacao = 0;    // byte 30 of the journal record
    uint16_t sequencia = 0;          // the sequence received with the last reply
    std::array<char, 12> bloco{};    // MMDD, six-digit switch NSU, two-character network code
    uint16_t tam_bloco = 12;
    std::string empresa;             // company code of the journal record
};

inline constexpr int32_t TAM_RESPOSTA_KORVO = 11000;
inline constexpr int32_t TAM_TEXTO_RESPOSTA = 100;
inline constexpr size_t TAM_ENDERECO_KORVO = 15;   // characters of the address as written

// The connection state.
struct ConexaoKorvoEstado {
    std::string endereco;              // the switch's address (ParamRel.cfg), "127.0.0.1" without it
    std::string tipo_conexao;          // always "TCP" once ParamRel.cfg was read or written
    std::string terminal;              // set before each connection
    bool conectado = false;            // set after a successful open, cleared by failed exchanges
    bool aberta = false;               // the library holds a connection (closed before the next)
    uint16_t sequencia_enviada = 0;
    uint16_t sequencia_recebida = 0;
    uint16_t status = 0;               // status word of the last reply: 0 accepted
    std::array<uint8_t, TAM_RESPOSTA_KORVO> resposta{};
    int32_t tam_resposta = 0;          // 0: no reply
    std::array<char, TAM_TEXTO_RESPOSTA> texto_exibicao{};   // data of a field of kind 'D'
    int32_t tam_texto_exibicao = 0;
    std::array<char, TAM_TEXTO_RESPOSTA> segundo_texto{};    // data of a field of kind 'A'
    int32_t tam_segundo_texto = 0;
    std::string rede_atual;            // network of the record, in decimal
    PedidoFimTrn pedido;
};

ConexaoKorvoEstado& ConexaoKorvo();

// Reply length 0; the result of _ConectaKorvo with the address, the terminal, 768 and 1. A
// connection the library still holds is closed first.
int32_t AbreConexaoKorvo();

// Sends the request (the sequence of the last reply with it) and returns at once: the switch
// answers no end-of-transaction request, and the pending maintenance reads what it did from
// the journal (relkorvo/decisao_pendente.h). 0 when sent; -1 when the send fails (the
// connection is then closed).
int32_t EnviaFimTrn();

// Closes the connection; 1.
int32_t FechaConexaoKorvo();

// AbreConexaoKorvo and EnviaFimTrn for the connection type "TCP" (first character 'T'); -1 for
// any other type.
int32_t ConectaSeTcp();
int32_t FinalizaPendenciaSeTcp();

// Reads the reply's first field (length byte L, kind, L - 1 bytes of data): kind 'D' into the
// display text, kind 'A' into the second text, true for either. The data is copied within the
// reply's length and the 100-byte area; L 0 gives an empty text. False without a reply or for
// another kind (the texts unchanged).
bool TrataRespostaKorvo();

// The text of length bytes of dados (for a message box).
std::string MontaStringCurta(const char* dados, int32_t tamanho);
