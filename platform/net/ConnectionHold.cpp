#include "platform/net/ConnectionHold.h"

#include <unistd.h>

#include <algorithm>

namespace crvn {

std::optional<ConnectionHold::CutShort> ConnectionHold::hold(int fd, const std::string& address,
                                                             TimePoint now) {
  std::optional<CutShort> cut;
  if (heldFrom(address) >= limits_.maxPerAddress) {
    cut = closeOldestFrom(address);
  } else if (!held_.empty() && held_.size() >= limits_.maxHeld) {
    const auto most = std::max_element(perAddress_.begin(), perAddress_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Of the addresses that hold as many, the one whose socket is the longest held.
    const auto longest = std::find_if(held_.begin(), held_.end(), [&](const Held& held) {
      return perAddress_.at(held.address) == most->second;
    });
    cut = closeOldestFrom(longest->address);
  }
  held_.push_back({fd, address, now + limits_.holdTime});
  ++perAddress_[address];
  return cut;
}

ConnectionHold::CutShort ConnectionHold::closeOldestFrom(const std::string& address) {
  const auto oldest =
      std::find_if(held_.begin(), held_.end(), [&](const Held& held) { return held.address == address; });
  // A copy: the address may be the one of the entry erased.
  CutShort cut{oldest->address, oldest->until};
  ::close(oldest->fd);
  held_.erase(oldest);
  forget(cut.address);
  return cut;
}

void ConnectionHold::forget(const std::string& address) {
  const auto count = perAddress_.find(address);
  if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
}

std::optional<TimePoint> ConnectionHold::closeDue(TimePoint now) {
  while (!held_.empty() && held_.front().until <= now) {
    ::close(held_.front().fd);
    forget(held_.front().address);
    held_.pop_front();
  }
  if (held_.empty()) return std::nullopt;
  return held_.front().until;
}

void ConnectionHold::closeAll() {
  for (const auto& held : held_) ::close(held.fd);
  held_.clear();
  perAddress_.clear();
}

size_t ConnectionHold::heldFrom(const std::string& address) const {
  const auto count = perAddress_.find(address);
  return count == perAddress_.end() ? 0 : count->second;
}

std::optional<TimePoint> ConnectionHold::fullUntil(const std::string& address) const {
  if (heldFrom(address) < limits_.maxPerAddress) return std::nullopt;
  return std::find_if(held_.begin(), held_.end(), [&](const Held& held) { return held.address == address; })
      ->until;
}

}  // namespace crvn
