#include "platform/capture/WindowIdentity.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/capture/XConnection.h"

namespace crvn {

std::shared_ptr<WindowIdentity> WindowIdentity::watch(const WindowInfo& picked) {
  std::unique_ptr<XConnection> connection;
  if (picked.windowNumber > 0 && picked.windowNumber <= int64_t(UINT32_MAX)) connection = XConnection::open();
  if (connection) {
    // From here on the server tells this connection of the window's destruction.
    xcb_connection_t* c = connection->get();
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c,
        xcb_change_window_attributes_checked(c, xcb_window_t(picked.windowNumber), XCB_CW_EVENT_MASK, &mask));
    if (error) {
      free(error);
      connection.reset();
    }
  }
  // The window may have gone and another taken its number since the list was read.
  const std::optional<WindowInfo> now = connection ? WindowList::window(picked.windowNumber) : std::nullopt;
  if (!now || now->ownerName != picked.ownerName || now->ownerPID != picked.ownerPID) connection.reset();
  return std::shared_ptr<WindowIdentity>(new WindowIdentity(picked.windowNumber, std::move(connection)));
}

WindowIdentity::WindowIdentity(int64_t windowNumber, std::unique_ptr<XConnection> connection)
    : windowNumber_(windowNumber), connection_(std::move(connection)) {}

WindowIdentity::~WindowIdentity() = default;

bool WindowIdentity::isPickedWindow() {
  std::lock_guard guard(lock_);
  if (!connection_) return false;
  // The reply comes after every notice the server sent before it.
  xcb_connection_t* c = connection_->get();
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  readEvents();
  return connection_ != nullptr;
}

void WindowIdentity::readEvents() {
  if (connection_->hasError()) {
    connection_.reset();
    return;
  }
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->get())) {
    const bool destroyed =
        (event->response_type & 0x7F) == XCB_DESTROY_NOTIFY &&
        int64_t(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window) == windowNumber_;
    free(event);
    if (destroyed) {
      connection_.reset();
      return;
    }
  }
}

}  // namespace crvn
