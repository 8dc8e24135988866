// Extension records of the networks: the per-network file "ext_MMDD.NNN" beside a day's journal
// file (one fixed-size record per transaction; record 0 is the file header), its folder and
// index, one reader per network, and the network-specific fields that come straight from the
// journal record.
//
// Every reader works on the current record of the report it is given (r.registro; the program's
// record when none is given) and writes its texts into that report: it opens its file
// read-only (found case-blind), reads one record at index x record size (a record past the end
// reads as all zero) and closes the file. A missing file is no error: the reader's default name
// stands. Fields are read at their offsets, texts up to their first NUL, numbers little-endian.
//
// The extension values below are kept between records. Each reader marks the values it owns
// (and the withdrawal amount) absent before it opens its file, so a record whose file is missing
// never shows another record's entry mode, interest flag or bill-payment flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/registro.h"

struct ValoresExtensao {
    std::optional<std::string> entrada125;   // entry mode of the network-125 record
    std::optional<int32_t> juros125;         // interest flag byte of the network-125 record
    uint8_t tipo021 = ' ';                   // pre-authorisation kind of network 21
    std::optional<uint16_t> fidelidade124;   // loyalty kind of network 124
    std::optional<uint16_t> cheque124;       // cheque-consultation kind of network 124
    std::optional<char> ajuste181;           // adjustment flag of network 181 ('1' adjustable)
    std::optional<std::string> carne207;     // bill-payment flag of network 207
    std::string destaque;                    // journal byte 213 (codes 271 and 284)
    std::string indicador1;                  // journal byte 125
    std::string indicador2;                  // journal byte 126
    std::string valor_saque;                 // withdrawal amount in cents, empty when absent
    // The network-4 file of the day that the listing prepared for the record.
    std::string caminho_extensao_004;
    // ConfLog.ini [log] TipoLog, as the window's start-up read it.
    std::string tipo_log;
};

// The program-wide extension values.
ValoresExtensao& Extensao();

// The path of the extension file of network (three digits, or ".v41" when extensao_v41) for
// the window's listing choices. Empty when no choices were given (no base folder), or when the
// company or group code it would lie under names no single folder (NomeDePastaSimples).
std::string CaminhoArquivoExtensao(const EscolhasRelatorio& escolhas, int32_t rede,
                                   bool extensao_v41 = false);

// Reads tamanho bytes at posicao of caminho into buffer (zero-filled first; a short read leaves
// the rest zero), checked as LeConferido reads (never a torn record: bytes that could not be
// confirmed are left zero). False when the file cannot be opened.
bool LeRegistroExtensao(const std::string& caminho, int64_t posicao, uint8_t* buffer,
                        size_t tamanho);

// Product-name readers: nome is the product name (default when the file is missing).
void LeArqExtRede005(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede021(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede070(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede125(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede160(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede161(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede181(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede206(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede207(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede229(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede271(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede279(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede284(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede296(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede297(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede302(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede303(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede308(std::string& nome, EstadoRelatorio& r = Relatorio());
void LeArqExtRede309(std::string& nome, EstadoRelatorio& r = Relatorio());

// Network 4 from Extensao().caminho_extensao_004: withdrawal amount and logical terminal.
bool LeArqExtRede004(EstadoRelatorio& r = Relatorio());
// Network 41: cancelled document and discounted amount (COL_VALOR, COL_VLR_DESCONTO).
bool LeArqExtRede041(EstadoRelatorio& r = Relatorio());
// Network 124: loyalty and cheque kinds and the CPF/CNPJ. Throws std::invalid_argument when a
// CPF or CNPJ is not a number.
void LeArqExtRede124(EstadoRelatorio& r = Relatorio());
// Network 205: authorisation number, dependent code and prescription flag.
void LeArqExtRede205(EstadoRelatorio& r = Relatorio());
// Code 301: discounted amount.
bool LeArqExtRede301(EstadoRelatorio& r = Relatorio());

// Bill-payment test of network 5.
bool EhPagamentoCarne(EstadoRelatorio& r = Relatorio());
// Withdrawal amount of network 5 from the journal record.
bool ObtemValorSaque(EstadoRelatorio& r = Relatorio());
// Whether the current record carries a withdrawal amount on network 4, 125 or 5.
bool TemSaqueRede004(EstadoRelatorio& r = Relatorio());
bool TemSaqueRede125(EstadoRelatorio& r = Relatorio());
bool TemSaqueRede005(EstadoRelatorio& r = Relatorio());
// The loyalty product of network 163 (COL_PRODUTO).
bool ObtemProdutoMarvelta(EstadoRelatorio& r = Relatorio());
// Journal fields without an extension file.
void LeIndicadoresRegistro(EstadoRelatorio& r = Relatorio());
bool DecodificaBit22(EstadoRelatorio& r = Relatorio());
bool DecodificaCpfCnpjRede107(EstadoRelatorio& r = Relatorio());
void DecodificaValorParcial(EstadoRelatorio& r = Relatorio());

// The cancelled document of networks 41 and 160 from their extension record (the rule that
// DecodificaDocumentoCancelado asks); true with the document when the record gives one.
bool DocumentoCanceladoExtensao(std::string& documento, EstadoRelatorio& r = Relatorio());

// A text of digits rewritten as a number with a pattern of '0' digits and literal characters
// ("000000000-00"); extra leading digits go in front. Throws std::invalid_argument when the
// text is not a number.
std::string FormataNumeroPadrao(const std::string& texto, const std::string& padrao);
