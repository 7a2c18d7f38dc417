// Printing a form's controls: each control by its class name, at its place
// plus the offset. Memo breaking moves the origin of every control printed
// after the memo (originShift_), so the calling loops see it too.
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <map>

#include "client/preview/print_preview_form.h"
#include "platform/forms/desktop.h"
#include "platform/forms/qt_text.h"
#include "platform/print/page_font.h"

namespace varnel {

namespace {

// A label whose enabled text colour equals this value exactly is left off the printout; a near
// shade still prints.
constexpr uint32_t kGreyText = 0x808080;
constexpr uint32_t kSilver = 0xC0C0C0;
// Text right-aligned in a control ends this far inside the paper's right
// edge at the latest: a form as wide as the paper, printed from an offset,
// would otherwise put it past the edge (an editor's total was lost so).
constexpr double kRightMargin = 30;

// The old library's classes our controls stand for, each with its parent.
const std::map<std::string, std::string>& classParents() {
  // Built once, on first use. Each name maps to its parent, and "TObject" maps to the empty
  // string, which ends isKindOf's walk; only classes listed here can match an ancestor.
  static const std::map<std::string, std::string> parents = {
      {"TObject", ""},
      {"TPersistent", "TObject"},
      {"TComponent", "TPersistent"},
      {"TControl", "TComponent"},
      {"TGraphicControl", "TControl"},
      {"TWinControl", "TControl"},
      {"TCustomLabel", "TGraphicControl"},
      {"TLabel", "TCustomLabel"},
      {"TCustomEdit", "TWinControl"},
      {"TEdit", "TCustomEdit"},
      {"TALEdit", "TCustomEdit"},
      {"TumEdit", "TCustomEdit"},
      {"TCustomMemo", "TCustomEdit"},
      {"TMemo", "TCustomMemo"},
      {"TCustomCombo", "TWinControl"},
      {"TCustomComboBox", "TCustomCombo"},
      {"TComboBox", "TCustomComboBox"},
      {"TButtonControl", "TWinControl"},
      {"TButton", "TButtonControl"},
      {"TCustomCheckBox", "TButtonControl"},
      {"TCheckBox", "TCustomCheckBox"},
      {"TCustomPanel", "TWinControl"},
      {"TPanel", "TCustomPanel"},
      {"TCustomGroupBox", "TWinControl"},
      {"TGroupBox", "TCustomGroupBox"},
      {"TCustomListBox", "TWinControl"},
      {"TCheckListBox", "TCustomListBox"},
      {"TCustomGrid", "TWinControl"},
      {"TDrawGrid", "TCustomGrid"},
      {"TStringGrid", "TDrawGrid"},
      {"TAdvStringGrid", "TStringGrid"},
      {"TDateTimePicker", "TWinControl"},
      {"TCustomUpDown", "TWinControl"},
      {"TUpDown", "TCustomUpDown"},
      {"TProgressBar", "TWinControl"},
      {"TStatusBar", "TWinControl"},
  };
  return parents;
}

// The colour of an enabled control's text: a disabled or read-only value
// (a document's number, date and branch) is printed as plainly as the rest,
// where the screen greys it out.
QColor fontColorOf(const QWidget* control) {
  return control->palette().color(QPalette::Active, control->foregroundRole());
}

}  // namespace

// Walks from className up the parent chain, comparing each step with name. For example,
// "TAdvStringGrid" against "TCustomGrid" visits TAdvStringGrid, TStringGrid and TDrawGrid, then
// reaches TCustomGrid and returns true. An unlisted class returns false at once unless it equals
// name; the walk stops after 32 steps whatever the table holds.
bool TPrintPreviewForm::isKindOf(const std::string& className, const std::string& name) {
  const auto& parents = classParents();
  std::string current = className;
  for (int depth = 0; !current.empty() && depth < 32; ++depth) {
    if (current == name) return true;
    auto it = parents.find(current);
    if (it == parents.end()) return false;
    current = it->second;
  }
  return false;
}

void TPrintPreviewForm::printControls(QWidget* container, int x, int y) {
  // Shifts from memos printed earlier are already folded into y by the caller, so only the shift
  // added during this loop is applied. Example: if the second child is a memo that breaks with a
  // shift of -650, the third and later children get y - 650 and continue on the new page.
  const int shiftAtStart = originShift_;
  for (QObject* child : container->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || control->isWindow()) continue;
    printControl(control, x, y + (originShift_ - shiftAtStart));
  }
}

void TPrintPreviewForm::drawBounds(QWidget* control, int x, int y) {
  print::PageCanvas& canvas = GmPreview1->canvas();
  const QColor pen = canvas.penColor();
  const QColor brush = canvas.brushColor();
  canvas.setPenColor(forms::colorFromBgr(kSilver));
  canvas.setBrushColor(QColor());
  canvas.rectangle(QRectF(x + control->x(), y + control->y(), control->width(), control->height()));
  canvas.setPenColor(pen);
  canvas.setBrushColor(brush);
}

void TPrintPreviewForm::printControl(QWidget* control, int x, int y) {
  // Controls without a class name and hidden controls print nothing, and neither do their
  // children.
  const std::string className = forms::controlClassName(control);
  if (className.empty() || control->isHidden()) return;
  print::PageCanvas& canvas = GmPreview1->canvas();
  const double left = x + control->x();
  const double top = y + control->y();
  // The right edge for right-aligned text is the control's own right edge, pulled in to
  // kRightMargin inside the page. Example: page width 800, left 700 and width 200 give min(900,
  // 770) = 770.
  const double right = std::min(left + control->width(), GmPreview1->document().pageWidth() - kRightMargin);
  auto useControlFont = [&] {
    canvas.setFont(control->font());
    canvas.setFontColor(fontColorOf(control));
  };

  if (className == "TLabel") {
    auto* label = static_cast<QLabel*>(control);
    const std::string caption = forms::controlText(control);
    if (caption.empty() || fontColorOf(control) == forms::colorFromBgr(kGreyText)) return;
    useControlFont();
    double textLeft = left;
    if (label->alignment() & Qt::AlignRight) {
      // Right-aligned captions end at the clamped right edge. Centred ones use the unclamped
      // width: left 100, width 80 and text 30 wide give 100 + 40 - 15 = 125.
      textLeft = right - canvas.textWidth(caption);
    } else if (label->alignment() & Qt::AlignHCenter) {
      textLeft = left + control->width() / 2 - canvas.textWidth(caption) / 2;
    }
    canvas.textOut(textLeft, top, caption);
  } else if (className == "TEdit" || className == "TumEdit" || className == "TALEdit") {
    auto* edit = static_cast<QLineEdit*>(control);
    const std::string text = forms::controlText(control);
    useControlFont();
    const bool alignedRight = (edit->alignment() & Qt::AlignRight) != 0;
    canvas.textOut(alignedRight ? right - canvas.textWidth(text) : left, top, text);
  } else if (isKindOf(className, "TComboBox")) {
    useControlFont();
    canvas.textOut(left, top, forms::controlText(control));
  } else if (className == "TMemo") {
    useControlFont();
    const int step = 3 + print::pageFont(control->font()).pixelSize();
    // printMemo may start new pages and change originShift_, which printControls then applies to
    // the controls after this one.
    printMemo(control, static_cast<forms::Memo*>(control)->displayLines(), step, x, y);
  } else if (className == "TCheckBox") {
    auto* box = static_cast<forms::CheckBox*>(control);
    useControlFont();
    canvas.textOut(left + 20, top, forms::controlText(control));
    canvas.setPenColor(Qt::black);
    canvas.setBrushColor(QColor());
    // The box is 20 wide and centred on the control's left edge (left - 10 to left + 10), with the
    // caption starting at left + 20; a check mark is drawn as two strokes.
    canvas.rectangle(QRectF(QPointF(left - 10, top), QPointF(left + 10, top + 20)));
    if (box->checked()) {
      canvas.line(left - 7, top + 7, left - 3, top + 17);
      canvas.line(left - 3, top + 17, left + 7, top + 3);
    }
  } else if (className == "TDateTimePicker") {
    useControlFont();
    canvas.textOut(left, top, forms::dateText(static_cast<forms::DateTimePicker*>(control)->value()));
  } else if (className == "TStringGrid" || className == "TAdvStringGrid") {
    // The grid goes through printGrid, so it becomes printedGrid, which export writes, and it uses
    // the form's current lastLeftColumn.
    printGrid(static_cast<int>(left), static_cast<int>(top), *static_cast<forms::StringGrid*>(control),
              lastLeftColumn);
  } else if (className == "TPanel" || className == "TGroupBox") {
    auto* frame = static_cast<QFrame*>(control);
    // A group box always gets its frame, while a panel gets one only when its frame shape is not
    // NoFrame. The caption is drawn across the top border with a space on each side.
    if (className == "TGroupBox" || frame->frameShape() != QFrame::NoFrame) drawBounds(control, x, y);
    canvas.textOut(left + 20, top - 7, " " + forms::controlText(control) + " ");
    printControls(control, static_cast<int>(left), static_cast<int>(top));
  } else if (className == "TCheckListBox") {
    drawBounds(control, x, y);
    printCheckList(static_cast<forms::CheckListBox*>(control), x, y);
  }
}

void TPrintPreviewForm::printMemo(QWidget* memo, const std::vector<std::string>& lines, int step, int x,
                                  int y) {
  print::PageCanvas& canvas = GmPreview1->canvas();
  const int limit = static_cast<int>(GmPreview1->document().pageHeight()) - 80;
  size_t first = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line's top is counted from the first line on the current page, so after a break the next
    // line sits one step below the new origin.
    const double lineTop = y + memo->y() + static_cast<double>(i - first) * step;
    canvas.textOut(x + memo->x(), lineTop, lines[i]);
    // The test follows the print, so the line that crossed the limit still goes on the old page;
    // no break follows the last line.
    if (lineTop > limit && i + 1 < lines.size()) {
      GmPreview1->newPage();
      first = i;
      // The shift moves the memo's top to 50 on the new page. Example: y 100 and a memo top of 600
      // give a shift of -650, so y becomes -550 and the next line lands at 50 + step, while
      // originShift_ carries the same -650 to later controls.
      const int shift = 50 - (y + memo->y());
      y += shift;
      originShift_ += shift;
    }
  }
}

void TPrintPreviewForm::printCheckList(forms::CheckListBox* list, int x, int y) {
  print::PageCanvas& canvas = GmPreview1->canvas();
  const int columns = list->columns() > 0 ? list->columns() : 1;
  const int columnWidth = list->width() / columns;
  const int count = list->itemCount();
  // Items fill column by column, count / columns + 1 per column. Example: 6 items in 2 columns
  // give 4 per column, so the first column holds items 0 to 3 and the second holds items 4 and 5.
  const int rowsPerColumn = count / columns + 1;
  canvas.setFont(list->font());
  canvas.setFontColor(fontColorOf(list));
  const int step = 2 + print::pageFont(list->font()).pixelSize();
  const double left = x + list->x();
  const double top = y + list->y();
  int placed = 0;
  for (int c = 0; c < columns && placed < count; ++c) {
    int offset = 1;
    while (placed < rowsPerColumn * (c + 1) && placed < count) {
      const double cellLeft = left + columnWidth * c;
      canvas.textOut(cellLeft + 30, top + offset, forms::fromQt(list->item(placed)->text()));
      canvas.setPenColor(Qt::black);
      canvas.setBrushColor(QColor());
      canvas.rectangle(QRectF(QPointF(cellLeft + 5, top + offset), QPointF(cellLeft + 20, top + offset + 15)));
      if (list->checked(placed)) {
        canvas.line(cellLeft + 6, top + offset + 5, cellLeft + 10, top + offset + 15);
        canvas.line(cellLeft + 10, top + offset + 15, cellLeft + 16, top + offset + 1);
      }
      offset += step;
      ++placed;
    }
  }
}

}  // namespace varnel
