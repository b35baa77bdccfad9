#include "corvanetvsdk/streaming/CRVNHLSDurationReader.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSPlaylist.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr double kLongestDuration = 1e9;  // seconds, about 31 years
}  // namespace

void CRVNHLSDurationReader::readDuration(const std::string& playlistURL, Completion completion) {
  if (!completion) return;
  read(playlistURL, true, std::move(completion));
}

void CRVNHLSDurationReader::read(const std::string& url, bool mayFollowVariant, Completion completion) {
  HttpRequest request{.url = url,
                      .connectTimeout = kRequestTimeout,
                      .timeout = kRequestTimeout,
                      .maxResponseBytes = CRVNHLSPlaylist::kMaxPlaylistBytes,
                      .followRedirects = true};
  HttpClient::performAsync(
      std::move(request), [url, mayFollowVariant, completion = std::move(completion)](HttpResponse response) {
        if (!response.ok()) {
          CRVNLog(nullptr, format("WARNING: The duration of %s cannot be read: %s", url.c_str(),
                                  response.transportOk() ? format("HTTP status %d", response.status).c_str()
                                                         : response.error.c_str()));
          completion(std::nullopt);
          return;
        }
        const CRVNHLSPlaylist playlist(url, Data(response.body.begin(), response.body.end()));
        if (!playlist.isValid() || playlist.items().empty()) {
          CRVNLog(nullptr, format("WARNING: The duration of %s cannot be read: no playlist", url.c_str()));
          completion(std::nullopt);
          return;
        }
        if (!playlist.isStreamPlaylist()) {
          // A master playlist: its variants play equally long.
          if (!mayFollowVariant) {
            completion(std::nullopt);
            return;
          }
          read(playlist.items().front().URL(), false, completion);
          return;
        }
        if (!playlist.isEndlist()) {
          completion(std::nullopt);  // live: no duration
          return;
        }
        const double total = playlist.totalDuration();
        // A playlist's own numbers: nothing beyond any real stream's length is taken.
        if (!(total >= 0 && total < kLongestDuration)) {
          completion(std::nullopt);
          return;
        }
        completion(int64_t(total));
      });
}

}  // namespace crvn
