#include "corvanetvsdk/facade/CRVNServiceManager.h"

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNResettableInstance.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"

namespace crvn {

namespace {
const FeatureProtocol* features() { return CorvaneTVPrivate::sharedInstance().features(); }
bool featureOn(bool (FeatureProtocol::*feature)() const) {
  const FeatureProtocol* record = features();
  return record && (record->*feature)();
}

// Making the network service first makes its network thread.
std::shared_ptr<CRVNUPnPControlPoint> makeControlPointAfterNetworking() {
  CRVNNetworking::instance();
  return CRVNNeighbours::makeUPnPControlPoint();
}

CRVNResettableInstance<CRVNServiceManager>& instance() {
  static auto* instance = new CRVNResettableInstance<CRVNServiceManager>();
  return *instance;
}
}  // namespace

CRVNServiceManager& CRVNServiceManager::defaultManager() {
  return instance().get([] { return new CRVNServiceManager(); });
}

void CRVNServiceManager::resetForTesting() {
  CRVNServiceManager* manager = instance().retireForTesting();
  if (!manager) return;
  std::lock_guard lock(manager->lifecycleMutex);
  CRVNNotifications::UnregisterObserver(manager);
  manager->cancelBackgroundTimers();
  manager->stopServices();
  manager->_started = false;
}

CRVNServiceManager::CRVNServiceManager()
    : _upnpManagerWrapper(makeControlPointAfterNetworking()),
      _mediaControllerWrapper(CRVNNeighbours::makeRendererRegistry(_upnpManagerWrapper)),
      _proxyService(CRVNNeighbours::makeStreamingProxy()) {}

void CRVNServiceManager::start() {
  std::lock_guard lock(lifecycleMutex);
  if (_started) return;
  CRVNLog(this, "start");
  _startServices();
  _started = true;
}

void CRVNServiceManager::_startServices() {
  startNewHTTPServer();
  // The network thread records itself when the network service is made;
  // the proxy listens on it.
  while (!CRVNNetworking::networkRunLoop()) std::this_thread::yield();
  _proxyService->start();
  if (featureOn(&FeatureProtocol::CHROMECAST_SUPPORT)) {
    auto cast = CRVNNeighbours::castSender();
    cast->setAppID(features()->CCAppID());
    mainQueue().async([cast] { cast->scanChromecastDevices(); });
  }
  if (featureOn(&FeatureProtocol::RAZ_SUPPORT)) CRVNNeighbours::relayFinder();
  if (featureOn(&FeatureProtocol::ROKU_SUPPORT))
    CRVNNeighbours::rokuFinder()->setRokuChannelID(features()->rokuAppID());
  if (featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT)) CRVNNeighbours::samsungFinder();
  if (featureOn(&FeatureProtocol::LGNATIVE_SUPPORT)) CRVNNeighbours::lgFinder()->startConnectSDKSearch();
  _upnpManagerWrapper->start();
}

void CRVNServiceManager::startNewHTTPServer() {
  // A server that is replaced stops first, so that it does not keep its port.
  if (auto previous = httpServer()) previous->stop();
  auto server = CRVNNeighbours::makeStreamingServer();
  std::error_code error;
  server->start(error);
  std::lock_guard lock(serverMutex);
  _httpServer = std::move(server);
  _httpServerError = error;
}

void CRVNServiceManager::stop() {
  std::lock_guard lock(lifecycleMutex);
  if (!_started) return;
  CRVNLog(this, "stop");
  CRVNNotifications::UnregisterObserver(this);
  stopServices();
  _started = false;
  _state = 0;
}

void CRVNServiceManager::stopServices() {
  std::shared_ptr<CRVNStreamingServer> server;
  {
    std::lock_guard serverLock(serverMutex);
    server = std::move(_httpServer);
  }
  if (server) server->stop();
  _upnpManagerWrapper->stop();
  _proxyService->stop();
}

void CRVNServiceManager::refresh() {
  auto server = httpServer();
  const auto url = server ? server->serverURL() : std::nullopt;
  if (server) {
    const HttpResponse answer = HttpClient::perform(HttpRequest{.method = "HEAD", .url = url.value_or("")});
    // Only the server still held is replaced: after a stop (or in the
    // background) there is none, and none is started.
    std::lock_guard lock(lifecycleMutex);
    if (!answer.transportOk() && httpServer() == server) startNewHTTPServer();
  }
  _upnpManagerWrapper->searchForRenderers();
}

void CRVNServiceManager::refreshDevices() {
  CRVNLog(this, "Refreshing device list\n");
  _mediaControllerWrapper->removePlatinumRendererDevicesAndReload(true);
  CRVNNetworkIndicator::Show();
  mainQueue().after(seconds(5.0), [] { CRVNNetworkIndicator::Hide(); });
}

void CRVNServiceManager::scanForDevices() { _upnpManagerWrapper->searchForRenderers(); }

void CRVNServiceManager::lookForKnownDevices() { _upnpManagerWrapper->lookForKnownDevices(); }

void CRVNServiceManager::stopDeviceDiscovery() {
  CRVNLog(this, "-------- Stopping Device discovery ----------");
  _upnpManagerWrapper->stopLookingForRenderers();
  {
    std::lock_guard lock(lifecycleMutex);
    _started = false;
  }
  if (featureOn(&FeatureProtocol::CHROMECAST_SUPPORT))
    CRVNNeighbours::castSender()->stopScanningChromecastDevices();
}

void CRVNServiceManager::backgroundMode() { _upnpManagerWrapper->stopLookingForRenderers(); }

void CRVNServiceManager::prepareForBackgroundMode() {
  CRVNLog(this, "-- Preparing for background");
  if (auto renderer = _mediaControllerWrapper->currentMediaRenderer()) {
    _mediaControllerWrapper->setLastRequestedURI(renderer->lastRequestedURI());
    _mediaControllerWrapper->setLastRequestedMediaItem(renderer->lastRequestedMediaItem());
  }
  _mediaControllerWrapper->haltPlaybackInBackgroundMode();
  _state = 3;
}

void CRVNServiceManager::enterBackgroundMode() {
  CRVNLog(this, "-------- ENTERING BACKGROUND MODE ----------");
  _mediaControllerWrapper->removePlatinumRendererDevicesAndReloadSynchronized(false, true);
  stopServices();
  _state = 4;
}

void CRVNServiceManager::applicationWillEnterForeground() {
  CRVNLog(this, "applicationWillEnterForeground");
  cancelBackgroundTimers();
  const int32_t state = _state;
  if (state == 3 || state == 4) {
    _mediaControllerWrapper->restoreHaltedPlayback();
    {
      std::lock_guard lock(lifecycleMutex);
      _startServices();
    }
    if (CRVNNetworking::instance().wifiAvailable())
      mainQueue().async([] { CRVNServiceManager::defaultManager().refreshDevices(); });
  }
  _state = 1;
}

void CRVNServiceManager::applicationDidBecomeActive() { CRVNLog(this, "applicationDidBecomeActive"); }

void CRVNServiceManager::applicationWillResignActive() { CRVNLog(this, "applicationWillResignActive"); }

void CRVNServiceManager::applicationDidEnterBackground() { CRVNLog(this, "applicationDidEnterBackground"); }

void CRVNServiceManager::cancelBackgroundTimers() {
  _prepareForBackgroundTimer.cancel();
  _prepareForBackgroundTimer = Cancelable();
}

std::shared_ptr<CRVNStreamingServer> CRVNServiceManager::httpServer() const {
  std::lock_guard lock(serverMutex);
  return _httpServer;
}

std::error_code CRVNServiceManager::httpServerError() const {
  std::lock_guard lock(serverMutex);
  return _httpServerError;
}

}  // namespace crvn
