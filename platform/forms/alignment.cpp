/*
 * Each control's alignment is kept as a dynamic Qt property, and a container's direct children are
 * laid out edge by edge, a free rectangle shrinking as each aligned child takes its strip.
 * setAlign re-arranges the parent at once; containers call arrangeAlignedChildren again on resize.
 */
#include "platform/forms/alignment.h"

#include <QVariant>

namespace varnel::forms {
namespace {

const char* const kAlignProperty = "varnelAlign";

}  // namespace

void setAlign(QWidget* control, Align align) {
  control->setProperty(kAlignProperty, static_cast<int>(align));
  if (control->parentWidget()) arrangeAlignedChildren(control->parentWidget());
}

Align alignOf(const QWidget* control) {
  QVariant value = control->property(kAlignProperty);
  // A control never given an alignment has no property and reads as none, so the layout leaves it
  // where it is.
  return value.isValid() ? static_cast<Align>(value.toInt()) : Align::none;
}

void arrangeAlignedChildren(QWidget* container) {
  QRect free = container->contentsRect();
  const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Each pass places one kind of alignment over all children in findChildren order; a top child
  // keeps its height and takes the whole free width, then free's top moves down by that height.
  auto place = [&](Align wanted) {
    for (QWidget* child : children) {
      // Hidden controls take no room, as in the old library.
      if (child->isWindow() || child->isHidden() || alignOf(child) != wanted) continue;
      switch (wanted) {
        case Align::top:
          child->setGeometry(free.left(), free.top(), free.width(), child->height());
          free.setTop(free.top() + child->height());
          break;
        case Align::bottom:
          // QRect's bottom() is top plus height minus 1, hence the +1: with free.bottom() 99 and a
          // child 20 high, the child covers 80 to 99 and free ends at 79.
          child->setGeometry(free.left(), free.bottom() + 1 - child->height(), free.width(),
                             child->height());
          free.setBottom(free.bottom() - child->height());
          break;
        case Align::left:
          child->setGeometry(free.left(), free.top(), child->width(), free.height());
          free.setLeft(free.left() + child->width());
          break;
        case Align::right:
          child->setGeometry(free.right() + 1 - child->width(), free.top(), child->width(),
                             free.height());
          free.setRight(free.right() - child->width());
          break;
        case Align::client:
          child->setGeometry(free);
          break;
        case Align::none:
          break;
      }
    }
  };
  place(Align::top);
  place(Align::bottom);
  place(Align::left);
  place(Align::right);
  place(Align::client);
}

}  // namespace varnel::forms
