#pragma once

#include <functional>
#include <memory>

#include "corvanetvsdk/facade/CRVNCastSender.h"
#include "corvanetvsdk/facade/CRVNFireTVFinder.h"
#include "corvanetvsdk/facade/CRVNHLSStore.h"
#include "corvanetvsdk/facade/CRVNLGFinder.h"
#include "corvanetvsdk/facade/CRVNRelayFinder.h"
#include "corvanetvsdk/facade/CRVNRendererRegistry.h"
#include "corvanetvsdk/facade/CRVNRokuFinder.h"
#include "corvanetvsdk/facade/CRVNSamsungFinder.h"
#include "corvanetvsdk/facade/CRVNStreamingProxy.h"
#include "corvanetvsdk/facade/CRVNStreamingServer.h"
#include "corvanetvsdk/facade/CRVNUPnPControlPoint.h"

namespace crvn {

// Where the facade and the service manager reach the subsystems they use:
// each neighbour's maker is installed here once, before the first use. A
// neighbour without a maker is the interface's own base, which does nothing,
// and its first use logs that it is missing.
class CRVNNeighbours {
 public:
  static constexpr const char* kClassName = "CRVNNeighbours";
  template <class T>
  using Maker = std::function<std::shared_ptr<T>()>;
  using RegistryMaker =
      std::function<std::shared_ptr<CRVNRendererRegistry>(std::shared_ptr<CRVNUPnPControlPoint>)>;

  // Made anew by each call: a service start makes a new streaming server.
  static void setStreamingServerMaker(Maker<CRVNStreamingServer> maker);
  static std::shared_ptr<CRVNStreamingServer> makeStreamingServer();
  // Made once by the service manager, which holds them.
  static void setStreamingProxyMaker(Maker<CRVNStreamingProxy> maker);
  static std::shared_ptr<CRVNStreamingProxy> makeStreamingProxy();
  static void setUPnPControlPointMaker(Maker<CRVNUPnPControlPoint> maker);
  static std::shared_ptr<CRVNUPnPControlPoint> makeUPnPControlPoint();
  // The registry is made with the control point whose media controller it uses.
  static void setRendererRegistryMaker(RegistryMaker maker);
  static std::shared_ptr<CRVNRendererRegistry> makeRendererRegistry(
      std::shared_ptr<CRVNUPnPControlPoint> controlPoint);

  // Process-wide singletons, made on their first use.
  static void setCastSenderMaker(Maker<CRVNCastSender> maker);
  static std::shared_ptr<CRVNCastSender> castSender();
  static void setHLSStoreMaker(Maker<CRVNHLSStore> maker);
  static std::shared_ptr<CRVNHLSStore> hlsStore();
  static void setRokuFinderMaker(Maker<CRVNRokuFinder> maker);
  static std::shared_ptr<CRVNRokuFinder> rokuFinder();
  // Making the relay finder opens the relay connection.
  static void setRelayFinderMaker(Maker<CRVNRelayFinder> maker);
  static std::shared_ptr<CRVNRelayFinder> relayFinder();
  // Making the Samsung registry starts its support-list download.
  static void setSamsungFinderMaker(Maker<CRVNSamsungFinder> maker);
  static std::shared_ptr<CRVNSamsungFinder> samsungFinder();
  static void setLGFinderMaker(Maker<CRVNLGFinder> maker);
  static std::shared_ptr<CRVNLGFinder> lgFinder();
  static void setFireTVFinderMaker(Maker<CRVNFireTVFinder> maker);
  static std::shared_ptr<CRVNFireTVFinder> fireTVFinder();

  // Tests only: forgets every maker and singleton, as before the first install.
  static void resetForTesting();
};

}  // namespace crvn
