#pragma once
// Qt's own texts in Traditional Chinese: the file dialog's "Save As", "Look
// in", "File name", the buttons "Cancel" and "Open", the edits' context menus,
// in a program whose every other text is Chinese. They come from Qt's
// translation file for its base module (qtbase_zh_TW.qm, package
// qt6-translations-l10n), loaded whatever the user's locale, as the program's
// own texts are.
//
// A missing or unreadable file leaves Qt's English texts and stops nothing.
//
// REQUIRES: the QCoreApplication exists; called on its thread.

#include <QString>

class QCoreApplication;

namespace varnel::forms {

// The folder Qt's translation files were installed in.
QString qtTranslationsFolder();

// Loads qtbase_zh_TW.qm from the folder into a translator owned by the
// application and installs it. True when the file was there and loaded.
bool installQtTranslations(QCoreApplication& app, const QString& folder = qtTranslationsFolder());

}  // namespace varnel::forms
