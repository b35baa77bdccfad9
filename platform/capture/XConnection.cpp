#include "platform/capture/XConnection.h"

#include <cstdlib>
#include <cstring>

namespace crvn {

std::unique_ptr<XConnection> XConnection::open() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::unique_ptr<XConnection>(new XConnection(connection, it.data));
}

XConnection::~XConnection() { xcb_disconnect(connection); }

bool XConnection::hasExtension(const char* name) const {
  auto cookie = xcb_query_extension(connection, uint16_t(strlen(name)), name);
  XReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(connection, cookie, nullptr));
  return reply && reply->present;
}

}  // namespace crvn
