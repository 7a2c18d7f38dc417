#include "platform/forms/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace varnel::forms {

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool installQtTranslations(QCoreApplication& app, const QString& folder) {
  // Looked for by its whole name first: QTranslator would otherwise fall back
  // to a shorter name (qtbase_zh.qm, qtbase.qm) of another language.
  const QString file = QDir(folder).filePath(QStringLiteral("qtbase_zh_TW.qm"));
  if (!QFileInfo(file).isFile()) return false;
  auto* translator = new QTranslator(&app);
  if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace varnel::forms
