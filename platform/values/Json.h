#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// JSON text, read without exceptions. Input above 16 MiB, nested deeper than
// 64 arrays and objects, or malformed gives no value. Integers that fit in 64
// signed bits read as integers, other numbers as reals; a repeated object key
// keeps its first position and takes the last value.
std::optional<Value> parseJson(std::string_view text);

// Compact JSON (no spaces), object keys in dictionary order. Data is written
// as a Base64 string, a date as an ISO-8601 UTC string, and a string that is
// not UTF-8 with U+FFFD for its bad bytes; a non-finite real gives no text.
std::optional<std::string> writeJson(const Value& value);

}  // namespace crvn
