#pragma once

#include <QString>

// Qt's own texts in the UI language: the file dialogs ("Look in", "File
// name", "Open", "Cancel"), the standard buttons and the edit fields' menus
// come from Qt's translations folder (Debian: qttranslations5-l10n), not from
// our own .qm files.
namespace qttranslation {

// Installs Qt's translation for `lang` ("zh", "zh_CN", "en") on the
// application, beside the program's own, and returns the file it loaded;
// empty when Qt has none for the language (a machine without the package
// then shows Qt's texts in English).
QString install(const QString& lang);

} // namespace qttranslation
