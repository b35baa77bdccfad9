#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceList.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

// A new device goes before the first element of lower priority, or of equal
// priority whose friendly name differs from its own; else it is appended. A
// device without a friendly name counts as equal to every name.
int64_t CRVNRendererDeviceList::addDevice(std::shared_ptr<CRVNRendererDevice> device) {
  if (!device) return -1;
  const uint64_t priority = device->priority();
  const auto name = device->friendlyName();
  size_t index = 0;
  for (; index < internalList.size(); ++index) {
    const auto& element = internalList[index];
    const uint64_t elementPriority = element->priority();
    if (elementPriority < priority) break;
    if (elementPriority == priority && name && element->friendlyName() != name) break;
  }
  internalList.insert(internalList.begin() + static_cast<std::ptrdiff_t>(index), std::move(device));
  if (currentDeviceIndex >= static_cast<int64_t>(index)) ++currentDeviceIndex;
  return static_cast<int64_t>(index);
}

int64_t CRVNRendererDeviceList::removeDeviceWithUUID(const std::string& uuid) {
  int64_t index = indexOfDeviceWithUUID(uuid);
  if (index >= 0) removeDeviceAtIndex(index);
  return index;
}

void CRVNRendererDeviceList::removeDeviceAtIndex(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(internalList.size())) {
    CRVNLog(this, format("Ignoring removal of the device at index %lld of %zu", static_cast<long long>(index),
                         internalList.size()));
    return;
  }
  internalList.erase(internalList.begin() + static_cast<std::ptrdiff_t>(index));
  if (currentDeviceIndex == index) {
    currentDeviceIndex = -1;
  } else if (currentDeviceIndex > index) {
    --currentDeviceIndex;
  }
}

int64_t CRVNRendererDeviceList::indexOfDeviceWithUUID(const std::string& uuid) const {
  for (size_t i = 0; i < internalList.size(); ++i) {
    if (internalList[i]->uuid() == uuid) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t CRVNRendererDeviceList::indexOfDeviceWithUUIDAtHost(const std::string& uuid,
                                                            const std::string& host) const {
  for (size_t i = 0; i < internalList.size(); ++i) {
    if (internalList[i]->uuid() == uuid && internalList[i]->host().value_or("") == host)
      return static_cast<int64_t>(i);
  }
  return -1;
}

std::shared_ptr<CRVNRendererDevice> CRVNRendererDeviceList::deviceAtIndex(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(internalList.size())) return nullptr;
  return internalList[static_cast<size_t>(index)];
}

bool CRVNRendererDeviceList::setCurrentDeviceIndex(int64_t index) {
  if (index == currentDeviceIndex || index >= static_cast<int64_t>(internalList.size()) || index < -1) return false;
  currentDeviceIndex = index;
  return true;
}

bool CRVNRendererDeviceList::setCurrentDeviceWithUUID(const std::string& uuid) {
  int64_t index = indexOfDeviceWithUUID(uuid);
  return index >= 0 && setCurrentDeviceIndex(index);
}

bool CRVNRendererDeviceList::setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (!device) return false;
  auto uuid = device->uuid();
  return uuid && setCurrentDeviceWithUUID(*uuid);
}

void CRVNRendererDeviceList::enumerateUsingBlock(const Enumerator& block) const {
  bool stop = false;
  for (size_t i = 0; i < internalList.size() && !stop; ++i) block(internalList[i], static_cast<int64_t>(i), stop);
}

void CRVNRendererDeviceList::clear() {
  currentDeviceIndex = -1;
  internalList.clear();
}

}  // namespace crvn
