#include "platform/capture/BGRAPixelBuffer.h"

#include <algorithm>
#include <cstring>

namespace crvn {

namespace {
constexpr uint32_t kMaxSide = 16384;

// Copies opaque black pixels from a row of them made once.
void fillOpaqueBlack(uint8_t* pixels, size_t count) {
  static const std::vector<uint8_t> blackRow = [] {
    std::vector<uint8_t> row(size_t(kMaxSide) * 4, 0);
    for (size_t i = 3; i < row.size(); i += 4) row[i] = 0xFF;
    return row;
  }();
  std::memcpy(pixels, blackRow.data(), count * 4);
}
}  // namespace

bool BGRAPixelBuffer::fits(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

std::shared_ptr<BGRAPixelBuffer> BGRAPixelBuffer::create(uint32_t width, uint32_t height) {
  if (!fits(width, height)) return nullptr;
  auto buffer = std::make_shared<BGRAPixelBuffer>();
  buffer->width = width;
  buffer->height = height;
  buffer->bytesPerRow = width * 4;
  buffer->pixels.resize(size_t(buffer->bytesPerRow) * height);
  for (size_t i = 3; i < buffer->pixels.size(); i += 4) buffer->pixels[i] = 0xFF;
  return buffer;
}

void BGRAPixelBuffer::fillBlackOutside(int32_t x, int32_t y, uint32_t rectWidth, uint32_t rectHeight) {
  const uint32_t left = uint32_t(std::clamp<int64_t>(x, 0, width));
  const uint32_t right = uint32_t(std::clamp<int64_t>(int64_t(x) + rectWidth, left, width));
  const uint32_t top = uint32_t(std::clamp<int64_t>(y, 0, height));
  const uint32_t bottom = uint32_t(std::clamp<int64_t>(int64_t(y) + rectHeight, top, height));
  for (uint32_t r = 0; r < height; ++r) {
    if (r < top || r >= bottom) {
      fillOpaqueBlack(row(r), width);
    } else {
      fillOpaqueBlack(row(r), left);
      fillOpaqueBlack(row(r) + size_t(right) * 4, width - right);
    }
  }
}

}  // namespace crvn
