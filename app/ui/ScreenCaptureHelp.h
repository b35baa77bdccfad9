#pragma once

#include <QString>
#include <cstdint>

#include "platform/notifications/Notification.h"

namespace crvn {

// What the alert says when the screen cannot be shared (the mirroring
// engine's failure 106): why, and what helps. A display whose colour depth
// the capture cannot read is named as the engine's report tells it; any
// other cause as the desktop session shows it (ScreenCaptureProblem).
class ScreenCaptureHelp {
 public:
  // The X display's colour depth that a failure report names ("DisplayDepth"),
  // in bits; 0 when it names none. Any thread.
  static uint32_t unreadableDepthIn(const Notification& notification);
  // The help for the application named `applicationName`, whose screen
  // capture failed; `unreadableDepth` 0: for a cause other than the display's
  // colour depth.
  ScreenCaptureHelp(const QString& applicationName, uint32_t unreadableDepth);

  const QString& message() const { return message_; }
  const QString& informativeText() const { return informativeText_; }

 private:
  QString message_;
  QString informativeText_;
};

}  // namespace crvn
