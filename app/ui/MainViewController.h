#pragma once

#include <QPoint>
#include <QSize>
#include <memory>

#include "app/engine/MainViewControllerInterface.h"

class QWidget;

namespace crvn {

class LaunchWindow;
class MirroringEngineControl;
class PopoverWindow;
class StatusItem;

// The windows' main controller: its view is the popover's content. It shows
// and hides the popover and the launch window for the application shell and
// stops what runs before a quit.
class MainViewController final : public MainViewControllerInterface {
 public:
  static constexpr const char* kClassName = "MainViewController";
  static constexpr const char* kApplicationName = "CorvaneTV";

  // Called on the GUI thread once the QApplication exists. The popover is a
  // pop-up under the tray icon when a system tray exists, else a window.
  explicit MainViewController(std::shared_ptr<MirroringEngineControl> engine);
  ~MainViewController() override;
  MainViewController(const MainViewController&) = delete;
  MainViewController& operator=(const MainViewController&) = delete;

  // The status item the windows open next to; not owned, may be none.
  void setStatusItem(const StatusItem* statusItem) { statusItem_ = statusItem; }

  void toggleMainWindowPopover() override;
  void showPopover() override;
  void showLaunchWindow() override;
  void stopActivitiesWithCompletionBlock(std::function<void()> completion) override;

  bool isPopoverShown() const;
  PopoverWindow& popover() { return *popover_; }
  LaunchWindow& launchWindow() { return *launchWindow_; }

 private:
  // Where a window of the size goes: below the tray icon when its place is
  // known, else in the middle of the screen; always inside the screen.
  QPoint placeNextToStatusItem(QSize size) const;

  std::shared_ptr<MirroringEngineControl> engine_;
  const StatusItem* statusItem_ = nullptr;
  std::unique_ptr<PopoverWindow> popover_;
  std::unique_ptr<LaunchWindow> launchWindow_;
};

}  // namespace crvn
