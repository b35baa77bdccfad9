#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "corvanetvsdk/facade/CRVNRendererRegistry.h"
#include "corvanetvsdk/facade/CRVNStreamingProxy.h"
#include "corvanetvsdk/facade/CRVNStreamingServer.h"
#include "corvanetvsdk/facade/CRVNUPnPControlPoint.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// Owns the device layer's long-lived services and starts them in a fixed
// order: the HTTP streaming server, the streaming proxy, the device finders
// the feature record switches on, and last the UPnP search. Holds the UPnP
// control point, the renderer registry and the proxy from its creation, and
// the HTTP server from each service start.
class CRVNServiceManager {
 public:
  static constexpr const char* kClassName = "CRVNServiceManager";

  static CRVNServiceManager& defaultManager();
  // Tests only: stops the services and timers of the current manager; the
  // next use makes a new one with the neighbours installed then.
  static void resetForTesting();

  // Runs the service start once until the next stop.
  void start();
  void stop();
  // Replaces an HTTP server that does not answer, then searches again.
  void refresh();
  // Reloads the device list and shows network activity for 5 s.
  void refreshDevices();
  void scanForDevices();
  void lookForKnownDevices();
  void stopDeviceDiscovery();
  void backgroundMode();

  // The background states of an application that can be sent to the
  // background: 0 at creation and after stop, 3 prepared for the background,
  // 4 in the background, 1 in the foreground again.
  int32_t state() const { return _state.load(); }
  void prepareForBackgroundMode();
  void enterBackgroundMode();
  void applicationWillEnterForeground();
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void cancelBackgroundTimers();

  std::shared_ptr<CRVNUPnPControlPoint> upnpManagerWrapper() const { return _upnpManagerWrapper; }
  std::shared_ptr<CRVNRendererRegistry> mediaControllerWrapper() const { return _mediaControllerWrapper; }
  std::shared_ptr<CRVNStreamingProxy> proxyService() const { return _proxyService; }
  // None before the first service start and after stop.
  std::shared_ptr<CRVNStreamingServer> httpServer() const;
  // What the last start of the HTTP server left.
  std::error_code httpServerError() const;

 private:
  CRVNServiceManager();
  void _startServices();
  // Stops the held HTTP server, then makes and starts a new one in its place.
  void startNewHTTPServer();
  // The HTTP server, the UPnP control point and the proxy.
  void stopServices();

  std::mutex lifecycleMutex;  // start and stop
  bool _started = false;
  std::atomic<int32_t> _state{0};
  Cancelable _prepareForBackgroundTimer;
  const std::shared_ptr<CRVNUPnPControlPoint> _upnpManagerWrapper;
  const std::shared_ptr<CRVNRendererRegistry> _mediaControllerWrapper;
  const std::shared_ptr<CRVNStreamingProxy> _proxyService;
  mutable std::mutex serverMutex;  // the HTTP server and its error
  std::shared_ptr<CRVNStreamingServer> _httpServer;
  std::error_code _httpServerError;
};

}  // namespace crvn
