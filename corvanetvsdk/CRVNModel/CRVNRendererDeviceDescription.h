#pragma once

#include <string>
#include <utility>
#include <vector>

namespace crvn {

// A read-only copy of a UPnP device description, taken when the control
// point finds the renderer; later changes of the kit's data do not reach it.
// Only the supported formats are set afterwards, once, from the renderer's
// GetProtocolInfo sink list.
class CRVNRendererDeviceDescription {
 public:
  // The fields the control point copies out of its device data.
  struct DeviceData {
    std::string uuid;
    std::string deviceType;  // UPnP device type URN
    std::string modelNumber;
    std::string modelDescription;
    std::string modelName;
    std::string modelURL;
    std::string manufacturer;
    std::string friendlyName;
    std::vector<std::string> services;  // service types, in the kit's order
  };

  explicit CRVNRendererDeviceDescription(DeviceData deviceData) : _data(std::move(deviceData)) {}

  const std::string& uuid() const { return _data.uuid; }
  const std::string& deviceType() const { return _data.deviceType; }
  // "0" when the description has none.
  std::string getModelNumber() const { return _data.modelNumber.empty() ? "0" : _data.modelNumber; }
  const std::string& modelDescription() const { return _data.modelDescription; }
  const std::string& modelName() const { return _data.modelName; }
  const std::string& modelURL() const { return _data.modelURL; }
  const std::string& manufacturer() const { return _data.manufacturer; }
  const std::string& friendlyName() const { return _data.friendlyName; }
  const std::vector<std::string>& services() const { return _data.services; }
  const std::vector<std::string>& supportedFormats() const { return _supportedFormats; }
  void setSupportedFormats(std::vector<std::string> formats) { _supportedFormats = std::move(formats); }

 private:
  DeviceData _data;
  std::vector<std::string> _supportedFormats;
};

}  // namespace crvn
