#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace crvn::test {

// A plain X window of one colour, shown on the display of $DISPLAY through
// its own connection, for capture tests. Closed with close() or the object.
class TestWindow {
 public:
  // colour: 0xRRGGBB. A window with a name also names its owner (WM_CLASS
  // "corvanetv-test", "CorvaneTVTest") and a process other than this one (the
  // parent's, _NET_WM_PID), as another application's window does. None when
  // the X server cannot be reached.
  static std::unique_ptr<TestWindow> open(int16_t x, int16_t y, uint16_t width, uint16_t height,
                                          uint32_t colour, const std::string& name = "");
  // A new client's window that takes the number of a closed one (closed
  // with its object, so that its client is gone), as the X server gives a new
  // client the lowest free client slot. None when the server gives another
  // number to each of a bounded number of clients.
  static std::unique_ptr<TestWindow> openInPlaceOf(int64_t windowNumber, int16_t x, int16_t y, uint16_t width,
                                                   uint16_t height, uint32_t colour,
                                                   const std::string& name = "");
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // The window number (the X window id).
  int64_t windowNumber() const { return window_; }
  // Destroys the window and waits until the server has done it.
  void close();
  // Unmaps the window, as a window manager minimises it, and waits until the
  // server has done it.
  void unmap();
  // Lists the windows as a window manager lists its clients (_NET_CLIENT_LIST
  // of the root), minimised ones included; false when the server cannot be reached.
  static bool listAsClients(const std::vector<const TestWindow*>& windows);

 private:
  TestWindow() = default;
  xcb_connection_t* connection_ = nullptr;
  uint32_t window_ = 0;
};

}  // namespace crvn::test
