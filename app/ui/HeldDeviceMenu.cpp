#include "app/ui/HeldDeviceMenu.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <algorithm>

#include "app/ui/AccessibleEntryList.h"
#include "app/ui/DeviceMenuTitles.h"

namespace crvn {

HeldDeviceMenu::HeldDeviceMenu(QComboBox* popup, std::function<void()> fill)
    : QObject(popup),
      popup_(popup),
      view_(popup->view()),
      listWindow_(view_->window()),
      listFace_(view_->viewport()),
      fill_(std::move(fill)) {
  // The list's window, which shows and hides with the list; and the list's
  // face, ahead of the pop-up button's own watch on it.
  listWindow_->installEventFilter(this);
  listFace_->installEventFilter(this);
  // A departed device's entry reads as disabled to screen readers too.
  AccessibleEntryList::install(view_);
}

bool HeldDeviceMenu::isOpen() const { return listWindow_->isVisible(); }

bool HeldDeviceMenu::holds(const std::vector<const DeviceList*>& listed) {
  if (!isOpen()) {
    fillOwed_ = false;
    return false;
  }
  fillOwed_ = true;
  auto* model = qobject_cast<QStandardItemModel*>(popup_->model());
  for (size_t row = 0; row < devices_.size(); ++row) {
    const Device& device = devices_[row];
    const bool present = std::any_of(listed.begin(), listed.end(), [&device](const DeviceList* list) {
      return std::find(list->begin(), list->end(), device) != list->end();
    });
    if (device && !present && model) model->item(static_cast<int>(row))->setEnabled(false);
  }
  return true;
}

bool HeldDeviceMenu::eventFilter(QObject* watched, QEvent* event) {
  // A release anywhere in the list would pick the highlighted entry; but
  // the highlight does not follow the pointer onto an entry that cannot be
  // picked (a departed device's, a header): a release there picks nothing.
  if (watched == listFace_ && event->type() == QEvent::MouseButtonRelease &&
      view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != view_->currentIndex())
    return true;
  // The pick of a click or of Return is handled after the list hides: the
  // owed fill comes after it, on a later turn of the event loop.
  if (watched == listWindow_ && event->type() == QEvent::Hide && fillOwed_) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (fillOwed_ && !isOpen()) fill_();
        },
        Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void HeldDeviceMenu::clear() {
  popup_->clear();
  devices_.clear();
}

int HeldDeviceMenu::insertDevices(const DeviceList& devices, const DeviceMenuTitles& titles,
                                  const Device& current, int row) {
  for (const Device& device : devices) {
    const QString title = titles.titleOf(device);
    if (title.isEmpty()) continue;  // no name to show
    popup_->insertItem(row, title);
    popup_->setItemData(row, title, Qt::AccessibleTextRole);
    devices_.insert(devices_.begin() + row, device);
    if (device == current) popup_->setCurrentIndex(row);
    ++row;
  }
  return row;
}

void HeldDeviceMenu::insertSeparator(int row) {
  popup_->insertSeparator(row);
  devices_.insert(devices_.begin() + row, nullptr);
}

void HeldDeviceMenu::insertText(int row, const QString& text, bool enabled) {
  popup_->insertItem(row, text);
  devices_.insert(devices_.begin() + row, nullptr);
  auto* model = qobject_cast<QStandardItemModel*>(popup_->model());
  if (!enabled && model) model->item(row)->setEnabled(false);
}

HeldDeviceMenu::Device HeldDeviceMenu::deviceAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < devices_.size() ? devices_[static_cast<size_t>(row)]
                                                                : nullptr;
}

}  // namespace crvn
