#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/RecyclingPool.h"

namespace crvn {

// BGRA pictures of one size at a time, recycled: a path that makes a picture
// a frame takes it from here, so that a picture of several MiB is not mapped,
// faulted in and unmapped again at every frame. A picture comes back to the
// pool when its last owner lets it go; a picture of another size drops those
// of the old one.
class BGRAPixelBufferPool {
 public:
  explicit BGRAPixelBufferPool(size_t capacity) : pool(capacity) {}

  // A width x height picture whose pixels are stale (the caller writes all of
  // them), its capture time 0; none for a size BGRAPixelBuffer::create refuses.
  std::shared_ptr<BGRAPixelBuffer> acquire(uint32_t width, uint32_t height);

 private:
  RecyclingPool<BGRAPixelBuffer> pool;
};

}  // namespace crvn
