// Links: crvn_platform
// Any document handed to the device- and service-description readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/upnp/PLT_DeviceData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  static const auto location = *crvn::PLT_HttpUrl::parse("http://10.77.0.2:49152/description.xml");
  if (auto device = crvn::PLT_DeviceData::SetDescription(location, xml)) {
    for (const auto& each : device->AllDevices()) {
      (void)each->GetIconUrl();
      for (const auto& service : each->GetServices()) (void)service->GetControlURL();
    }
  }
  crvn::PLT_Service service("urn:schemas-upnp-org:service:RenderingControl:1", "id", "http://10.77.0.2/s", "",
                            "");
  if (service.SetSCPDXML(xml) == crvn::NPT_SUCCESS) (void)service.FindStateVariable("Volume");
  return 0;
}
