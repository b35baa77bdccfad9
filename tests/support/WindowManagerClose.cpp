#include "tests/support/WindowManagerClose.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/XAtom.h"

namespace crvn::test {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

Connection connect(xcb_window_t* root) {
  int screenNumber = 0;
  Connection connection(xcb_connect(nullptr, &screenNumber));
  if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  *root = it.data->root;
  return connection;
}

// The bytes of a window's property; empty when it has none.
std::string property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string value;
  if (reply)
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<size_t>(xcb_get_property_value_length(reply)));
  free(reply);
  return value;
}

}  // namespace

bool sendWindowManagerClose(uint32_t window) {
  xcb_window_t root = 0;
  Connection connection = connect(&root);
  if (!connection) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = internAtom(connection.get(), "WM_PROTOCOLS");
  event.data.data32[0] = internAtom(connection.get(), "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_void_cookie_t sent = xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&event));
  xcb_generic_error_t* error = xcb_request_check(connection.get(), sent);
  free(error);
  return error == nullptr;
}

std::vector<uint32_t> shownWindowsOf(pid_t pid, const std::string& title) {
  std::vector<uint32_t> found;
  xcb_window_t root = 0;
  Connection connection = connect(&root);
  if (!connection) return found;
  xcb_connection_t* c = connection.get();
  const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    const xcb_window_t window = children[i];
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    if (!shown || property(c, window, XCB_ATOM_WM_NAME) != title) continue;
    const std::string owner = property(c, window, pidAtom);
    uint32_t ownerPid = 0;
    if (owner.size() == sizeof ownerPid) memcpy(&ownerPid, owner.data(), sizeof ownerPid);
    if (ownerPid == static_cast<uint32_t>(pid)) found.push_back(window);
  }
  free(tree);
  return found;
}

}  // namespace crvn::test
