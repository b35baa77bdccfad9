#include "app/ui/QtApplicationWindows.h"

#include <QApplication>

#include "app/engine/MirroringEngineControl.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PopoverCloseGuard.h"
#include "app/ui/StatusItem.h"

namespace crvn {

QtApplicationWindows::QtApplicationWindows(WindowServices services)
    : mainViewController_(std::make_unique<MainViewController>(std::move(services))) {}

QtApplicationWindows::~QtApplicationWindows() = default;

MainViewControllerInterface& QtApplicationWindows::mainViewController() { return *mainViewController_; }

void QtApplicationWindows::installStatusItem() {
  statusItem_ = std::make_unique<StatusItem>(*mainViewController_);
  mainViewController_->setStatusItem(statusItem_.get());
  closeGuard_ = std::make_unique<PopoverCloseGuard>(*mainViewController_,
                                                    [item = statusItem_.get()] { return item->isVisible(); });
  // Without a system tray the popover is the program's window from the start.
  if (!StatusItem::isSystemTrayAvailable()) mainViewController_->showPopover();
}

// exit, not quit: Qt's quit first asks every window to close, which the
// popover's close guard, with no tray, would take for the user's close button
// and answer with a second quit (or, while a stop hangs, with its question,
// which cancels the end of the program).
void QtApplicationWindows::terminate() { QCoreApplication::exit(0); }

}  // namespace crvn
