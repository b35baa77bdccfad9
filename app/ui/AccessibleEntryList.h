#pragma once

class QAbstractItemView;

namespace crvn {

// The accessible face of a pop-up button's list, for assistive technologies:
// a list of entries, each read by its accessible text (else its title), and
// read as disabled while it cannot be picked. Qt's own list (Qt 6.4) reads
// every entry as enabled, whatever its item's flags. Main queue.
class AccessibleEntryList {
 public:
  // The list view's accessible interface becomes this list. Call it before
  // anything asks for that interface: right after the view is made.
  static void install(QAbstractItemView* view);
};

}  // namespace crvn
