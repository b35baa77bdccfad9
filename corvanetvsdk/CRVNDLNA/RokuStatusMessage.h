#pragma once

#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// One status line of the receiver channel: a JSON object, or an array whose
// first element is the object, read into the user information of the
// progress notification ("status" and "session" as they came, "position" and
// "duration" as 32-bit floats, 0 when missing).
struct RokuStatusMessage {
  enum class Kind {
    Parsed,
    Skipped,    // six characters or fewer after trimming
    NotJSON,    // the error text says why
    NotObject,  // neither an object nor an array starting with one
  };
  Kind kind = Kind::Skipped;
  Dict userInfo;
  std::string error;

  static RokuStatusMessage parse(std::string_view line);
};

}  // namespace crvn
