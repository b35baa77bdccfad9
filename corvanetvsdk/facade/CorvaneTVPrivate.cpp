#include "corvanetvsdk/facade/CorvaneTVPrivate.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/facade/CRVNResettableInstance.h"
#include "corvanetvsdk/facade/CRVNServiceManagerServices.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn {

namespace {
std::atomic_flag gStarted = ATOMIC_FLAG_INIT;

std::shared_ptr<CRVNDeviceLayerServices>& servicesSlot() {
  static auto* slot = new std::shared_ptr<CRVNDeviceLayerServices>(std::make_shared<CRVNServiceManagerServices>());
  return *slot;
}

CRVNResettableInstance<CorvaneTVPrivate>& instance() {
  static auto* instance = new CRVNResettableInstance<CorvaneTVPrivate>();
  return *instance;
}
}  // namespace

void CorvaneTVPrivate::setServices(std::shared_ptr<CRVNDeviceLayerServices> services) {
  servicesSlot() = std::move(services);
}

CorvaneTVPrivate& CorvaneTVPrivate::sharedInstance() {
  return instance().get([] { return new CorvaneTVPrivate(); });
}

void CorvaneTVPrivate::resetForTesting() {
  if (CorvaneTVPrivate* core = instance().retireForTesting()) {
    NotificationCenter::defaultCenter().removeObserver(core);
    core->_delegate = nullptr;
  }
  servicesSlot() = std::make_shared<CRVNServiceManagerServices>();
  gStarted.clear();
}

CorvaneTVPrivate::CorvaneTVPrivate() : services(servicesSlot()) {
  auto& center = NotificationCenter::defaultCenter();
  auto relay = [&](const char* name, void (CorvaneTVPrivate::*op)()) {
    center.addObserver(this, name, nullptr, [this, op](const Notification&) { (this->*op)(); });
  };
  relay(CRVNDidCancelDeviceSelection, &CorvaneTVPrivate::corvaneTVDidCancelDeviceSelection);
  relay(CRVNDidStartNetworkActivityNotification, &CorvaneTVPrivate::corvaneTVDidStartNetworkActivity);
  relay(CRVNDidStopNetworkActivityNotification, &CorvaneTVPrivate::corvaneTVDidStopNetworkActivity);
  relay(CRVNDidStopPlayingContent, &CorvaneTVPrivate::corvaneTVDidStopPlayingContent);
  relay(CRVNButtonNeedsLayoutNotification, &CorvaneTVPrivate::corvaneTVButtonNeedsLayoutNotification);
  for (const char* name : {CRVNLoggerLogSentNotification, CRVNLoggerLogNotSentNotification})
    center.addObserver(this, name, nullptr, [this](const Notification& n) { logSent(n); });
  if (!services->hasStoredCapabilityList()) services->applyBuiltInCapabilityList();
}

void CorvaneTVPrivate::startWithDelegate(CorvaneTVDelegate* delegate, std::unique_ptr<FeatureProtocol> features) {
  startWithDelegate(delegate, "", std::move(features));
}

void CorvaneTVPrivate::startWithDelegate(CorvaneTVDelegate* delegate, const std::string& documentRoot,
                                         std::unique_ptr<FeatureProtocol> features) {
  if (beginStart(delegate, documentRoot, std::move(features))) finishStart();
}

void CorvaneTVPrivate::startWithDelegateOnQueue(CorvaneTVDelegate* delegate,
                                                std::unique_ptr<FeatureProtocol> features,
                                                std::shared_ptr<DispatchQueue> queue,
                                                std::function<void()> started) {
  if (!beginStart(delegate, "", std::move(features))) return;
  // The task holds its queue: a caller that drops the queue does not wait for the start.
  queue->async([this, queue, started = std::move(started)] {
    finishStart();
    if (started) mainQueue().async(started);
  });
}

bool CorvaneTVPrivate::beginStart(CorvaneTVDelegate* delegate, const std::string& documentRoot,
                                  std::unique_ptr<FeatureProtocol> features) {
  if (gStarted.test_and_set()) {
    CRVNLog(this, "[CRVN WARNING] Framework started twice!");
    CRVNLog(this, "Framework started twice!");
    return false;
  }
  CRVNLogger::instance().prepare();
  _delegate = delegate;
  {
    std::lock_guard lock(fieldsMutex);
    _features = std::move(features);
    _documentRoot = documentRoot;
  }
  return true;
}

void CorvaneTVPrivate::finishStart() {
  CRVNLog(this, "CorvaneTV Linux SDK starting...");
  auto& networking = CRVNNetworking::instance();
  NotificationCenter::defaultCenter().addObserver(this, CRVNNetworkingWiFiAvailabilityChangedNotification, &networking,
                                                  [this](const Notification& n) { wifiAvailabilityChanged(n); });
  networking.start();
  if (!networking.wifiAvailable()) {
    // Started without a network: the host hears 7, and the start's own
    // statuses wait for the network to come.
    std::lock_guard lock(statusMutex);
    _oldStatus = _status.load();
    setStatus(CorvaneTVStatusWiFiUnavailable);
  }
  advanceStatus(CorvaneTVStatusStarting);
  startServices();
}

void CorvaneTVPrivate::startWithDelegateAndName(CorvaneTVDelegate* delegate, const std::string&,
                                                std::unique_ptr<FeatureProtocol> features) {
  startWithDelegate(delegate, std::move(features));
}

void CorvaneTVPrivate::startWithDelegateChromecastAppID(CorvaneTVDelegate* delegate, const std::string&,
                                                        std::unique_ptr<FeatureProtocol> features) {
  startWithDelegate(delegate, std::move(features));
}

void CorvaneTVPrivate::startWithDelegateRokuChannelID(CorvaneTVDelegate* delegate, const std::string&,
                                                      std::unique_ptr<FeatureProtocol> features) {
  startWithDelegate(delegate, std::move(features));
}

void CorvaneTVPrivate::startServices() {
  services->setDefaultDevicesList();
  services->startServiceManager();
  advanceStatus(CorvaneTVStatusStarted);
}

void CorvaneTVPrivate::setStatus(int32_t status) {
  std::lock_guard lock(statusMutex);
  _status = status;
  if (delegateAnswers(CorvaneTVDelegateMember::corvanetvStatusChanged)) delegate()->corvanetvStatusChanged(status);
  postPublic(CorvaneTVStatusChangedNotification);
}

void CorvaneTVPrivate::advanceStatus(int32_t status) {
  std::lock_guard lock(statusMutex);
  if (_status == CorvaneTVStatusWiFiUnavailable)
    _oldStatus = status;
  else
    setStatus(status);
}

void CorvaneTVPrivate::wifiAvailabilityChanged(const Notification& notification) {
  auto* networking = notification.objectAs<CRVNNetworking>();
  if (!networking) return;
  std::lock_guard lock(statusMutex);
  if (networking->wifiAvailable()) {
    // Only a return after a loss restores the saved status.
    if (_status == CorvaneTVStatusWiFiUnavailable) setStatus(_oldStatus);
  } else if (_status != CorvaneTVStatusWiFiUnavailable) {
    _oldStatus = _status;
    setStatus(CorvaneTVStatusWiFiUnavailable);
  }
}

void CorvaneTVPrivate::logSent(const Notification& notification) {
  const bool sent = notification.name() == CRVNLoggerLogSentNotification;
  // No translations ship: the localized text of each key is the key itself.
  const std::string title = sent ? "CorvaneTV log sent" : "CorvaneTV log file not sent.";
  const std::string message =
      sent ? "Thank you for your cooperation!" : "An error occurred while sending log file. Please try again later.";
  if (delegateAnswers(CorvaneTVDelegateMember::showSDKAlertForType) && delegate()->showSDKAlertForType(3)) return;
  if (delegateAnswers(CorvaneTVDelegateMember::alertFromSDK)) delegate()->alertFromSDK(title, message, 3, {});
}

std::string CorvaneTVPrivate::documentRoot() const {
  std::lock_guard lock(fieldsMutex);
  return _documentRoot;
}

std::optional<std::string> CorvaneTVPrivate::httpServerUrl() { return services->httpServerURL(); }

std::string CorvaneTVPrivate::SDKVersion() const { return CRVNSettings::kSDKVersion; }

void CorvaneTVPrivate::refreshServices() { services->refresh(); }
void CorvaneTVPrivate::enterBackground() { services->backgroundMode(); }
void CorvaneTVPrivate::terminateAllServices() { services->stop(); }
void CorvaneTVPrivate::loadDevices() { services->scanForDevices(); }
void CorvaneTVPrivate::reloadDevices() { services->removePlatinumRendererDevicesAndReload(true); }

void CorvaneTVPrivate::connectToRAZSession(const std::string& sessionID) {
  if (features() && features()->RAZ_SUPPORT()) services->connectToDeviceWithSessionID(sessionID);
}

void CorvaneTVPrivate::setPreferredDeviceUUID(const std::string& uuid) {
  std::lock_guard lock(fieldsMutex);
  _preferredDeviceUuid = uuid;
}

std::optional<std::string> CorvaneTVPrivate::preferredDeviceUuid() const {
  std::lock_guard lock(fieldsMutex);
  return _preferredDeviceUuid;
}

bool CorvaneTVPrivate::delegateAnswers(CorvaneTVDelegateMember member) const {
  auto* host = delegate();
  return host && host->respondsTo(member);
}

bool CorvaneTVPrivate::automaticDevicePicker() {
  return delegateAnswers(CorvaneTVDelegateMember::automaticDevicePicker) && delegate()->automaticDevicePicker();
}

void CorvaneTVPrivate::willStartPlayURL() {
  if (delegateAnswers(CorvaneTVDelegateMember::willStartPlayURL)) delegate()->willStartPlayURL();
}

void CorvaneTVPrivate::goToNowPlayingView() {
  if (delegateAnswers(CorvaneTVDelegateMember::goToNowPlayingView)) delegate()->goToNowPlayingView();
}

void CorvaneTVPrivate::playOnSelectedDevice(const std::string& url) {
  if (delegateAnswers(CorvaneTVDelegateMember::playOnSelectedDevice)) delegate()->playOnSelectedDevice(url);
}

void CorvaneTVPrivate::postPublic(const char* name) {
  NotificationCenter::defaultCenter().post(Notification(name, this));
}

void CorvaneTVPrivate::corvaneTVDidCancelDeviceSelection() { postPublic(CorvaneTVDidCancelDeviceSelection); }
void CorvaneTVPrivate::corvaneTVDidStopPlayingContent() {
  CRVNLog(this, "corvaneTVDidStopPlayingContent");
  postPublic(CorvaneTVDidStopPlayingContent);
}
void CorvaneTVPrivate::corvaneTVPlaybackStarted() { postPublic(CorvaneTVPlaybackStarted); }
void CorvaneTVPrivate::corvaneTVButtonNeedsLayoutNotification() {
  CRVNLog(this, "corvaneTVButtonNeedsLayoutNotification");
  postPublic(CorvaneTVButtonNeedsLayoutNotification);
}
void CorvaneTVPrivate::corvaneTVDidStartNetworkActivity() { postPublic(CorvaneTVDidStartNetworkActivityNotification); }
void CorvaneTVPrivate::corvaneTVDidStopNetworkActivity() { postPublic(CorvaneTVDidStopNetworkActivityNotification); }

}  // namespace crvn
