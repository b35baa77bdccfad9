#include "app/ui/PopoverCloseGuard.h"

#include <QDialog>

#include "app/engine/MirroringEngineControl.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QuestionBox.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

PopoverCloseGuard::PopoverCloseGuard(MainViewController& controller, std::function<bool()> hasTrayIcon)
    : controller_(controller), hasTrayIcon_(std::move(hasTrayIcon)) {
  controller_.popover().setCloseRequestHandler([this] { return popoverMayClose(); });
}

PopoverCloseGuard::~PopoverCloseGuard() {
  controller_.popover().setCloseRequestHandler(nullptr);
  if (question_) delete question_.data();
}

bool PopoverCloseGuard::popoverMayClose() {
  if (controller_.popover().isPopup() || (hasTrayIcon_ && hasTrayIcon_())) return true;
  // Without a quit there is no way out: the window stays.
  if (!controller_.quitHandler()) return false;
  if (controller_.isIdle()) {
    CRVNLog(this, "The window was closed and there is no tray icon: quit");
    quit();
    return true;
  }
  askToStopAndQuit();
  return false;
}

void PopoverCloseGuard::askToStopAndQuit() {
  if (question_) {
    question_->raise();
    question_->activateWindow();
    return;
  }
  // A window closed from the task bar comes back with the question.
  controller_.showPopover();
  const auto engine = controller_.services().engine;
  // A start whose checks run is a mirroring to the user, though the engine is idle.
  const auto* tab = qobject_cast<MirroringScreenVC*>(controller_.currentTabViewSubviewVC());
  const bool mirroring = (engine && !engine->isIdle()) || (tab && tab->isStartUnderWay());
  question_ = QuestionBox::ask(
      &controller_.popover(),
      mirroring ? QStringLiteral("Stop mirroring and quit?") : QStringLiteral("Stop playing and quit?"),
      QStringLiteral("There is no tray icon for %1 on this desktop, so closing its window quits it.")
          .arg(QString::fromLatin1(MainViewController::kApplicationName)),
      {QStringLiteral("Quit"), QStringLiteral("Cancel")}, relay_.guarded([this](int answer) {
        if (answer != 0) return;
        CRVNLog(this, "The window was closed and there is no tray icon: stop and quit");
        quit();
      }));
}

void PopoverCloseGuard::quit() {
  if (const auto& quit = controller_.quitHandler()) quit();
}

}  // namespace crvn
