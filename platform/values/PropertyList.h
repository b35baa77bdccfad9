#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// Property lists, XML or binary ("bplist00"), read and written through
// libplist. Dictionaries keep document order. Integers are 64-bit two's
// complement (an unsigned value above INT64_MAX reads as negative).
// Documents above 32 MiB, nested deeper than 128 containers, or malformed
// give no value.
std::optional<Value> parsePropertyList(std::span<const uint8_t> bytes);
std::optional<Value> parsePropertyList(std::string_view bytes);

// A null value cannot be stored: null dictionary entries and array elements
// are left out, and a null root gives an empty result.
std::string writeXmlPropertyList(const Value& value);
Data writeBinaryPropertyList(const Value& value);

}  // namespace crvn
