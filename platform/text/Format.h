#pragma once

#include <string>

namespace crvn {

// printf-style formatting into a string (the design's format strings, with
// "%@" written as "%s").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace crvn
