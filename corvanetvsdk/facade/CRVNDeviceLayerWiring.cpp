#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"

#include <algorithm>
#include <atomic>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNChromecastSenderAdapter.h"
#include "corvanetvsdk/facade/CRVNFireTVFinderAdapter.h"
#include "corvanetvsdk/facade/CRVNHLSHandlerAdapter.h"
#include "corvanetvsdk/facade/CRVNHTTPServerAdapter.h"
#include "corvanetvsdk/facade/CRVNLGFinderAdapter.h"
#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNProxyServiceAdapter.h"
#include "corvanetvsdk/facade/CRVNRelayFinderAdapter.h"
#include "corvanetvsdk/facade/CRVNRokuFinderAdapter.h"
#include "corvanetvsdk/facade/CRVNSamsungFinderAdapter.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CRVNUPnPControlPointAdapter.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVHostAlertSink.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTVRendererEngineHost.h"
#include "corvanetvsdk/facade/CorvaneTVStreamHost.h"
#include "corvanetvsdk/facade/CorvaneTVWSServerHost.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {

std::atomic<bool> gInstalled{false};

std::shared_ptr<CRVNRendererRegistry> registry() {
  return CRVNServiceManager::defaultManager().mediaControllerWrapper();
}

// The registry's membership, or none (logged) when the registry takes no devices.
std::shared_ptr<CRVNRendererMembership> membership() {
  auto members = std::dynamic_pointer_cast<CRVNRendererMembership>(registry());
  if (!members)
    CRVNLog(nullptr, "WARNING: the renderer registry takes no devices; the Cast device is dropped");
  return members;
}

// Every family takes a device back by its uuid and host, naming its road: a
// record refused for repeating a listed device's uuid from another host takes
// nothing with it when it leaves, nor does a DIAL device leaving under a Cast
// receiver's uuid.
template <CRVNDeviceRoad road>
void addDeviceBy(std::shared_ptr<CRVNRendererDevice> device) {
  if (auto members = membership()) members->addMediaRenderer(std::move(device), road);
}

template <CRVNDeviceRoad road>
void removeDeviceAtHostBy(const std::string& uuid, const std::string& host) {
  if (auto members = membership()) members->removeDeviceWithUUIDAtHost(uuid, host, road);
}

constexpr auto addDevice = &addDeviceBy<CRVNDeviceRoad::finders>;
constexpr auto removeDeviceAtHost = &removeDeviceAtHostBy<CRVNDeviceRoad::finders>;

ChromecastController::RendererRegistry castMembership() {
  return {.addMediaRenderer = &addDeviceBy<CRVNDeviceRoad::cast>,
          .removeDeviceWithUUID = &removeDeviceAtHostBy<CRVNDeviceRoad::cast>,
          .searchDidSettle = [] { CorvaneTV_DevicesAndMedia::sharedInstance().searchDidSettle(); }};
}

// UPnP renderers enter and leave the registry; the media controller calls
// these on the main queue.
CRVNUPnPDeviceRouting upnpRouting() {
  auto features = [] { return CorvaneTVPrivate::sharedInstance().features(); };
  return {
      .addMediaRenderer = &addDeviceBy<CRVNDeviceRoad::controlPoint>,
      .removeDeviceWithUUID =
          [](const std::string& uuid, const std::string& host) {
            removeDeviceAtHostBy<CRVNDeviceRoad::controlPoint>(uuid, host);
            DialFinder::onlyInstance()->removeDeviceWithUUID(uuid, host);
          },
      .rokuSupport = [features] { return features() && features()->ROKU_SUPPORT(); },
      .addRokuDevice =
          [](std::shared_ptr<CRVNRendererDevice> record) {
            CRVNNeighbours::rokuFinder()->addRokuDevice(record);
          },
      .fireTVSupport = [features] { return features() && features()->FIRETV_SUPPORT(); },
      .addFireTVDialDevice =
          [](std::shared_ptr<CRVNRendererDevice> record) {
            CRVNNeighbours::fireTVFinder();
            FireTVFinder::onlyInstance()->addFireTVDialDevice(record);
          },
      .isFireTVDialDeviceUUID =
          [](const std::string& uuid) { return FireTVFinder::onlyInstance()->isFireTVDialDeviceUUID(uuid); },
      .addDialDevice =
          [features](std::shared_ptr<CRVNRendererDevice> record) {
            auto finder = DialFinder::onlyInstance();
            if (features()) finder->setDialAppName(features()->FireTVDialID());
            finder->addDialDevice(record);
          }};
}

// Relay players enter and leave the registry on the main queue, in the
// order the relay reported them.
RAZFinder::Routing relayRouting() {
  return {.addMediaRenderer =
              [](std::shared_ptr<RAZDevice> device) { mainQueue().async([device] { addDevice(device); }); },
          .removeDeviceWithUUID =
              [](const std::string& uuid, const std::string& host) {
                mainQueue().async([uuid, host] { removeDeviceAtHost(uuid, host); });
              },
          .lgAddDeviceFromRAZ =
              [](std::shared_ptr<RAZDevice> player) {
                // Makes the LG registry with its hooks before it takes the television.
                CRVNNeighbours::lgFinder();
                LGTVWSFinder::onlyInstance()->addDeviceFromRAZ(player);
              },
          .fireTVAddDeviceFromRAZ =
              [](std::shared_ptr<RAZDevice> player) {
                // Makes the Fire TV registry with its hooks before it takes the receiver.
                CRVNNeighbours::fireTVFinder();
                FireTVFinder::onlyInstance()->addDeviceFromRAZ(player);
              }};
}

// A relay-supplied host is kept only when a device found on the local
// network (not a relay player) has it.
bool isDiscoveredHost(const std::string& host) {
  for (const auto& device : registry()->rendererDevices())
    if (device && device->mrType() != CRVNRendererType::RAZ && device->host() == host) return true;
  return false;
}

std::shared_ptr<CRVNRelayFinder> makeRelayFinder() {
  RAZDevice::setDiscoveredHostCheck(&isDiscoveredHost);
  auto finder = RAZFinder::onlyInstance();
  finder->setRouting(relayRouting());
  return std::make_shared<CRVNRelayFinderAdapter>(finder);
}

// Samsung televisions enter and leave the registry on the main queue (the
// Samsung registry hops there itself).
std::shared_ptr<CRVNSamsungFinder> makeSamsungFinder() {
  const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
  SAMSUNGWSDevice::Environment environment{
      .appId = features ? features->SamsungNativeID() : std::string(),
      .appIdWAS = features ? features->SamsungNativeIDWAS() : std::string(),
      .httpServerURL = [] { return CorvaneTV::HttpServerURL(); },
      .currentDevice = []() -> std::shared_ptr<CRVNRendererDevice> {
        auto renderer = registry()->currentMediaRenderer();
        return renderer ? renderer->rendererDevice() : nullptr;
      },
      .unsetCurrentDevice =
          [] {
            if (auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry()))
              wrapper->unsetCurrentDevice();
          },
      .addMediaRenderer = addDevice};
  auto finder = SAMSUNGWSFinder::onlyInstance();
  finder->setRouting({.addMediaRenderer = environment.addMediaRenderer,
                      .removeDeviceWithUUID = removeDeviceAtHost,
                      .isExtension = [] { return CorvaneTVPrivate::sharedInstance().getExtension(); },
                      .environment = environment});
  return std::make_shared<CRVNSamsungFinderAdapter>(finder);
}

// The Roku finder lists its players in the registry and hands lost ones to
// the control point; the host delegate hears of a channel installed.
std::shared_ptr<CRVNRokuFinder> makeRokuFinder() {
  auto finder = RokuFinder::onlyInstance();
  finder->setHost({.addMediaRenderer = addDevice,
                   .removeDeviceWithUUID = removeDeviceAtHost,
                   .removeDeviceFromPlt =
                       [](std::shared_ptr<CRVNRendererDevice> device) {
                         if (auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry()))
                           wrapper->removeDeviceFromPlt(device);
                       },
                   .rokuDeviceDidBecomeActive =
                       [](const std::string& uuid) {
                         CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
                         if (host && host->respondsTo(CorvaneTVDelegateMember::rokuDeviceDidBecomeActive))
                           host->rokuDeviceDidBecomeActive(uuid);
                       }});
  return std::make_shared<CRVNRokuFinderAdapter>(finder);
}

// The Fire TV registry lists its devices in the registry, unsets the
// current device whose receiver went missing, and, with the family on,
// takes the receivers' status from the websocket server.
std::shared_ptr<CRVNFireTVFinder> makeFireTVFinder() {
  auto finder = FireTVFinder::onlyInstance();
  finder->setHost({.addMediaRenderer = addDevice,
                   .removeDeviceWithUUID = removeDeviceAtHost,
                   .currentDevice = [] { return registry()->currentDevice(); },
                   .unsetCurrentDevice =
                       [] {
                         if (auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry()))
                           wrapper->unsetCurrentDevice();
                       },
                   .dialAppName =
                       [] {
                         const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
                         return features ? features->FireTVDialID() : std::string();
                       },
                   .fireTVSupport =
                       [] {
                         const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
                         return features && features->FIRETV_SUPPORT();
                       }});
  finder->setServerSource([] { return WSServer::sharedInstance(); });
  const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
  if (features && features->FIRETV_SUPPORT())
    WSServer::sharedInstance()->setReceiverRegistry(WSReceiverFamily::FireTV, finder);
  return std::make_shared<CRVNFireTVFinderAdapter>(finder);
}

// LG televisions enter and leave the registry on the main queue.
LGTVWSFinder::RendererRegistry lgRegistry() {
  return {.addMediaRenderer = addDevice,
          .removeDeviceWithUUID = removeDeviceAtHost,
          .rendererDeviceWithHost = [](const std::string& host) -> std::shared_ptr<CRVNRendererDevice> {
            auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry());
            return wrapper ? wrapper->rendererDeviceWithHost(host) : nullptr;
          },
          .currentDevice = [] { return registry()->currentDevice(); },
          .unsetCurrentDevice =
              [] {
                if (auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry()))
                  wrapper->unsetCurrentDevice();
              }};
}

std::shared_ptr<CRVNLGFinder> makeLGFinder() {
  auto finder = LGTVWSFinder::onlyInstance();
  finder->setRendererRegistry(lgRegistry());
  if (auto features = CorvaneTVPrivate::sharedInstance().features())
    LGTVWSDevice::setLGNativeID(features->LGNativeID());
  LGTVWSDevice::setServerURLSource([] { return CorvaneTV::HttpServerURL(); });
  WSServer::sharedInstance()->setReceiverRegistry(WSReceiverFamily::LG, finder->receiverRegistry());
  return std::make_shared<CRVNLGFinderAdapter>(finder);
}

std::shared_ptr<CRVNUPnPControlPoint> makeUPnPControlPoint() {
  auto wrapper = CRVNUPnPServiceWrapper::sharedUPnPServiceWrapper();
  wrapper->mediaController()->setRouting(upnpRouting());
  return std::make_shared<CRVNUPnPControlPointAdapter>(wrapper);
}

}  // namespace

void CRVNDeviceLayerWiring::resetForTesting() { gInstalled = false; }

void CRVNDeviceLayerWiring::install(const std::filesystem::path& mediaFolder) {
  if (gInstalled.exchange(true)) {
    CRVNLog(nullptr, "[CRVN WARNING] The device layer is wired already");
    return;
  }
  CRVNNeighbours::setStreamingServerMaker(
      [] { return std::make_shared<CRVNHTTPServerAdapter>(CRVNHTTPServer::create()); });
  CRVNNeighbours::setCastSenderMaker(
      [] { return std::make_shared<CRVNChromecastSenderAdapter>(ChromecastController::sharedInstance()); });
  CRVNNeighbours::setStreamingProxyMaker(
      [] { return std::make_shared<CRVNProxyServiceAdapter>(CRVNProxyService::create()); });
  CRVNNeighbours::setHLSStoreMaker(
      [] { return std::make_shared<CRVNHLSHandlerAdapter>(CRVNHLSHandler::defaultHLSHandler()); });
  CRVNNeighbours::setUPnPControlPointMaker(&makeUPnPControlPoint);
  CRVNNeighbours::setRelayFinderMaker(&makeRelayFinder);
  CRVNNeighbours::setSamsungFinderMaker(&makeSamsungFinder);
  CRVNNeighbours::setRokuFinderMaker(&makeRokuFinder);
  CRVNNeighbours::setFireTVFinderMaker(&makeFireTVFinder);
  DialFinder::onlyInstance()->setHost(
      {.addMediaRenderer = addDevice, .removeDeviceWithUUID = removeDeviceAtHost});
  CRVNNeighbours::setLGFinderMaker(&makeLGFinder);
  CRVNNeighbours::setRendererRegistryMaker([](std::shared_ptr<CRVNUPnPControlPoint> controlPoint) {
    return std::make_shared<CRVNMediaControllerWrapper>(std::move(controlPoint));
  });
  CRVNRendererCapabilitiesManager::defaultManager().setRecheckUnsupportedDevicesHandler([] {
    if (auto wrapper = std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(registry()))
      wrapper->recheckUnsupportedDevices();
  });
  CRVNRendererEngineHost::install(std::make_shared<CorvaneTVRendererEngineHost>());
  WSServerHost::install(std::make_shared<CorvaneTVWSServerHost>());

  CRVNStreamHost::install(std::make_shared<CorvaneTVStreamHost>(mediaFolder));
  CRVNCommon::setHostAlertSink(std::make_shared<CorvaneTVHostAlertSink>());

  auto cast = ChromecastController::sharedInstance();
  cast->setServerURLSource([] { return CorvaneTV::HttpServerURL(); });
  cast->setRendererRegistry(castMembership());

  CRVNRendererDevice::setCurrentDeviceSource([] { return registry()->currentDevice(); });
  // What the television being played to makes the program log is the
  // program's own business; what any other peer makes it log is a stranger's.
  PeerLogScope::setTelevisionTest([](std::string_view address) {
    auto devices = registry();
    auto device = devices ? devices->currentDevice() : nullptr;
    if (!device) return false;
    const auto addresses = device->addresses();
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
  });
  CRVNCommon::setCurrentRendererNameProvider([]() -> std::optional<std::string> {
    auto device = registry()->currentDevice();
    return device ? device->friendlyName() : std::nullopt;
  });
  CRVNMediaFiltering::sharedCRVNMediaFiltering();
}

}  // namespace crvn
