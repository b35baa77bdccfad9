#pragma once

#include <QPointer>
#include <functional>

#include "app/ui/MainQueueRelay.h"

class QWidget;

namespace crvn {

class MainViewController;

// The popover window's close button (a window manager's close request).
// With a tray icon the window closes as ever. Without one the window is the
// program's only presence, and the program must never run on unseen: the
// close quits as the menu's Quit does, at once when idle, and while a
// mirroring or a file plays only after the user agreed to stop it; Cancel
// leaves everything as it was.
class PopoverCloseGuard {
 public:
  static constexpr const char* kClassName = "PopoverCloseGuard";

  // hasTrayIcon tells whether the tray icon is shown now.
  PopoverCloseGuard(MainViewController& controller, std::function<bool()> hasTrayIcon);
  ~PopoverCloseGuard();
  PopoverCloseGuard(const PopoverCloseGuard&) = delete;
  PopoverCloseGuard& operator=(const PopoverCloseGuard&) = delete;

  // True when the window may close.
  bool popoverMayClose();

 private:
  void askToStopAndQuit();
  void quit();

  MainViewController& controller_;
  std::function<bool()> hasTrayIcon_;
  QPointer<QWidget> question_;
  MainQueueRelay relay_;
};

}  // namespace crvn
