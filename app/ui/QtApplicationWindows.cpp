#include "app/ui/QtApplicationWindows.h"

#include <QApplication>

#include "app/engine/MirroringEngineControl.h"
#include "app/ui/MainViewController.h"
#include "app/ui/StatusItem.h"

namespace crvn {

QtApplicationWindows::QtApplicationWindows(std::shared_ptr<MirroringEngineControl> engine)
    : mainViewController_(std::make_unique<MainViewController>(std::move(engine))) {}

QtApplicationWindows::~QtApplicationWindows() = default;

MainViewControllerInterface& QtApplicationWindows::mainViewController() { return *mainViewController_; }

void QtApplicationWindows::installStatusItem() {
  statusItem_ = std::make_unique<StatusItem>(*mainViewController_);
  mainViewController_->setStatusItem(statusItem_.get());
}

void QtApplicationWindows::terminate() { QCoreApplication::quit(); }

}  // namespace crvn
