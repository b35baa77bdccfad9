#pragma once

#include <optional>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCError.h"

namespace crvn {

class OCDeviceManager;

// What a device manager reports about its connection. Every callback is
// optional: the default does nothing.
class OCDeviceManagerDelegate {
 public:
  virtual ~OCDeviceManagerDelegate() = default;
  // On the work queue, when the connection is established.
  virtual void deviceManagerDidConnect(OCDeviceManager&) {}
  // On the work queue: a stream error (with an error) or the end of the stream (none).
  virtual void deviceManagerDidFailToConnectWithError(OCDeviceManager&, const std::optional<OCError>&) {}
  // On the thread that called disconnect(), with no error.
  virtual void deviceManagerDidDisconnectWithError(OCDeviceManager&, const std::optional<OCError>&) {}
};

}  // namespace crvn
