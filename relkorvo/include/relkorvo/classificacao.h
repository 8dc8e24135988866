// Fields of a line of the classification's sorted file. A line holds its key fields, "|", the
// first column, then every further grid column after a "+" (the hidden index column among
// them), the record index after the index column's "+", one more "+", and the number of the
// journal file the row came from before its CR LF.
//
// A field runs from the character after its separator to the next "+" (or the line's end) and
// is given without blanks.
#pragma once

#include <cstdint>
#include <string>

// The field after the posicao-th "+" of the line (after the "|" for position 0); empty when the
// line has fewer separators.
std::string ExtraiCampoLinha(const std::string& linha, int32_t posicao);

// The record index: the field after the "+" whose count is the index column's grid position.
std::string ExtraiIndiceLinha(const std::string& linha, int32_t posicao_indice);
// The authoriser: the field after the posicao_autorizador-th "+".
std::string ExtraiAutorizadorLinha(const std::string& linha, int32_t posicao_autorizador);
// The company: the field after the posicao_empresa-th "+" (after the "|" for position 0); a
// text longer than 8 characters loses its first character.
std::string ExtraiEmpresaLinha(const std::string& linha, int32_t posicao_empresa);

// Characters of the journal-file number at the end of a line, before its CR LF.
inline constexpr size_t TAM_MARCA_ARQUIVO = 4;
// The journal-file number of a line; -1 when the line carries none.
int32_t ExtraiArquivoLinha(const std::string& linha);
