#include "corvanetvsdk/CRVNDLNA/Zundra/OCHeartbeatChannel.h"

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"

namespace crvn {

std::shared_ptr<OCHeartbeatChannel> OCHeartbeatChannel::init() { return std::make_shared<OCHeartbeatChannel>(); }

OCHeartbeatChannel::OCHeartbeatChannel() : OCCastChannel(kOCHeartbeatNamespace) {}

void OCHeartbeatChannel::didConnect() { sendTextMessage(R"({"type":"PING"})"); }

void OCHeartbeatChannel::didReceiveTextMessage(const std::string& message) {
  if (message.find("PING") != std::string::npos) sendTextMessage(R"({"type":"PONG"})");
}

}  // namespace crvn
