#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// Base64 with the standard alphabet and "=" padding, no line breaks.
// Decoding is lenient in the ways the stored documents rely on: every
// trailing "=" is dropped, a character outside the alphabet counts as zero
// bits, and a short last group counts its missing characters as "A". It
// refuses texts whose length is not a multiple of four and non-ASCII text.
class CRVNBase64 {
 public:
  static std::string encode(const Data& data);
  static std::string encode(const uint8_t* bytes, size_t length);
  static std::optional<Data> decode(std::optional<std::string_view> text);
  static std::optional<Data> decode(const char* characters, size_t length);
};

}  // namespace crvn
