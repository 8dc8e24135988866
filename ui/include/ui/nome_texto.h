// A path or a name the user gave (typed or pasted into a field, or picked in a chooser) as the
// Windows-1252 text a setting stores it in.
//
// The text is judged as the user sees it: the file system's bytes of a chosen path, or a
// field's text, in UTF-8. A text the code page cannot write (a letter outside it, or bytes that
// are not UTF-8) would be stored as another text ('?' in place of the letter) and make or name
// another file: it is refused, before anything is made or stored, with the one box that says
// why and names the text as the user gave it.
#pragma once

#include <string>
#include <string_view>

#include "ui/dialogs.h"

// The Windows-1252 text of nome (UTF-8) into *texto, true. False, *texto untouched, with an
// error box captioned titulo on dialogos when the code page cannot write nome.
bool NomeParaTexto(Dialogs& dialogos, const std::string& titulo, std::string_view nome,
                   std::string* texto);
