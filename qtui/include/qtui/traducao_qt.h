// Qt's own texts in Brazilian Portuguese: the standard buttons of message boxes ("Sim", "Não",
// "Cancelar", "OK"), the file and print dialogs and the context menus of edits. Every program of
// ours with Qt windows calls this once, right after making its QApplication.
#pragma once

// Sets the default locale to pt_BR and installs Qt's pt_BR translation (qtbase_pt_BR.qm from
// Qt's translations folder, Debian package qt6-translations-l10n) in the running application.
// Returns false when the translation file is missing or unreadable; Qt then shows its English
// texts and the program goes on. Needs a QCoreApplication alive; the translator lives until the
// process ends.
bool InstalaTraducaoQt();
