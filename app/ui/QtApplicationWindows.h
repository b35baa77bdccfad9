#pragma once

#include <memory>

#include "app/engine/ApplicationWindows.h"
#include "app/ui/MainViewController.h"

namespace crvn {

class PopoverCloseGuard;
class StatusItem;

// The shell's windows on Qt: the main view controller, the tray icon, and the
// end of the Qt application loop.
class QtApplicationWindows final : public ApplicationWindows {
 public:
  explicit QtApplicationWindows(WindowServices services);
  MainViewController& controller() { return *mainViewController_; }
  ~QtApplicationWindows() override;

  MainViewControllerInterface& mainViewController() override;
  void installStatusItem() override;
  void terminate() override;

 private:
  std::unique_ptr<MainViewController> mainViewController_;
  std::unique_ptr<StatusItem> statusItem_;
  std::unique_ptr<PopoverCloseGuard> closeGuard_;
};

}  // namespace crvn
