#include "corvanetvsdk/CRVNDLNA/DialDevice.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/net/UrlEncoding.h"
#include "platform/text/Format.h"
#include "platform/upnp/PLT_HttpUrl.h"

namespace crvn {

std::shared_ptr<DialDevice> DialDevice::create(const CRVNRendererDevice& record,
                                               std::weak_ptr<DialDeviceDelegate> delegate,
                                               const std::string& dialAppName) {
  std::shared_ptr<DialDevice> device(new DialDevice());
  device->delegate_ = std::move(delegate);
  const std::optional<std::string> location = record.location();
  device->url_ = location.value_or("");
  device->setLocation(location);
  device->setFriendlyName(record.friendlyName());
  device->setModelName(record.modelName());
  device->setModelNumber(record.modelNumber());
  device->setModelDescription(record.modelDescription());
  device->setModelURL(record.modelURL());
  device->setManufacturer(record.manufacturer());
  device->setManufacturerURL(record.manufacturerURL());
  device->setUuid(record.uuid());
  const std::optional<std::string> announced = record.applicationURL();
  const auto accepted = acceptedApplicationURL(announced, location);
  if (announced && !announced->empty() && !accepted)
    CRVNLog(device.get(),
            format("Ignoring the DIAL Application-URL %s: not http on the device's address %s",
                   announced->substr(0, 200).c_str(), device->host().value_or("(null)").c_str()));
  device->appUrl_ = accepted.value_or("");
  device->setApplicationURL(accepted);
  device->dialAppName_ = dialAppName;
  device->assignAlias();
  return device;
}

std::optional<std::string> DialDevice::acceptedApplicationURL(
    const std::optional<std::string>& applicationURL, const std::optional<std::string>& location) {
  if (!applicationURL || !location) return std::nullopt;
  const auto application = PLT_HttpUrl::parse(*applicationURL);
  const auto description = PLT_HttpUrl::parse(*location);
  if (!application || !description || application->host != description->host) return std::nullopt;
  return *applicationURL;
}

std::string DialDevice::applicationResource(const std::string& appUrl, const std::string& appName) {
  return appUrl + percentEncode(appName, UrlCharacterSet::QueryValue);
}

void DialDevice::assignAlias() {
  const bool fireTV = manufacturer() == "Amazon" && modelName().value_or("").find("AFT") != std::string::npos;
  setAlias(fireTV ? "FIRETVDIAL" : "DIAL");
}

std::string DialDevice::url() const {
  std::lock_guard lock(fieldsMutex_);
  return url_;
}

std::string DialDevice::appUrl() const {
  std::lock_guard lock(fieldsMutex_);
  return appUrl_;
}

std::string DialDevice::dialAppName() const {
  std::lock_guard lock(fieldsMutex_);
  return dialAppName_;
}

Dict DialDevice::descriptionDict() const {
  Dict description;
  const std::string text = url();
  description.set("url", text.empty() ? std::string("nil") : text);
  description.set("isActiveDialDevice", isActiveDialDevice_ ? "yes" : "no");
  description.set("super", CRVNRendererDevice::descriptionDict());
  return description;
}

}  // namespace crvn
