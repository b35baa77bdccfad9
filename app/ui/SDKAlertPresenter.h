#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/EmbeddedAlert.h"
#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"
#include "platform/notifications/Notification.h"

namespace crvn {

class MainViewController;

// Shows the device layer's alerts in the popover. A lost device is told
// once: while its alert is up, the later alerts of the same loss (the
// registry's "no longer available", the engine's failed playback) stay away.
// The Cast sender's loss of its receiver is told only while a mirroring or a
// file is active. The alert about a lost device goes when a device of its
// uuid is listed again. Everything runs on the main queue, except alertIn().
class SDKAlertPresenter {
 public:
  static constexpr const char* kClassName = "SDKAlertPresenter";
  using DeviceList = DeviceSelectionControl::DeviceList;

  // One alert of the device layer: its type (SDKAlertNotification's types),
  // its words and what it is about.
  struct Alert {
    int64_t type = -1;
    QString title;
    QString message;
    CRVNAlertSubject subject;
  };

  explicit SDKAlertPresenter(MainViewController& main) : main_(main) {}

  // The alert an SDKAlertNotification carries, when it is one for the
  // popover (not the log upload's, not one without a title). Any thread.
  static std::optional<Alert> alertIn(const Notification& notification);
  void present(const Alert& alert);
  // The supported devices have changed.
  void devicesListed(const DeviceList& devices);
  // The alert shown is about a lost device.
  bool showsLostDevice() const;

 private:
  MainViewController& main_;
  QPointer<EmbeddedAlert> lostDeviceAlert_;
  // The uuid of the lost device; empty when the alert did not say.
  std::string lostUUID_;
};

}  // namespace crvn
