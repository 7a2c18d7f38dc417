#pragma once
// Small services of the desktop that forms use: the screen size (the document
// editors open maximised only on an 800 x 600 screen), the busy cursor during
// long work, the question beep, and the one date-time text of the programs.

#include <QSize>
#include <ctime>
#include <optional>
#include <string>

namespace varnel::forms {

// The primary screen's size in pixels; tests may pretend another.
QSize screenSize();
void setScreenSizeForTests(QSize size);  // an empty size asks the screen again

// "Now" for the forms (list defaults, editor dates); tests pin it, e.g. on a
// 29 February.
time_t currentTime();
void setCurrentTimeForTests(std::optional<time_t> now);

// Shows the busy cursor for its lifetime.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

void beep();

// Local date and time as "yyyy/MM/dd HH:mm:ss", whatever the locale.
std::string dateTimeText(time_t seconds);
// Local date as "yyyy/MM/dd".
std::string dateText(time_t seconds);

}  // namespace varnel::forms
