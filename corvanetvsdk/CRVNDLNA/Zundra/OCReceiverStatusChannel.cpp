#include "corvanetvsdk/CRVNDLNA/Zundra/OCReceiverStatusChannel.h"

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"

namespace crvn {

OCReceiverStatusChannel::OCReceiverStatusChannel(Handler handler)
    : OCCastChannel(kOCReceiverNamespace), handler_(std::move(handler)) {}

void OCReceiverStatusChannel::didReceiveTextMessage(const std::string& message) {
  auto parsed = parseJson(message);
  if (!parsed || (*parsed)["type"].stringOr("") != "RECEIVER_STATUS") return;
  std::vector<std::string> sessionIds;
  if (const Array* applications = (*parsed)["status"]["applications"].asArray())
    for (const Value& application : *applications)
      if (auto sessionId = application["sessionId"].asString()) sessionIds.push_back(*sessionId);
  if (handler_) handler_(sessionIds);
}

}  // namespace crvn
