// The transport under libpaylnk and the request and reply formats it carries.
//
// A request is a PDV request (framework/cabecalho_pdv.h): function code 134 or 135, sub-code =
// the transaction code, the terminal, the library's routing number PAYLNK_ROTEAMENTO and the
// company in the header, the caller's sequence in the header's word at offset 0, and as data the
// 12-byte block followed by one NUL. A reply, where a transport gives one, is a PDV reply: its
// header (reply code at offset 2 = the status word, the echoed word at offset 0 = the sequence)
// and its fields.
//
// The transport of the running program is the local switch's decisions spool
// (framework/pdvspool.h), over which no reply comes; tests install a fake one with
// DefineTransportePaylnk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ZV_FILE;

// The routing number the library writes into its requests; the switch puts the replies behind it.
inline constexpr int32_t PAYLNK_ROTEAMENTO = 999;
// The module a network's requests go to when config/paylnk.ini names none.
inline constexpr int32_t PAYLNK_MODULO_PADRAO = 265;
// The block of an end-of-transaction request.
inline constexpr uint16_t PAYLNK_TAM_BLOCO = 12;

class TransportePaylnk {
  public:
    virtual ~TransportePaylnk() = default;
    // Opens the exchange with the switch at endereco, module modulo. 0 or a negative failure.
    virtual int32_t Abre(const std::string& endereco, int32_t modulo) = 0;
    // Sends one whole request to module modulo. 0 or a negative failure.
    virtual int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) = 0;
    // Takes one reply without waiting: 0 = none yet (resposta untouched), 1 = a reply (header and
    // fields) in resposta; negative = failure.
    virtual int32_t Recebe(std::vector<uint8_t>* resposta) = 0;
    // Closes the exchange; nothing when none is open.
    virtual void Fecha() = 0;
};

// The transport over the local switch's decisions spool under the product root (KORVO_DIR, else
// "/Korvo"): Abre accepts only a loopback address and reads the PDV masking key as the key file
// holds it then (BK_CemDerivaChave: nothing kept past the connection); Envia masks the request
// with it and puts it, one whole new file, into the module's spool "spool.<module>"
// (GravaPedidoSpoolPdv; its failure, negative, when it cannot); Recebe always finds no reply. It
// creates no queue and reaches no socket: the switch answers no end-of-transaction request.
std::unique_ptr<TransportePaylnk> CriaTransporteSpoolPdv();

// Replaces the library's transport (nullptr: back to the spool at the next connection); a
// connection still open is closed first. For tests. Not owned: the caller keeps it alive until
// it is replaced.
void DefineTransportePaylnk(TransportePaylnk* transporte);

// The module of network rede: config/paylnk.ini under the product root, section [redes], key =
// the network number in decimal; else [paylnk] modulo; else PAYLNK_MODULO_PADRAO. rede < 0 asks
// for the module of the connection ([paylnk] modulo).
int32_t ModuloDaRede(int32_t rede);

// The open of the library's settings reader (ZV_InifileSetReadOpen), which libpaylnk.so's start
// installs in its own copy of the runtime: a settings file below the product root is reached
// from the root's descriptor as its owner, a regular file only (ZV_RootOpenIni): no link
// followed, no FIFO waited on, no mount point crossed, so that a mount another account made at
// config/paylnk.ini holds no caller (root's relkorvo among them); the module is then the
// default. A program linking the static library sets its own.
int32_t AbreIniPaylnk(ZV_FILE* arquivo, const char* caminho);

// The request bytes (header and data) as described above; the terminal and the company are cut
// at 8 characters.
std::vector<uint8_t> MontaPedidoPaylnk(uint8_t funcao, uint8_t codigo_transacao, uint16_t sequencia,
                                       const uint8_t* bloco, const std::string& terminal,
                                       const std::string& empresa);

// The network number of the block's last two characters (two digits, or a letter and a base-36
// digit from A0 = 100 to ZZ = 1035); -1 when they are neither.
int32_t RedeDoBloco(const uint8_t* bloco);
