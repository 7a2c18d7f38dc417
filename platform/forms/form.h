#pragma once
// The base of every window of both programs. It keeps the old form library's
// rules where Qt's defaults differ:
// - showModal returns a plain int: 1 OK/save, 2 cancel, 6 and 7 where a form
//   uses them. Setting a non-zero modal result ends the modal loop unless
//   onClose vetoes; closing by the window frame, Esc without an Esc action, or
//   close() on a modal form gives 2; the result is reset to 0 when a show starts.
// - No button is a default button: Enter goes to the focused control, and Esc
//   does nothing unless an action has it.
// - onShow runs on every non-spontaneous show, posted to the event loop after
//   the show, so that it may open modal forms; a restore from the tray or from
//   minimised (a spontaneous show) does not run it.
// - Keys reach the form's actions first (see Application).
// A Form owns its action lists and, as a QObject, its controls.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/action_list.h"

namespace varnel::forms {

enum class Placement {
  designed,       // where the code puts it
  screenCenter,   // centred on the screen it appears on
  ownerCenter,    // centred on the owner form
  maximized,      // maximised at start
};

enum class CloseAction { close, none };

class Form : public QDialog {
 public:
  // owner: the window relation only (stacking, centring); may be null.
  explicit Form(QWidget* owner = nullptr);
  ~Form() override;

  // The window caption (Big5).
  void setCaption(const std::string& big5Caption);
  std::string caption() const;

  // Client area size; fixedBorder: the user cannot resize it.
  void setClientSize(int width, int height, bool fixedBorder = false);
  void setPlacement(Placement placement) { placement_ = placement; }
  Placement placement() const { return placement_; }
  // The window colour in the old library's 0x00BBGGRR order; see buttonFaceColor.
  void setColor(uint32_t bgr);
  uint32_t color() const { return color_; }
  // The system's button-face colour marker: setColor(buttonFaceColor) restores it.
  static constexpr uint32_t buttonFaceColor = 0xFF00000F;
  // Font height in pixels for the whole form.
  void setFontHeight(int pixels);
  // A font family for the whole form (e.g. "Times New Roman"); the CJK font
  // stays behind it for the characters it lacks.
  void setFontFamily(const std::string& family);

  ActionList& actionList();                 // the form's first list, made on demand
  ActionList& addActionList();              // a further list
  Action* actionForKey(int key, Qt::KeyboardModifiers modifiers) const;

  // Shows the form modally and returns its modal result (never 0).
  int showModal();
  bool inModalLoop() const { return inModalLoop_; }
  int modalResult() const { return modalResult_; }
  // Ends the modal loop with this result unless onClose vetoes. Outside a modal
  // loop the value is only kept.
  void setModalResult(int result);
  // The old library's Close(): result 2 on a modal form; otherwise the window
  // closes (onClose may veto).
  void closeForm();
  // Ends the modal loop with this result, without asking onClose; for the test
  // responder only.
  void forceModalResult(int result);

  // Shows the form again after it was minimised or hidden to the tray; a
  // restore, so onShow does not run.
  void showRestored(bool maximized);

  // The old library's Visible: the form's own flag.
  bool visible() const { return !isHidden(); }
  // "Showing": the form is on screen.
  bool showing() const { return isVisible(); }

  // The controls in tab order; the first one that can take the focus gets it
  // when the form is shown. Forms that set no order get Qt's creation order.
  void setTabOrder(const std::vector<QWidget*>& controls);
  void focusFirstControl();
  // Moves the focus to the next control in tab order (Enter in a combo).
  void focusNextControl() { focusNextChild(); }

  std::function<void()> onShow;                 // each non-spontaneous show
  std::function<void(CloseAction&)> onClose;    // may set none to keep the form open
  std::function<void()> onHide;

 protected:
  // A form placed maximised opens maximised on every first show, modal or not.
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  bool closeAllowed();
  void applyPlacement();

  std::vector<std::unique_ptr<ActionList>> actionLists_;
  std::vector<QWidget*> tabOrder_;   // borrowed children of this form
  Placement placement_ = Placement::designed;
  uint32_t color_ = buttonFaceColor;
  int modalResult_ = 0;              // 0 while a modal show runs and nothing ended it
  bool inModalLoop_ = false;
  bool placed_ = false;              // placement applied for the current show
  bool restoring_ = false;           // the show under way is a restore
};

}  // namespace varnel::forms
