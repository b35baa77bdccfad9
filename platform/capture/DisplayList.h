#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

// One display (a RandR monitor) of the X screen. The display id is the
// monitor's first RandR output, or its name atom when it has no output.
struct DisplayInfo {
  uint32_t displayID = 0;
  std::string name;  // the RandR output's name, else the monitor's
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;   // pixels
  uint32_t height = 0;  // pixels
  bool primary = false;
  // Desktop scale: the X resource "Xft.dpi" / 96 (1.0 when it is not set).
  double backingScaleFactor = 1.0;
};

// The displays of the X server named by $DISPLAY. X11 sessions only.
class DisplayList {
 public:
  // Every display, primary first; empty when the X server cannot be reached.
  static std::vector<DisplayInfo> displays();
  static std::optional<DisplayInfo> displayWithID(uint32_t displayID);
  // The primary display, else the first one; 0 when there is none.
  static uint32_t mainDisplayID();
};

}  // namespace crvn
