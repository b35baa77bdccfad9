// Links: crvn_dlna
// libFuzzer target: a Cast receiver's description document as the fetch
// hands it over (at most ChromecastDevice::kMaxDescriptionBytes), parsed and
// applied to a device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > crvn::ChromecastDevice::kMaxDescriptionBytes) return 0;
  const std::string xml(reinterpret_cast<const char*>(data), size);
  auto parsed = crvn::ChromecastDevice::parseDescription(xml);
  if (!parsed) return 0;
  auto device =
      crvn::ChromecastDevice::initWithDevice(std::make_shared<crvn::OCDevice>("10.77.0.2", 8009), nullptr);
  if (device->applyDescription(*parsed)) {
    (void)device->friendlyName();
    (void)device->uuid();
  }
  return 0;
}
