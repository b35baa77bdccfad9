#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// The HLS wrapper's URL coding and playlist rewrite. A remote playlist or
// segment URL becomes a local URL of the streaming server:
//   <server URL>/hlswrapper/<last path component, lower-cased>?src=<Base64 of the remote URL>&tag=<tag>
// ("data.ts" stands for a URL without a path component). The tag
// (CRVNHLSWrapperTag) proves that this process issued the URL; decoding
// refuses a URL without a valid one. Only http and https URLs are wrapped.
class HLSm3u8Proxy {
 public:
  static constexpr const char* kClassName = "HLSm3u8Proxy";
  static constexpr char kNoProxyMarker[] = "CRVNNoProxy";
  // The "Origin" of the CORS probe: a public cloud-storage web host.
  static constexpr char kCORSProbeOrigin[] = "https://storage.googleapis.com";
  static constexpr std::chrono::seconds kCORSProbeTimeout{3};
  static constexpr char kSourceItem[] = "src";
  static constexpr char kTagItem[] = "tag";

  // The local wrapper URL of `url` under `serverURL`. A URL carrying the
  // no-proxy marker whose server answers the CORS probe with "*" stays as it
  // is; so does a URL that is not an absolute http or https URL.
  // `checkforProxy` is not consulted. Probes the network only for URLs with
  // the marker (needsCORSProbe), so callers on the main queue hop off first.
  static std::string encodeToLocalURL(const std::string& url, bool checkforProxy, const std::string& serverURL);
  static bool needsCORSProbe(std::string_view url);

  // The remote URL of a local wrapper URL (or its request URI): the first
  // query item's value, Base64-decoded. None when there is no such value
  // (logged "We should not get here"), when it does not decode to an http or
  // https URL, or when the URL's tag does not prove that this process issued it.
  static std::optional<std::string> decodeTORemoteURL(std::string_view localURL);

  // Blocking, at most kCORSProbeTimeout: an OPTIONS request with "Origin" and
  // "Access-Control-Request-Method" "GET"; true only when an HTTP answer
  // carries "Access-Control-Allow-Origin" "*".
  static bool providesCORS(const std::string& url);

  // The remote playlist fetched from `playlistURL`, rewritten (below) as the
  // wrapper serves it; none when it is not a UTF-8 text.
  static std::optional<Data> proxyDataForPlaylist(std::string_view playlist, const std::string& playlistURL,
                                                  const std::string& serverURL);

  // Every URI of the playlist (URI lines and the URI attributes of tag
  // lines), resolved against the playlist's URL and made local; blank lines
  // are dropped, every line ends with "\n".
  static std::string rewritePlaylist(std::string_view playlist, const std::string& playlistURL,
                                     const std::string& serverURL);

 private:
  using CORSProbe = std::function<bool(const std::string& url)>;
  static std::string encode(const std::string& url, const std::string& serverURL, const CORSProbe& probe);
  static std::string rewriteLine(std::string_view line, const std::string& playlistURL,
                                 const std::string& serverURL, const CORSProbe& probe);
};

}  // namespace crvn
