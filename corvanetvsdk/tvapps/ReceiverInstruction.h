#pragma once

#include <cstdint>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// The instructions the drivers send to a receiver application, each a JSON
// object with "instruction" naming it (WSServer::sendInstruction writes one).
struct ReceiverInstruction {
  // "LOAD" with "url" and "type", plus the extra keys (Samsung: "orientation", "aspectRatio").
  static Dict LOAD(const std::string& url, const std::string& type, const Dict& extra = {});
  static Dict PLAY();
  static Dict PAUSE();
  // "SEEK" with "position" in whole seconds.
  static Dict SEEK(int64_t position);
  static Dict STOP();
  // "UPDATE" with the app-information keys ("deviceType", "orientation",
  // "aspectRatio", "rotateOnDevice", "ABTestScenario").
  static Dict UPDATE(const Dict& appInformation);
  // The Fire TV play command: {"command": "PLAY", "uri": url}.
  static Dict fireTVPlay(const std::string& uri);
};

}  // namespace crvn
