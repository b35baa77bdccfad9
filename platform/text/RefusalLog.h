#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Refusals, logged one line per episode, so that a peer on the network
// cannot flood the log: the first refusal of an episode gets a line, the
// ones that follow are only counted until kQuietPeriod passes without a
// refusal on the dispatch clock. Any thread.
class RefusalLog {
 public:
  static constexpr Duration kQuietPeriod = std::chrono::seconds(10);

  // `refusedThings` names what is refused in the count ("requests").
  explicit RefusalLog(std::string refusedThings) : refusedThings_(std::move(refusedThings)) {}

  // The text to log when this refusal begins an episode (the line, and how
  // many were refused in the previous episode), else none.
  std::optional<std::string> refused(std::string_view line);

 private:
  const std::string refusedThings_;
  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;  // of the last refusal
  std::optional<TimePoint> lastRefusal_;
  uint64_t refusedInEpisode_ = 0;
};

}  // namespace crvn
