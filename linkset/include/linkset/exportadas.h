// The rules of the exported entry points that are not entry points themselves, and what every
// entry point does around its work (the entry points without a form in linkset/src, those that
// show one in linkset/qt).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Runs trabalho and returns its result; any exception gives -100, so none reaches the caller.
int16_t ExecutaEntrada(const std::function<int16_t()>& trabalho) noexcept;
// The number an int argument carries: its low 16 bits, signed.
int16_t NumeroDoArgumento(int argumento);
bool NaFaixa(int valor, int minimo, int maximo);
// A text argument as the library keeps it: cut to 255 characters; null gives an empty text.
std::string TextoDoArgumento(const char* valor);
// True when caminho is not null and names something that exists.
bool ArquivoExiste(const char* caminho);
// True when "Linkset.bin" is in the folder of the program that loaded the library.
bool LinksetBinDoHospedeiro();
// The title of the library's windows: message 4 followed by " (sufixo)".
std::string TituloJanela(const char* sufixo);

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
// fails. A load refused because a change of the settings is not finished (its journal kept)
// shows the box the form shows for it (MostraFalhaCarga), naming the file and why.
std::string PegaConfiguracao(int rede, int codigo_if, const std::string& caminho);
