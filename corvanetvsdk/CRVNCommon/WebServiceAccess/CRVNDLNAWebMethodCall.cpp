#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNDLNAWebMethodCall.h"

#include <algorithm>
#include <cctype>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPairResponseParser.h"

namespace crvn {

namespace {

std::string joined(const std::vector<std::string>& values, const std::string& separator) {
  std::string text;
  for (const auto& value : values) text += (text.empty() ? "" : separator) + value;
  return text;
}

// A host name or an IPv4 address, nothing that could change the URL's shape.
bool isPlainHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-';
  });
}

template <class Parser>
std::shared_ptr<CRVNDLNAWebMethodCall> makeCall(const std::string& methodName) {
  auto call = std::make_shared<CRVNDLNAWebMethodCall>(methodName);
  call->setResponseParserClass([] { return std::make_shared<Parser>(); });
  return call;
}

}  // namespace

std::shared_ptr<CRVNDLNAWebMethodCall> CRVNDLNAWebMethodCall::addDeviceSDK(const DeviceSDKFields& device) {
  auto call = makeCall<CRVNPairResponseParser>("DeviceDirectory/addDeviceSDK");
  call->setHTTPMethod("POST");
  call->addParameterWithName("name", device.modelName);
  call->addParameterWithName("version", device.modelNumber);
  call->addParameterWithName("type", device.deviceType);
  call->addParameterWithName("mfc", device.manufacturer);
  call->addParameterWithName("url", device.modelURL);
  call->addParameterWithName("desc", device.modelDescription);
  call->addParameterWithName("caps", joined(device.supportedFormats, ","));
  for (const auto& service : device.services) call->addParameterWithName("srvcs", service);
  call->addParameterWithName("udn", device.uuid);
  return call;
}

std::shared_ptr<CRVNDLNAWebMethodCall> CRVNDLNAWebMethodCall::getRendererCapabilities() {
  auto call = makeCall<WebMethodResponseParser>("UserDirectory/getPlistByVersion");
  call->addParameterWithName("version", "9999");
  return call;
}

std::shared_ptr<CRVNDLNAWebMethodCall> CRVNDLNAWebMethodCall::sendLog() {
  return std::make_shared<CRVNDLNAWebMethodCall>("");
}

std::string CRVNDLNAWebMethodCall::webServiceURL() const {
  const std::string host = CRVNSettings::webServiceHost();
  if (!isPlainHost(host)) return {};
  return "http://" + host + ":" + std::to_string(kServicePort) + "/axis2/services";
}

}  // namespace crvn
