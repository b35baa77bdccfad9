#include "app/ui/StatusItem.h"

#include <QSystemTrayIcon>

#include "app/engine/MainViewControllerInterface.h"
#include "app/ui/MenubarIcon.h"

namespace crvn {

StatusItem::StatusItem(MainViewControllerInterface& target)
    : trayIcon_(std::make_unique<QSystemTrayIcon>(MenubarIcon::icon())) {
  trayIcon_->setToolTip(QStringLiteral("CorvaneTV"));
  QObject::connect(trayIcon_.get(), &QSystemTrayIcon::activated, [&target](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) target.toggleMainWindowPopover();
  });
  if (isSystemTrayAvailable()) trayIcon_->show();
}

StatusItem::~StatusItem() = default;

bool StatusItem::isSystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool StatusItem::isVisible() const { return trayIcon_->isVisible(); }

QRect StatusItem::geometry() const { return isVisible() ? trayIcon_->geometry() : QRect(); }

void StatusItem::setActive(bool active) { trayIcon_->setIcon(MenubarIcon::icon(active)); }

void StatusItem::setToolTip(const QString& toolTip) { trayIcon_->setToolTip(toolTip); }

QString StatusItem::toolTip() const { return trayIcon_->toolTip(); }

}  // namespace crvn
