#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Reads how long a remote HLS stream plays: the sum of the segment durations
// of its media playlist, following a master playlist to its first variant
// (one hop at most). A live playlist (no end tag) has no duration. Each
// playlist request is bounded in time and in size.
class CRVNHLSDurationReader {
 public:
  static constexpr const char* kClassName = "CRVNHLSDurationReader";
  static constexpr Duration kRequestTimeout = std::chrono::seconds(10);

  // Whole seconds (the fraction dropped); none for a live stream or when the
  // playlist cannot be read.
  using Completion = std::function<void(std::optional<int64_t> seconds)>;

  // Reads off the caller's thread; the completion is called exactly once, on
  // a background thread (never the caller's).
  static void readDuration(const std::string& playlistURL, Completion completion);

 private:
  static void read(const std::string& url, bool mayFollowVariant, Completion completion);
};

}  // namespace crvn
