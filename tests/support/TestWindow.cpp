#include "tests/support/TestWindow.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/XAtom.h"

namespace crvn::test {

namespace {

// A connection to the server of $DISPLAY and its screen; null when it cannot be reached.
xcb_connection_t* connectToScreen(xcb_screen_t*& screen) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  screen = it.data;
  return connection;
}

}  // namespace

std::unique_ptr<TestWindow> TestWindow::open(int16_t x, int16_t y, uint16_t width, uint16_t height,
                                             uint32_t colour, const std::string& name) {
  xcb_screen_t* screen = nullptr;
  xcb_connection_t* connection = connectToScreen(screen);
  if (!connection) return nullptr;
  std::unique_ptr<TestWindow> window(new TestWindow());
  window->connection_ = connection;
  window->window_ = xcb_generate_id(connection);
  // On a 24-bit TrueColor screen the pixel value is the RGB value.
  const uint32_t values[] = {colour, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window->window_, screen->root, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  if (!name.empty()) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(name.size()), name.data());
    static constexpr char kClass[] = "corvanetv-test\0CorvaneTVTest";  // both parts end in a zero byte
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window->window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    // Another program's window: the program under test leaves out its own.
    const uint32_t pid = static_cast<uint32_t>(getppid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window->window_,
                        internAtom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  xcb_map_window(connection, window->window_);
  xcb_clear_area(connection, 0, window->window_, 0, 0, 0, 0);
  // A round trip: the window is mapped and painted when this returns.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return window;
}

std::unique_ptr<TestWindow> TestWindow::openInPlaceOf(int64_t windowNumber, int16_t x, int16_t y,
                                                      uint16_t width, uint16_t height, uint32_t colour,
                                                      const std::string& name) {
  // Clients that took lower free slots are held until the slot comes round;
  // the server may still be closing the old client, so a few tries wait for it.
  std::vector<std::unique_ptr<TestWindow>> held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto window = open(x, y, width, height, colour, name);
    if (!window) return nullptr;
    if (window->windowNumber() == windowNumber) return window;
    if (window->windowNumber() < windowNumber) {
      held.push_back(std::move(window));
    } else {
      window.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return nullptr;
}

TestWindow::~TestWindow() {
  close();
  if (connection_) xcb_disconnect(connection_);
}

void TestWindow::close() {
  if (!connection_ || !window_) return;
  xcb_destroy_window(connection_, window_);
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  window_ = 0;
}

void TestWindow::unmap() {
  if (!connection_ || !window_) return;
  xcb_unmap_window(connection_, window_);
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool TestWindow::listAsClients(const std::vector<const TestWindow*>& windows) {
  xcb_screen_t* screen = nullptr;
  xcb_connection_t* connection = connectToScreen(screen);
  if (!connection) return false;
  std::vector<uint32_t> ids;
  for (const TestWindow* window : windows) ids.push_back(window->window_);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root,
                      internAtom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                      static_cast<uint32_t>(ids.size()), ids.data());
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  return true;
}

}  // namespace crvn::test
