#include "app/ui/NetworkLossNotice.h"

#include <algorithm>

#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/ui/MainViewController.h"
#include "app/ui/UiTexts.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn {

NetworkLossNotice::NetworkLossNotice(MainViewController& main) : main_(main) {
  NotificationCenter::defaultCenter().addObserver(
      this, CRVNNetworkingWiFiAvailabilityChangedNotification, nullptr,
      [relay = relay_.relay([this](bool available) { networkIsAvailable(available); })](const Notification&) {
        // Read as the notification is posted: the availability it announces.
        relay(CRVNNetworking::instance().wifiAvailable());
      });
}

NetworkLossNotice::~NetworkLossNotice() {
  NotificationCenter::defaultCenter().removeObserver(this);
  relay_.invalidate();
}

void NetworkLossNotice::playChanged() {
  const auto& services = main_.services();
  Play play = Play::none;
  if (services.engine && services.engine->currentState() != int(MirroringEngineState::idle)) {
    play = Play::mirroring;
  } else if (main_.isPlayingFile()) {
    play = Play::file;
  }
  playIs(play, services.devices ? services.devices->currentDevice() : nullptr);
}

void NetworkLossNotice::playIs(Play play, const Device& tv) {
  if (play != Play::none) {
    // A new play: what ended before it is no longer the network's to tell.
    if (play_ == Play::none) ended_.reset();
    if (tv) {
      tv_ = tv;
      tvName_ = shownName(tv->friendlyName());
    } else if (play != play_) {
      tv_ = nullptr;
      tvName_.clear();
    }
    play_ = play;
    return;
  }
  if (play_ == Play::none) return;
  const Ended ended{.play = play_, .tvName = tvName_, .at = currentClock()->now()};
  const bool dropped = tvWasDropped();
  play_ = Play::none;
  tv_ = nullptr;
  ended_.reset();
  if (!dropped) return;
  if (networkDown_) {
    tell(ended);
  } else {
    ended_ = ended;
  }
}

bool NetworkLossNotice::tvWasDropped() const {
  const auto& devices = main_.services().devices;
  if (!devices || !tv_) return false;  // nothing says that it was
  if (devices->currentDevice() != tv_) return true;
  const auto listed = devices->supportedDevices();
  return std::find(listed.begin(), listed.end(), tv_) == listed.end();
}

void NetworkLossNotice::networkIsAvailable(bool available) {
  if (available) {
    networkDown_ = false;
    return;
  }
  if (networkDown_) return;
  networkDown_ = true;
  // What still plays is told if it ends while the network is gone.
  if (ended_ && currentClock()->now() - ended_->at <= kEndedByLossWithin) tell(*ended_);
  ended_.reset();
}

void NetworkLossNotice::tell(const Ended& ended) {
  const QString tv = ended.tvName.isEmpty() ? QStringLiteral("the TV") : ended.tvName;
  const bool file = ended.play == Play::file;
  CRVNLog(this,
          std::string("This computer lost its network: the ") + (file ? "file" : "mirroring") + " stopped");
  main_.showAlertWithMessageText(
      QString::fromUtf8(file ? texts::kFileStoppedNetworkLostTitle
                             : texts::kMirroringStoppedNetworkLostTitle),
      QString::fromUtf8(file ? texts::kFileStoppedNetworkLostText : texts::kMirroringStoppedNetworkLostText)
          .arg(tv),
      MainViewController::Style::warning, {}, QString(), nullptr);
}

}  // namespace crvn
