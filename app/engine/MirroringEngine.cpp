// MirroringEngine: the singleton, its state, the start and the restart.
#include "app/engine/MirroringEngine.h"

#include "app/engine/MPEG2TSDataProvider.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "app/engine/CaptureEngine.h"
#include "app/engine/DMRManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/MirroringSessionMaker.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/capture/WindowIdentity.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

const char* mainOrOther() { return mainQueue().isCurrent() ? " the main" : ""; }

std::string threadDescription() {
  char name[32] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return format("<thread %ld, name = %s>", long(syscall(SYS_gettid)), name);
}

}  // namespace

std::shared_ptr<MirroringEngine> MirroringEngine::sharedInstance() {
  // Never destroyed: the device layer keeps it as its delegate until the process ends.
  static auto* instance = new std::shared_ptr<MirroringEngine>([] {
    std::shared_ptr<MirroringEngine> engine(new MirroringEngine());
    engine->observeNotifications();
    return engine;
  }());
  return *instance;
}

MirroringEngine::MirroringEngine() : sessionMaker(std::make_shared<MirroringSessionMaker>()) {}

void MirroringEngine::setSessionMaker(std::shared_ptr<MirroringSessionMaker> maker) {
  std::scoped_lock lock(stateLock);
  sessionMaker = std::move(maker);
}

void MirroringEngine::observeNotifications() {
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  NotificationCenter::defaultCenter().addObserver(this, kLGTVNoDataRestartMirroringNotification, nullptr,
                                                  [weak](const Notification& notification) {
                                                    mainQueue().async([weak, notification] {
                                                      if (auto self = weak.lock())
                                                        self->restartMirroringDueToNodata(notification);
                                                    });
                                                  });
}

// ---- state ----

void MirroringEngine::changeCurrentStateTo(MirroringEngineState state) {
  {
    std::scoped_lock lock(stateLock);
    stateIsIdleForPulls = state == MirroringEngineState::idle;
    _currentState.set(int32_t(state));
  }
  // A CMAF pull waiting for the muxer ends once the engine is idle.
  { std::scoped_lock lock(sessionMutex); }
  sessionChanged.notify_all();
}

int MirroringEngine::currentState() const {
  std::scoped_lock lock(stateLock);
  return _currentState.get();
}

bool MirroringEngine::hasActivityCheckTimer() const { return _hasActivityCheckTimer; }

bool MirroringEngine::isStartingMirroring() const {
  std::scoped_lock lock(stateLock);
  const bool starting = currentState() == int(MirroringEngineState::starting);
  if (starting && !hasActivityCheckTimer())
    CRVNLog(this, "WARNING: activityCheckTimer is not defined when starting mirroring!");
  return starting;
}

bool MirroringEngine::isMirroring() const {
  std::scoped_lock lock(stateLock);
  const bool mirroring = currentState() == int(MirroringEngineState::mirroring);
  if (mirroring) {
    if (!hasActivityCheckTimer()) CRVNLog(this, "WARNING: activityCheckTimer is not defined when mirroring!");
    if (CorvaneTV_DevicesAndMedia::sharedInstance().transportState() != CRVNDeviceTransportState::Playing)
      CRVNLog(this, "WARNING: The SDK state is not Playing when mirroring!");
    if (lastTvDataRequestTime() == 0)
      CRVNLog(this, "WARNING: The TV never requested stream data when mirroring!");
  }
  return mirroring;
}

bool MirroringEngine::isIdle() const {
  std::scoped_lock lock(stateLock);
  const bool idle = currentState() == int(MirroringEngineState::idle);
  if (idle) {
    if (hasActivityCheckTimer()) CRVNLog(this, "WARNING: activityCheckTimer is defined when idle!");
    if (stopDLNAPlaybackCompletionBlock)
      CRVNLog(this, "WARNING: stopDLNAPlaybackCompletionBlock is defined when idle!");
  }
  return idle;
}

// ---- accessors ----

std::shared_ptr<SampleProcessor> MirroringEngine::currentSampleProcessor() const {
  std::scoped_lock lock(sessionMutex);
  return _sampleProcessor;
}

std::shared_ptr<CaptureEngine> MirroringEngine::captureEngine() const {
  std::scoped_lock lock(sessionMutex);
  return _captureEngine;
}

std::shared_ptr<SampleProcessorControl> MirroringEngine::sampleProcessorControl() const {
  return currentSampleProcessor();
}

std::shared_ptr<MPEG2TSDataProvider> MirroringEngine::tsDataProvider() const {
  std::scoped_lock lock(sessionMutex);
  return _tsDataProvider;
}

std::shared_ptr<FFmpegMuxer> MirroringEngine::currentFfmpegMuxer() const {
  std::scoped_lock lock(sessionMutex);
  return _ffmpegMuxer;
}

void MirroringEngine::setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer, const SampleProcessor* processor) {
  const int state = currentState();
  const bool running =
      state == int(MirroringEngineState::starting) || state == int(MirroringEngineState::mirroring);
  {
    std::scoped_lock lock(sessionMutex);
    if (running && processor && processor == _sampleProcessor.get()) {
      _ffmpegMuxer = std::move(muxer);  // leaves `muxer` empty
    }
  }
  if (muxer) {
    // A frame of a mirroring that is being torn down, or of an earlier one.
    CRVNLog(this, "Dropping a muxer that does not belong to the running mirroring");
    muxer->finilizeFile();
    return;
  }
  sessionChanged.notify_all();
}

std::shared_ptr<CRVNRendererDevice> MirroringEngine::currentDevice() const {
  return DMRManager::sharedInstance()->currentDevice();
}

std::string MirroringEngine::currentDeviceFriendlyName() const {
  const auto device = currentDevice();
  return device ? device->friendlyName().value_or("(null)") : "(null)";
}

int64_t MirroringEngine::now() const { return currentClock()->now().count(); }

double MirroringEngine::secondsSince(int64_t time) const { return double(now() - time) / 1e9; }

// ---- start ----

void MirroringEngine::startMirroring() {
  CRVNLog(this, format("%s called on%s thread %s", "-[MirroringEngine startMirroring]", mainOrOther(),
                       threadDescription().c_str()));
  const uint64_t generation = ++_generation;
  // A start while an earlier mirroring still stops is the new mirroring: the
  // earlier one ends here (what was to follow its stop is dropped), and none
  // of its deferred steps belongs to this generation.
  if (currentState() != int(MirroringEngineState::idle)) {
    CRVNLog(this, "The earlier mirroring is still stopping: it ends before the new one starts");
    {
      std::scoped_lock lock(stateLock);
      stopDLNAPlaybackCompletionBlock = nullptr;
    }
    stopStreamGeneration();
  }
  // The TV's word on the earlier stop may still come: it is not about this start.
  _earlierStopUnconfirmed =
      _stopAwaitsTVConfirmation.exchange(false) &&
      CorvaneTV_DevicesAndMedia::sharedInstance().transportState() != CRVNDeviceTransportState::Stopped;
  _startFailureTold = false;
  _missingSound.set(int32_t(MissingSound::none));
  changeCurrentStateTo(MirroringEngineState::starting);
  const auto device = currentDevice();
  if (device && device->respondsTo(CRVNPlayerPresentationMember::setPlaybackURL))
    device->setPlaybackURL(std::nullopt);
  if (!device) {
    // Nothing would ever leave the state starting: report and return to idle.
    CRVNLog(this, "ERROR: Cannot start mirroring - no target device is defined");
    postError(MirroringErrorCode::noTargetDevice);
    stopStreamGeneration();
    return;
  }
  CRVNLog(this, format("Start mirroring at %s", currentDeviceFriendlyName().c_str()));
  startMirroringClickTime = now();
  _lastTrackPositionUpdateTime = 0;
  _trackPositionUpdatesCount = 0;
  _didTVStartPlaying = false;
  _lastTvDataRequestTime = 0;
  {
    std::scoped_lock lock(lostTVLock);
    _lostTV.reset();
  }
  {
    std::scoped_lock lock(stateLock);
    stopDLNAPlaybackCompletionBlock = nullptr;
  }
  setMirroringDuration(0);
  prepareForMirroring();

  std::shared_ptr<MirroringSessionMaker> maker;
  {
    std::scoped_lock lock(stateLock);
    maker = sessionMaker;
  }
  const auto capture = captureEngine();
  const CaptureStartResult result =
      capture ? maker->startCapture(*capture) : CaptureStartResult::ScreenCaptureFailed;
  if (result != CaptureStartResult::CaptureRunning) {
    const bool screen = result == CaptureStartResult::ScreenCaptureFailed;
    CRVNLog(this, format("WARNING: Cannot start mirroring - %s",
                         screen ? "Screen capture failed" : "Audio capture failed"));
    postError(screen ? MirroringErrorCode::screenCaptureFailed : MirroringErrorCode::audioCaptureFailed,
              screen && capture ? capture->unreadableDisplayDepth() : 0);
    stopStreamGeneration();
    return;
  }
  enableKVO();
  const auto processor = currentSampleProcessor();
  const std::string url =
      processor && processor->isUsingX264Encoder() ? kMirrorURLWithoutHWEncoder : kMirrorURL;
  CRVNLog(this, format("Play %s on %s", url.c_str(), currentDeviceFriendlyName().c_str()));
  CorvaneTV_DevicesAndMedia::playMediaFromExtension(url, device, false);
  if (isCurrentGeneration(generation)) runActivityCheckTimer();
}

void MirroringEngine::prepareForMirroring() {
  CRVNLog(this, format("%s called on%s thread %s", "-[MirroringEngine prepareForMirroring]", mainOrOther(),
                       threadDescription().c_str()));
  defineTargetStreamResolution();
  std::shared_ptr<MirroringSessionMaker> maker;
  {
    std::scoped_lock lock(stateLock);
    maker = sessionMaker;
  }
  std::weak_ptr<MirroringEngine> weak = weak_from_this();
  if (!DMRManager::sharedInstance()->isCurrentDeviceCMAF() && !tsDataProvider()) {
    // The stream carries the system sound, or silence in its place
    // (isSystemAudioEnabled or isGeneratingSilentAudioStream): always sound.
    auto provider =
        MPEG2TSDataProvider::create(true, [] { return DMRManager::sharedInstance()->currentDeviceAlias(); });
    std::scoped_lock lock(sessionMutex);
    _tsDataProvider = std::move(provider);
  }
  if (!currentSampleProcessor()) {
    auto processor = maker->makeSampleProcessor(weak);
    std::scoped_lock lock(sessionMutex);
    _sampleProcessor = std::move(processor);
  }
  if (!captureEngine()) {
    auto capture = maker->makeCaptureEngine(weak);
    std::scoped_lock lock(sessionMutex);
    _captureEngine = std::move(capture);
  }
}

// ---- the source ----

void MirroringEngine::setCapturedWindowNumber(int64_t windowNumber) {
  {
    // A watch belongs to its number only.
    std::scoped_lock lock(capturedWindowLock);
    auto& source = _capturedWindowSource;
    if (source.window && source.window->windowNumber() != windowNumber) source.window.reset();
    source.windowNumber = windowNumber;
  }
  _capturedWindowNumber.set(windowNumber);
}

void MirroringEngine::setCapturedWindow(const WindowInfo& window) {
  auto identity = WindowIdentity::watch(window);
  {
    std::scoped_lock lock(capturedWindowLock);
    _capturedWindowSource = {window.windowNumber, std::move(identity)};
  }
  _capturedWindowNumber.set(window.windowNumber);
}

std::shared_ptr<WindowIdentity> MirroringEngine::capturedWindow() const {
  std::scoped_lock lock(capturedWindowLock);
  return _capturedWindowSource.window;
}

CaptureEngineHost::WindowSource MirroringEngine::capturedWindowSource() const {
  std::scoped_lock lock(capturedWindowLock);
  return _capturedWindowSource;
}

void MirroringEngine::defineTargetStreamResolution() {
  uint32_t height = capturedWindowNumber() != -1
                        ? 1080
                        : CaptureEngine::maxCaptureResolutionForDisplay(capturedDisplayID());
  height = std::min(height, 1080u);
  if (!CaptureEngine::isHardwareSuitableFor1080pStream() && height > 720) height = 720;
  CRVNLog(this, format("Set the video stream resolution %up", height));
  UserDefaults::standard().set("videoStreamHeight", Value(height));
}

// ---- restart ----

void MirroringEngine::restartMirroringOrStartIfIdle(bool startIfIdle) {
  if (currentState() == int(MirroringEngineState::stopping)) {
    // The stop under way was asked for (by the user, a lost window or device,
    // or an earlier restart): it is not turned into a restart.
    CRVNLog(this, "A stop is under way: the mirroring is not restarted");
  } else if (!isIdle()) {
    CRVNLog(this, "Restart screen mirroring");
    // A later stop request replaces this completion, and so cancels the restart.
    std::weak_ptr<MirroringEngine> weak = weak_from_this();
    stopMirroringWithCompletionBlock([weak] {
      if (auto self = weak.lock()) self->startMirroring();
    });
  } else if (startIfIdle) {
    startMirroring();
  }
}

void MirroringEngine::restartMirroringDueToNodata(const Notification&) {
  CRVNLog(this, "restartMirroringDueToNodata");
  restartMirroringOrStartIfIdle(false);
}

void MirroringEngine::postError(MirroringErrorCode code, uint32_t unreadableDisplayDepth) {
  Dict userInfo{{kMirroringErrorCodeKey, Value(int32_t(code))}};
  if (unreadableDisplayDepth != 0)
    userInfo.append(kMirroringErrorDisplayDepthKey, Value(int32_t(unreadableDisplayDepth)));
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification, this, std::move(userInfo)));
}

}  // namespace crvn
