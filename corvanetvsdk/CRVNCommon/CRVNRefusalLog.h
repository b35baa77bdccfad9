#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Refused requests, logged one line per episode, so that a peer guessing
// addresses cannot flood the log: the first refusal of an episode gets a
// line, the ones that follow are only counted until kQuietPeriod passes
// without a refusal. Any thread.
class CRVNRefusalLog {
 public:
  static constexpr Duration kQuietPeriod = std::chrono::seconds(10);

  // The text to log when this refusal begins an episode (the line, and how
  // many requests the previous episode refused), else none.
  std::optional<std::string> refused(std::string_view line);

 private:
  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;  // of the last refusal
  std::optional<TimePoint> lastRefusal_;
  uint64_t refusedInEpisode_ = 0;
};

}  // namespace crvn
