#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/BGRAPixelBufferPool.h"

namespace crvn {

class XConnection;

// Reads rectangles of X drawables (24- and 32-bit deep) as BGRA pictures,
// through a MIT-SHM segment when the server offers it, else GetImage.
class XImageReader {
 public:
  explicit XImageReader(XConnection& connection);
  ~XImageReader();
  XImageReader(const XImageReader&) = delete;
  XImageReader& operator=(const XImageReader&) = delete;

  // Whether pixels of that colour depth (bits) can be read: 24 and 32 only.
  static bool readsDepth(uint8_t depth) { return depth == 24 || depth == 32; }

  // None when the drawable is gone or the rectangle lies outside it.
  std::shared_ptr<BGRAPixelBuffer> read(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
                                        uint16_t height);
  // The rectangle read into the MIT-SHM segment, rows of width x 4 bytes,
  // valid and writable until the next read; none without MIT-SHM or when the
  // request fails (read() may still succeed then). Saves copying the picture
  // when it is only converted.
  uint8_t* readInPlace(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height);

 private:
  bool ensureSegment(size_t bytes);
  void releaseSegment();
  std::shared_ptr<BGRAPixelBuffer> readShared(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
                                              uint16_t height);
  std::shared_ptr<BGRAPixelBuffer> readPlain(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
                                             uint16_t height);

  XConnection& x;
  bool shmAvailable = false;
  xcb_shm_seg_t segment = 0;
  uint8_t* shmData = nullptr;
  size_t shmSize = 0;
  // The picture being handed on, the one being read, and a spare.
  BGRAPixelBufferPool pictures{3};
};

}  // namespace crvn
