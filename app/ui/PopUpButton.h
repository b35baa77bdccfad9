#pragma once

#include <QComboBox>

namespace crvn {

// A list whose entry changes only when the user picks one in its opened list
// (a click, or Return). Each pick acts at once (another source is mirrored,
// another TV is used), so a wheel notch over the closed list does nothing,
// and the keys that would step a closed list to another entry open it.
class PopUpButton : public QComboBox {
 public:
  explicit PopUpButton(QWidget* parent) : QComboBox(parent) {}

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace crvn
