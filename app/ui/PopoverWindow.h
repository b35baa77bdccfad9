#pragma once

#include <QWidget>
#include <functional>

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
  // Asked when the window is about to close (its close button, a window
  // manager's close request, a pop-up's click elsewhere): false keeps it.
  void setCloseRequestHandler(std::function<bool()> handler) { mayClose_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool asPopup_;
  std::function<bool()> mayClose_;
};

}  // namespace crvn
