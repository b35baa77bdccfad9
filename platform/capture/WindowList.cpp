#include "platform/capture/WindowList.h"

#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <optional>

#include "platform/capture/XConnection.h"

namespace crvn {

namespace {

constexpr uint32_t kMaxPropertyWords = 4096;  // caps names and lists read from other clients

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  XReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's bytes; empty when it is missing.
std::string property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  if (name == XCB_ATOM_NONE) return {};
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, name, type, 0, kMaxPropertyWords), nullptr));
  if (!reply) return {};
  const int length = xcb_get_property_value_length(reply.reply);
  if (length <= 0) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.reply)), static_cast<size_t>(length));
}

// The atoms a window's description is read with.
struct DescriptionAtoms {
  xcb_atom_t netName, utf8, pid;
  explicit DescriptionAtoms(xcb_connection_t* c)
      : netName(atom(c, "_NET_WM_NAME")), utf8(atom(c, "UTF8_STRING")), pid(atom(c, "_NET_WM_PID")) {}
};

// The window's description; none when it does not exist or is override-redirect.
std::optional<WindowInfo> describe(xcb_connection_t* c, const DescriptionAtoms& atoms, xcb_window_t id) {
  WindowInfo info;
  info.windowNumber = id;
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
  if (!attributes || attributes->override_redirect) return std::nullopt;
  info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
  if (!geometry) return std::nullopt;
  info.width = geometry->width;
  info.height = geometry->height;
  info.name = property(c, id, atoms.netName, atoms.utf8);
  if (info.name.empty()) info.name = property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  // WM_CLASS holds the instance and the class, each ending in a zero byte.
  const std::string windowClass = property(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  const size_t end = windowClass.find('\0');
  if (end != std::string::npos) info.ownerName = std::string(windowClass.c_str() + end + 1);
  const std::string pid = property(c, id, atoms.pid, XCB_ATOM_CARDINAL);
  if (pid.size() == sizeof(uint32_t)) {
    uint32_t value = 0;
    memcpy(&value, pid.data(), sizeof(value));
    info.ownerPID = value;
  }
  return info;
}

}  // namespace

std::vector<WindowInfo> WindowList::windows() {
  std::unique_ptr<XConnection> x = XConnection::open();
  if (!x) return {};
  xcb_connection_t* c = x->get();
  const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
  const DescriptionAtoms atoms(c);

  std::vector<xcb_window_t> ids;
  const std::string managed = property(c, x->root(), clientList, XCB_ATOM_WINDOW);
  if (!managed.empty()) {
    ids.resize(managed.size() / sizeof(xcb_window_t));
    memcpy(ids.data(), managed.data(), ids.size() * sizeof(xcb_window_t));
  } else {
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x->root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    ids.assign(children, children + xcb_query_tree_children_length(tree.reply));
  }

  std::vector<WindowInfo> result;
  for (const xcb_window_t id : ids) {
    std::optional<WindowInfo> info = describe(c, atoms, id);
    if (!info || (managed.empty() && !info->viewable)) continue;
    result.push_back(std::move(*info));
  }
  return result;
}

std::optional<WindowInfo> WindowList::window(int64_t windowNumber) {
  if (windowNumber <= 0 || windowNumber > int64_t(UINT32_MAX)) return std::nullopt;
  std::unique_ptr<XConnection> x = XConnection::open();
  if (!x) return std::nullopt;
  return describe(x->get(), DescriptionAtoms(x->get()), xcb_window_t(windowNumber));
}

}  // namespace crvn
