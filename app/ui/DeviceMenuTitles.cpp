#include "app/ui/DeviceMenuTitles.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

DeviceMenuTitles::DeviceMenuTitles(const DeviceList& devices) {
  std::map<std::string, std::vector<Device>> readAlike;
  for (const Device& device : devices) {
    if (!device || shownName(device->friendlyName()).isEmpty()) continue;  // no name to show
    std::vector<Device>& group = readAlike[nameAsRead(device->friendlyName().value_or(std::string()))];
    if (std::find(group.begin(), group.end(), device) == group.end()) group.push_back(device);
  }
  const auto tell = [this](const Device& device, const Device& other) {
    const QString title = displayNameForDevice(device, other);
    titles_[device.get()] = title;
    CRVNLog(this, QStringLiteral("Rename a device with already existing friendly name to \"%1\"")
                      .arg(title)
                      .toStdString());
  };
  std::vector<Device> plain;
  for (const auto& [read, group] : readAlike) {
    for (const Device& device : group) {
      if (group.size() > 1) {
        tell(device, group.size() == 2 ? group[group[0] == device ? 1 : 0] : nullptr);
      } else {
        titles_[device.get()] = shownName(device->friendlyName());
        plain.push_back(device);
      }
    }
  }
  // A tail may make a title read as another device's plain name ("Den TV
  // (5566)"): that device is told apart too.
  std::map<std::string, int> titlesRead;
  for (const auto& [device, title] : titles_) ++titlesRead[nameAsRead(title.toStdString())];
  for (const Device& device : plain)
    if (titlesRead[nameAsRead(titles_[device.get()].toStdString())] > 1) tell(device, nullptr);
}

QString DeviceMenuTitles::titleOf(const Device& device) const {
  const auto found = titles_.find(device.get());
  return found == titles_.end() ? QString() : found->second;
}

QString DeviceMenuTitles::displayNameForDevice(const Device& device, const Device& differentFromDevice) {
  const QString base = shownName(device->friendlyName());
  if (differentFromDevice) {
    if (device->mrType() == CRVNRendererType::Chromecast &&
        differentFromDevice->mrType() != CRVNRendererType::Chromecast) {
      return base + QStringLiteral(" (Google Cast)");
    }
    if (device->mrType() == CRVNRendererType::DLNA &&
        differentFromDevice->mrType() != CRVNRendererType::DLNA) {
      return base + QStringLiteral(" (DLNA)");
    }
  }
  const QString uuid = shownName(device->uuid());
  return base + QStringLiteral(" (%1)").arg(uuid.size() < 5 ? uuid : uuid.right(4));
}

}  // namespace crvn
