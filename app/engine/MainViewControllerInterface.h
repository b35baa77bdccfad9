#pragma once

#include <functional>
#include <string>

namespace crvn {

// What the application shell calls on the windows' main view controller (the
// popover's content). The windows implement it; the shell holds it, so that
// the engine side never sees the window toolkit. Called on the main queue.
class MainViewControllerInterface {
 public:
  virtual ~MainViewControllerInterface() = default;

  // toggleMainWindowPopover: (the status item's action): closes the popover
  // when it is shown, else shows it.
  virtual void toggleMainWindowPopover() = 0;
  // showPopover: hides the launch window; shows the popover unless it is
  // shown already, and activates the application.
  virtual void showPopover() = 0;
  // showLaunchWindow: unless the popover is shown, opens the launch window.
  virtual void showLaunchWindow() = 0;
  // stopActivitiesWithCompletionBlock: stops what runs (a mirroring), then
  // calls the handler; with nothing running, calls it at once.
  virtual void stopActivitiesWithCompletionBlock(std::function<void()> completion) = 0;
  // Shows, as the program quits, what the user must know (the status line,
  // and in place of what the alerts promised for later).
  virtual void tellBeforeQuit(const std::string& words) = 0;
};

}  // namespace crvn
