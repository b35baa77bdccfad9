// The folded playback state of CorvaneTV_DevicesAndMedia: how the reports of
// every device family become one transport state, position and duration.
#include <syslog.h>

#include <cmath>
#include <limits>

#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNResettableInstance.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {
using State = CRVNDeviceTransportState;

// A member of a report's user information; a null value when absent.
const Value& at(const Dict& info, std::string_view key) {
  static const Value kAbsent;
  const Value* value = info.find(key);
  return value ? *value : kAbsent;
}

std::shared_ptr<CRVNRendererRegistry> registry() {
  return CRVNServiceManager::defaultManager().mediaControllerWrapper();
}

// A receiver's status word ("status" of the Roku and receiver-application reports).
State stateForStatusWord(const std::string& status) {
  if (status == "playing") return State::Playing;
  if (status == "paused") return State::Paused;
  if (status == "stopped" || status == "finished" || status == "error") return State::Stopped;
  if (status == "buffering") return State::Buffering;
  if (status == "none") return State::NoMediaPresent;
  return State::Undefined;
}

State stateForRendererState(CRVNTransportState state) {
  switch (state) {
    case CRVNTransportState::Playing:
      return State::Playing;
    case CRVNTransportState::Paused:
      return State::Paused;
    case CRVNTransportState::Stopped:
      return State::Stopped;
    case CRVNTransportState::Transitioning:
      return State::Transitioning;
    case CRVNTransportState::NoMediaPresent:
      return State::NoMediaPresent;
    case CRVNTransportState::Buffering:
      return State::Buffering;
  }
  return State::Undefined;
}

// A Cast image state: 1 idle, 2 playing, 3 paused, 4 buffering.
State stateForImageState(int64_t state) {
  switch (state) {
    case 1:
      return State::Stopped;
    case 2:
      return State::Playing;
    case 3:
      return State::Paused;
    case 4:
      return State::Buffering;
    default:
      return State::Undefined;
  }
}

CRVNResettableInstance<CorvaneTV_DevicesAndMedia>& instance() {
  static auto* instance = new CRVNResettableInstance<CorvaneTV_DevicesAndMedia>();
  return *instance;
}
}  // namespace

CorvaneTV_DevicesAndMedia& CorvaneTV_DevicesAndMedia::sharedInstance() {
  return instance().get([] { return new CorvaneTV_DevicesAndMedia(); });
}

void CorvaneTV_DevicesAndMedia::resetForTesting() {
  CorvaneTV_DevicesAndMedia* old = instance().retireForTesting();
  if (!old) return;
  CRVNNotifications::UnregisterObserver(old);
  NotificationCenter::defaultCenter().removeObserver(old);
}

CorvaneTV_DevicesAndMedia::CorvaneTV_DevicesAndMedia() { observeReports(); }

void CorvaneTV_DevicesAndMedia::observeReports() {
  auto devices = registry();
  devices->setAutoplay(0);
  devices->observeDevicesList(this, [this](const CRVNRendererRegistry::DeviceList& list) {
    setDeviceCount(int32_t(std::min<size_t>(list.size(), std::numeric_limits<int32_t>::max())));
  });
  devices->observeCurrentMediaRendererMute(this, [this] { updateVolumeState(); });

  for (const char* name : {CRVN_DEVICE_STATE_CHANGED, CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED,
                           CRVN_MEDIA_ITEM_PLAYBACK_STARTED, CRVNDidStopPlayingContent})
    CRVNNotifications::RegisterObserver(this, name,
                                        [this](const Notification& n) { didReceiveNotification(n); });

  using Self = CorvaneTV_DevicesAndMedia;
  onMainQueue(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia,
              &Self::chromecastRendererStateChanged);
  onMainQueue(CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia,
              &Self::chromecastRendererAvailabilityChanged);
  onMainQueue(CRVNChromecastRendererVolumeChangedNotificationForDeviceAndMedia,
              &Self::chromecastRendererVolumeChanged);
  onMainQueue(CRVNChromecastMediaPlaybackProgressNotificationForDeviceAndMedia,
              &Self::chromecastRendererVideoProgress);
  onMainQueue(CRVNChromecastRendererImagePlaybackCompletedNotificationForDeviceAndMedia,
              &Self::chromecastRendererImagePlaybackCompleted);
  onMainQueue(CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
              &Self::chromecastPlaybackFailure);
  onMainQueue(CRVNChromecastRendererAnswersAgainNotificationForDeviceAndMedia,
              &Self::chromecastRendererAnswersAgain);
  // Reached to stop what it played, the receiver is back as well.
  onMainQueue(CRVNChromecastRendererReachedAgainNotificationForDeviceAndMedia,
              &Self::chromecastRendererAnswersAgain);
  onMainQueue(RokuAvailabilityChangedNotificationForDeviceAndMedia, &Self::rokuRendererAvailabilityChanged);
  onMainQueue(CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia, &Self::RendererStatusUpdate);
  const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
  if (features && (features->SAMSUNGNATIVE_SUPPORT() || features->RAZ_SUPPORT()))
    onMainQueue(CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia, &Self::RendererStatusUpdateWS);
  onMainQueue(CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia, &Self::RendererStatusUpdateWS);
}

void CorvaneTV_DevicesAndMedia::onMainQueue(const char* name,
                                            void (CorvaneTV_DevicesAndMedia::*handler)(const Notification&)) {
  NotificationCenter::defaultCenter().addObserver(
      this, name, nullptr, [this, handler](const Notification& n) {
        // Done for whom the work that posted it was (a stranger's receiver that left).
        mainQueue().async([this, handler, n, carried = PeerLogScope::carried()] {
          const PeerLogScope work(carried);
          (this->*handler)(n);
        });
      });
}

void CorvaneTV_DevicesAndMedia::setDeviceCount(int32_t count) { _deviceCount.setAlways(std::max(count, 0)); }

void CorvaneTV_DevicesAndMedia::changeDeviceCount(int32_t by) {
  const int64_t count = int64_t(deviceCount()) + by;
  setDeviceCount(int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max())));
}

void CorvaneTV_DevicesAndMedia::copyState(CRVNTransportState state) {
  mainQueue().async([this, state] {
    if (state == CRVNTransportState::Playing || state == CRVNTransportState::Paused ||
        state == CRVNTransportState::Transitioning || state == CRVNTransportState::Buffering)
      _playbackRequested = true;
    _state.set(stateForRendererState(state));
  });
}

void CorvaneTV_DevicesAndMedia::changePlaybackCompleted(bool completed) { _playbackCompleted.set(completed); }

void CorvaneTV_DevicesAndMedia::updateVolumeState() {
  if (auto renderer = registry()->currentMediaRenderer()) _mute.set(renderer->mute());
}

int32_t CorvaneTV_DevicesAndMedia::relativePlaybackPositionForPostion(double position, double duration) {
  if (duration == 0) return 0;
  const double relative = std::trunc(100 * position / duration);
  if (!std::isfinite(relative)) return 0;
  return int32_t(
      std::clamp<double>(relative, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void CorvaneTV_DevicesAndMedia::didReceiveNotification(const Notification& notification) {
  const std::string& name = notification.name();
  if (name == CRVNDidStopPlayingContent) {
    if (transportState() == State::Stopped && _playbackRequested) {
      changePlaybackCompleted(true);
      _playbackRequested = false;
    }
    return;
  }
  auto renderer = notification.sharedObjectAs<CRVNRenderer>();
  auto playlist = renderer ? renderer->playlist() : nullptr;
  if (!playlist || !playlist->currentMediaItem()) return;
  if (name == CRVN_DEVICE_STATE_CHANGED) {
    handleDeviceStateChange(renderer);
  } else if (name == CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED) {
    _volume.set(renderer->volume());
    _mute.set(renderer->mute());
  }
}

void CorvaneTV_DevicesAndMedia::handleDeviceStateChange(const std::shared_ptr<CRVNRenderer>& renderer) {
  auto playlist = renderer->playlist();
  auto item = playlist ? playlist->currentMediaItem() : nullptr;
  auto record = renderer->state();
  if (!record) return;
  const CRVNTransportState state = record->transportState();
  auto current = registry()->currentMediaRenderer();
  // A renderer of a TV chosen before reports nothing of the current play.
  if (current && current->uuid() != renderer->uuid()) return;
  copyState(state);
  if (!item || !current || state == CRVNTransportState::Transitioning) return;
  double trackDuration = record->trackDuration();
  auto device = renderer->rendererDevice();
  if (trackDuration != 0 && device && device->alias() == "ToshibaTV") trackDuration /= 1000;
  const double duration = trackDuration != 0 ? trackDuration : double(item->mainResource()->duration());
  _relativePlaybackPosition.setAlways(relativePlaybackPositionForPostion(record->trackPosition(), duration));
  _trackPosition.set(record->trackPosition());
  _duration.set(duration);
}

void CorvaneTV_DevicesAndMedia::chromecastRendererStateChanged(const Notification& notification) {
  const Dict& info = notification.userInfo();
  if (const Value* image = info.find(CRVNChromecastRendererStateForImage)) {
    chromecastAssignTransportStateForImage(image->intOr(0));
  } else if (const Value* status = info.find(CRVNChromecastRendererState)) {
    const Value& media = *status;
    assignTransportState(media[kCastMediaStatusPlayerStateKey].intOr(0),
                         media[kCastMediaStatusIdleReasonKey].intOr(0));
    const double position = media[kCastMediaStatusStreamPositionKey].doubleOr(0);
    _trackPosition.set(position);
    const double duration = at(info, CRVNChromecastCurrentMediaDuration).doubleOr(0);
    _duration.set(duration);
    _relativePlaybackPosition.set(relativePlaybackPositionForPostion(position, duration));
  } else if (!notification.hasUserInfo()) {
    // The session failed or the receiver disconnected.
    _state.setAlways(State::Stopped);
    _trackPosition.setAlways(0);
    _relativePlaybackPosition.setAlways(0);
    stopScreenGrabbing();
  }
}

void CorvaneTV_DevicesAndMedia::assignTransportState(int64_t playerState, int64_t idleReason) {
  State state = State::Undefined;
  switch (playerState) {
    case 1:
      state = idleReason != 0 ? State::Stopped : State::Undefined;
      break;
    case 2:
      state = State::Playing;
      break;
    case 3:
      state = State::Paused;
      break;
    case 4:
      state = State::Buffering;
      break;
    default:
      break;
  }
  if (!_state.set(state)) return;
  if (playerState == 1 && idleReason == 1) changePlaybackCompleted(true);
  if (state == State::Stopped) stopScreenGrabbing();
}

void CorvaneTV_DevicesAndMedia::chromecastAssignTransportStateForImage(int64_t state) {
  _state.setAlways(stateForImageState(state));
}

void CorvaneTV_DevicesAndMedia::chromecastRendererAvailabilityChanged(const Notification& notification) {
  changeDeviceCount(notification.hasUserInfo() ? 1 : -1);
}

void CorvaneTV_DevicesAndMedia::chromecastRendererVolumeChanged(const Notification& notification) {
  const Dict& info = notification.userInfo();
  _volume.set(float(at(info, CRVNChromecastVolumeLevel).doubleOr(0)));
  _mute.set(at(info, CRVNChromecastMuteStatus).boolOr(false));
}

void CorvaneTV_DevicesAndMedia::chromecastRendererVideoProgress(const Notification& notification) {
  const double position = at(notification.userInfo(), CRVNChromecastCurrentMediaDuration).doubleOr(0);
  _trackPosition.set(position);
  _relativePlaybackPosition.set(relativePlaybackPositionForPostion(position, duration()));
}

void CorvaneTV_DevicesAndMedia::chromecastRendererImagePlaybackCompleted(
    const Notification& /*notification*/) {
  _state.set(State::Playing);
  changePlaybackCompleted(true);
}

void CorvaneTV_DevicesAndMedia::chromecastPlaybackFailure(const Notification& notification) {
  const Dict& info = notification.userInfo();
  const auto reason = int32_t(at(info, CRVNChromecastFailureReasonKey).intOr(0));
  CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
  const CRVNAlertSubject named =
      CRVNAlertSubject::lostDevice(at(info, CRVNChromecastFailureDeviceUUID).stringOr(""),
                                   at(info, CRVNChromecastFailureDeviceName).stringOr(""),
                                   at(info, CRVNChromecastFailureDeviceHost).stringOr(""));
  if (host && host->respondsTo(CorvaneTVDelegateMember::showSDKAlertForType) &&
      !host->showSDKAlertForType(reason) && host->respondsTo(CorvaneTVDelegateMember::alertFromSDK)) {
    // The Cast sender reports a failure when its session has lost the
    // receiver, or when the receiver did not start playing; only the alert of
    // a loss goes by itself once the receiver is back.
    CRVNAlertSubject subject = named;
    if (!at(info, CRVNChromecastFailureDeviceLost).boolOr(true))
      subject.kind = CRVNAlertSubject::Kind::general;
    if (at(info, CRVNChromecastFailureStopOwed).boolOr(false))
      subject.kind = CRVNAlertSubject::Kind::stopOwed;
    host->alertFromSDK(at(info, CRVNChromecastFailureAlertHeader).stringOr(""),
                       at(info, CRVNChromecastFailureAlertMessage).stringOr(""), 7, subject);
  }
  // The word about a TV played to before (its owed stop, the end of its
  // session), or about a copy listed beside the current TV, ends nothing of
  // what plays on the current one.
  const auto current = registry()->currentDevice();
  const bool namesADevice = !named.deviceUUID.empty() || !named.deviceName.empty();
  if (current && namesADevice &&
      !named.isAbout(current->uuid().value_or(""), current->friendlyName().value_or(""),
                     current->host().value_or(""))) {
    CRVNLog(this,
            format("The failure of \"%s\" concerns no play on the current TV", named.deviceName.c_str()));
    return;
  }
  stopScreenGrabbing();
}

void CorvaneTV_DevicesAndMedia::chromecastRendererAnswersAgain(const Notification& notification) {
  const Dict& info = notification.userInfo();
  CorvaneTVDelegate* host = CorvaneTVPrivate::sharedInstance().delegate();
  if (host && host->respondsTo(CorvaneTVDelegateMember::deviceAnswersAgain))
    host->deviceAnswersAgain(
        CRVNAlertSubject::lostDevice(at(info, CRVNChromecastFailureDeviceUUID).stringOr(""),
                                     at(info, CRVNChromecastFailureDeviceName).stringOr(""),
                                     at(info, CRVNChromecastFailureDeviceHost).stringOr("")));
}

void CorvaneTV_DevicesAndMedia::rokuRendererAvailabilityChanged(const Notification& notification) {
  changeDeviceCount(notification.hasUserInfo() ? 1 : -1);
}

void CorvaneTV_DevicesAndMedia::RendererStatusUpdate(const Notification& notification) {
  const Dict& info = notification.userInfo();
  if (!loggedReceiverSession) {
    loggedReceiverSession = true;
    CRVNLog(this, format("receiver log session : %s", at(info, "session").stringOr("(null)").c_str()));
  }
  const std::string status = at(info, "status").stringOr("");
  syslog(LOG_INFO, "received status update notification: %s ", status.c_str());
  const State state = stateForStatusWord(status);
  _state.set(state);
  if (status == "finished") changePlaybackCompleted(true);
  if (state == State::Stopped) stopScreenGrabbing();
  _duration.set(at(info, "duration").doubleOr(0));
  const double position = at(info, "position").doubleOr(0);
  _trackPosition.set(position);
  _relativePlaybackPosition.set(relativePlaybackPositionForPostion(position, duration()));
}

void CorvaneTV_DevicesAndMedia::RendererStatusUpdateWS(const Notification& notification) {
  const Dict& info = notification.userInfo();
  const std::string status = at(info, "status").stringOr("");
  const State state = stateForStatusWord(status);
  _state.set(state);
  if (status == "finished") changePlaybackCompleted(true);
  if (state == State::Stopped) stopScreenGrabbing();
  if (auto reported = at(info, "duration").asDouble()) _duration.set(*reported);
  if (auto position = at(info, "position").asDouble()) {
    _trackPosition.set(*position);
    _relativePlaybackPosition.set(relativePlaybackPositionForPostion(*position, duration()));
  }
  if (auto tier = at(info, "tier").asInt())
    _qualityTier.set(int32_t(std::clamp<int64_t>(*tier, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max())));
}

}  // namespace crvn
