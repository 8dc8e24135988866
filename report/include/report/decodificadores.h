// Decoders of a report's current journal record (r.registro) into the display texts of its
// columns (r.campos); a caller that passes no report decodes the program's one record,
// Relatorio(). Each decoder empties its own text first, so a text whose rule does not apply to
// the record stays empty. Those that validate return true for a valid field;
// an invalid field leaves its run of '?'.
//
// In these rules "network" is byte 140 of the record and "code" followed by a number of 256 or
// more the 16-bit network code at 210 (which applies when byte 140 is 0).
#pragma once

#include <string>
#include <string_view>

#include "report/registro.h"

bool DecodificaEmpresa(EstadoRelatorio& r = Relatorio());
bool DecodificaNsuHost(EstadoRelatorio& r = Relatorio());
bool DecodificaCodigoResposta(EstadoRelatorio& r = Relatorio());
bool DecodificaNsuKorvo(EstadoRelatorio& r = Relatorio());
bool DecodificaHora(EstadoRelatorio& r = Relatorio());
bool DecodificaSegundaHora(EstadoRelatorio& r = Relatorio());   // into r.segunda_hora
bool DecodificaTerminal(EstadoRelatorio& r = Relatorio());
bool DecodificaCodigoAutorizacao(EstadoRelatorio& r = Relatorio());
bool DecodificaCodigoProcessamento(EstadoRelatorio& r = Relatorio());
bool DecodificaParcelas(EstadoRelatorio& r = Relatorio());
// The launch date (offset 141, up to 5 characters) is valid: digits, letters and blanks only.
// DecodificaDataLancamento applies this rule; the record's validity does not depend on it.
bool ValidaDataLancamento(const EstadoRelatorio& r = Relatorio());
bool DecodificaDataLancamento(EstadoRelatorio& r = Relatorio());
// Copies the indicator byte 144 of the record into r.indicador144.
void CopiaIndicador144(EstadoRelatorio& r = Relatorio());
bool DecodificaEstabelecimento(EstadoRelatorio& r = Relatorio());
bool DecodificaDocumentoCancelado(EstadoRelatorio& r = Relatorio());
bool DecodificaCartao(EstadoRelatorio& r = Relatorio());
void DecodificaTaxas(EstadoRelatorio& r = Relatorio());
void DecodificaTaxaCobrada(EstadoRelatorio& r = Relatorio());
void DecodificaNumeroPedido(EstadoRelatorio& r = Relatorio());
void DecodificaCodigoServico(EstadoRelatorio& r = Relatorio());
void DecodificaCodigoFrentista(EstadoRelatorio& r = Relatorio());
// The fields codes 266 and 270 keep in the record: on code 266 the points (COL_PONTOS_MARV) and,
// when not empty, the CPF/CNPJ at 79; on code 270 the TAG and TIV numbers and the CPF/CNPJ at
// 100; each CPF/CNPJ as "000000000-00". False, with COL_CPF_CNPJ empty, when a CPF/CNPJ is not
// a number (on code 270 also when it is empty). Other records leave COL_CPF_CNPJ to the
// decoders of their networks.
bool DecodificaCamposRede266e270(EstadoRelatorio& r = Relatorio());

// The three-character response of the current record: on network 125 the three stored
// characters; on code 296 the stored text with "0" in front when it has two characters;
// elsewhere "0" and the two stored characters (empty stays empty).
void CodigoResposta(std::string& resposta, const EstadoRelatorio& r = Relatorio());

// Character classes over a whole text, each true for an empty text.
bool ValidaAlfanumerico(std::string_view texto);   // digits, letters, blank
bool ValidaIdentificador(std::string_view texto);  // digits, letters, '_'
bool ValidaNumerico(std::string_view texto);       // digits
bool ValidaNumeroCartao(std::string_view texto);   // digits, '*'

// Cancelled purchases of the listed journal file. For a completed, not virtual cancellation
// whose document is valid and not yet registered, while fewer than 300 are registered: opens
// the window's journal file again (read-only, shared) as r.arquivo_busca,
// places it after the cancellation's own record (its switch NSU) and calls the window's
// Procura_Compra_Cancelada until the host NSU matches the document (then the entry: document,
// record index, amount) or the file start is reached. The file is closed in both cases.
// False when the search could not read the file (it would not open, or a read of it failed):
// the purchase may then be cancelled without an entry; true otherwise, a search not needed
// included.
bool RegistraCompraCancelada(EstadoRelatorio& r = Relatorio());
// True when the stored document of one entry (up to its NUL; empty entries never match) occurs
// in the record's cancelled-document text.
bool CompraCanceladaRegistrada(const EstadoRelatorio& r = Relatorio());
// Clears the 300 entries and the count.
void LimpaComprasCanceladas(EstadoRelatorio& r = Relatorio());

// Authoriser name of network 3, blank-padded to 11: "PoupCard" for a debit code (0x20-0x2F)
// with a card that begins with "4237" or "5237" and whose ninth character is not '0', else
// "Bradesco".
std::string NomeAutorizadorRede003(const EstadoRelatorio& r = Relatorio());
// Authoriser name of network 58: the card name that the CSU name rule gives; the rule is set by
// its component (an unset rule gives an empty name).
std::string NomeAutorizadorRede058(EstadoRelatorio& r = Relatorio());
extern std::string (*LeNomeCartaoCsuRegra)(EstadoRelatorio& r);

// The cancelled document of networks 41 and 160 from the record's extension record; set by the
// extension component. True with the document when the extension record gives one; unset (or
// false), network 41 shows none and network 160 takes its document from offset 147.
extern bool (*DocumentoCanceladoExtensaoRegra)(std::string& documento, EstadoRelatorio& r);
