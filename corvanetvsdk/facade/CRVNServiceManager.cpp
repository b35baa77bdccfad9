#include "corvanetvsdk/facade/CRVNServiceManager.h"

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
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
}  // namespace

CRVNServiceManager& CRVNServiceManager::defaultManager() {
  static auto* manager = new CRVNServiceManager();
  return *manager;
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
  std::shared_ptr<CRVNStreamingServer> server;
  {
    std::lock_guard serverLock(serverMutex);
    server = std::move(_httpServer);
  }
  if (server) server->stop();
  _upnpManagerWrapper->stop();
  _proxyService->stop();
  _started = false;
}

void CRVNServiceManager::refresh() {
  auto server = httpServer();
  const auto url = server ? server->serverURL() : std::nullopt;
  const HttpResponse answer = HttpClient::perform(HttpRequest{.method = "HEAD", .url = url.value_or("")});
  if (!answer.transportOk()) startNewHTTPServer();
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

std::shared_ptr<CRVNStreamingServer> CRVNServiceManager::httpServer() const {
  std::lock_guard lock(serverMutex);
  return _httpServer;
}

std::error_code CRVNServiceManager::httpServerError() const {
  std::lock_guard lock(serverMutex);
  return _httpServerError;
}

}  // namespace crvn
