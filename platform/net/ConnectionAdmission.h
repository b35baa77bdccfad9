#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Who gets a place on a server whose connections are bounded in all and per
// peer address, when peers on the network try to hold every place.
//
// A peer at its own bound gives up its longest-idle connection for the new
// one, or is refused when none of its connections is idle. A full server
// closes an idle connection for the newcomer: of the address that holds the
// most places, the one idle longest. A preferred address (the television
// being played to) is never made to yield to another address, and when no
// idle connection is left, it takes the place of the connection of another
// address that has been quiet longest, busy or not.
class ConnectionAdmission {
 public:
  struct Slot {
    std::string address;
    bool idle = false;  // waiting for its peer: may be closed for a newcomer
    TimePoint since{};  // idle since, or, while busy, time of its last progress
  };
  struct Limits {
    size_t maxConnections = 0;
    size_t maxPerAddress = 0;
  };
  struct Decision {
    bool admit = false;
    std::optional<size_t> evict;  // index of the slot to close first
    std::string refusal;          // why, when not admitted
  };

  // `preferred` lists the addresses that are never made to yield.
  static Decision decide(const std::vector<Slot>& slots, const std::string& newcomer,
                         const std::vector<std::string>& preferred, Limits limits);
};

}  // namespace crvn
