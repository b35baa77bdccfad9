#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// A status message of a receiver application:
//   {"uuid": string, "host": string, "message": {...}}
// A value of another type than stated counts as absent; text that is not a
// JSON object gives a message with everything absent. The readers below
// type-check the keys of "message" the same way.
struct ReceiverStatusMessage {
  std::optional<std::string> uuid;  // the sender's claimed identity (a device uuid or host)
  std::optional<std::string> host;  // the sender's claimed address
  std::optional<Dict> message;

  static ReceiverStatusMessage parse(std::string_view text);

  static std::optional<std::string> status(const Dict& message);       // "status"
  static std::optional<std::string> msg(const Dict& message);          // "msg": "init", "sendHeartBeat", ...
  static std::optional<std::string> sessionId(const Dict& message);    // "sessionId"
  static std::optional<double> position(const Dict& message);          // "position", seconds
  static std::optional<double> buffer(const Dict& message);            // "buffer", seconds
  static std::optional<double> duration(const Dict& message);          // "duration", seconds
  static std::optional<int64_t> tier(const Dict& message);             // "tier"
  static std::optional<bool> rotation(const Dict& message);            // "rotation"
  static std::optional<bool> originalResolution(const Dict& message);  // "original_resolution"
  static std::optional<bool> isCMAF(const Dict& message);              // "isCMAF"
};

}  // namespace crvn
