#include "platform/capture/BGRAPixelBufferPool.h"

namespace crvn {

std::shared_ptr<BGRAPixelBuffer> BGRAPixelBufferPool::acquire(uint32_t width, uint32_t height) {
  if (!BGRAPixelBuffer::fits(width, height)) return nullptr;
  auto picture =
      pool.acquire([&](const BGRAPixelBuffer& p) { return p.width == width && p.height == height; },
                   [&] {
                     auto made = std::make_unique<BGRAPixelBuffer>();
                     made->width = width;
                     made->height = height;
                     made->bytesPerRow = width * 4;
                     made->pixels.resize(size_t(made->bytesPerRow) * height);
                     return made;
                   });
  if (picture) picture->captureTime = 0;
  return picture;
}

}  // namespace crvn
