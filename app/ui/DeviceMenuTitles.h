#pragma once

#include <QString>
#include <QStringList>
#include <unordered_map>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The titles of a device menu's entries. A device shows its name as the
// windows show names, with each run of blanks as one, cut when long. Every
// device whose name reads like another's in the same menu (compared as a
// person reads them, letters of other scripts that look like Latin ones and
// case included: confusableSkeleton) carries a tail, whichever came first:
// its kind when the two are a Cast receiver and a DLNA renderer, else the end
// of its uuid. Where titles still read alike, their tails grow: a longer end
// of the uuid, then the receiver's address, then its place in the menu (the
// row the user sees, counted from the top, a header included); so no two
// entries read alike, the menu's own texts included, and a look-alike never
// gets a TV's plain name or its title, in this menu or beside the other's.
class DeviceMenuTitles {
 public:
  static constexpr const char* kClassName = "DeviceMenuTitles";
  // The most characters of a name an entry shows; a longer name is cut
  // before them, with an ellipsis, so that its tail stays in view.
  static constexpr int kMaxShownNameCharacters = 40;
  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;

  // A row of a menu: a device, or a text of the menu's own (its header). A
  // separator is no row.
  struct Row {
    Device device;
    QString text = {};
  };

  // The titles of the devices of one menu, whose rows are given in the order
  // shown; `alsoListed` are the devices that the other menu lists, whose
  // titles there no entry of this one reads like. Each tail given is logged.
  explicit DeviceMenuTitles(const std::vector<Row>& rows, const DeviceList& alsoListed = {});

  // Whether the device has a name to show (else it gets no entry).
  static bool hasEntry(const Device& device);

  // The device's title; empty when it has no name to show (it gets no entry).
  QString titleOf(const Device& device) const;

  // The device's name with a tail that tells it from the other device (its
  // kind, when theirs differ as above), or from any device (the last four
  // characters of its uuid, or the whole of a shorter one).
  static QString displayNameForDevice(const Device& device, const Device& differentFromDevice);

 private:
  std::unordered_map<const CRVNRendererDevice*, QString> titles_;
};

}  // namespace crvn
