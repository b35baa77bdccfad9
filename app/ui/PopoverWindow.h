#pragma once

#include <QWidget>

namespace crvn {

// The popover: a frameless pop-up window under the tray icon that closes when
// the user clicks elsewhere; where no system tray exists it is a normal
// window titled with the application name.
class PopoverWindow final : public QWidget {
 public:
  PopoverWindow(const QString& applicationName, bool asPopup);
  bool isPopup() const { return asPopup_; }
  // Puts the content (the main view) in the window.
  void setContent(QWidget* content);

 private:
  bool asPopup_;
};

}  // namespace crvn
