#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crvn {

// The head of one request as a connection received it.
struct HTTPRequestHead {
  std::string method;
  std::string uri;        // the request target exactly as sent: path and query
  unsigned version = 11;  // 10 or 11
  std::vector<std::pair<std::string, std::string>> headers;
  bool keepAlive = true;

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
  // The request line and header lines as text, for logging.
  std::string headerText() const;
};

}  // namespace crvn
