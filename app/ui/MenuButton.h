#pragma once

#include <QToolButton>

namespace crvn {

// A button whose click pops up a menu of its own (a QMenu child of the
// button), without blocking. Qt leaves pop-up windows out of the
// application's accessible tree, so screen readers and AT-SPI find that
// menu as the button's child here; and an entry chosen through them (which
// triggers the entry without the menu) closes the menu as a click does.
class MenuButton final : public QToolButton {
  Q_OBJECT

 public:
  explicit MenuButton(QWidget* parent);
  // The menu this button pops up; null before it is made.
  QMenu* popupMenu() const;
};

}  // namespace crvn
