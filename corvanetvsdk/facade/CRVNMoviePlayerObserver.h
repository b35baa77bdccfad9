#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// Hands a media URL to the renderer of the registry's current device: points
// the streaming server's document root at the media's location, turns a
// local file into its URL on that server, wraps the URL in a one-item
// playlist and posts the playlist with CRVN_SET_RENDERER_PLAYLIST, which the
// current renderer plays. Every play of the facade ends here.
class CRVNMoviePlayerObserver {
 public:
  static constexpr const char* kClassName = "CRVNMoviePlayerObserver";
  static constexpr const char* kPlaylistTitle = "CorvaneTV";
  using Options = std::shared_ptr<const CRVNPlaybackOptions>;

  static CRVNMoviePlayerObserver& sharedInstance();
  // Tests only: cancels the current observer's timer; the next use makes a new one.
  static void resetForTesting();

  // Posts the playlist and answers true; answers false, posting nothing, for
  // a local file that has no URL on the streaming server.
  bool transferPlaybackToCurrentRenderer(const std::string& url, double playbackTime, double duration,
                                         const std::string& location, Options options);
  // The streaming server no longer serves the local file of that file URL
  // (its playback has ended), or for a "mirror://" URL the screen stream
  // under the stopped mirroring's URL; any other URL is left alone.
  static void withdrawPlayback(const std::string& url);
  // A one-item playlist: a photo named "plaatje.jpg" for a ".jpg" URL,
  // else a video named after the URL's last path component when that has an
  // extension, else "dummy.ts".
  static std::shared_ptr<CRVNMediaPlayList> mediaPlayListWithURL(const std::string& url, double playbackTime,
                                                                 double duration, const std::string& title,
                                                                 Options options);

  // With true a transfer posts the playlist of the last transfer again.
  void setStandalone(bool standalone) { _standalone = standalone; }
  // The host's automaticDevicePicker answer when the observer was made.
  bool automaticDevicePicker() const { return _automaticDevicePicker; }

  // The web-view reload flag, on for 15.0 s after willReloadWebViewAutomatically.
  bool isReloadingWebViewAutomatically() const { return _willReloadWebViewAutomatically; }
  void willReloadWebViewAutomatically();
  void startWebViewReloadTimer();
  void stopWebViewReloadTimer();
  void webViewReloadTimerTimeout();
  void corvaneTVDidCancelDeviceSelection();

 private:
  CRVNMoviePlayerObserver();

  std::atomic<bool> _standalone{false};
  const bool _automaticDevicePicker;
  std::mutex playlistMutex;
  std::shared_ptr<CRVNMediaPlayList> _standalonePlaylist;
  std::atomic<bool> _willReloadWebViewAutomatically{false};
  Cancelable _webViewReloadTimer;  // main queue only
};

}  // namespace crvn
