// libpaylnk: the switch's client library as relkorvo calls it. Four calls with C linkage open a
// connection to the switch, send an end-of-transaction request (the local confirmation, 134, or
// non-confirmation, 135, of a pending transaction), poll for the switch's reply and close the
// connection. The library keeps one connection for the whole process; its calls come one at a
// time (the report program sends from a thread of its own, which waits for the request to be on
// stable storage, and makes no other call until that send has returned).
//
// The request travels to the transaction module as a masked PDV request in one whole new file of
// the module's decisions spool "spool.<module>" under the product root (framework/pdvspool.h),
// whose outcome the module keeps in its journal. The switch answers neither request: the library
// takes no queue, reaches no socket and reads nothing, so it works while every front-end is up
// and no one can answer in the switch's name. The transport is an interface
// (paylnk/transporte_paylnk.h) so that tests put a fake switch behind it.
//
// Results: 0 or above is success (see each call), negative is failure.
#pragma once

#include <cstdint>

// _ConectaKorvo's results when the PDV masking key cannot be armed, so that no message may be
// exchanged: the environment variable KORVO_PDVMK is missing or shorter than 20 characters; the
// installation's key block fails its checks; the block is there but this user may not read it
// (the user is not of the PDV key's group); the key file is not there: the switch has not made
// its key yet (the library makes none, and tries again at the next connection).
inline constexpr int32_t PAYLNK_SEM_CHAVE_PDV = -1001;
inline constexpr int32_t PAYLNK_BLOCO_CHAVE_PDV = -1002;
inline constexpr int32_t PAYLNK_GRUPO_CHAVE_PDV = -1003;
inline constexpr int32_t PAYLNK_SEM_ARQUIVO_CHAVE_PDV = -1004;

extern "C" {

// Opens the connection to the switch at endereco (NUL-terminated dotted address; only a
// loopback address reaches the local switch) for the terminal identifier terminal (at most 8
// characters are sent). tipo and versao are the values 768 and 1 the caller always passes; they
// are checked and otherwise ignored. A connection still open is closed first. 0 = connected;
// -1 for a missing argument or another tipo or versao; PAYLNK_SEM_CHAVE_PDV,
// PAYLNK_BLOCO_CHAVE_PDV, PAYLNK_GRUPO_CHAVE_PDV or PAYLNK_SEM_ARQUIVO_CHAVE_PDV when the masking
// key cannot be read (at every connection, as the key file stands then); else the transport's
// negative failure (an address that is not loopback). Nothing is created: a PDV front-end's
// queues stay its own.
int32_t _ConectaKorvo(const char* endereco, const char* terminal, uint16_t tipo, uint16_t versao);

// Sends one end-of-transaction request: funcao 134 or 135, the transaction code, the caller's
// sequence, the 12-byte block (MMDD, six-digit switch NSU, two-character network code) of
// tam_bloco bytes (12) and the company code (at most 8 characters are sent). 0 = sent; -1 when
// not connected or for a bad argument (another function code among them: its reply would go to
// a PDV front-end); else the transport's negative failure (-ZV_ENOENT: the module's spool is not
// there; -ZV_EACCES: it is not the service's as the installation makes it). A request sent is
// done at the module's next start if it is not running now.
int32_t _EnviaFimTrnKorvoZ(uint8_t funcao, uint8_t codigo_transacao, uint16_t sequencia,
                           const void* bloco, uint16_t tam_bloco, const char* empresa);

// Takes the switch's reply when one has come, without waiting (over the switch's spool none
// ever comes: the switch does not answer 134 or 135). 0 = no reply yet; above 0 = the
// reply's fields (the data after its 30-byte header, at most tamanho bytes) are in resposta, the
// status word (0 accepted, else rejected) in *status and the sequence the switch gave back in
// *sequencia; -1 when not connected or for a bad argument; else the transport's negative failure
// (a reply too short for its header is one). A reply without fields reads as none.
int32_t _RecebeTrnKorvo(void* resposta, int32_t tamanho, uint16_t* status, uint16_t* sequencia);

// Closes the connection (nothing when none is open). Always 0.
int32_t _DisconectaKorvo(void);

}  // extern "C"
