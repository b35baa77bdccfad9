#pragma once

#include "platform/values/Value.h"

namespace crvn {

// The relay link through which relay players, their streamers and the
// drivers of receivers announced by the relay address a player. The relay
// client is its one implementation; holders reference it weakly.
class RAZDeviceDelegate {
 public:
  virtual ~RAZDeviceDelegate() = default;
  // Sends one message frame to the relay; never waits for the connection.
  virtual void sendMesageDict(const Dict& message) = 0;
  // Whether the link takes another stream piece now: the connection is open
  // and the pieces already handed to it have mostly gone out.
  virtual bool canSendStreamData() { return true; }
};

}  // namespace crvn
