// Links: crvn_common
// An answer of the product's web service, read by the values and the pair
// parsers: no document may crash them or expand an entity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPairResponseParser.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/WebMethodResponseParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  crvn::WebMethodResponseParser values;
  values.setMethodName("UserDirectory/getPlistByVersion");
  (void)values.parseResponseData(answer);
  (void)values.parsedResponseObject();
  crvn::CRVNPairResponseParser pairs;
  pairs.setMethodName("DeviceDirectory/addDeviceSDK");
  (void)pairs.parseResponseData(answer);
  (void)pairs.parsedResponseObject();
  return 0;
}
