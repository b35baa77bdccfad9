#pragma once

#include <string>

namespace crvn {

// Why the screen of this session cannot be captured, as far as the display
// server tells: the capture reads an X11 display.
enum class ScreenCaptureProblem {
  none,                // the X11 display can be reached
  noDisplay,           // no X11 display is named ($DISPLAY is empty)
  waylandSession,      // the desktop session runs Wayland
  displayUnreachable,  // $DISPLAY names a display that cannot be reached
};

// The problem of the session named by the environment ($DISPLAY,
// $WAYLAND_DISPLAY, $XDG_SESSION_TYPE). A Wayland session counts even with
// an X11 display: its X server shows only the X clients, if anything.
ScreenCaptureProblem diagnoseScreenCapture();

// The X11 display named by $DISPLAY; empty when none is.
std::string x11DisplayName();

}  // namespace crvn
