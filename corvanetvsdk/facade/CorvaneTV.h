#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/facade/CorvaneTVPrivate.h"

namespace crvn {

// The device layer's entry: class operations that forward to the core.
class CorvaneTV {
 public:
  static void startWithDelegate(CorvaneTVDelegate* delegate, std::unique_ptr<FeatureProtocol> features) {
    core().startWithDelegate(delegate, std::move(features));
  }
  static void startWithDocumentRoot(const std::string& documentRoot, CorvaneTVDelegate* delegate,
                                    std::unique_ptr<FeatureProtocol> features) {
    core().startWithDelegate(delegate, documentRoot, std::move(features));
  }
  static void startWithDelegateAndAppName(CorvaneTVDelegate* delegate, const std::string& appName,
                                          std::unique_ptr<FeatureProtocol> features) {
    core().startWithDelegateAndName(delegate, appName, std::move(features));
  }
  static void startWithDelegateChromecastAppID(CorvaneTVDelegate* delegate, const std::string& appID,
                                               std::unique_ptr<FeatureProtocol> features) {
    core().startWithDelegateChromecastAppID(delegate, appID, std::move(features));
  }
  static void startWithDelegateRokuChannelID(CorvaneTVDelegate* delegate, const std::string& channelID,
                                             std::unique_ptr<FeatureProtocol> features) {
    core().startWithDelegateRokuChannelID(delegate, channelID, std::move(features));
  }

  // startWithDelegate with its lengthy steps on the queue; `started` runs on the main queue after them.
  static void startWithDelegateOnQueue(CorvaneTVDelegate* delegate, std::unique_ptr<FeatureProtocol> features,
                                       std::shared_ptr<DispatchQueue> queue, std::function<void()> started) {
    core().startWithDelegateOnQueue(delegate, std::move(features), std::move(queue), std::move(started));
  }

  static std::optional<std::string> HttpServerURL() { return core().httpServerUrl(); }
  static int32_t status() { return core().status(); }
  static CorvaneTVDelegate* delegate() { return core().delegate(); }
  static const FeatureProtocol* features() { return core().features(); }
  static std::string SDKVersion() { return core().SDKVersion(); }
  static void reloadDevices() { core().reloadDevices(); }
  static void loadDevices() { core().loadDevices(); }
  static void refreshServices() { core().refreshServices(); }
  static void enterBackground() { core().enterBackground(); }
  static void setExtension(bool extension) { core().setExtension(extension); }
  static void setPreferredDeviceUUID(const std::string& uuid) { core().setPreferredDeviceUUID(uuid); }
  static void connectToRAZSession(const std::string& sessionID) { core().connectToRAZSession(sessionID); }

 private:
  static CorvaneTVPrivate& core() { return CorvaneTVPrivate::sharedInstance(); }
};

}  // namespace crvn
