// Report utilities: the amount formatter, the short-text routines that copy record fields, the
// store-code reader over comunic.cnf, the program starter and the routines behind the date and
// product combos of the main window.
//
// Texts are short texts of Windows-1252 bytes (at most 255 characters); upper-casing changes the
// letters a to z only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/modelos.h"
#include "report/registro.h"

// Formats a text of cents digits as a Brazilian amount into saida: '.' and ',' removed, leading
// zeros skipped, the last two digits after ',' and the integer part grouped in threes with '.'
// ("12345" -> "123,45", "5" -> "0,05"). An empty text stays empty; an amount of zero is empty.
// The digits are not checked (callers replace non-digits by "0").
void FormataValor(const std::string& centavos, std::string& saida);

// A text of digits as a number of largura digits (leading zeros added or dropped; a longer
// number stays whole). Empty when the text is empty or holds anything but digits.
std::string FormataNumeroDigitos(const std::string& texto, size_t largura);

// A text of digits as a number without its leading zeros: "0" for zeros only, empty when the
// text is empty or holds anything but digits. A view into texto (or a literal).
std::string_view NumeroSemZeros(std::string_view texto);

// Whether a company or group code names one folder inside the journal folders: not empty, not
// "." or "..", and without '/' or NUL (a typed ".." or "a/b" must not lead a path elsewhere).
bool NomeDePastaSimples(std::string_view codigo);

// Copies at most quantidade - 1 characters of a record field, stopping at its first NUL.
void CopiaCampoParaString(const void* campo, std::string& saida, int32_t quantidade);
// Copies exactly quantidade - 1 bytes, NULs included.
void CopiaBytesParaString(const void* campo, std::string& saida, int32_t quantidade);
// The text as a NUL-terminated string of at most maximo - 1 characters (its last character is
// dropped when its length equals maximo).
std::string StringCurtaParaPChar(const std::string& texto, int32_t maximo);
// Remove every blank; every '.' and ','.
void RetiraBrancos(std::string& texto);
void RetiraPontuacao(std::string& texto);
// True when the first nine characters are all NUL (characters past the end count as NUL).
bool CampoVazio(const std::string& texto);

// The text up to its first NUL, without its leading and trailing blanks.
std::string AparaBrancos(const std::string& texto);
// The same as a view into texto (no copy).
std::string_view AparaBrancosVista(std::string_view texto);

// The text upper-cased in its letters of Windows-1252 (a to z, the accented letters, and the
// pairs of the code page's 0x80 row); the product names are shown and compared in it.
std::string MaiusculasCp1252(std::string texto);
// The text upper-cased in a to z only; MaiusculaAscii does one character.
std::string MaiusculasAscii(std::string texto);
constexpr char MaiusculaAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The path up to and including its last separator ('/' or '\'); empty when it has none.
void ExtraiDiretorio(const std::string& caminho, std::string& saida);
// The base folder (the product root), ending in '/': the environment variable KORVO_DIR when
// it is set and not empty (a relative value taken from the working directory), else the parent
// of the working directory. Empty when the working directory is needed and cannot be read.
std::string PastaBaseRelatorio();

// Divisible by 4 and not by 100, or divisible by 400.
bool AnoBissexto(int32_t ano);

// Reads the store code from "config/comunic.cnf" of the window's base folder (found case-blind)
// into Relatorio().codigo_loja: after the 2-byte header word, records of 130 bytes (LE16 type and
// 128-byte payload); each type-5 record sets the code to its payload text up to the NUL, at most
// 5 characters. True when the file was read (also without any type-5 record: the code is then
// empty); false when it is missing or cannot be read, or no window is set. Never throws.
bool LeCodigoLoja();
// The same over the file at caminho, into codigo.
bool LeCodigoLojaArquivo(const std::string& caminho, std::string& codigo);

// Starts argumentos[0] (found through PATH when it has no '/') with the further arguments, as
// they are, without a shell, and waits for its end without limit. False when it cannot be
// started or the wait fails; the program's exit status does not count.
bool ExecutaPrograma(const std::vector<std::string>& argumentos);

// Sorts lista, empties combo and adds "DD/MM/YYYY" for each item "YYYYMMDD".
void MontaComboDatasLog(ItensCombo& combo, ListaTextos& lista);
// "DD/MM/YYYY" -> "YYYYMMDD".
void DataParaAAAAMMDD(const std::string& data, std::string& saida);
// "DD/MM/YYYY" -> "MMDD", the month and day in a day's journal names; empty when the text is
// shorter than "DD/MM".
std::string MesDiaDaData(const std::string& data);
// A day's journal-family name (runtime/journal_name.h): prefixo, mmdd, '.' and extensao, as in
// "log_1213.dat" or "ext_1213.004".
std::string NomeArquivoDoDia(const char* prefixo, const std::string& mmdd,
                             const std::string& extensao);
// "DD/MM/" + ano when that date is not later than hoje + 90 days, else "DD/MM/" + (ano - 1).
// hoje is "DD/MM/YYYY"; an empty hoje takes today's date.
void AjustaAnoDataLog(const std::string& data, int32_t ano, std::string& saida,
                      const std::string& hoje = {});
// Adds the cell text of coluna of rows 2 to the last of grade to combo, unless it is empty or
// already an item (compared upper-cased in Windows-1252).
void IncluiProdutosNoCombo(const GradeTextos& grade, int32_t coluna, ItensCombo& combo);

// Empties the brand names and sets the count to 0.
void LimpaTabBandeiras(TabBandeiras& tabela);
