// Texts the program did not write itself (file, folder, key, host and user names, values read
// from files) reach the screen as plain text. Qt's automatic format (a label's and a message
// box's default) draws a text that starts like markup as rich text, and the image of an
// <img src> in it is loaded with the process's rights when the text is laid out: a name holding
// one that points at /dev/zero exhausts the memory, at a FIFO holds the window until someone
// writes. Every label, box and tooltip of relkorvo and Linkset2 goes through here, so nothing
// they show is ever taken for markup or loaded. The programs' own texts hold no markup either.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// Makes widget, when it is a label, and every label inside it (a message box's text and
// informative text, the captions of a form) show their texts as plain text from now on. Call it
// on a label when it is made, before anything lays it out, and on a box before it is shown.
void TextoSimples(QWidget* widget);
// The same for a label, which it returns: TextoSimples(new QLabel(texto, pai)) makes a label of
// plain text (a label lays its text out only when measured or shown).
QLabel* TextoSimples(QLabel* rotulo);

// Sets widget's tooltip to dica shown as plain text. A tooltip has no format of its own (Qt
// draws it as rich text when it starts like markup), so such a text is given as the rich text
// that shows it literally.
void DefineDica(QWidget* widget, const QString& dica);
