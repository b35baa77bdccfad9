#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"

namespace crvn {

// The receiver namespace, read only for the application sessions that run:
// each "RECEIVER_STATUS" hands their session ids to the handler, on the
// connection's work queue. Sends nothing of its own.
class OCReceiverStatusChannel : public OCCastChannel {
 public:
  static constexpr const char* kClassName = "OCReceiverStatusChannel";
  using Handler = std::function<void(const std::vector<std::string>& sessionIds)>;

  explicit OCReceiverStatusChannel(Handler handler);

  void didReceiveTextMessage(const std::string& message) override;

 private:
  const Handler handler_;
};

}  // namespace crvn
