#pragma once

#include <cstdint>
#include <string>

namespace crvn {

// A failure of the Cast sender: a domain ("stream", "load_failed"), a code and
// a localized description.
struct OCError {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
};

}  // namespace crvn
