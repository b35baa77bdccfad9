#include "corvanetvsdk/facade/CRVNMoviePlayerObserver.h"

#include <boost/url/parse.hpp>
#include <cmath>
#include <filesystem>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/facade/CRVNResettableInstance.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/streaming/CRVNCMAFResponse.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr double kWebViewReloadInterval = 15.0;

// The extension of a path's last component, without the dot.
std::string pathExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  return extension.size() > 1 ? extension.substr(1) : "";
}

// The decoded absolute path of a file URL, or none for any other URL.
std::optional<std::string> absoluteFilePath(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "file") return std::nullopt;
  std::string path = parsed->path();
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

// The last component of a URL's path ("" for a URL without a path).
std::string lastPathComponent(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return "";
  std::string last;
  for (const std::string& segment : parsed->segments())
    if (!segment.empty()) last = segment;
  return last;
}

CRVNResettableInstance<CRVNMoviePlayerObserver>& instance() {
  static auto* instance = new CRVNResettableInstance<CRVNMoviePlayerObserver>();
  return *instance;
}
}  // namespace

CRVNMoviePlayerObserver& CRVNMoviePlayerObserver::sharedInstance() {
  return instance().get([] { return new CRVNMoviePlayerObserver(); });
}

void CRVNMoviePlayerObserver::resetForTesting() {
  if (CRVNMoviePlayerObserver* observer = instance().retireForTesting()) observer->stopWebViewReloadTimer();
}

CRVNMoviePlayerObserver::CRVNMoviePlayerObserver()
    : _automaticDevicePicker(CorvaneTVPrivate::sharedInstance().automaticDevicePicker()) {}

bool CRVNMoviePlayerObserver::transferPlaybackToCurrentRenderer(const std::string& url, double playbackTime,
                                                                double duration, const std::string& location,
                                                                Options options) {
  auto server = CRVNServiceManager::defaultManager().httpServer();
  if (server) server->setDocumentRoot(location);
  std::string mediaURL = url;
  if (auto path = absoluteFilePath(url)) {
    auto served = server ? server->URLForLocalPath(*path) : std::nullopt;
    if (!served) {
      CRVNLog(this, format("ERROR: %s has no URL on the streaming server; nothing is played", path->c_str()));
      return false;
    }
    mediaURL = *served;
  } else if (url.rfind("mirror://", 0) == 0) {
    // Each mirroring gets a screen stream URL of its own.
    CRVNStreamToken::renewScreenToken();
  }
  std::shared_ptr<CRVNMediaPlayList> playlist;
  {
    std::lock_guard lock(playlistMutex);
    if (_standalone && _standalonePlaylist) {
      CRVNLog(this, "Playing standalone playlist");
    } else {
      _standalonePlaylist = mediaPlayListWithURL(mediaURL, playbackTime, duration, kPlaylistTitle, options);
    }
    playlist = _standalonePlaylist;
  }
  CorvaneTVPrivate::sharedInstance().willStartPlayURL();
  CRVNNotifications::Post(CRVN_SET_RENDERER_PLAYLIST, playlist);
  return true;
}

void CRVNMoviePlayerObserver::withdrawPlayback(const std::string& url) {
  if (url.rfind("mirror://", 0) == 0) {
    // The stopped mirroring's URL is refused from now on, and its stream ends.
    CRVNStreamToken::retireScreenToken();
    CRVNCMAFResponse::endStreamsOfRetiredURLs();
    return;
  }
  const auto path = absoluteFilePath(url);
  auto server = CRVNServiceManager::defaultManager().httpServer();
  if (path && server) server->withdrawFile(*path);
}

std::shared_ptr<CRVNMediaPlayList> CRVNMoviePlayerObserver::mediaPlayListWithURL(
    const std::string& url, double playbackTime, double duration, const std::string& title, Options options) {
  const double wholeSeconds = std::trunc(duration);
  const int64_t itemDuration = std::isfinite(wholeSeconds) ? static_cast<int64_t>(wholeSeconds) : 0;
  auto item = std::make_shared<CRVNMediaItem>(url, title, itemDuration);
  item->setObjectID(url);
  item->setPlaybackOptions(options);
  if (pathExtension(lastPathComponent(url)) == "jpg") {
    item->setFilename("plaatje.jpg");
    item->setMediaType(CRVNMediaType::Photo);
  } else {
    const std::string last = lastPathComponent(url);
    item->setFilename(pathExtension(last).empty() ? "dummy.ts" : last);
    item->setMediaType(CRVNMediaType::Video);
  }
  auto playlist = std::make_shared<CRVNMediaPlayList>();
  playlist->addItem(item, true);
  playlist->setPlaylistType(CRVNPlaylistType::All);
  playlist->setSeekAtStart(true);
  playlist->setCurrentMediaIndex(0);
  playlist->setCurrentTrackPosition(playbackTime);
  playlist->setPlaybackOptions(options);
  playlist->setAllItems();
  return playlist;
}

void CRVNMoviePlayerObserver::willReloadWebViewAutomatically() {
  CRVNLog(this, "willReloadWebViewAutomatically");
  startWebViewReloadTimer();
}

void CRVNMoviePlayerObserver::startWebViewReloadTimer() {
  stopWebViewReloadTimer();
  _willReloadWebViewAutomatically = true;
  _webViewReloadTimer =
      mainQueue().after(seconds(kWebViewReloadInterval), [this] { webViewReloadTimerTimeout(); });
}

void CRVNMoviePlayerObserver::stopWebViewReloadTimer() {
  if (!_webViewReloadTimer) return;
  _willReloadWebViewAutomatically = false;
  _webViewReloadTimer.cancel();
  _webViewReloadTimer = Cancelable();
}

void CRVNMoviePlayerObserver::webViewReloadTimerTimeout() {
  CRVNLog(this, "webViewReloadTimerTimeout");
  _willReloadWebViewAutomatically = false;
}

void CRVNMoviePlayerObserver::corvaneTVDidCancelDeviceSelection() {
  CRVNLog(this, "corvaneTVDidCancelDeviceSelection PLAY");
  stopWebViewReloadTimer();
}

}  // namespace crvn
