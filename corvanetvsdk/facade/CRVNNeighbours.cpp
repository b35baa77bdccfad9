#include "corvanetvsdk/facade/CRVNNeighbours.h"

#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// One neighbour: its maker and, for a singleton, the instance made.
template <class T, class MakerType = CRVNNeighbours::Maker<T>>
class Slot {
 public:
  explicit Slot(const char* role) : role_(role) {}

  void install(MakerType maker) {
    std::lock_guard lock(mutex_);
    maker_ = std::move(maker);
    instance_.reset();
  }

  template <class... Args>
  std::shared_ptr<T> make(Args&&... args) {
    MakerType maker;
    {
      std::lock_guard lock(mutex_);
      maker = maker_;
    }
    if (maker) return maker(std::forward<Args>(args)...);
    CRVNLog(nullptr, format("WARNING: no %s is installed; its operations do nothing", role_));
    return std::make_shared<T>();
  }

  std::shared_ptr<T> shared() {
    std::lock_guard lock(sharedMutex_);
    if (!instance_) instance_ = make();
    return instance_;
  }

 private:
  const char* role_;
  std::mutex mutex_;
  std::mutex sharedMutex_;
  MakerType maker_;
  std::shared_ptr<T> instance_;
};

template <class T, class MakerType = CRVNNeighbours::Maker<T>>
Slot<T, MakerType>& slot(const char* role) {
  static auto* s = new Slot<T, MakerType>(role);
  return *s;
}

auto& streamingServer() { return slot<CRVNStreamingServer>("streaming server"); }
auto& streamingProxy() { return slot<CRVNStreamingProxy>("streaming proxy"); }
auto& controlPoint() { return slot<CRVNUPnPControlPoint>("UPnP control point"); }
auto& registry() { return slot<CRVNRendererRegistry, CRVNNeighbours::RegistryMaker>("renderer registry"); }
auto& cast() { return slot<CRVNCastSender>("Cast sender"); }
auto& hls() { return slot<CRVNHLSStore>("HLS store"); }
auto& roku() { return slot<CRVNRokuFinder>("Roku finder"); }
auto& relay() { return slot<CRVNRelayFinder>("relay finder"); }
auto& samsung() { return slot<CRVNSamsungFinder>("Samsung registry"); }
auto& lg() { return slot<CRVNLGFinder>("LG registry"); }
auto& fireTV() { return slot<CRVNFireTVFinder>("Fire TV finder"); }

}  // namespace

void CRVNNeighbours::setStreamingServerMaker(Maker<CRVNStreamingServer> maker) {
  streamingServer().install(maker);
}
std::shared_ptr<CRVNStreamingServer> CRVNNeighbours::makeStreamingServer() {
  return streamingServer().make();
}
void CRVNNeighbours::setStreamingProxyMaker(Maker<CRVNStreamingProxy> maker) {
  streamingProxy().install(maker);
}
std::shared_ptr<CRVNStreamingProxy> CRVNNeighbours::makeStreamingProxy() { return streamingProxy().make(); }
void CRVNNeighbours::setUPnPControlPointMaker(Maker<CRVNUPnPControlPoint> maker) {
  controlPoint().install(maker);
}
std::shared_ptr<CRVNUPnPControlPoint> CRVNNeighbours::makeUPnPControlPoint() { return controlPoint().make(); }
void CRVNNeighbours::setRendererRegistryMaker(RegistryMaker maker) { registry().install(maker); }
std::shared_ptr<CRVNRendererRegistry> CRVNNeighbours::makeRendererRegistry(
    std::shared_ptr<CRVNUPnPControlPoint> controlPoint) {
  return registry().make(std::move(controlPoint));
}

void CRVNNeighbours::setCastSenderMaker(Maker<CRVNCastSender> maker) { cast().install(maker); }
std::shared_ptr<CRVNCastSender> CRVNNeighbours::castSender() { return cast().shared(); }
void CRVNNeighbours::setHLSStoreMaker(Maker<CRVNHLSStore> maker) { hls().install(maker); }
std::shared_ptr<CRVNHLSStore> CRVNNeighbours::hlsStore() { return hls().shared(); }
void CRVNNeighbours::setRokuFinderMaker(Maker<CRVNRokuFinder> maker) { roku().install(maker); }
std::shared_ptr<CRVNRokuFinder> CRVNNeighbours::rokuFinder() { return roku().shared(); }
void CRVNNeighbours::setRelayFinderMaker(Maker<CRVNRelayFinder> maker) { relay().install(maker); }
std::shared_ptr<CRVNRelayFinder> CRVNNeighbours::relayFinder() { return relay().shared(); }
void CRVNNeighbours::setSamsungFinderMaker(Maker<CRVNSamsungFinder> maker) { samsung().install(maker); }
std::shared_ptr<CRVNSamsungFinder> CRVNNeighbours::samsungFinder() { return samsung().shared(); }
void CRVNNeighbours::setLGFinderMaker(Maker<CRVNLGFinder> maker) { lg().install(maker); }
std::shared_ptr<CRVNLGFinder> CRVNNeighbours::lgFinder() { return lg().shared(); }
void CRVNNeighbours::setFireTVFinderMaker(Maker<CRVNFireTVFinder> maker) { fireTV().install(maker); }
std::shared_ptr<CRVNFireTVFinder> CRVNNeighbours::fireTVFinder() { return fireTV().shared(); }

void CRVNNeighbours::resetForTesting() {
  streamingServer().install(nullptr);
  streamingProxy().install(nullptr);
  controlPoint().install(nullptr);
  registry().install(nullptr);
  cast().install(nullptr);
  hls().install(nullptr);
  roku().install(nullptr);
  relay().install(nullptr);
  samsung().install(nullptr);
  lg().install(nullptr);
  fireTV().install(nullptr);
}

}  // namespace crvn
