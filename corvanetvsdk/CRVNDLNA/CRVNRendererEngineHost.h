#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportStatus.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAutoplayMode.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"

namespace crvn {

class CRVNMediaRenderer;

// An HLS client context opened for a renderer: the id that names it in the
// streaming server's "/mirror/", "/mirror/ws/", "/hls/" and "/hls_native/"
// paths, and what its re-served stream announces.
struct CRVNHLSClientContextInfo {
  std::string contextID;  // 40 lower-case hexadecimal digits; empty when no context could be made
  std::string didlContentType;
  std::string protocolInfo;
  double totalDuration = 0;  // seconds of the playlist; 0 for a live one
};

// How a context serves its stream.
enum class CRVNHLSClientContextMode {
  Stream,  // opened with openWithCompletionBlock: one transport stream (the "/mirror/" and "/hls/" paths)
  Native,  // opened with openNativeHLS: the playlist re-served for a renderer that plays HLS itself
};

// What the renderer engine uses of the layers above it: the renderer
// registry, the SDK core (feature record, host delegate, streaming server
// URL), the device-and-media facade, the device families' finders, the Cast
// controller, the streaming proxy and the HLS client. The SDK installs its
// own at start (as it installs the stream host); until then each answer is
// the neutral one below and each operation only logs.
class CRVNRendererEngineHost {
 public:
  static constexpr const char* kClassName = "CRVNRendererEngineHost";
  virtual ~CRVNRendererEngineHost() = default;

  static std::shared_ptr<CRVNRendererEngineHost> current();
  static void install(std::shared_ptr<CRVNRendererEngineHost> host);

  // Renderer registry (CRVNMediaControllerWrapper).
  virtual std::shared_ptr<CRVNMediaRenderer> currentMediaRenderer() { return nullptr; }
  // The URI and item held for a renderer about to start, cleared on the
  // registry by this call; none when no URI is held.
  struct LastRequested {
    std::string uri;
    std::shared_ptr<CRVNMediaItem> mediaItem;
  };
  virtual std::optional<LastRequested> takeLastRequested() { return std::nullopt; }
  virtual CRVNAutoplayMode autoplay() { return CRVNAutoplayMode::NextItem; }
  virtual void setCurrentMediaPlaylist(const std::shared_ptr<CRVNMediaPlayList>& /*playlist*/) {}
  virtual std::shared_ptr<CRVNMediaPlayList> storedPlaylistForMediaRenderer(const std::string& /*uuid*/) {
    return nullptr;
  }
  virtual void clearPlaybackInfoForRenderer(const std::string& /*uuid*/) {}
  // A finished renderer leaves the registry's live list.
  virtual void removeMediaRendererWithUUID(const std::string& /*uuid*/) {}
  // An action of that device got no answer in time.
  virtual void handleActionResponseTimeout(const PLT_DeviceDataReference& /*device*/,
                                           const std::shared_ptr<CRVNRendererDevice>& /*rendererDevice*/) {}

  // SDK core: the feature record's switches, read at each use.
  virtual bool CHROMECAST_SUPPORT() { return false; }
  virtual bool ROKU_SUPPORT() { return false; }
  virtual bool SAMSUNGNATIVE_SUPPORT() { return false; }
  virtual bool FIRETV_SUPPORT() { return false; }
  // The streaming server's base URL ("http://host:port"), none while it has none.
  virtual std::optional<std::string> serverURL() { return std::nullopt; }
  // Host delegate: updateTransportStatus: when it answers it, with each
  // committed poll's transport status.
  virtual void updateTransportStatus(CRVNTransportStatus /*status*/) {}
  // Host delegate: playbackFailedWithError: when it answers it.
  virtual void playbackFailedWithError(int32_t /*code*/) {}
  // Host delegate: showSDKAlertForType: first; when the host did not show
  // its own, alertFromSDK:message:errorType:.
  virtual void alertHost(int32_t /*type*/, const std::string& /*title*/, const std::string& /*message*/) {}

  // Device-and-media facade.
  virtual void copyState(CRVNTransportState /*state*/) {}
  virtual bool doesSupportCMAF(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }

  // Device families. Each finder finds its own device for the given one
  // (by uuid; LG by host) and logs when it holds none.
  virtual void castPlayOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/,
                                const std::string& /*url*/, const std::string& /*title*/,
                                std::shared_ptr<const CRVNPlaybackOptions> /*options*/) {}
  virtual void castStop() {}
  virtual void rokuPlayMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                             const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void rokuStopMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void lgPlayMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                           const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void lgStopMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // A renderer was made for that LG television.
  virtual void lgInitStarted(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual bool isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }
  virtual void samsungPlayMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                                const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void samsungStopMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void fireTVPlayMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                               const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Whether the device is one of the Fire TV finder's own records.
  virtual bool isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }
  virtual void relayPlayMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                              const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void relayStopMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // A relay player has no UPnP control: its pause, resume and seek (whole
  // seconds) go to the relay finder, which knows whether its last report
  // said it is paused.
  virtual void relayPauseMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void relayResumeMedia(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void relaySeekMedia(uint64_t /*seconds*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual bool relayIsPaused(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }

  // Streaming proxy.
  virtual void closeProxyConnectionsFromHost(const std::string& /*host*/) {}
  virtual void closeAllProxyConnections() {}
  // A proxy context for the item, asked for by that device: its proxyURL;
  // none when the proxy does not run.
  virtual std::optional<std::string> createProxyContextForMediaItem(
      const std::shared_ptr<CRVNMediaItem>& /*item*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    return std::nullopt;
  }

  // HLS client. Opens a context for the playlist (or "mirror://" URL) and
  // that device, and calls the completion exactly once, on any thread, when
  // it has opened or failed (the info then still names the context). A
  // Stream context of a remote playlist has its reader prebuffer first.
  virtual void openHLSClientContext(const std::string& /*playlistURL*/,
                                    const std::shared_ptr<CRVNRendererDevice>& /*device*/,
                                    bool /*shouldResetForEachConnection*/, CRVNHLSClientContextMode /*mode*/,
                                    std::function<void(CRVNHLSClientContextInfo)> completion) {
    if (completion) completion({});
  }
  virtual void closeHLSClientContext(const std::string& /*contextID*/) {}
  // The duration in whole seconds of a remote media URL, read off the
  // caller's thread; the completion gets none for a live stream or when
  // it cannot be read.
  virtual void readMediaDuration(const std::string& /*url*/,
                                 std::function<void(std::optional<int64_t>)> completion) {
    if (completion) completion(std::nullopt);
  }
};

}  // namespace crvn
