#pragma once

#include <memory>

#include "app/engine/ApplicationWindows.h"

namespace crvn {

class MainViewController;
class MirroringEngineControl;
class StatusItem;

// The shell's windows on Qt: the main view controller, the tray icon, and the
// end of the Qt application loop.
class QtApplicationWindows final : public ApplicationWindows {
 public:
  explicit QtApplicationWindows(std::shared_ptr<MirroringEngineControl> engine);
  ~QtApplicationWindows() override;

  MainViewControllerInterface& mainViewController() override;
  void installStatusItem() override;
  void terminate() override;

 private:
  std::unique_ptr<MainViewController> mainViewController_;
  std::unique_ptr<StatusItem> statusItem_;
};

}  // namespace crvn
