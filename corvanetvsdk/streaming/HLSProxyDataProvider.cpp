#include "corvanetvsdk/streaming/HLSProxyDataProvider.h"

#include "corvanetvsdk/CRVNCommon/CRVNHLSPlaylistURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
void log(std::string_view message) { detail::logEntry(message, HLSProxyDataProvider::kClassName, nullptr, false); }
}  // namespace

std::shared_ptr<DispatchQueue> HLSProxyDataProvider::queue() {
  static const std::shared_ptr<DispatchQueue> queue = SerialQueue::create("HLSProxyDataProviderQueue");
  return queue;
}

bool HLSProxyDataProvider::isPlaylistText(std::string_view body) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  const auto first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body.substr(first).starts_with("#EXTM3U");
}

HLSProxyDataProvider::Result HLSProxyDataProvider::proxyURL(std::string_view localURL,
                                                            const std::optional<std::string>& serverURL) {
  const auto remote = HLSm3u8Proxy::decodeTORemoteURL(localURL);
  if (!remote) return {Result::Outcome::NotIssued};
  auto body = fetch(*remote, CRVNHLSPlaylistURL::isPlaylist(*remote));
  if (!body) return {Result::Outcome::FetchFailed};
  if (!isPlaylistText(*body)) return {Result::Outcome::Served, Data(body->begin(), body->end())};
  if (body->size() > kMaxPlaylistBytes) {
    log(format("The playlist of %s is too long to be rewritten", clippedForLog(*remote).c_str()));
    return {Result::Outcome::FetchFailed};
  }
  if (!serverURL) {
    log("The streaming server has no URL yet: a playlist cannot be rewritten");
    return {Result::Outcome::FetchFailed};
  }
  auto playlist = HLSm3u8Proxy::proxyDataForPlaylist(*body, *remote, *serverURL);
  if (!playlist) return {Result::Outcome::FetchFailed};
  return {Result::Outcome::Served, std::move(*playlist)};
}

std::optional<std::string> HLSProxyDataProvider::fetch(const std::string& remoteURL, bool playlist) {
  HttpRequest request{.url = remoteURL,
                      .connectTimeout = kConnectTimeout,
                      .timeout = playlist ? kPlaylistTimeout : kSegmentTimeout,
                      .maxResponseBytes = playlist ? kMaxPlaylistBytes : kMaxSegmentBytes,
                      .followRedirects = true};
  HttpResponse response = HttpClient::perform(request);
  if (!response.transportOk()) {
    log(format("Fetch of %s failed: %s", clippedForLog(remoteURL).c_str(), response.error.c_str()));
    return std::nullopt;
  }
  if (!response.ok()) {
    log(format("Fetch of %s answered %d", clippedForLog(remoteURL).c_str(), response.status));
    return std::nullopt;
  }
  return std::move(response.body);
}

}  // namespace crvn
