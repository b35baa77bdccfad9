#include "app/ui/SDKAlertPresenter.h"

#include "app/engine/SDKAlertNotification.h"
#include "app/ui/MainViewController.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

namespace {

// The device layer's words for a TV that is gone ("%@ is no longer
// available", "Selected Media Renderer is no longer available.").
constexpr char kNoLongerAvailable[] = " is no longer available";

}  // namespace

void SDKAlertPresenter::present(int64_t type, const QString& title, const QString& message) {
  const bool loss = type == kSDKAlertTypePlaybackFailure || title.contains(QLatin1String(kNoLongerAvailable));
  if (loss && showsLostDevice()) {
    CRVNLog(this, "The alert about the lost TV stays up: " + title.toStdString());
    return;
  }
  // A TV that goes away while nothing plays on it is no news to the user.
  if (type == kSDKAlertTypePlaybackFailure && main_.isIdle()) {
    CRVNLog(this, "Nothing plays: no alert for \"" + title.toStdString() + "\"");
    return;
  }
  auto* alert = new EmbeddedAlert(title, message, EmbeddedAlert::Style::warning, {}, false, false);
  if (loss) {
    // The TV the title names, else the current one.
    const qsizetype end = title.indexOf(QLatin1String(kNoLongerAvailable));
    lostName_ = end > 0 ? title.left(end) : QString();
    const auto device = main_.services().devices ? main_.services().devices->currentDevice() : nullptr;
    const QString currentName =
        device ? QString::fromStdString(device->friendlyName().value_or("")) : QString();
    const bool current = device && (lostName_.isEmpty() || currentName == lostName_);
    lostUUID_ = current ? device->uuid().value_or("") : std::string();
    if (current) lostName_ = currentName;
  }
  main_.runAlert(alert, QString(), nullptr);
  if (loss) lostDeviceAlert_ = alert;
  // The playback of a file does not survive a failure of its device.
  if (type == kSDKAlertTypeDevice || type == kSDKAlertTypePlaybackFailure)
    main_.stopFilePlaybackAfterFailure();
}

void SDKAlertPresenter::devicesListed(const DeviceList& devices) {
  if (!showsLostDevice()) return;
  for (const auto& device : devices) {
    const bool same =
        (!lostUUID_.empty() && device->uuid().value_or("") == lostUUID_) ||
        (!lostName_.isEmpty() && QString::fromStdString(device->friendlyName().value_or("")) == lostName_);
    if (!same) continue;
    CRVNLog(this, lostName_.toStdString() + " is listed again: its alert goes");
    lostDeviceAlert_ = nullptr;
    main_.refreshMainSubviewForcingSwitch(true);
    return;
  }
}

bool SDKAlertPresenter::showsLostDevice() const {
  return lostDeviceAlert_ && main_.currentAlert() == lostDeviceAlert_;
}

}  // namespace crvn
