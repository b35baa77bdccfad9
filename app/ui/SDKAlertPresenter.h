#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/EmbeddedAlert.h"

namespace crvn {

class MainViewController;

// Shows the device layer's alerts in the popover. A lost TV is told once:
// while its alert is up, the later alerts of the same loss (the registry's
// "no longer available", the engine's failed playback) stay away. The Cast
// sender's loss of its receiver is told only while a mirroring or a file is
// active. The alert about a lost TV goes when that TV is listed again.
// Everything runs on the main queue.
class SDKAlertPresenter {
 public:
  static constexpr const char* kClassName = "SDKAlertPresenter";
  using DeviceList = DeviceSelectionControl::DeviceList;

  explicit SDKAlertPresenter(MainViewController& main) : main_(main) {}

  // An alert of the given type (SDKAlertNotification's types).
  void present(int64_t type, const QString& title, const QString& message);
  // The supported devices have changed.
  void devicesListed(const DeviceList& devices);
  // The alert shown is about a lost TV.
  bool showsLostDevice() const;

 private:
  MainViewController& main_;
  QPointer<EmbeddedAlert> lostDeviceAlert_;
  // The lost TV: its uuid when it was current, and its name.
  std::string lostUUID_;
  QString lostName_;
};

}  // namespace crvn
