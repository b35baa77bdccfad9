#pragma once

#include "app/engine/MainViewControllerInterface.h"

namespace crvn {

// What the application shell needs of the window toolkit, so that the shell
// stays free of it: the main view controller, the status item and the
// application's termination. Called on the main queue.
class ApplicationWindows {
 public:
  virtual ~ApplicationWindows() = default;
  virtual MainViewControllerInterface& mainViewController() = 0;
  // A status item whose button toggles the popover.
  virtual void installStatusItem() = 0;
  // Ends the application loop; the shell's applicationWillTerminate runs first.
  virtual void terminate() = 0;
};

}  // namespace crvn
