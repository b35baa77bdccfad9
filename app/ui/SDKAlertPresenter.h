#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/EmbeddedAlert.h"
#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"
#include "platform/notifications/Notification.h"

namespace crvn {

class MainViewController;

// Shows the device layer's alerts in the popover. Each lost device is told
// once: while it is away, the later alerts of the same loss (the registry's
// "no longer available", the engine's failed playback) stay away. The Cast
// sender's loss of its receiver is told only while a mirroring or a file is
// active. A loss told while another's alert is up replaces it; the earlier
// one comes back when the later one goes, unless its device is back. The
// alert about a lost device goes when that device is back: listed again, or
// answering again at its host while it stayed listed; a device of its uuid,
// or, when the loss names no uuid, a device of its friendly name, at the host
// the loss names (another host may repeat a TV's uuid and name). The loss of
// the TV a file plays on is told in the file's words, and the file's tab
// offers the file again when that TV is back. Everything runs on the main
// queue, except alertIn() and answeringDeviceIn().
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
  // The device an SDKDeviceAnswersAgainNotification names. Any thread.
  static CRVNAlertSubject answeringDeviceIn(const Notification& notification);
  void present(const Alert& alert);
  // The supported devices have changed.
  void devicesListed(const DeviceList& devices);
  // A lost device answers again at its host.
  void deviceAnswersAgain(const CRVNAlertSubject& device);
  // The alert shown is about a lost device.
  bool showsLostDevice() const;

 private:
  // A lost device that is still away, and whether the user has closed its alert.
  struct Loss {
    Alert alert;
    bool closed = false;
  };

  void show(const Alert& alert);
  // The user closed the alert of the loss (or another alert replaced it).
  void lossAlertEnded(const CRVNAlertSubject& subject, int response);
  // Shows the latest loss whose alert the user has not closed; answers
  // whether there was one.
  bool showPendingLoss();
  std::vector<Loss>::iterator lossOf(const CRVNAlertSubject& subject);
  // The losses whose device is back end, and their alerts go.
  void endLosses(const std::function<bool(const CRVNAlertSubject&)>& isBack, const char* how);

  MainViewController& main_;
  QPointer<EmbeddedAlert> lostDeviceAlert_;
  std::vector<Loss> losses_;
};

}  // namespace crvn
