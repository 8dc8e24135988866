// TabMensagens, the 745 numbered messages from which every text of Linkset2 is taken, and the
// language file that replaces them.
//
// The table starts with the Portuguese defaults built into the library; CarregaMsg (exported,
// linkset2.h) applies the language file named by key "NomeArqTraducao" of section "CfKorvo" of
// config/TabTraducao.ini under the product root: each non-empty value of a message's key in its
// section "TabTraducao" replaces that message's text. Texts are Windows-1252 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One message: its key (an identifier) and its current text.
struct DEF_MSG_MODULOS {
    const char* chave;
    std::string texto;
};

inline constexpr int kNumeroMensagens = 745;
using TAB_MSG_MODULOS = std::array<DEF_MSG_MODULOS, kNumeroMensagens>;

// The table; entry n - 1 holds message n.
extern TAB_MSG_MODULOS TabMensagens;

// The built-in key and default text of message numero (1..745); nullptr outside.
const char* ChaveMensagem(int numero);
const char* TextoPadraoMensagem(int numero);

// The current text of message numero; an empty text outside 1..745.
const std::string& Msg(int numero);

// Message numero with its conversions ("%s", "%d", with flags "-" and "0" and a width; "%%" is
// a "%") replaced in order by argumentos, as texts. A translated text is outside input, so it
// is never handed to printf: a conversion without an argument becomes empty and any other
// conversion is kept as written.
std::string FormataMsg(int numero, std::initializer_list<std::string_view> argumentos);

// The path of the language file named in config/TabTraducao.ini under the product root (empty
// when none).
std::string ArquivoTraducao();

// Puts every text back to its default (tests; the library's unloading does the same).
void RestauraMensagens();

// The work of the exported CarregaMsg: applies the language file over the current texts.
void CarregaMensagens();
