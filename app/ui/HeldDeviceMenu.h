#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "app/engine/DeviceSelectionControl.h"

class QAbstractItemView;
class QComboBox;

namespace crvn {

class DeviceMenuTitles;

// The entries of a device menu (a pop-up button) and the device each stands
// for, held still while the menu's list is open. Then no entry moves,
// appears, disappears or changes its title under the pointer: a fill asked
// for meanwhile waits until the list has closed (and the pick made in it is
// handled), and runs then; the entry of a device that has left meanwhile
// shows disabled in place, so that it cannot be picked. A click picks the
// entry under the pointer, none when that one cannot be picked; an entry
// thus picks the device it stood for when it was shown, and the highlight
// stays put.
class HeldDeviceMenu final : public QObject {
 public:
  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;

  // `fill` fills the menu again; it is called once the list has closed.
  HeldDeviceMenu(QComboBox* popup, std::function<void()> fill);

  // Whether the list is open: then the menu is held (the entries of devices
  // in none of `listed` are disabled) and filled again once it closes. Else
  // the caller fills it now.
  bool holds(const std::vector<const DeviceList*>& listed);

  // Empties the menu.
  void clear();
  // Inserts an entry for each device that has a title, from the row given;
  // the current device's is selected. Returns the row after the last.
  int insertDevices(const DeviceList& devices, const DeviceMenuTitles& titles, const Device& current,
                    int row);
  void insertSeparator(int row);
  // A text of the menu's own, which stands for no device.
  void insertText(int row, const QString& text, bool enabled);

  // The device the entry stood for as shown; none for a text, a separator
  // or a row out of range.
  Device deviceAt(int row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isOpen() const;

  // The pop-up button and its list; the watched events may come while the
  // button is taken down, when only these pointers are compared.
  QComboBox* popup_;
  QAbstractItemView* view_;
  QWidget* listWindow_;
  QWidget* listFace_;
  std::function<void()> fill_;
  std::vector<Device> devices_;  // by row
  bool fillOwed_ = false;
};

}  // namespace crvn
