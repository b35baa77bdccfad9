#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

class DispatchQueue;

// The fetches of the HLS wrapper: a playlist is fetched and rewritten, any
// other resource relayed as it is. What a fetch brings decides which it is,
// never a word in its URL: a segment whose path holds "m3u8" is a segment.
// Every fetch is bounded in size and time (a playlist's bounds for a URL
// whose path ends in ".m3u8"), follows at most a few http or https
// redirects, and counts an answer other than 2xx as a failure.
class HLSProxyDataProvider {
 public:
  static constexpr const char* kClassName = "HLSProxyDataProvider";
  static constexpr size_t kMaxPlaylistBytes = 4 * 1024 * 1024;
  static constexpr size_t kMaxSegmentBytes = 64 * 1024 * 1024;
  static constexpr std::chrono::seconds kConnectTimeout{10};
  static constexpr std::chrono::seconds kPlaylistTimeout{15};
  static constexpr std::chrono::seconds kSegmentTimeout{60};

  struct Result {
    enum class Outcome {
      Served,       // `data` holds the bytes to serve
      NotIssued,    // the URL's source was not wrapped by this process
      FetchFailed,  // the remote fetch (or the playlist's rewrite) failed
    };
    Outcome outcome = Outcome::FetchFailed;
    Data data{};
  };

  // "HLSProxyDataProviderQueue": work that must not run on the main queue
  // (the CORS probe of a media URL handed to a television).
  static std::shared_ptr<DispatchQueue> queue();

  // Whether fetched bytes are an HLS playlist: they begin with its
  // mandatory first line, "#EXTM3U" (after a byte-order mark or blank lines,
  // which players skip).
  static bool isPlaylistText(std::string_view body);

  // Blocking: the bytes to serve for a local wrapper URL (or its request
  // URI). A playlist (isPlaylistText), at most kMaxPlaylistBytes, is
  // rewritten under `serverURL`; without a server URL a playlist cannot be
  // served.
  static Result proxyURL(std::string_view localURL, const std::optional<std::string>& serverURL);

  // Blocking: the body of a successful (2xx) answer, or none.
  static std::optional<std::string> fetch(const std::string& remoteURL, bool playlist);
};

}  // namespace crvn
