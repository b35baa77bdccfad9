// Links: crvn_platform
// Any body handed to the SOAP answer reader, and the position answer's
// values to the time reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/upnp/PLT_Action.h"
#include "platform/upnp/PLT_MediaController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const auto service = std::make_shared<crvn::PLT_Service>(
      "urn:schemas-upnp-org:service:AVTransport:1", "id", "http://10.77.0.2/s", "http://10.77.0.2/c", "");
  crvn::PLT_Action action("GetPositionInfo", service, nullptr);
  if (action.SetSoapAnswer(200, body) == crvn::NPT_SUCCESS) {
    for (const auto& [name, value] : action.GetArguments()) {
      double seconds = 0;
      (void)crvn::PLT_MediaController::ParseTimeStamp(value, seconds);
    }
  }
  (void)action.GetErrorCode();
  return 0;
}
