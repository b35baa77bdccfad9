// MirroringEngine: the stop, the teardown and the delayed steps of a stop.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "app/engine/CaptureEngine.h"
#include "app/engine/DMRManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/MPEG2TSDataProvider.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/MirroringSessionMaker.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// The aliases whose television needs the stream a while after it reported Stopped.
bool tearsDownWithDelay(std::string_view alias) {
  static constexpr std::array<std::string_view, 9> aliases{"SonyTV",   "ROKU",       "ROKU_Manual",
                                                           "LGDLNATV", "LGTVNative", "ANDROIDTV",
                                                           "FireTV",   "FireTVOON",  "HisenseTV"};
  return std::find(aliases.begin(), aliases.end(), alias) != aliases.end();
}

}  // namespace

void MirroringEngine::stopMirroring() { stopMirroring(false); }

void MirroringEngine::stopMirroring(bool endDeviceSession) {
  CRVNLog(this, format("Stop mirroring to %s", currentDeviceFriendlyName().c_str()));
  const uint64_t generation = _generation;
  const bool starting = currentState() == int(MirroringEngineState::starting);
  changeCurrentStateTo(MirroringEngineState::stopping);
  // From the Stop on, the mirroring's URL answers nothing, whatever starts next.
  CorvaneTV_DevicesAndMedia::withdrawMedia(kMirrorURL);
  stopActivityCheckTimer();
  setMirroringDuration(0);
  // During a start the facade's Stopped is that of an earlier playback: the
  // start's own request is under way, and it is stopped all the same.
  const bool reportsStopped =
      CorvaneTV_DevicesAndMedia::sharedInstance().transportState() == CRVNDeviceTransportState::Stopped;
  if (starting || !reportsStopped)
    CorvaneTV_DevicesAndMedia::stopMediaOnDevice(currentDevice(), endDeviceSession);
  // The TV's Stopped for this stop may come after the teardown, once a new
  // start is under way.
  _stopAwaitsTVConfirmation = !reportsStopped;
  if (starting && currentState() == int(MirroringEngineState::stopping)) {
    // The television never played this mirroring, so no report of its stop
    // is waited for: the device layer ends the start's requests by itself.
    stopStreamGenerationWithPossibleDelay();
    return;
  }
  // The television may never confirm the stop: tear down by ourselves, unless
  // the engine is idle or a newer mirroring has started by then.
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  mainQueue().after(kSelfTeardownDelay, [weak, generation] {
    auto self = weak.lock();
    if (!self || !self->isCurrentGeneration(generation) || self->hasActivityCheckTimer() ||
        self->currentState() == int(MirroringEngineState::idle))
      return;
    self->stopStreamGenerationWithPossibleDelay();
  });
}

void MirroringEngine::stopMirroringWithCompletionBlock(std::function<void()> completion) {
  {
    std::scoped_lock lock(stateLock);
    // The latest request decides what follows the teardown: a handler it
    // replaces never runs (a pending restart is so cancelled).
    stopDLNAPlaybackCompletionBlock = std::move(completion);
  }
  stopMirroring();
}

void MirroringEngine::stopMirroringWithError(MirroringErrorCode code) {
  CRVNLog(this, format("Stop mirroring with error code %d", int(code)));
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  {
    std::scoped_lock lock(stateLock);
    stopDLNAPlaybackCompletionBlock = [weak, code] {
      if (auto self = weak.lock()) self->postError(code);
    };
  }
  // A TV out of reach keeps nothing of this mirroring: what its session
  // launched there is stopped too.
  stopMirroring(code == MirroringErrorCode::tvOutOfReach);
}

void MirroringEngine::stopStreamGeneration() {
  CRVNLog(this, "stopStreamGeneration");
  // Also when the television ended the mirroring: no Stop came then.
  CorvaneTV_DevicesAndMedia::withdrawMedia(kMirrorURL);
  if (hasActivityCheckTimer()) stopActivityCheckTimer();
  startMirroringClickTime = 0;
  std::shared_ptr<MirroringSessionMaker> maker;
  std::function<void()> completion;
  {
    std::scoped_lock lock(stateLock);
    maker = sessionMaker;
    completion = std::exchange(stopDLNAPlaybackCompletionBlock, nullptr);
  }
  std::shared_ptr<CaptureEngine> capture;
  std::shared_ptr<SampleProcessor> processor;
  std::shared_ptr<FFmpegMuxer> muxer;
  std::shared_ptr<MPEG2TSDataProvider> provider;
  {
    std::scoped_lock lock(sessionMutex);
    capture = std::move(_captureEngine);
    processor = std::move(_sampleProcessor);
    provider = std::move(_tsDataProvider);
    _captureEngine.reset();
    _sampleProcessor.reset();
    _tsDataProvider.reset();
  }
  if (capture) maker->stopCapture(*capture);
  if (processor) processor->stopOperation();
  if (provider) provider->stopOperation();
  {
    std::scoped_lock lock(sessionMutex);
    muxer = std::move(_ffmpegMuxer);
    _ffmpegMuxer.reset();
  }
  if (muxer) muxer->finilizeFile();
  // Scheduled, so that it runs once, after the state has become idle.
  if (completion) mainQueue().async(std::move(completion));
  changeCurrentStateTo(MirroringEngineState::idle);
}

void MirroringEngine::stopStreamGenerationWithPossibleDelay() {
  disableKVO();
  CRVNLog(this, "stopStreamGenerationWithPossibleDelay");
  if (!tearsDownWithDelay(DMRManager::sharedInstance()->currentDeviceAlias())) {
    stopStreamGeneration();
    return;
  }
  const uint64_t generation = _generation;
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  mainQueue().after(kDelayedTeardown, [weak, generation] {
    auto self = weak.lock();
    if (self && self->isCurrentGeneration(generation)) self->stopStreamGeneration();
  });
}

}  // namespace crvn
