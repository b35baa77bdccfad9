#pragma once

#include <QAccessible>

class QWidget;

namespace crvn {

// The accessible role of a widget that Qt would read as a plain container (a
// "filler" to a screen reader): an alert inside the popover, a status that
// changes. Main queue.
class AccessibleRole {
 public:
  // The role the widget's accessible interface takes. Set it before anything
  // asks for that interface: first in the widget's constructor, before its
  // children are made.
  static void set(QWidget* widget, QAccessible::Role role);
  // Tells assistive technologies of the event on the widget.
  static void tell(QWidget* widget, QAccessible::Event event);
};

}  // namespace crvn
