#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/ConnectionAdmission.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

using Slot = ConnectionAdmission::Slot;

Slot idle(const std::string& address, int since) { return {address, true, std::chrono::seconds(since)}; }
Slot busy(const std::string& address, int since) { return {address, false, std::chrono::seconds(since)}; }

struct Case {
  const char* name;
  std::vector<Slot> slots;
  std::string newcomer;
  std::vector<std::string> preferred;
  bool admit;
  std::optional<size_t> evict;
};

TEST(ConnectionAdmission, DecidesWhoMakesRoom) {
  const ConnectionAdmission::Limits limits{.maxConnections = 4, .maxPerAddress = 2};
  const std::vector<Case> cases = {
      {"room left", {idle("a", 1)}, "b", {}, true, std::nullopt},
      {"full: the longest-idle of the address holding most",
       {idle("a", 5), idle("b", 1), idle("b", 3), busy("c", 0)},
       "d",
       {},
       true,
       1},
      {"full of busy connections: refused",
       {busy("a", 1), busy("b", 1), busy("c", 1), busy("d", 1)},
       "e",
       {},
       false,
       std::nullopt},
      {"at its own bound: its own longest-idle",
       {idle("a", 4), idle("a", 2), idle("b", 1)},
       "a",
       {},
       true,
       1},
      {"at its own bound and busy: refused", {busy("a", 1), busy("a", 2)}, "a", {}, false, std::nullopt},
      {"a preferred address never yields",
       {idle("tv", 1), idle("b", 9), busy("c", 1), busy("d", 1)},
       "e",
       {"tv"},
       true,
       1},
      {"only the preferred address is idle: refused",
       {idle("tv", 1), busy("b", 1), busy("c", 1), busy("d", 1)},
       "e",
       {"tv"},
       false,
       std::nullopt},
      {"the preferred address takes the place of the quietest busy one",
       {busy("a", 7), busy("b", 3), busy("c", 5), busy("d", 9)},
       "tv",
       {"tv"},
       true,
       1},
      {"the preferred address takes an idle one first",
       {busy("a", 1), idle("b", 8), busy("c", 2), busy("d", 3)},
       "tv",
       {"tv"},
       true,
       1},
  };
  for (const auto& c : cases) {
    const auto decision = ConnectionAdmission::decide(c.slots, c.newcomer, c.preferred, limits);
    EXPECT_EQ(decision.admit, c.admit) << c.name;
    EXPECT_EQ(decision.evict, c.evict) << c.name;
    EXPECT_EQ(decision.refusal.empty(), c.admit) << c.name;
  }
}

}  // namespace
