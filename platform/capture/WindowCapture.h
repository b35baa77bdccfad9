#pragma once

#include <cstdint>
#include <memory>

#include "platform/capture/BGRAPixelBuffer.h"

namespace crvn {

class XConnection;
class XImageReader;

// Images of single X windows through the Composite extension, so that
// covered windows come out whole. One connection, used by one thread at a time.
class WindowCapture {
 public:
  // None when the X server cannot be reached or lacks Composite.
  static std::unique_ptr<WindowCapture> create();
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // The window's contents at its own size, or none when the window does not
  // exist (any more) or is not viewable.
  std::shared_ptr<BGRAPixelBuffer> createImage(int64_t windowNumber);

 private:
  explicit WindowCapture(std::unique_ptr<XConnection> connection);
  std::unique_ptr<XConnection> connection;
  std::unique_ptr<XImageReader> reader;
};

}  // namespace crvn
