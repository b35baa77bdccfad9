#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/DialDeviceDelegate.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// A DIAL device found by the UPnP search (renderer type 5): its description
// URL, its DIAL application URL and the DIAL name of the receiver
// application. A Fire TV ("FIRETVDIAL") becomes a renderer device; other
// DIAL devices ("DIAL") are only kept by the finder.
class DialDevice final : public CRVNRendererDevice, public std::enable_shared_from_this<DialDevice> {
 public:
  static constexpr const char* kClassName = "DialDevice";

  // initWithDevice:delegate: from the media controller's record.
  static std::shared_ptr<DialDevice> create(const CRVNRendererDevice& record,
                                            std::weak_ptr<DialDeviceDelegate> delegate,
                                            const std::string& dialAppName);

  // The application URL a device announced, when it is an http URL on the
  // device's own address (the host of its description URL); else none.
  static std::optional<std::string> acceptedApplicationURL(const std::optional<std::string>& applicationURL,
                                                           const std::optional<std::string>& location);
  // The resource of an application: the application URL followed by the
  // application's name, escaped into one path segment.
  static std::string applicationResource(const std::string& appUrl, const std::string& appName);

  const char* className() const override { return kClassName; }
  std::string url() const;
  std::string appUrl() const;
  std::string dialAppName() const;
  bool isActiveDialDevice() const { return isActiveDialDevice_; }
  void setIsActiveDialDevice(bool active) { isActiveDialDevice_ = active; }

  // CRVNPlayerPresentation
  CRVNRendererType mrType() const override { return CRVNRendererType::NativeApp; }
  bool isActive() const override { return isActiveDialDevice_; }
  bool isIOSDevice() const override { return false; }
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  Dict descriptionDict() const override;

 private:
  DialDevice() = default;
  void assignAlias();

  std::weak_ptr<DialDeviceDelegate> delegate_;
  mutable std::mutex fieldsMutex_;  // url_, appUrl_, dialAppName_
  std::string url_;
  std::string appUrl_;
  std::string dialAppName_;
  std::atomic<bool> isActiveDialDevice_{false};
};

}  // namespace crvn
