#include "app/ui/MainViewController.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/engine/MirroringEngineControl.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/StatusItem.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

namespace {

// The main view: the popover's content.
QWidget* makeMainView() {
  auto* view = new QWidget();
  auto* layout = new QVBoxLayout(view);
  auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(MainViewController::kApplicationName), view);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  view->setMinimumSize(360, 240);
  return view;
}

}  // namespace

MainViewController::MainViewController(std::shared_ptr<MirroringEngineControl> engine)
    : engine_(std::move(engine)),
      popover_(std::make_unique<PopoverWindow>(kApplicationName, StatusItem::isSystemTrayAvailable())),
      launchWindow_(std::make_unique<LaunchWindow>(kApplicationName)) {
  popover_->setContent(makeMainView());
}

MainViewController::~MainViewController() = default;

bool MainViewController::isPopoverShown() const { return popover_->isVisible(); }

void MainViewController::toggleMainWindowPopover() {
  if (isPopoverShown()) {
    popover_->hide();
    return;
  }
  showPopover();
}

void MainViewController::showPopover() {
  if (launchWindow_->isVisible()) launchWindow_->hide();
  if (isPopoverShown()) return;
  popover_->adjustSize();
  popover_->move(placeNextToStatusItem(popover_->size()));
  popover_->show();
  popover_->raise();
  popover_->activateWindow();
}

void MainViewController::showLaunchWindow() {
  if (isPopoverShown()) return;
  launchWindow_->adjustSize();
  launchWindow_->move(placeNextToStatusItem(launchWindow_->size()));
  launchWindow_->show();
  launchWindow_->raise();
}

void MainViewController::stopActivitiesWithCompletionBlock(std::function<void()> completion) {
  if (engine_ && !engine_->isIdle()) {
    CRVNLog(this, "Stopping the mirroring before quitting");
    engine_->stopMirroringWithCompletionBlock(std::move(completion));
    return;
  }
  if (completion) completion();
}

QPoint MainViewController::placeNextToStatusItem(QSize size) const {
  const QRect anchor = statusItem_ ? statusItem_->geometry() : QRect();
  QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
  QPoint place = anchor.isValid() ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1)
                                  : available.center() - QPoint(size.width() / 2, size.height() / 2);
  place.setX(std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - size.width())));
  place.setY(std::clamp(place.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
  return place;
}

}  // namespace crvn
