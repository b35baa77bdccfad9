#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// The ordered list of renderer devices with a current index (-1 for none).
// It has no lock of its own: its owner serialises all access. Insertions and
// removals keep the current index on the same device, or clear it when that
// device goes.
class CRVNRendererDeviceList {
 public:
  static constexpr const char* kClassName = "CRVNRendererDeviceList";
  using Enumerator = std::function<void(const std::shared_ptr<CRVNRendererDevice>& device, int64_t index, bool& stop)>;

  CRVNRendererDeviceList() = default;

  // Higher priorities first; see the .cpp for the order within a priority.
  int64_t addDevice(std::shared_ptr<CRVNRendererDevice> device);
  // The former index of the first device with the uuid, or -1.
  int64_t removeDeviceWithUUID(const std::string& uuid);
  void removeDeviceAtIndex(int64_t index);
  int64_t indexOfDeviceWithUUID(const std::string& uuid) const;
  // The index of the device with the uuid whose host is that one, or -1.
  int64_t indexOfDeviceWithUUIDAtHost(const std::string& uuid, const std::string& host) const;
  std::shared_ptr<CRVNRendererDevice> deviceAtIndex(int64_t index) const;
  uint64_t count() const { return internalList.size(); }

  // NO when the index is the current one, not below the count, or below -1.
  bool setCurrentDeviceIndex(int64_t index);
  bool setCurrentDeviceWithUUID(const std::string& uuid);
  bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  int64_t getCurrentDeviceIndex() const { return currentDeviceIndex; }

  void enumerateUsingBlock(const Enumerator& block) const;
  void clear();

 private:
  std::vector<std::shared_ptr<CRVNRendererDevice>> internalList;
  int64_t currentDeviceIndex = -1;
};

}  // namespace crvn
