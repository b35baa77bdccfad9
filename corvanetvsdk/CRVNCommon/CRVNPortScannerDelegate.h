#pragma once

#include <string>

namespace crvn {

// Told of each device description the subnet probe found.
class CRVNPortScannerDelegate {
 public:
  virtual ~CRVNPortScannerDelegate() = default;
  // The UDN without "uuid:" and the description URL.
  virtual void inspectDeviceFromPortScannerWithUUID(const std::string& uuid, const std::string& url) = 0;
};

}  // namespace crvn
