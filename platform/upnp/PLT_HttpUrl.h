#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crvn {

// An absolute "http" URL whose host is an IPv4 address: the only kind the
// control point fetches descriptions from or sends actions to.
struct PLT_HttpUrl {
  std::string text;  // normalized absolute URL
  std::string host;  // dotted quad
  uint16_t port = 80;

  // None for another scheme, a host name, user info or a malformed URL.
  static std::optional<PLT_HttpUrl> parse(std::string_view url);
  // `reference` resolved against `base` (both http); none when it does not
  // resolve to an http URL with an IPv4 host.
  static std::optional<PLT_HttpUrl> resolve(const PLT_HttpUrl& base, std::string_view reference);
};

}  // namespace crvn
