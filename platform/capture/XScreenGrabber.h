#pragma once

#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/DisplayList.h"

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

 private:
  XScreenGrabber(std::unique_ptr<XConnection> connection, const DisplayInfo& display, bool showCursor);
  void drawCursor(BGRAPixelBuffer& picture);

  std::unique_ptr<XConnection> connection;
  std::unique_ptr<XImageReader> reader;
  DisplayInfo display;
  bool showCursor = false;
};

}  // namespace crvn
