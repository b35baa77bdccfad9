#pragma once

#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

namespace crvn {

// The renderer engine's host in the SDK: the service manager's renderer
// registry, the core's feature record, host delegate and server URL, the
// device-and-media facade, the finders of CRVNNeighbours and the Cast
// controller, the service manager's streaming proxy, and the streaming
// server's HLS client registry.
class CorvaneTVRendererEngineHost final : public CRVNRendererEngineHost {
 public:
  static constexpr const char* kClassName = "CorvaneTVRendererEngineHost";

  std::shared_ptr<CRVNMediaRenderer> currentMediaRenderer() override;
  std::optional<LastRequested> takeLastRequested() override;
  CRVNAutoplayMode autoplay() override;
  void setCurrentMediaPlaylist(const std::shared_ptr<CRVNMediaPlayList>& playlist) override;
  std::shared_ptr<CRVNMediaPlayList> storedPlaylistForMediaRenderer(const std::string& uuid) override;
  void clearPlaybackInfoForRenderer(const std::string& uuid) override;
  void removeMediaRendererWithUUID(const std::string& uuid) override;
  void handleActionResponseTimeout(const PLT_DeviceDataReference& device,
                                   const std::shared_ptr<CRVNRendererDevice>& rendererDevice) override;

  bool CHROMECAST_SUPPORT() override;
  bool ROKU_SUPPORT() override;
  bool SAMSUNGNATIVE_SUPPORT() override;
  bool FIRETV_SUPPORT() override;
  std::optional<std::string> serverURL() override;
  void updateTransportStatus(CRVNTransportStatus status) override;
  void playbackFailedWithError(int32_t code) override;
  void alertHost(int32_t type, const std::string& title, const std::string& message) override;

  void copyState(CRVNTransportState state) override;
  bool doesSupportCMAF(const std::shared_ptr<CRVNRendererDevice>& device) override;

  void castPlayOnDevice(const std::shared_ptr<CRVNRendererDevice>& device, const std::string& url,
                        const std::string& title,
                        std::shared_ptr<const CRVNPlaybackOptions> options) override;
  void castStop() override;
  void rokuPlayMedia(const std::string& url, const std::string& contentType,
                     const std::shared_ptr<CRVNRendererDevice>& device) override;
  void rokuStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void lgPlayMedia(const std::string& url, const std::string& contentType,
                   const std::shared_ptr<CRVNRendererDevice>& device) override;
  void lgStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void lgInitStarted(const std::shared_ptr<CRVNRendererDevice>& device) override;
  bool isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void samsungPlayMedia(const std::string& url, const std::string& contentType,
                        const std::shared_ptr<CRVNRendererDevice>& device) override;
  void samsungStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void fireTVPlayMedia(const std::string& url, const std::string& contentType,
                       const std::shared_ptr<CRVNRendererDevice>& device) override;
  bool isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void relayPlayMedia(const std::string& url, const std::string& contentType,
                      const std::shared_ptr<CRVNRendererDevice>& device) override;
  void relayStopMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void relayPauseMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void relayResumeMedia(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void relaySeekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override;
  bool relayIsPaused(const std::shared_ptr<CRVNRendererDevice>& device) override;

  void openHLSClientContext(const std::string& playlistURL, const std::shared_ptr<CRVNRendererDevice>& device,
                            bool shouldResetForEachConnection, CRVNHLSClientContextMode mode,
                            std::function<void(CRVNHLSClientContextInfo)> completion) override;
  void closeHLSClientContext(const std::string& contextID) override;
  void readMediaDuration(const std::string& url,
                         std::function<void(std::optional<int64_t>)> completion) override;
  void closeProxyConnectionsFromHost(const std::string& host) override;
  void closeAllProxyConnections() override;
  std::optional<std::string> createProxyContextForMediaItem(
      const std::shared_ptr<CRVNMediaItem>& item, const std::shared_ptr<CRVNRendererDevice>& device) override;
};

}  // namespace crvn
