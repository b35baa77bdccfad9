#include "platform/capture/ScreenCaptureProblem.h"

#include <cstdlib>
#include <string_view>

#include "platform/capture/XConnection.h"

namespace crvn {

namespace {

bool isWaylandSession() {
  const char* wayland = getenv("WAYLAND_DISPLAY");
  const char* sessionType = getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (sessionType && std::string_view(sessionType) == "wayland");
}

}  // namespace

std::string x11DisplayName() {
  const char* display = getenv("DISPLAY");
  return display ? display : "";
}

ScreenCaptureProblem diagnoseScreenCapture() {
  if (isWaylandSession()) return ScreenCaptureProblem::waylandSession;
  if (x11DisplayName().empty()) return ScreenCaptureProblem::noDisplay;
  return XConnection::open() ? ScreenCaptureProblem::none : ScreenCaptureProblem::displayUnreachable;
}

}  // namespace crvn
