#include "platform/net/ConnectionHold.h"

#include <unistd.h>

namespace crvn {

void ConnectionHold::hold(int fd, TimePoint now) {
  while (!held_.empty() && held_.size() >= limits_.maxHeld) {
    ::close(held_.front().fd);
    held_.pop_front();
  }
  held_.push_back({fd, now + limits_.holdTime});
}

std::optional<TimePoint> ConnectionHold::closeDue(TimePoint now) {
  while (!held_.empty() && held_.front().until <= now) {
    ::close(held_.front().fd);
    held_.pop_front();
  }
  if (held_.empty()) return std::nullopt;
  return held_.front().until;
}

void ConnectionHold::closeAll() {
  for (const auto& held : held_) ::close(held.fd);
  held_.clear();
}

}  // namespace crvn
