// Qt's own texts in Traditional Chinese: loaded at the application's start
// when Qt's translation file is installed; a folder without it, or with a
// damaged one, loads nothing and stops nothing.
#include "platform/forms/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <fstream>

#include "support/temp_dir.h"

namespace varnel::forms {
namespace {

// Returns the source text itself when no installed translator has an entry for it.
QString qtText(const char* context, const char* source) { return QCoreApplication::translate(context, source); }

// Counts the `QTranslator` objects that are children of the application.
int installedTranslators() { return static_cast<int>(qApp->findChildren<QTranslator*>().size()); }

TEST(QtTranslationsTest, TheApplicationShowsQtsOwnTextsInTraditionalChinese) {
  ASSERT_TRUE(QFile::exists(qtTranslationsFolder() + "/qtbase_zh_TW.qm"))
      << "scripts/setup.sh installs qt6-translations-l10n";
  // The Application made in the test main has already installed exactly one translator at start.
  EXPECT_EQ(installedTranslators(), 1);
  EXPECT_EQ(qtText("QFileDialog", "Save As"), QString::fromUtf8("另存新檔"));
  EXPECT_EQ(qtText("QFileDialog", "Look in:"), QString::fromUtf8("尋找於："));
  EXPECT_EQ(qtText("QFileDialog", "File &name:"), QString::fromUtf8("檔名(&N)："));
  EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
}

// With a copy of the file in a fresh folder, `installQtTranslations` succeeds and adds a second
// translator.
TEST(QtTranslationsTest, TheFileIsLoadedFromTheFolderGiven) {
  test::TempDir dir;
  ASSERT_TRUE(QFile::copy(qtTranslationsFolder() + "/qtbase_zh_TW.qm",
                          QString::fromStdString(dir.file("qtbase_zh_TW.qm"))));
  const int before = installedTranslators();
  EXPECT_TRUE(installQtTranslations(*qApp, QString::fromStdString(dir.path())));
  EXPECT_EQ(installedTranslators(), before + 1);
  EXPECT_EQ(qtText("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
}

TEST(QtTranslationsTest, AMissingOrDamagedFileLoadsNothing) {
  test::TempDir dir;
  QDir().mkpath(QString::fromStdString(dir.file("damaged")));
  // The file has the right name, but its contents are not a translation.
  std::ofstream(dir.file("damaged/qtbase_zh_TW.qm")) << "not a translation";
  // Another language's file, or a shorter name, is no substitute.
  QDir().mkpath(QString::fromStdString(dir.file("others")));
  for (const char* name : {"qtbase_zh.qm", "qtbase.qm"}) {
    ASSERT_TRUE(QFile::copy(qtTranslationsFolder() + "/qtbase_zh_TW.qm",
                            QString::fromStdString(dir.file(std::string("others/") + name))));
  }
  const int before = installedTranslators();
  // The four folders checked are the temporary root, which holds only subfolders; the damaged
  // file; the other-named files; and a folder that does not exist. None of them may load anything.
  for (const std::string& folder : {dir.path(), dir.file("damaged"), dir.file("others"), dir.file("none")}) {
    EXPECT_FALSE(installQtTranslations(*qApp, QString::fromStdString(folder))) << folder;
  }
  // A failed install leaves the number of translators unchanged.
  EXPECT_EQ(installedTranslators(), before);
}

}  // namespace
}  // namespace varnel::forms
