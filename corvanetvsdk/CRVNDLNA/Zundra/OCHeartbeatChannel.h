#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"

namespace crvn {

// The heartbeat namespace: one PING when registered on an established
// connection, and one PONG for every received text that contains "PING".
class OCHeartbeatChannel : public OCCastChannel {
 public:
  static constexpr const char* kClassName = "OCHeartbeatChannel";

  static std::shared_ptr<OCHeartbeatChannel> init();
  OCHeartbeatChannel();

  void didConnect() override;
  void didReceiveTextMessage(const std::string& message) override;
};

}  // namespace crvn
