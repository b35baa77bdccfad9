#include "app/ui/SDKAlertPresenter.h"

#include "app/engine/SDKAlertNotification.h"
#include "app/ui/MainViewController.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

std::optional<SDKAlertPresenter::Alert> SDKAlertPresenter::alertIn(const Notification& notification) {
  const Dict& info = notification.userInfo();
  auto text = [&info](const char* key) {
    const Value* value = info.find(key);
    return value && value->asString() ? *value->asString() : std::string();
  };
  auto integer = [&info](const char* key, int64_t missing) {
    const Value* value = info.find(key);
    return value ? value->asInt().value_or(missing) : missing;
  };
  Alert alert{.type = integer(kSDKAlertTypeKey, -1),
              .title = QString::fromStdString(text(kSDKAlertTitleKey)),
              .message = QString::fromStdString(text(kSDKAlertMessageKey)),
              .subject = {}};
  if (alert.type == kSDKAlertTypeLogUpload || alert.title.isEmpty()) return std::nullopt;
  if (integer(kSDKAlertKindKey, 0) == static_cast<int64_t>(CRVNAlertSubject::Kind::deviceLost))
    alert.subject = CRVNAlertSubject::lostDevice(text(kSDKAlertDeviceUUIDKey));
  return alert;
}

void SDKAlertPresenter::present(const Alert& alert) {
  const bool loss = alert.subject.kind == CRVNAlertSubject::Kind::deviceLost;
  if (loss && showsLostDevice()) {
    CRVNLog(this, "The alert about the lost device stays up: " + alert.title.toStdString());
    return;
  }
  // A TV that goes away while nothing plays on it is no news to the user.
  if (alert.type == kSDKAlertTypePlaybackFailure && main_.isIdle()) {
    CRVNLog(this, "Nothing plays: no alert for \"" + alert.title.toStdString() + "\"");
    return;
  }
  auto* shown = new EmbeddedAlert(alert.title, alert.message, EmbeddedAlert::Style::warning, {}, false, false);
  main_.runAlert(shown, QString(), nullptr);
  if (loss) {
    lostDeviceAlert_ = shown;
    lostUUID_ = alert.subject.deviceUUID;
  }
  // The playback of a file does not survive a failure of its device.
  if (alert.type == kSDKAlertTypeDevice || alert.type == kSDKAlertTypePlaybackFailure)
    main_.stopFilePlaybackAfterFailure();
}

void SDKAlertPresenter::devicesListed(const DeviceList& devices) {
  if (!showsLostDevice() || lostUUID_.empty()) return;
  for (const auto& device : devices) {
    if (device->uuid().value_or("") != lostUUID_) continue;
    CRVNLog(this, "The lost device " + lostUUID_ + " is listed again: its alert goes");
    lostDeviceAlert_ = nullptr;
    main_.refreshMainSubviewForcingSwitch(true);
    return;
  }
}

bool SDKAlertPresenter::showsLostDevice() const {
  return lostDeviceAlert_ && main_.currentAlert() == lostDeviceAlert_;
}

}  // namespace crvn
