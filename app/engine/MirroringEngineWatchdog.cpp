// MirroringEngine: the 1-second watchdog and the observation of the facade.
#include <optional>

#include "app/engine/DMRManager.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

// ---- watchdog ----

void MirroringEngine::runActivityCheckTimer() {
  const uint64_t generation = _generation;
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  mainQueue().async([weak, generation] {
    auto self = weak.lock();
    // The mirroring that asked for it may have stopped in the meantime.
    if (!self || !self->isCurrentGeneration(generation)) return;
    const int state = self->currentState();
    if (state != int(MirroringEngineState::starting) && state != int(MirroringEngineState::mirroring)) return;
    auto timer = std::make_unique<RepeatingTimer>();
    timer->start(mainQueuePtr(), kActivityCheckInterval, [weak, generation] {
      auto engine = weak.lock();
      if (engine && engine->isCurrentGeneration(generation)) engine->checkActivityState();
    });
    {
      std::scoped_lock lock(self->stateLock);
      self->activityCheckTimer = std::move(timer);
      self->_hasActivityCheckTimer = true;
    }
    CRVNLog(self.get(), "Activity check timer is configured");
  });
}

void MirroringEngine::stopActivityCheckTimer() {
  std::unique_ptr<RepeatingTimer> timer;
  {
    std::scoped_lock lock(stateLock);
    timer = std::move(activityCheckTimer);
    _hasActivityCheckTimer = false;
  }
  if (timer && timer->isRunning()) {
    timer->stop();
    CRVNLog(this, "Stop the activity check timer");
  }
}

void MirroringEngine::checkActivityState() {
  const int64_t started = startMirroringClickTime;
  const double duration = started ? secondsSince(started) : 0;
  setMirroringDuration(duration);

  std::optional<MirroringErrorCode> code;
  const int64_t lastPosition = _lastTrackPositionUpdateTime;
  if (_trackPositionUpdatesCount >= 5 && lastPosition != 0 &&
      secondsSince(lastPosition) > kTrackPositionTimeoutSec) {
    code = MirroringErrorCode::trackPositionUpdatesTimeout;
    CRVNLog(this, format("ERROR %d: TrackPosition updates timeout after %.2f sec", int(*code),
                         kTrackPositionTimeoutSec));
  }
  const int64_t lastRequest = _lastTvDataRequestTime;
  if (lastRequest != 0 && secondsSince(lastRequest) > kTvDataRequestsTimeoutSec) {
    code = MirroringErrorCode::tvDataRequestsStopped;
    CRVNLog(this,
            format("ERROR %d: New TV data requests timeout - requests stopped appearing since %.2f sec ago",
                   int(*code), kTvDataRequestsTimeoutSec));
  }
  if (duration > kFirstTvDataRequestTimeoutSec && lastRequest == 0) {
    code = MirroringErrorCode::noTvDataRequests;
    CRVNLog(this, format("ERROR %d: No TV data requests timeout after %.2f sec", int(*code),
                         kFirstTvDataRequestTimeoutSec));
  }
  double limit = kTvPlaybackStartTimeoutSec;
  if (const auto device = currentDevice()) {
    if (device->alias() == "SamsungTV" &&
        device->productCap().value_or("").find("Y2013") != std::string::npos)
      limit = kSamsung2013PlaybackStartTimeoutSec;
  }
  if (duration > limit && !_didTVStartPlaying) {
    code = MirroringErrorCode::tvPlaybackStartTimeout;
    CRVNLog(this, format("ERROR %d: Start TV playback timeout after %.2f sec", int(*code), limit));
  }
  if (!code) return;
  // A TV that fell silent: the device layer lost it, and the mirroring ends
  // before that TV asked for the picture again. The user hears of the lost
  // TV in the device layer's words, not of the router.
  if (*code == MirroringErrorCode::trackPositionUpdatesTimeout ||
      *code == MirroringErrorCode::tvDataRequestsStopped) {
    if (const auto lost = lostTVAskedForNothingSince()) {
      code = MirroringErrorCode::tvOutOfReach;
      CRVNLog(this, format("ERROR %d: the TV has asked for nothing since it was lost, %.1f sec ago",
                           int(*code), secondsSince(lost->lostAt)));
      if (lost->backAt == 0) {
        alertFromSDK(lost->title, lost->message, kSDKAlertTypeDevice, lost->subject);
      } else {
        // It answers again (as a TV that restarted does, running nothing):
        // what is lost is the mirroring, not the TV.
        CRVNAlertSubject ended = lost->subject;
        ended.kind = CRVNAlertSubject::Kind::general;
        const std::string name = ended.deviceName.empty() ? "The TV" : ended.deviceName;
        alertFromSDK(format(ChromecastController::kMirroringStoppedTitle, name.c_str()),
                     ChromecastController::kMirroringStoppedMessage, kSDKAlertTypePlaybackFailure, ended);
      }
    }
  }
  stopMirroringWithError(*code);
}

std::optional<MirroringEngine::LostTV> MirroringEngine::lostTVAskedForNothingSince() const {
  std::scoped_lock lock(lostTVLock);
  if (!_lostTV) return std::nullopt;
  // Requests that came while it was lost went into the connection's buffers.
  const int64_t lastRequest = _lastTvDataRequestTime;
  if (_lostTV->backAt != 0 && lastRequest > _lostTV->backAt) return std::nullopt;
  return _lostTV;
}

// ---- observation of the facade ----

void MirroringEngine::enableKVO() {
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  disableKVO();  // never twice
  _isDisabledKVO = false;
  facade.transportStateObservable().observe(
      this, [this](const CRVNDeviceTransportState&, const CRVNDeviceTransportState& state) {
        transportStateChanged(state);
      });
  facade.trackPositionObservable().observe(
      this, [this](const double&, const double& position) { trackPositionChanged(position); });
  facade.deviceCountObservable().observe(this, [](const int32_t&, const int32_t&) {});
  facade.qualityTierObservable().observe(
      this, [this](const int32_t&, const int32_t& tier) { qualityTierChanged(tier); });
}

void MirroringEngine::disableKVO() {
  if (!_isDisabledKVO) {
    auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
    facade.transportStateObservable().removeObserver(this);
    facade.trackPositionObservable().removeObserver(this);
    facade.deviceCountObservable().removeObserver(this);
    facade.qualityTierObservable().removeObserver(this);
  }
  _isDisabledKVO = true;
}

const char* MirroringEngine::transportStateString(int32_t state) {
  switch (state) {
    case 1:
      return "CRVNDeviceTransportStatePlaying";
    case 2:
      return "CRVNDeviceTransportStatePaused";
    case 3:
      return "CRVNDeviceTransportStateStopped";
    case 4:
      return "CRVNDeviceTransportStateTransitioning";
    case 5:
      return "CRVNDeviceTransportStateNoMediaPresent";
    case 6:
      return "CRVNDeviceTransportStateBuffering";
    default:
      return "CRVNDeviceTransportStateUndefined";
  }
}

void MirroringEngine::trackPositionChanged(double position) {
  const double trackDuration = CorvaneTV_DevicesAndMedia::sharedInstance().duration();
  if (_lastTvDataRequestTime == 0) {
    CRVNLog(this,
            format("WARNING: Ignore a trackPosition update received before any data requests: value is %f, "
                   "duration is %f",
                   position, trackDuration));
    return;
  }
  const uint64_t count = ++_trackPositionUpdatesCount;
  _lastTrackPositionUpdateTime = now();
  if (count <= 10)
    CRVNLog(this, format("Received trackPosition update # %llu with the value of %f. Duration is %f",
                         static_cast<unsigned long long>(count), position, trackDuration));
  if (currentState() == int(MirroringEngineState::mirroring)) {
    if (auto processor = currentSampleProcessor()) processor->updateCurrentTrackPosition(position);
  }
}

void MirroringEngine::transportStateChanged(CRVNDeviceTransportState state) {
  CRVNLog(this, format("Transport state has changed to %s", transportStateString(int32_t(state))));
  if (state == CRVNDeviceTransportState::Playing) {
    _didTVStartPlaying = true;
    _earlierStopUnconfirmed = false;
    // Only a starting mirroring becomes a running one; a stop under way stays a stop.
    std::scoped_lock lock(stateLock);
    if (currentState() == int(MirroringEngineState::starting))
      changeCurrentStateTo(MirroringEngineState::mirroring);
  } else if (state == CRVNDeviceTransportState::Stopped) {
    _stopAwaitsTVConfirmation = false;
    const bool starting = currentState() == int(MirroringEngineState::starting);
    if (_earlierStopUnconfirmed.exchange(false) && starting) {
      if (!_startFailureTold) {
        CRVNLog(this, "The TV confirmed the stop of the earlier mirroring: the new one goes on");
        return;
      }
      CRVNLog(this, "The TV did not take the new mirroring: its Stopped ends it now");
    }
    stopStreamGenerationWithPossibleDelay();
    // A start that the device layer ended without a word of why is told all
    // the same: the window would otherwise only offer to start again.
    if (starting && !_startFailureTold) {
      const auto code = MirroringErrorCode::startEndedByDevice;
      CRVNLog(this, format("ERROR %d: the device layer ended the start before the TV played it", int(code)));
      postError(code);
    }
  }
}

void MirroringEngine::qualityTierChanged(int32_t tier) {
  if (auto processor = currentSampleProcessor()) processor->setSamsungNativeQualityTier(tier, false);
}

}  // namespace crvn
