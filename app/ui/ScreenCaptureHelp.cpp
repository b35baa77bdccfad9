#include "app/ui/ScreenCaptureHelp.h"

#include "app/engine/MirroringErrorCode.h"
#include "app/ui/UiTexts.h"
#include "platform/capture/ScreenCaptureProblem.h"

namespace crvn {

uint32_t ScreenCaptureHelp::unreadableDepthIn(const Notification& notification) {
  const Value* depth = notification.userInfo().find(kMirroringErrorDisplayDepthKey);
  const int64_t bits = depth ? depth->asInt().value_or(0) : 0;
  return bits > 0 && bits <= 64 ? uint32_t(bits) : 0;
}

ScreenCaptureHelp::ScreenCaptureHelp(const QString& name, uint32_t unreadableDepth) {
  const QString display = QString::fromStdString(x11DisplayName());
  // One pass of arg(), so that the display's name is never searched for placeholders.
  if (unreadableDepth != 0) {
    const QString depth = QString::number(unreadableDepth);
    message_ = QString::fromUtf8(texts::kShareScreenDepthMessage).arg(name, depth);
    informativeText_ = QString::fromUtf8(texts::kShareScreenDepthText).arg(name, depth, display);
    return;
  }
  const char* text = texts::kShareScreenCaptureFailedText;
  switch (diagnoseScreenCapture()) {
    case ScreenCaptureProblem::noDisplay:
      text = texts::kShareScreenNoDisplayText;
      break;
    case ScreenCaptureProblem::waylandSession:
      text = texts::kShareScreenWaylandText;
      break;
    case ScreenCaptureProblem::displayUnreachable:
      text = texts::kShareScreenDisplayUnreachableText;
      break;
    case ScreenCaptureProblem::none:
      break;
  }
  message_ = QString::fromUtf8(texts::kShareScreenMessage).arg(name);
  informativeText_ = QString::fromUtf8(text).arg(name, display);
}

}  // namespace crvn
