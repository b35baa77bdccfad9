#pragma once

#include <string>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

// One LG webOS television seen by the webOS SSDP search.
struct WebOSFoundService {
  std::string uuid;
  std::string type;
  std::string address;
  uint16_t port = 3001;
  std::string serviceId;
  double lastSighting = 0;  // seconds since 1970
  std::string friendlyName, modelName, modelNumber, modelDescription, manufacturer;
  std::string descriptionText;
  Array serviceList;
  std::string commandURL;
  Dict responseHeaders;
};

}  // namespace crvn
