#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/facade/CRVNDeviceLayerServices.h"
#include "corvanetvsdk/facade/CorvaneTVDelegate.h"
#include "corvanetvsdk/facade/FeatureProtocol.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notifications/Notification.h"

namespace crvn {

// Public notifications, posted on the default centre with the core as object.
inline constexpr char CorvaneTVStatusChangedNotification[] = "CorvaneTVStatusChangedNotification";
inline constexpr char CorvaneTVDidStartNetworkActivityNotification[] = "CorvaneTVDidStartNetworkActivityNotification";
inline constexpr char CorvaneTVDidStopNetworkActivityNotification[] = "CorvaneTVDidStopNetworkActivityNotification";
inline constexpr char CorvaneTVDidCancelDeviceSelection[] = "CorvaneTVDidCancelDeviceSelection";
inline constexpr char CorvaneTVDidStopPlayingContent[] = "CorvaneTVDidStopPlayingContent";
inline constexpr char CorvaneTVButtonNeedsLayoutNotification[] = "CorvaneTVButtonNeedsLayoutNotification";
inline constexpr char CorvaneTVPlaybackStarted[] = "CorvaneTVPlaybackStarted";

// The device layer's core: runs the start once per process, keeps the host
// delegate, the feature record and the document root, and reports the SDK
// status to the host.
class CorvaneTVPrivate {
 public:
  static constexpr const char* kClassName = "CorvaneTVPrivate";

  static CorvaneTVPrivate& sharedInstance();
  // The subsystems the core starts; installed before the core is first used.
  static void setServices(std::shared_ptr<CRVNDeviceLayerServices> services);

  void startWithDelegate(CorvaneTVDelegate* delegate, std::unique_ptr<FeatureProtocol> features);
  // Tests only: the next use makes a core that has not started, with the
  // default services; the current one stops hearing notifications.
  static void resetForTesting();
  void startWithDelegate(CorvaneTVDelegate* delegate, const std::string& documentRoot,
                         std::unique_ptr<FeatureProtocol> features);
  void startWithDelegateAndName(CorvaneTVDelegate* delegate, const std::string& appName,
                                std::unique_ptr<FeatureProtocol> features);
  void startWithDelegateChromecastAppID(CorvaneTVDelegate* delegate, const std::string& appID,
                                        std::unique_ptr<FeatureProtocol> features);
  void startWithDelegateRokuChannelID(CorvaneTVDelegate* delegate, const std::string& channelID,
                                      std::unique_ptr<FeatureProtocol> features);
  // The same start with its lengthy steps on `queue`, so that a window can
  // show meanwhile: the start flag, the logger and the kept delegate, feature
  // record and document root are in place when it returns; the network
  // service, the capability document and the services then start on the
  // queue in the same order, with the same statuses, and `started` runs on
  // the main queue after them. A second start only logs; `started` never runs.
  void startWithDelegateOnQueue(CorvaneTVDelegate* delegate, std::unique_ptr<FeatureProtocol> features,
                                std::shared_ptr<DispatchQueue> queue, std::function<void()> started);

  int32_t status() const { return _status.load(); }
  CorvaneTVDelegate* delegate() const { return _delegate.load(); }
  const FeatureProtocol* features() const { return _features.get(); }
  std::string documentRoot() const;
  std::optional<std::string> httpServerUrl();
  std::string SDKVersion() const;

  void setStatus(int32_t status);
  void wifiAvailabilityChanged(const Notification& notification);
  void logSent(const Notification& notification);

  void refreshServices();
  void enterBackground();
  void terminateAllServices();
  void loadDevices();
  void reloadDevices();
  void connectToRAZSession(const std::string& sessionID);

  void setExtension(bool extension) { _extension = extension; }
  bool getExtension() const { return _extension; }
  void setPreferredDeviceUUID(const std::string& uuid);
  std::optional<std::string> preferredDeviceUuid() const;
  void setRunUPNPInExtension(bool run) { _runUPNPInExtension = run; }
  bool runUPNPInExtension() const { return _runUPNPInExtension; }

  // Forwarders to the host.
  bool automaticDevicePicker();
  void willStartPlayURL();
  void goToNowPlayingView();
  void playOnSelectedDevice(const std::string& url);

  // Relays of internal notifications.
  void corvaneTVDidCancelDeviceSelection();
  void corvaneTVDidStopPlayingContent();
  void corvaneTVPlaybackStarted();
  void corvaneTVButtonNeedsLayoutNotification();
  void corvaneTVDidStartNetworkActivity();
  void corvaneTVDidStopNetworkActivity();

 private:
  CorvaneTVPrivate();
  // The start's first steps; false (logged) when the process has started already.
  bool beginStart(CorvaneTVDelegate* delegate, const std::string& documentRoot,
                  std::unique_ptr<FeatureProtocol> features);
  // The start's remaining steps: the network service, then the services.
  void finishStart();
  void startServices();
  // A start step's status: kept aside while Wi-Fi is missing, reported otherwise.
  void advanceStatus(int32_t status);
  void postPublic(const char* name);
  bool delegateAnswers(CorvaneTVDelegateMember member) const;

  std::shared_ptr<CRVNDeviceLayerServices> services;
  mutable std::mutex fieldsMutex;
  std::string _documentRoot;
  std::atomic<CorvaneTVDelegate*> _delegate{nullptr};
  std::unique_ptr<FeatureProtocol> _features;
  // Status changes come from the start's thread, the network thread and the
  // main queue; they are applied and reported one at a time.
  std::recursive_mutex statusMutex;
  std::atomic<int32_t> _status{CorvaneTVStatusNotStarted};
  int32_t _oldStatus = CorvaneTVStatusNotStarted;
  std::atomic<bool> _extension{false};
  std::optional<std::string> _preferredDeviceUuid;
  std::atomic<bool> _runUPNPInExtension{true};
};

}  // namespace crvn
