#include "platform/capture/WindowCapture.h"

#include <xcb/composite.h>

#include <cstdlib>

#include "platform/capture/XConnection.h"
#include "platform/capture/XImageReader.h"

namespace crvn {

std::unique_ptr<WindowCapture> WindowCapture::create() {
  auto connection = XConnection::open();
  if (!connection || !connection->hasExtension("Composite")) return nullptr;
  XReply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
      connection->get(), xcb_composite_query_version(connection->get(), 0, 4), nullptr));
  if (!version) return nullptr;
  return std::unique_ptr<WindowCapture>(new WindowCapture(std::move(connection)));
}

WindowCapture::WindowCapture(std::unique_ptr<XConnection> c)
    : connection(std::move(c)), reader(std::make_unique<XImageReader>(*connection)) {}

WindowCapture::~WindowCapture() = default;

std::shared_ptr<BGRAPixelBuffer> WindowCapture::createImage(int64_t windowNumber) {
  if (windowNumber <= 0 || windowNumber > int64_t(UINT32_MAX) || connection->hasError()) return nullptr;
  xcb_connection_t* c = connection->get();
  const auto window = xcb_window_t(windowNumber);
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return nullptr;
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry || geometry->width == 0 || geometry->height == 0) return nullptr;

  // Off-screen storage for the window (undone when the connection closes), so
  // covered parts come out too.
  xcb_composite_redirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
  if (error) {
    free(error);
    return nullptr;
  }
  auto image = reader->read(pixmap, 0, 0, geometry->width, geometry->height);
  xcb_free_pixmap(c, pixmap);
  xcb_flush(c);
  return image;
}

}  // namespace crvn
