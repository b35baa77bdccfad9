#include "platform/net/ConnectionAdmission.h"

#include <algorithm>
#include <map>

namespace crvn {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

ConnectionAdmission::Decision admitted(std::optional<size_t> evict = std::nullopt) {
  ConnectionAdmission::Decision decision;
  decision.admit = true;
  decision.evict = evict;
  return decision;
}

ConnectionAdmission::Decision refused(std::string why) {
  ConnectionAdmission::Decision decision;
  decision.refusal = std::move(why);
  return decision;
}

}  // namespace

ConnectionAdmission::Decision ConnectionAdmission::decide(const std::vector<Slot>& slots,
                                                          const std::string& newcomer,
                                                          const std::vector<std::string>& preferred,
                                                          Limits limits) {
  std::map<std::string, size_t> held;
  for (const auto& slot : slots) ++held[slot.address];
  const size_t fromNewcomer = held[newcomer];

  // The slot among those `eligible` admits, from the address holding most, quiet longest.
  auto pick = [&](auto eligible) -> std::optional<size_t> {
    std::optional<size_t> best;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!eligible(slots[i])) continue;
      if (!best) {
        best = i;
        continue;
      }
      const auto& a = slots[i];
      const auto& b = slots[*best];
      const size_t heldA = held[a.address], heldB = held[b.address];
      if (heldA > heldB || (heldA == heldB && a.since < b.since)) best = i;
    }
    return best;
  };

  if (fromNewcomer >= limits.maxPerAddress) {
    if (auto own = pick([&](const Slot& slot) { return slot.address == newcomer && slot.idle; }))
      return admitted(own);
    return refused(newcomer + " holds " + std::to_string(fromNewcomer) + " connections already");
  }
  if (slots.size() < limits.maxConnections) return admitted();

  const bool isPreferred = contains(preferred, newcomer);
  auto mayYield = [&](const Slot& slot) { return !contains(preferred, slot.address); };
  auto victim = pick([&](const Slot& slot) { return slot.idle && mayYield(slot); });
  if (!victim && isPreferred) victim = pick(mayYield);
  if (victim) return admitted(victim);
  return refused(std::to_string(slots.size()) + " connections are open already");
}

}  // namespace crvn
