#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crvn::test {

// What a window manager does when the user clicks a window's close button: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the
// top-level window on the display of $DISPLAY. The window's program decides
// what follows (xdotool's windowclose destroys the window instead, which no
// window manager does).
bool sendWindowManagerClose(uint32_t window);

// The shown top-level windows of a process (_NET_WM_PID) with that title
// (WM_NAME); empty when the X server cannot be reached.
std::vector<uint32_t> shownWindowsOf(pid_t pid, const std::string& title);

}  // namespace crvn::test
