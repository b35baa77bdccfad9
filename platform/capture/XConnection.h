#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace crvn {

// A connection to the X server named by $DISPLAY and its default screen.
// Used by one thread at a time.
class XConnection {
 public:
  // None when the server cannot be reached.
  static std::unique_ptr<XConnection> open();
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* get() const { return connection; }
  xcb_screen_t* screen() const { return defaultScreen; }
  xcb_window_t root() const { return defaultScreen->root; }
  bool hasExtension(const char* name) const;
  // True when the connection broke (the server went away).
  bool hasError() const { return xcb_connection_has_error(connection) != 0; }

 private:
  XConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection(connection), defaultScreen(screen) {}
  xcb_connection_t* connection;
  xcb_screen_t* defaultScreen;
};

// Owns a reply (or an error) of xcb.
template <class T>
struct XReply {
  T* reply = nullptr;
  XReply() = default;
  explicit XReply(T* r) : reply(r) {}
  ~XReply() { free(reply); }
  XReply(const XReply&) = delete;
  XReply& operator=(const XReply&) = delete;
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

}  // namespace crvn
