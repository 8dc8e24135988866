// The rules of the exported entry points that are not entry points themselves.
#pragma once

#include <string>

// The summary text without accents: every character of the table " ãõáéíóúàèìòùäëïöüâêîôûçñ
// ÃÕÁÉÍÓÚÀÈÌÒÙÄËÏÖÜÂÊÎÔÛÇÑªº" replaced by the one at the same position of " aoaeiouaeiouaeiou
// aeioucnAOAEIOUAEIOUAEIOUAEIOUCNao" (Windows-1252), then trimmed.
std::string RetiraAcentosResumo(const std::string& texto);

// The address checks of GravarConfigComunic, in this order, a later failure replacing an
// earlier one: primary address (-4), primary port 1..65535 (-5), a secondary address that is
// not blank (-6), a secondary port that is not blank 1..65535 (-7), a secondary address of
// blanks only (-6). 1 when all pass.
int ValidaEnderecosTcpIp(const std::string& endereco_primario, const std::string& porta_primaria,
                         const std::string& endereco_secundario,
                         const std::string& porta_secundaria);

// The configuration summary of (rede, codigo_if) of the comunic.cnf at caminho as
// PegaConfigComunic gives it: the lines of MontaResumo for a model with character set 128,
// joined by CR LF and cut to 255 characters; empty when the file cannot be loaded or anything
// fails.
std::string PegaConfiguracao(int rede, int codigo_if, const std::string& caminho);
