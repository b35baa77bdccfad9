#include "platform/net/MissBudget.h"

namespace crvn {

namespace {
// The key of the budget that all addresses share.
constexpr const char* kEveryAddress = "";
// Bars that have ended are forgotten at most this often.
constexpr Duration kBarSweepInterval = std::chrono::seconds(1);
}  // namespace

MissBudget::MissBudget(Limits limits)
    : barTime_(limits.barTime), perAddress_(limits.perAddress), shared_(limits.shared) {}

bool MissBudget::spend(const std::string& address, TimePoint now) {
  std::lock_guard lock(mutex_);
  const auto bar = barred_.find(address);
  if (bar != barred_.end() && bar->second > now) return false;
  if (perAddress_.admits(address, now) && shared_.admits(kEveryAddress, now)) return true;
  if (bar != barred_.end()) {
    bar->second = now + barTime_;
    return false;
  }
  if (now - lastSweep_ >= kBarSweepInterval) forgetEnded(now);
  if (barred_.size() < kMaxBarred) barred_.emplace(address, now + barTime_);
  return false;
}

void MissBudget::forgetEnded(TimePoint now) {
  lastSweep_ = now;
  std::erase_if(barred_, [&](const auto& entry) { return entry.second <= now; });
}

std::optional<TimePoint> MissBudget::barredUntil(const std::string& address, TimePoint now) const {
  std::lock_guard lock(mutex_);
  const auto bar = barred_.find(address);
  if (bar == barred_.end() || bar->second <= now) return std::nullopt;
  return bar->second;
}

}  // namespace crvn
