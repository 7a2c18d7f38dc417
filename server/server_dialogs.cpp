#include "server/server_dialogs.h"

#include <QLocale>
#include <QPainter>
#include <QPixmap>

#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/shell.h"

namespace varnel {
namespace {

using forms::Button;
using forms::Label;

UnattendedNotice& unattendedNotice() {
  static UnattendedNotice notice;
  return notice;
}

// A text to show whatever it holds: each character without a Big5 form (or
// a broken UTF-8 byte) as "?", and a long run of letters without a blank (a
// quoted value as typed), which the box would cut at its edge, shortened to
// its start and "...". Only for showing what was refused; its line on the
// standard error stream keeps the whole value.
std::string big5ForShowing(const std::string& utf8) {
  constexpr size_t kLongestRun = 24;
  constexpr size_t kShownOfARun = 20;
  std::string shown;
  std::string run;  // letters since the last blank, quote or other character
  auto endRun = [&] {
    shown += run.size() > kLongestRun ? run.substr(0, kShownOfARun) + "..." : run;
    run.clear();
  };
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead > ' ' && lead < 0x80 && lead != '"') {
      run += utf8[at++];
      continue;
    }
    endRun();
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    try {
      shown += utf8ToBig5(std::string_view(utf8).substr(at, length));
    } catch (const TextConversionError&) {
      shown += '?';
    }
    at += length;
  }
  endRun();
  return shown;
}

// The logo: drawn rather than stored, so the program carries no image file.
QPixmap makerLogo(int size) {
  QPixmap logo(size, size);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1F, 0x4E, 0x8C));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size / 6.0, size / 6.0);
  QFont font = painter.font();
  font.setPixelSize(size * 2 / 3);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
  return logo;
}

}  // namespace

void setUnattendedNotice(UnattendedNotice notice) { unattendedNotice() = std::move(notice); }

bool runningUnattended() { return static_cast<bool>(unattendedNotice()); }

bool tellUnattended(const std::string& big5Text) {
  if (!unattendedNotice()) return false;
  unattendedNotice()(big5Text);
  return true;
}

TWarningForm::TWarningForm(QWidget* owner) : Form(owner) {
  setCaption(big5("警告信息"));
  setClientSize(657, 420, true);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);

  msg = new Label(this);
  msg->setBounds(24, 16, 609, 305);
  msg->setAlignment(Qt::AlignCenter);
  msg->setWordWrap(true);
  msg->setFontHeight(28);

  auto& actions = actionList();
  YesAction = actions.add(big5("是, 確定 F4"), Qt::Key_F4, [this] { setModalResult(1); });
  noAction = actions.add(big5("不是, 取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });

  YesButton = new Button(this);
  YesButton->setBounds(150, 344, 170, 48);
  YesButton->bindAction(YesAction);
  YesButton->setVisible(false);
  NoButton = new Button(this);
  NoButton->setBounds(337, 344, 170, 48);
  NoButton->bindAction(noAction);

  setTabOrder({NoButton, YesButton});
  onShow = [this] { FormShow(); };
}

void TWarningForm::FormShow() {
  forms::beep();
  // A hidden Yes button must not leave its key working: a plain warning can
  // only be closed.
  YesAction->setEnabled(YesButton->visible());
  if (!YesButton->visible()) {
    NoButton->setCaption(big5("關閉 Esc"));
    NoButton->setLeft((width() - NoButton->width()) / 2);
  }
}

bool AskWarning(const std::string& message, QWidget* owner, bool showYes) {
  if (tellUnattended(big5("警告信息: ") + message)) return false;
  TWarningForm form(owner);
  form.msg->setCaption(message);
  form.YesButton->setVisible(showYes);
  return form.showModal() == 1;
}

void showRefusedOption(const std::string& utf8Refusal) {
  if (runningUnattended()) return;
  ShowMessageBox(big5ForShowing(utf8Refusal), nullptr);
}

TAboutForm::TAboutForm(QWidget* owner) : Form(owner) {
  // Dates and numbers on this form follow the user's own settings.
  QLocale::setDefault(QLocale::system());

  setCaption(big5("關於我們"));
  setClientSize(480, 300, true);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);

  Image1 = new Label(this);
  Image1->setBounds(24, 24, 96, 96);
  Image1->setPixmap(makerLogo(96));

  title = new Label(this);
  title->setBounds(136, 30, 320, 32);
  title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  title->setFontHeight(22);
  title->setBold(true);

  version = new Label(this);
  version->setBounds(136, 70, 320, 28);
  version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  Label4 = new Label(this);
  Label4->setBounds(24, 150, 100, 26);
  Label4->setCaption(big5("聯絡方法: "));
  email = new Label(this);
  email->setBounds(124, 150, 332, 26);
  email->setCaption(big5("請按此填寫咨詢表格"));
  email->setTextColor(0x00FF0000);
  email->setCursor(Qt::PointingHandCursor);
  email->onClick = [this] { emailClick(); };

  Label6 = new Label(this);
  Label6->setBounds(24, 186, 100, 26);
  Label6->setCaption(big5("公司網站: "));
  website = new Label(this);
  website->setBounds(124, 186, 332, 26);
  website->setCaption(kMakerWebsite);
  website->setTextColor(0x00FF0000);
  website->setCursor(Qt::PointingHandCursor);
  website->onClick = [this] { websiteClick(); };

  closeAction = actionList().add(big5("關閉 Esc"), Qt::Key_Escape, [this] { setModalResult(1); });
  Button1 = new Button(this);
  Button1->setBounds(180, 240, 120, 40);
  Button1->bindAction(closeAction);
  setTabOrder({Button1});
}

void TAboutForm::websiteClick() { forms::shellOpenUrl(website->caption()); }

void TAboutForm::emailClick() { forms::shellOpenUrl(kMakerContactPage); }

std::string serverVersionText() { return big5("伺服器 2018"); }

void tellServerAbout(const std::string& programCaption) {
  tellUnattended(programCaption + " " + serverVersionText());
}

void showServerAbout(const std::string& programCaption, QWidget* owner) {
  if (runningUnattended()) return tellServerAbout(programCaption);
  TAboutForm about(owner);
  about.title->setCaption(programCaption);
  about.version->setCaption(serverVersionText());
  about.showModal();
}

}  // namespace varnel
