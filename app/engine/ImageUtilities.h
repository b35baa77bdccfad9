#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crvn {

// A rectangle in pixels: origin and size.
struct FloatRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const FloatRect&) const = default;
};

// The rectangle that `a` takes inside `b` with its aspect ratio kept: as wide
// as `b` and centred vertically when `a` is at least as wide in proportion,
// else as high as `b` and centred horizontally. A source smaller than the
// target keeps its size unless upscaling is allowed.
FloatRect aspectFitRect(bool allowUpscale, const FloatRect& a, const FloatRect& b);

// Base64 (RFC 4648, with padding) of the bytes; none for no input.
std::optional<std::string> base64EncodeBytes(const uint8_t* bytes, uint32_t length);

}  // namespace crvn
