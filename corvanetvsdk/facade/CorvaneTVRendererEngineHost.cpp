#include "corvanetvsdk/facade/CorvaneTVRendererEngineHost.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNProxyServiceAdapter.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHLSDurationReader.h"
#include "corvanetvsdk/streaming/CRVNHLSStreamReader.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

namespace {

std::shared_ptr<CRVNMediaControllerWrapper> wrapper() {
  return std::dynamic_pointer_cast<CRVNMediaControllerWrapper>(
      CRVNServiceManager::defaultManager().mediaControllerWrapper());
}

bool featureOn(bool (FeatureProtocol::*feature)() const) {
  const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
  return features && (features->*feature)();
}

}  // namespace

std::shared_ptr<CRVNMediaRenderer> CorvaneTVRendererEngineHost::currentMediaRenderer() {
  auto registry = wrapper();
  return registry ? registry->currentRenderer() : nullptr;
}

std::optional<CRVNRendererEngineHost::LastRequested> CorvaneTVRendererEngineHost::takeLastRequested() {
  auto registry = wrapper();
  if (!registry) return std::nullopt;
  auto taken = registry->takeLastRequested();
  if (!taken) return std::nullopt;
  return LastRequested{.uri = std::move(taken->first), .mediaItem = std::move(taken->second)};
}

CRVNAutoplayMode CorvaneTVRendererEngineHost::autoplay() {
  auto registry = wrapper();
  return registry ? registry->autoplay() : CRVNAutoplayMode::NextItem;
}

void CorvaneTVRendererEngineHost::setCurrentMediaPlaylist(
    const std::shared_ptr<CRVNMediaPlayList>& playlist) {
  if (auto registry = wrapper()) registry->setCurrentMediaPlaylist(playlist);
}

std::shared_ptr<CRVNMediaPlayList> CorvaneTVRendererEngineHost::storedPlaylistForMediaRenderer(
    const std::string& uuid) {
  auto registry = wrapper();
  return registry ? registry->storedPlaylistForMediaRenderer(uuid) : nullptr;
}

void CorvaneTVRendererEngineHost::clearPlaybackInfoForRenderer(const std::string& uuid) {
  if (auto registry = wrapper()) registry->clearPlaybackInfoForRenderer(uuid);
}

void CorvaneTVRendererEngineHost::removeMediaRendererWithUUID(const std::string& uuid) {
  if (auto registry = wrapper()) registry->removeMediaRendererWithUUID(uuid);
}

void CorvaneTVRendererEngineHost::handleActionResponseTimeout(const PLT_DeviceDataReference& device,
                                                              const std::shared_ptr<CRVNRendererDevice>&) {
  if (auto registry = wrapper()) registry->handleActionResponseTimeout(device);
}

bool CorvaneTVRendererEngineHost::CHROMECAST_SUPPORT() {
  return featureOn(&FeatureProtocol::CHROMECAST_SUPPORT);
}
bool CorvaneTVRendererEngineHost::ROKU_SUPPORT() { return featureOn(&FeatureProtocol::ROKU_SUPPORT); }
bool CorvaneTVRendererEngineHost::SAMSUNGNATIVE_SUPPORT() {
  return featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT);
}
bool CorvaneTVRendererEngineHost::FIRETV_SUPPORT() { return featureOn(&FeatureProtocol::FIRETV_SUPPORT); }
std::optional<std::string> CorvaneTVRendererEngineHost::serverURL() { return CorvaneTV::HttpServerURL(); }

void CorvaneTVRendererEngineHost::updateTransportStatus(CRVNTransportStatus status) {
  CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
  if (host && host->respondsTo(CorvaneTVDelegateMember::updateTransportStatus))
    host->updateTransportStatus(static_cast<int32_t>(status));
}

void CorvaneTVRendererEngineHost::playbackFailedWithError(int32_t code) {
  CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
  if (host && host->respondsTo(CorvaneTVDelegateMember::playbackFailedWithError))
    host->playbackFailedWithError(code);
}

void CorvaneTVRendererEngineHost::alertHost(int32_t type, const std::string& title,
                                            const std::string& message) {
  CRVNCommon::showAlertWithType(type, title, message);
}

void CorvaneTVRendererEngineHost::copyState(CRVNTransportState state) {
  mainQueue().async([state] { CorvaneTV_DevicesAndMedia::sharedInstance().copyState(state); });
}

bool CorvaneTVRendererEngineHost::doesSupportCMAF(const std::shared_ptr<CRVNRendererDevice>& device) {
  return CorvaneTV_DevicesAndMedia::doesSupportCMAF(device);
}

void CorvaneTVRendererEngineHost::castPlayOnDevice(const std::shared_ptr<CRVNRendererDevice>& device,
                                                   const std::string& url, const std::string& title,
                                                   std::shared_ptr<const CRVNPlaybackOptions> options) {
  auto cast = std::dynamic_pointer_cast<ChromecastDevice>(device);
  if (!cast) {
    CRVNLog(this, "The device is no Cast receiver; nothing is played");
    return;
  }
  ChromecastController::sharedInstance()->playOnDevice(cast, url, title, std::move(options));
}

void CorvaneTVRendererEngineHost::castStop() { ChromecastController::sharedInstance()->stop(); }

void CorvaneTVRendererEngineHost::rokuPlayMedia(const std::string& url, const std::string& contentType,
                                                const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::rokuFinder()->playMedia(url, contentType, device);
}
void CorvaneTVRendererEngineHost::rokuStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::rokuFinder()->stopMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::lgPlayMedia(const std::string& url, const std::string& contentType,
                                              const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::lgFinder()->playMedia(url, contentType, device);
}
void CorvaneTVRendererEngineHost::lgStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::lgFinder()->stopMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::lgInitStarted(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::lgFinder()->initStarted(device);
}
bool CorvaneTVRendererEngineHost::isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  return CRVNNeighbours::lgFinder()->isLGTVWSDevice(device);
}
void CorvaneTVRendererEngineHost::samsungPlayMedia(const std::string& url, const std::string& contentType,
                                                   const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::samsungFinder()->playMedia(url, contentType, device);
}
void CorvaneTVRendererEngineHost::samsungStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::samsungFinder()->stopMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::fireTVPlayMedia(const std::string& url, const std::string& contentType,
                                                  const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::fireTVFinder()->playMedia(url, contentType, device);
}
bool CorvaneTVRendererEngineHost::isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  return CRVNNeighbours::fireTVFinder()->isFireTVDevice(device);
}
void CorvaneTVRendererEngineHost::relayPlayMedia(const std::string& url, const std::string& contentType,
                                                 const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::relayFinder()->playMedia(url, contentType, device);
}
void CorvaneTVRendererEngineHost::relayStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::relayFinder()->stopMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::relayPauseMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::relayFinder()->pauseMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::relayResumeMedia(const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::relayFinder()->resumeMediaOnDevice(device);
}
void CorvaneTVRendererEngineHost::relaySeekMedia(uint64_t seconds,
                                                 const std::shared_ptr<CRVNRendererDevice>& device) {
  CRVNNeighbours::relayFinder()->seekMedia(seconds, device);
}
bool CorvaneTVRendererEngineHost::relayIsPaused(const std::shared_ptr<CRVNRendererDevice>& device) {
  return CRVNNeighbours::relayFinder()->isPausedOnDevice(device);
}

void CorvaneTVRendererEngineHost::openHLSClientContext(
    const std::string& playlistURL, const std::shared_ptr<CRVNRendererDevice>& device,
    bool shouldResetForEachConnection, CRVNHLSClientContextMode mode,
    std::function<void(CRVNHLSClientContextInfo)> completion) {
  auto context = CRVNHLSClient::sharedClient().createContextWithPlaylistURL(
      playlistURL, device ? device->alias().value_or("") : std::string());
  context->setShouldResetForEachConnection(shouldResetForEachConnection);
  const CRVNHLSClientContextInfo info{context->contextID(), context->didlContentType(),
                                      context->protocolInfo(), 0};
  if (!completion) return;
  // A mirror context is the shared store of the live stream: nothing to open.
  if (playlistURL.rfind("mirror:", 0) == 0) {
    completion(info);
    return;
  }
  std::weak_ptr<CRVNHLSClientContext> weak = context;
  auto opened = [weak, info, completion, mode](std::optional<CRVNHLSClientError> error) {
    CRVNHLSClientContextInfo answer = info;
    if (auto context = weak.lock()) {
      const auto playlist = context->playlist();
      if (playlist && playlist->isEndlist()) answer.totalDuration = playlist->totalDuration();
      // The first segment is already loading when the television connects.
      if (!error && mode == CRVNHLSClientContextMode::Stream)
        if (auto reader = context->streamReader()) reader->prebuffer();
    }
    completion(answer);
  };
  if (mode == CRVNHLSClientContextMode::Native)
    context->openNativeHLS(opened);
  else
    context->openWithCompletionBlock(opened);
}

void CorvaneTVRendererEngineHost::closeHLSClientContext(const std::string& contextID) {
  CRVNHLSClient::sharedClient().closeContextWithID(contextID);
}

void CorvaneTVRendererEngineHost::readMediaDuration(const std::string& url,
                                                    std::function<void(std::optional<int64_t>)> completion) {
  CRVNHLSDurationReader::readDuration(url, std::move(completion));
}

namespace {

// The service manager's proxy when it is the real one and runs.
std::shared_ptr<CRVNProxyService> runningProxy() {
  auto adapter =
      std::dynamic_pointer_cast<CRVNProxyServiceAdapter>(CRVNServiceManager::defaultManager().proxyService());
  if (!adapter || !adapter->service()->running()) return nullptr;
  return adapter->service();
}

}  // namespace

void CorvaneTVRendererEngineHost::closeProxyConnectionsFromHost(const std::string& host) {
  if (auto proxy = runningProxy()) proxy->closeAllConnectionsFromHost(host);
}

void CorvaneTVRendererEngineHost::closeAllProxyConnections() {
  if (auto proxy = runningProxy()) proxy->closeAllConnections();
}

std::optional<std::string> CorvaneTVRendererEngineHost::createProxyContextForMediaItem(
    const std::shared_ptr<CRVNMediaItem>& item, const std::shared_ptr<CRVNRendererDevice>& device) {
  auto proxy = runningProxy();
  if (!proxy || !proxy->URLString()) {
    CRVNLog(this, "WARNING: the streaming proxy does not run; the media URL is used as it is");
    return std::nullopt;
  }
  auto context = proxy->createContextForMediaItem(item);
  if (!context) return std::nullopt;
  context->setRequestingRendererDevice(device);
  return context->proxyURL();
}

}  // namespace crvn
