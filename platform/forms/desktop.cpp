/*
 * Implements the desktop services. The screen size and the current time each return a test
 * override when one is set, and otherwise ask the primary screen or the system clock. The busy
 * cursor is pushed on construction and popped on destruction. Date texts are formatted in local
 * time with strftime.
 */
#include "platform/forms/desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace varnel::forms {
namespace {

QSize screenSizeOverride;
std::optional<time_t> timeOverride;

std::string formatLocal(time_t seconds, const char* format) {
  struct tm local;
  // A time localtime_r cannot convert gives "" instead of an unset buffer.
  if (!localtime_r(&seconds, &local)) return {};
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

}  // namespace

QSize screenSize() {
  // A default QSize is invalid and so empty, which means no override.
  if (!screenSizeOverride.isEmpty()) return screenSizeOverride;
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize();
}

void setScreenSizeForTests(QSize size) { screenSizeOverride = size; }

time_t currentTime() { return timeOverride ? *timeOverride : std::time(nullptr); }

void setCurrentTimeForTests(std::optional<time_t> now) { timeOverride = now; }

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

void beep() { QApplication::beep(); }

std::string dateTimeText(time_t seconds) { return formatLocal(seconds, "%Y/%m/%d %H:%M:%S"); }

std::string dateText(time_t seconds) { return formatLocal(seconds, "%Y/%m/%d"); }

}  // namespace varnel::forms
