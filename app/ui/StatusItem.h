#pragma once

#include <QRect>
#include <QString>
#include <memory>

class QSystemTrayIcon;

namespace crvn {

class MainViewControllerInterface;

// The status item: an icon in the system tray whose click toggles the
// popover. Where no system tray exists (a bare X server), nothing is shown
// and the popover opens as a normal window.
class StatusItem {
 public:
  explicit StatusItem(MainViewControllerInterface& target);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  static bool isSystemTrayAvailable();
  bool isVisible() const;
  // The icon's place on the screen; empty when it is unknown.
  QRect geometry() const;
  // The active image while something runs, else the normal one.
  void setActive(bool active);
  void setToolTip(const QString& toolTip);
  QString toolTip() const;

 private:
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
};

}  // namespace crvn
