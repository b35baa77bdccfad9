#include "app/ui/NetworkLossNotice.h"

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
  const auto device = services.devices ? services.devices->currentDevice() : nullptr;
  playIs(play, device ? shownName(device->friendlyName()) : QString());
}

void NetworkLossNotice::playIs(Play play, const QString& tvName) {
  if (play != Play::none) {
    if (play != play_ || !tvName.isEmpty()) tvName_ = tvName;
    play_ = play;
    return;
  }
  if (play_ == Play::none) return;
  ended_ = play_;
  endedTVName_ = tvName_;
  endedAt_ = currentClock()->now();
  play_ = Play::none;
  if (networkDown_ && !told_) tell(ended_, endedTVName_);
}

void NetworkLossNotice::networkIsAvailable(bool available) {
  if (available) {
    networkDown_ = false;
    return;
  }
  if (networkDown_) return;
  networkDown_ = true;
  told_ = false;
  if (play_ != Play::none) {
    tell(play_, tvName_);
  } else if (ended_ != Play::none && currentClock()->now() - endedAt_ <= kEndedByLossWithin) {
    tell(ended_, endedTVName_);
  }
}

void NetworkLossNotice::tell(Play play, const QString& tvName) {
  told_ = true;
  ended_ = Play::none;
  const QString tv = tvName.isEmpty() ? QStringLiteral("the TV") : tvName;
  const bool file = play == Play::file;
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
