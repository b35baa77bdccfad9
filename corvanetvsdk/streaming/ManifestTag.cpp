#include "corvanetvsdk/streaming/ManifestTag.h"

#include <cctype>
#include <string_view>

namespace crvn {

namespace {

constexpr std::string_view kKnownTags[] = {
    "#EXTM3U",
    "#EXT-X-VERSION",
    "#EXT-X-MEDIA",
    "#EXT-X-STREAM-INF",
    "#EXT-X-SESSION-DATA",
    "#EXT-X-SESSION-KEY",
    "#EXT-X-INDEPENDENT-SEGMENTS",
    "#EXT-X-START",
};
constexpr std::string_view kVariantTag = "#EXT-X-STREAM-INF";
constexpr std::string_view kResolution = "RESOLUTION=";
constexpr unsigned long kMinimumHeight = 640;

// Digits at `at`; their count goes to `length`. Values past nine digits are
// only ever compared with small heights, so they saturate.
unsigned long readNumber(std::string_view text, size_t at, size_t& length) {
  unsigned long value = 0;
  length = 0;
  while (at + length < text.size() && std::isdigit(static_cast<unsigned char>(text[at + length]))) {
    if (value < 1000000000UL) value = value * 10 + static_cast<unsigned long>(text[at + length] - '0');
    ++length;
  }
  return value;
}

// The height of the first "RESOLUTION=<width>x<height>" in the tag, if any.
std::optional<unsigned long> resolutionHeight(std::string_view tag) {
  for (size_t at = tag.find(kResolution); at != std::string_view::npos; at = tag.find(kResolution, at + 1)) {
    size_t widthLength = 0;
    const size_t widthAt = at + kResolution.size();
    (void)readNumber(tag, widthAt, widthLength);
    if (widthLength == 0 || widthAt + widthLength >= tag.size() || tag[widthAt + widthLength] != 'x')
      continue;
    size_t heightLength = 0;
    const unsigned long height = readNumber(tag, widthAt + widthLength + 1, heightLength);
    if (heightLength > 0) return height;
  }
  return std::nullopt;
}

}  // namespace

bool ManifestTag::isValid() const {
  if (!tag_) return false;
  const std::string_view tag = *tag_;
  bool known = false;
  for (auto prefix : kKnownTags) known = known || tag.starts_with(prefix);
  if (!known) return false;
  if (!tag.starts_with(kVariantTag)) return true;
  const auto height = resolutionHeight(tag);
  return !height || *height == 0 || *height >= kMinimumHeight;
}

}  // namespace crvn
