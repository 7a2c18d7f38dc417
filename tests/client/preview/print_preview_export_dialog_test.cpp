// The export's file dialog as a person sees it: Qt's own dialog, its captions
// and buttons in Traditional Chinese, rendered to a PNG (print_export_dialog.png,
// under $VARNEL_SHOTS when set) and then cancelled, which writes nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/preview/print_preview_form.h"
#include "platform/forms/test_support.h"
#include "print_preview_fixture.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

// What the dialog showed: its title, label captions and button captions.
struct DialogTexts {
  QString title;
  QStringList labels;
  QStringList buttons;
};

// Once the export's dialog is the topmost modal window: note its texts,
// render it, cancel it.
void answerFileDialog(DialogTexts& seen, const std::string& png, bool& rendered, int roundsLeft = 6000) {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (!dialog) {
    if (roundsLeft > 0) {
      QTimer::singleShot(10, [&seen, png, &rendered, roundsLeft] {
        answerFileDialog(seen, png, rendered, roundsLeft - 1);
      });
    }
    return;
  }
  seen.title = dialog->windowTitle();
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->isVisible()) seen.labels << label->text();
  }
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && !button->text().isEmpty()) seen.buttons << button->text();
  }
  dialog->resize(760, 460);
  // The folder is listed by a thread of its own; the picture waits for it
  // a while, and shows what there is after that.
  auto* list = dialog->findChild<QAbstractItemView*>("listView");
  for (int i = 0; i < 200 && list && list->model()->rowCount(list->rootIndex()) == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  QCoreApplication::processEvents();
  rendered = forms::renderToPng(*dialog, png);
  dialog->reject();
}

TEST(PreviewExportDialogTest, QtsFileDialogSpeaksTraditionalChinese) {
  test::TempDir dir;
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string png = (shots ? std::string(shots) : dir.path()) + "/print_export_dialog.png";
  std::filesystem::remove(png);
  std::ofstream(dir.file("貨品列表.xlsx")) << "earlier export";

  auto grid = test::listGrid(3);
  TPrintPreviewForm form(nullptr);
  form.printHeader(big5("台北總公司"), big5("貨品列表"), "");
  form.printGrid(50, 130, *grid, 2);

  DialogTexts seen;
  bool rendered = false;
  forms::ScriptedResponder responder;
  responder.add([&](forms::Form&) {
    QTimer::singleShot(0, [&] { answerFileDialog(seen, png, rendered); });
    forms::clickAt(form.exportButton);
    form.setModalResult(2);
  });
  form.showModal();
  QCoreApplication::processEvents();

  EXPECT_TRUE(rendered) << png;
  EXPECT_EQ(seen.title, QString::fromUtf8("另存新檔"));
  for (const char* caption : {"尋找於：", "檔名(&N)：", "檔案型態："}) {
    EXPECT_TRUE(seen.labels.contains(QString::fromUtf8(caption))) << caption << " in " << seen.labels.join('|').toStdString();
  }
  EXPECT_TRUE(seen.buttons.contains(QString::fromUtf8("取消"))) << seen.buttons.join('|').toStdString();
  // Cancelled: no file, no question.
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.unanswered(), 0);
}

}  // namespace
}  // namespace varnel
