#pragma once

#include <cstdint>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// One Cast receiver as the scanner resolved it. Records are compared by
// identity: the record defines no equality of its own.
class OCDevice {
 public:
  OCDevice(std::string ipAddress, uint32_t servicePort) : ipAddress_(std::move(ipAddress)), servicePort_(servicePort) {}

  const std::string& ipAddress() const { return ipAddress_; }
  uint32_t servicePort() const { return servicePort_; }

  std::string friendlyName;
  std::string deviceID;
  std::string manufacturer;
  std::string modelName;
  Array icons;

 private:
  std::string ipAddress_;
  uint32_t servicePort_;
};

}  // namespace crvn
