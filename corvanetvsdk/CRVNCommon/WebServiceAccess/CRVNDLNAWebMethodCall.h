#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNWebMethodCall.h"

namespace crvn {

// The calls of the product's device web service, on the host that the
// settings name (plain HTTP, port 8042); with no host set nothing is sent.
class CRVNDLNAWebMethodCall : public CRVNWebMethodCall {
 public:
  static constexpr const char* kClassName = "CRVNDLNAWebMethodCall";
  static constexpr int kServicePort = 8042;

  // What the device-registration call sends of a renderer's description.
  struct DeviceSDKFields {
    std::string modelName;
    std::string modelNumber;
    std::string deviceType;
    std::string manufacturer;
    std::string modelURL;
    std::string modelDescription;
    std::vector<std::string> supportedFormats;
    std::vector<std::string> services;
    std::string uuid;
  };

  using CRVNWebMethodCall::CRVNWebMethodCall;

  static std::shared_ptr<CRVNDLNAWebMethodCall> addDeviceSDK(const DeviceSDKFields& device);
  static std::shared_ptr<CRVNDLNAWebMethodCall> getRendererCapabilities();
  static std::shared_ptr<CRVNDLNAWebMethodCall> sendLog();

 protected:
  std::string webServiceURL() const override;
};

}  // namespace crvn
