#include "platform/capture/BGRAPixelBuffer.h"

namespace crvn {

namespace {
constexpr uint32_t kMaxSide = 16384;
}

std::shared_ptr<BGRAPixelBuffer> BGRAPixelBuffer::create(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto buffer = std::make_shared<BGRAPixelBuffer>();
  buffer->width = width;
  buffer->height = height;
  buffer->bytesPerRow = width * 4;
  buffer->pixels.resize(size_t(buffer->bytesPerRow) * height);
  for (size_t i = 3; i < buffer->pixels.size(); i += 4) buffer->pixels[i] = 0xFF;
  return buffer;
}

}  // namespace crvn
