#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

// One top-level window of the X server.
struct WindowInfo {
  int64_t windowNumber = 0;  // the X window id
  std::string ownerName;     // the class part of WM_CLASS
  int64_t ownerPID = 0;      // _NET_WM_PID, 0 when unknown
  std::string name;          // _NET_WM_NAME, else WM_NAME
  uint32_t width = 0;
  uint32_t height = 0;
  bool viewable = false;
};

// The top-level windows of the X server named by $DISPLAY: the window
// manager's client list where there is one, else the root's viewable children,
// bottom first. Empty when the server cannot be reached.
class WindowList {
 public:
  static std::vector<WindowInfo> windows();
  // One window's description, listed or not; none when it does not exist.
  static std::optional<WindowInfo> window(int64_t windowNumber);
};

}  // namespace crvn
