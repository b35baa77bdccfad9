#pragma once

#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// One entry of a receiver status's "applications".
struct OCMediaReceiverApplication {
  std::string appId;
  std::string displayName;
  Value namespaces;
  std::optional<std::string> sessionId;
  std::string statusText;
  std::string transportId;
};

}  // namespace crvn
