#include "platform/capture/XScreenGrabber.h"

#include <xcb/xfixes.h>

#include <algorithm>

#include "platform/capture/PixelTransfer.h"
#include "platform/capture/XConnection.h"
#include "platform/capture/XImageReader.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

std::unique_ptr<XScreenGrabber> XScreenGrabber::create(const DisplayInfo& display, bool showCursor) {
  auto connection = XConnection::open();
  if (!connection) return nullptr;
  if (showCursor && connection->hasExtension("XFIXES")) {
    XReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection->get(), xcb_xfixes_query_version(connection->get(), 4, 0), nullptr));
    showCursor = bool(version);
  } else {
    showCursor = false;
  }
  return std::unique_ptr<XScreenGrabber>(new XScreenGrabber(std::move(connection), display, showCursor));
}

XScreenGrabber::XScreenGrabber(std::unique_ptr<XConnection> c, const DisplayInfo& d, bool cursor)
    : connection(std::move(c)), reader(std::make_unique<XImageReader>(*connection)), display(d), showCursor(cursor) {}

XScreenGrabber::~XScreenGrabber() = default;

bool XScreenGrabber::connectionBroken() const { return connection->hasError(); }

uint8_t XScreenGrabber::depth() const { return connection->screen()->root_depth; }

std::shared_ptr<BGRAPixelBuffer> XScreenGrabber::grab() {
  if (connection->hasError()) return nullptr;
  auto picture = reader->read(connection->root(), int16_t(display.x), int16_t(display.y), uint16_t(display.width),
                              uint16_t(display.height));
  if (picture && showCursor) drawCursor(picture->pixels.data(), picture->bytesPerRow, picture->width, picture->height);
  return picture;
}

VideoFrameRef XScreenGrabber::grabNV12(uint32_t width, uint32_t height, int32_t x, int32_t y, uint32_t drawWidth,
                                       uint32_t drawHeight) {
  if (connection->hasError()) return nullptr;
  uint8_t* pixels = reader->readInPlace(connection->root(), int16_t(display.x), int16_t(display.y),
                                        uint16_t(display.width), uint16_t(display.height));
  if (!pixels) return nullptr;
  const uint64_t captureTime = uint64_t(currentClock()->now().count());
  const uint32_t bytesPerRow = uint32_t(display.width) * 4;
  if (showCursor) drawCursor(pixels, bytesPerRow, display.width, display.height);
  if (width == display.width && height == display.height)
    return PixelTransfer::convertToNV12(pixels, bytesPerRow, display.width, display.height, captureTime);
  return PixelTransfer::scaleToNV12(pixels, bytesPerRow, display.width, display.height, width, height, x, y,
                                    drawWidth, drawHeight, captureTime);
}

void XScreenGrabber::drawCursor(uint8_t* pixels, uint32_t bytesPerRow, uint32_t width, uint32_t height) {
  auto cookie = xcb_xfixes_get_cursor_image(connection->get());
  XReply<xcb_xfixes_get_cursor_image_reply_t> cursor(
      xcb_xfixes_get_cursor_image_reply(connection->get(), cookie, nullptr));
  if (!cursor || cursor->width == 0 || cursor->height == 0) return;
  const int cw = cursor->width;
  const int ch = cursor->height;
  if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.reply) < cw * ch) return;
  const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.reply);
  const int left = cursor->x - cursor->xhot - display.x;
  const int top = cursor->y - cursor->yhot - display.y;
  const int x0 = std::max(0, -left), x1 = std::min(cw, int(width) - left);
  const int y0 = std::max(0, -top), y1 = std::min(ch, int(height) - top);
  for (int cy = y0; cy < y1; ++cy) {
    uint8_t* row = pixels + size_t(top + cy) * bytesPerRow;
    for (int cx = x0; cx < x1; ++cx) {
      // Premultiplied ARGB over the opaque picture.
      const uint32_t pixel = argb[cy * cw + cx];
      const uint32_t alpha = pixel >> 24;
      if (alpha == 0) continue;
      uint8_t* out = row + size_t(left + cx) * 4;
      const uint32_t inverse = 255 - alpha;
      out[0] = uint8_t(std::min<uint32_t>(255, (pixel & 0xFF) + out[0] * inverse / 255));
      out[1] = uint8_t(std::min<uint32_t>(255, ((pixel >> 8) & 0xFF) + out[1] * inverse / 255));
      out[2] = uint8_t(std::min<uint32_t>(255, ((pixel >> 16) & 0xFF) + out[2] * inverse / 255));
    }
  }
}

}  // namespace crvn
