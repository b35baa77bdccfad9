#include "platform/text/RefusalLog.h"

#include "platform/text/Format.h"

namespace crvn {

std::optional<std::string> RefusalLog::refused(std::string_view line) {
  const auto clock = currentClock();
  const TimePoint now = clock->now();
  std::lock_guard lock(mutex_);
  // Another clock installed begins an episode too.
  const bool continues =
      lastRefusal_ && clock_.lock() == clock && now >= *lastRefusal_ && now - *lastRefusal_ < kQuietPeriod;
  clock_ = clock;
  lastRefusal_ = now;
  if (continues) {
    ++refusedInEpisode_;
    return std::nullopt;
  }
  const uint64_t previous = refusedInEpisode_;
  refusedInEpisode_ = 1;
  std::string text(line);
  if (previous > 1)
    text += format(" (%llu %s refused in the previous episode)", static_cast<unsigned long long>(previous),
                   refusedThings_.c_str());
  return text;
}

}  // namespace crvn
