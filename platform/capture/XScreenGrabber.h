#pragma once

#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/DisplayList.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

class XConnection;
class XImageReader;

// Takes pictures of one display's area of the X screen, with the cursor
// drawn in (XFIXES) when asked.
class XScreenGrabber {
 public:
  // None when the X server cannot be reached.
  static std::unique_ptr<XScreenGrabber> create(const DisplayInfo& display, bool showCursor);
  ~XScreenGrabber();
  XScreenGrabber(const XScreenGrabber&) = delete;
  XScreenGrabber& operator=(const XScreenGrabber&) = delete;

  // The display's picture at its own size, or none.
  std::shared_ptr<BGRAPixelBuffer> grab();
  // The display's picture as a width x height NV12 frame (full range), read
  // through MIT-SHM and converted from there without an intermediate copy
  // (the cursor is drawn into the shared memory): at the display's own size
  // as it is, else scaled to drawWidth x drawHeight at (x, y) on black. The
  // frame's capture time is when the read completed. None when that path is
  // not available: grab() and convert instead.
  VideoFrameRef grabNV12(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t drawWidth,
                         uint32_t drawHeight);
  // True once the X server went away: nothing more can be grabbed.
  bool connectionBroken() const;
  // The colour depth of the X screen (its root window), in bits.
  uint8_t depth() const;
  uint32_t displayWidth() const { return display.width; }
  uint32_t displayHeight() const { return display.height; }

 private:
  XScreenGrabber(std::unique_ptr<XConnection> connection, const DisplayInfo& display, bool showCursor);
  // Blends the cursor into BGRA pixels of the display's size.
  void drawCursor(uint8_t* pixels, uint32_t bytesPerRow, uint32_t width, uint32_t height);

  std::unique_ptr<XConnection> connection;
  std::unique_ptr<XImageReader> reader;
  DisplayInfo display;
  bool showCursor = false;
};

}  // namespace crvn
