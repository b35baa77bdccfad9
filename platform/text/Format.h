#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crvn {

// printf-style formatting into a string (the design's format strings, with
// "%@" written as "%s").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text a peer supplied (a path, a header, a URL), as a log line may carry it:
// up to `maxBytes`, cut at a UTF-8 character boundary and marked with how
// much was left out, so that no peer decides how long our log lines are.
inline constexpr size_t kMaxLoggedPeerTextBytes = 128;
std::string clippedForLog(std::string_view text, size_t maxBytes = kMaxLoggedPeerTextBytes);

}  // namespace crvn
