// TInternacional, the form translator: the captions and texts of a form's widgets from the
// form file (the language file's path with the extension ".esp"), one section per form named
// after its objectName, one key per text; texts it does not hold are looked up by their whole
// default text in section "Geral" of the language file and written back to the form file.
//
// Widgets are found by objectName (the names the forms give their components); those without a
// name, or with Qt's own "qt_" names, are not translated. Each kind maps to its Qt counterpart:
//   edit with attached label  QLineEdit that is the buddy of a QLabel: key = the edit's name,
//                             the label's text (the label is not translated on its own)
//   string grid               QTableWidget: name + "_Col" + i, horizontal header item i
//   page control              QTabWidget: name + "_Pag" + i, tab i's text
//   tab sheet                 a page of a QTabWidget: its name, its tab's text
//   buttons, radio buttons, check boxes   QAbstractButton: its text
//   label, static text        QLabel: its text
//   group box                 QGroupBox: its title
//   edit, memo                QLineEdit / QPlainTextEdit / QTextEdit: its text
//   menu item                 QAction: its text; QMenu: its title
//   check-list box            QListWidget: its items, one a line
//   tab set                   a QTabBar of its own (not a QTabWidget's): name + "_Aba" + i
//   list view                 QTreeWidget: name + "_Col" + i, header column i
//   radio group               a QGroupBox that holds a QButtonGroup: name + "_Rad0" the title,
//                             name + "_Rad" + i item i (buttons by id; item 0 keeps its text);
//                             its buttons are not translated on their own
// A panel (QFrame) and the main menu (QMenuBar) carry no text of their own in Qt.
//
// Texts are Windows-1252 bytes in the files and QString in the widgets (qtui/texto_qt.h).
#pragma once

#include <memory>
#include <string>

#include "ui/perfil.h"

class QWidget;

class TInternacional {
  public:
    // A translator over the form file arquivo_form; titulo is the application's title.
    TInternacional(const std::string& arquivo_form, const std::string& titulo);
    ~TInternacional();

    // Translates the form's window title (key: the form's objectName) and the texts of its
    // widgets, in the order Qt lists the form's descendants.
    void TraduzForm(QWidget* form);

    // The text of chave in the section of the form being translated; when the form file has
    // none, TraduzTextoGeral("Geral", padrao), written back to the form file (quoted where the
    // text needs it to read back unchanged; a text of several lines is not written back).
    // Empty on a failure to read or write.
    std::string TraduzTexto(const std::string& chave, const std::string& padrao);

    // The value of texto as a key of secao in the language file, or texto itself when there is
    // none. An "about" caption ("Sobre -" or "Acerca de -" before its first "-", in any case)
    // that holds a ":" is looked up by its part up to and including the first ":" and keeps the
    // rest unchanged after the translation (empty when the part is absent); without ":" it is
    // the value of the whole text, or empty.
    std::string TraduzTextoGeral(const std::string& secao, const std::string& texto);

    const std::string& ArquivoForm() const { return form_.Caminho(); }
    const std::string& Titulo() const { return titulo_; }

  private:
    PerfilIni form_;
    std::string titulo_;
    std::string secao_;  // the form being translated
};

// The step every form runs when it is created: when config/TabTraducao.ini names an existing
// language file called "ESP_CfKorvo.ini", translates the form with a translator on that file's
// ".esp" companion, made on first use and kept in tradutor (one per form unit, for the life of
// the library). Other language files leave the form as designed.
void TraduzFormulario(QWidget* form, std::unique_ptr<TInternacional>& tradutor);
