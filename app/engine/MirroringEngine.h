#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/AudioManagerHost.h"
#include "app/engine/CaptureEngineHost.h"
#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/engine/SampleProcessorHost.h"
#include "corvanetvsdk/facade/CRVNDeviceTransportState.h"
#include "corvanetvsdk/facade/CorvaneTVDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notifications/Observable.h"

namespace crvn {

class CaptureEngine;
class CRVNRendererDevice;
class FFmpegMuxer;
class MPEG2TSDataProvider;
class MirroringSessionMaker;
class Notification;
class SampleProcessor;

// The controller of screen mirroring: one mirroring at a time, from capture
// to the device layer's playback and back, with a 1-second watchdog. It is
// also the device layer's host delegate, whose stream pulls it answers, and
// the host of the capture engine, sample processor and audio manager of each
// mirroring. Start, stop, teardown and the watchdog run on the main queue;
// the pulls run on their callers' queues. Every deferred step belongs to the
// mirroring that scheduled it (its generation).
class MirroringEngine final : public CorvaneTVDelegate,
                              public CaptureEngineHost,
                              public AudioManagerHost,
                              public SampleProcessorHost,
                              public MirroringEngineControl,
                              public std::enable_shared_from_this<MirroringEngine> {
 public:
  static constexpr const char* kClassName = "MirroringEngine";
  static constexpr const char* kMirrorURL = "mirror://RizEvuzed";
  static constexpr const char* kMirrorURLWithoutHWEncoder = "mirror://RizEvuzed?noHWEncoder=true";
  static constexpr const char* kLGTVNoDataRestartMirroringNotification = "CRVNLGTVNoDataRestartMirroring";
  static constexpr Duration kActivityCheckInterval = std::chrono::seconds(1);
  static constexpr Duration kSelfTeardownDelay = std::chrono::seconds(6);
  static constexpr Duration kDelayedTeardown = std::chrono::seconds(4);
  static constexpr double kTrackPositionTimeoutSec = 30.0;
  static constexpr double kTvDataRequestsTimeoutSec = 30.0;
  static constexpr double kFirstTvDataRequestTimeoutSec = 40.0;
  static constexpr double kTvPlaybackStartTimeoutSec = 40.0;
  static constexpr double kSamsung2013PlaybackStartTimeoutSec = 60.0;
  static constexpr uint64_t kNullTSPacketsBytes = 18800;

  // Made on first use; lives for the whole process.
  static std::shared_ptr<MirroringEngine> sharedInstance();
  // Installed before the first start; the default makes the real objects.
  void setSessionMaker(std::shared_ptr<MirroringSessionMaker> maker);

  // Control (main queue).
  void startMirroring() override;
  void stopMirroring();
  void stopMirroringWithCompletionBlock(std::function<void()> completion) override;
  void stopMirroringWithError(MirroringErrorCode code);
  void stopStreamGeneration();
  void stopStreamGenerationWithPossibleDelay();
  void restartMirroringOrStartIfIdle(bool startIfIdle) override;
  void restartMirroringDueToNodata(const Notification& notification);
  void defineTargetStreamResolution() override;
  void prepareForMirroring();
  void runActivityCheckTimer();
  void stopActivityCheckTimer();
  void checkActivityState();

  // State.
  void changeCurrentStateTo(MirroringEngineState state);
  int currentState() const override;
  Observable<int32_t>& currentStateObservable() override { return _currentState; }
  bool isStartingMirroring() const;
  bool isMirroring() const override;
  bool isIdle() const override;

  // Accessors.
  double mirroringDuration() const override { return _mirroringDuration.get(); }
  Observable<double>& mirroringDurationObservable() override { return _mirroringDuration; }
  std::shared_ptr<SampleProcessor> currentSampleProcessor() const;
  std::shared_ptr<CaptureEngine> captureEngine() const override;
  std::shared_ptr<SampleProcessorControl> sampleProcessorControl() const override;
  Observable<int32_t>* missingSoundObservable() override { return &_missingSound; }
  // The MPEG-TS data provider; none for a device that takes CMAF.
  std::shared_ptr<MPEG2TSDataProvider> tsDataProvider() const;
  std::shared_ptr<FFmpegMuxer> currentFfmpegMuxer() const override;
  void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer, const SampleProcessor* processor) override;
  uint32_t capturedDisplayID() const override { return _capturedDisplayID.get(); }
  void setCapturedDisplayID(uint32_t display) override { _capturedDisplayID.set(display); }
  int64_t capturedWindowNumber() const override { return _capturedWindowNumber.get(); }
  void setCapturedWindowNumber(int64_t windowNumber) override;
  void setCapturedWindow(const WindowInfo& window) override;
  std::shared_ptr<WindowIdentity> capturedWindow() const override;
  WindowSource capturedWindowSource() const override;
  Observable<uint32_t>& capturedDisplayIDObservable() override { return _capturedDisplayID; }
  Observable<int64_t>& capturedWindowNumberObservable() override { return _capturedWindowNumber; }
  // Clock times in ns; 0 for none.
  int64_t lastTrackPositionUpdateTime() const { return _lastTrackPositionUpdateTime; }
  void setLastTrackPositionUpdateTime(int64_t time) { _lastTrackPositionUpdateTime = time; }
  int64_t lastTvDataRequestTime() const { return _lastTvDataRequestTime; }
  void setLastTvDataRequestTime(int64_t time) { _lastTvDataRequestTime = time; }
  bool isDisabledKVO() const { return _isDisabledKVO; }
  uint64_t trackPositionUpdatesCount() const { return _trackPositionUpdatesCount; }
  bool didTVStartPlaying() const { return _didTVStartPlaying; }
  bool hasActivityCheckTimer() const;

  // Observation of the device layer's facade.
  void enableKVO();
  void disableKVO();
  static const char* transportStateString(int32_t state);

  // CorvaneTVDelegate.
  bool respondsTo(CorvaneTVDelegateMember member) const override;
  void readDataOfLength(uint64_t maxLength, DataCompletion completion) override;
  void readCMAFFragmentsOfMaxLength(uint64_t maxLength, CMAFCompletion completion) override;
  void startNewCMAFStream() override;
  Data readDataSegmentOfDuration(double& duration) override;
  void HLSInitialClear() override {}
  void resetStream() override;
  bool isIdle() override { return static_cast<const MirroringEngine*>(this)->isIdle(); }
  void corvanetvStatusChanged(int32_t status) override;
  void playbackFailedWithError(int32_t code) override;
  bool showSDKAlertForType(int32_t type) override;
  void alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject& subject) override;
  void deviceAnswersAgain(const CRVNAlertSubject& subject) override;
  void rokuDeviceDidBecomeActive(const std::string& uuid) override;

  // CaptureEngineHost.
  std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const override;
  void soundIsMissing(MissingSound why) override;

  // AudioManagerHost.
  std::shared_ptr<AudioDataChunkReceiver> ffmpegMuxer() const override;
  std::shared_ptr<AudioDataChunkReceiver> mpeg2tsEncoder() const override;
  std::optional<AudioPlaybackTimes> sampleProcessorTimes() const override;

  // SampleProcessorHost.
  std::weak_ptr<AudioManagerHost> audioManagerHost() const override;
  bool isSystemAudioEnabled() const override;
  bool isPlaying() const override;
  FrameSize rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) const override;
  VideoFrameRef currentWindowScreenshotInYUV(bool convert) override;
  std::optional<MPEG2TSBacklog> mpeg2tsBacklog() const override;
  void setMPEG2TSPlaybackTimes(uint64_t startPlaybackTime, uint64_t accumulatedAcceleration) override;
  bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                             bool isNewHLSSegment) override;
  bool setPlaybackAccelerationMarginSec(double margin) override;
  bool setPlaybackURL(const std::string& url) override;
  std::optional<uint64_t> durationToSkipFrameInNanoSec(uint64_t startPlaybackTime,
                                                       uint64_t accumulatedSkippedFrameTime, uint32_t fps,
                                                       uint32_t maxKeyFrameInterval) override;

 private:
  MirroringEngine();
  void observeNotifications();
  std::shared_ptr<CRVNRendererDevice> currentDevice() const;
  std::string currentDeviceFriendlyName() const;
  int64_t now() const;
  double secondsSince(int64_t time) const;
  void setMirroringDuration(double seconds) { _mirroringDuration.set(seconds); }
  // Whether the deferred step of that generation still belongs to the running mirroring.
  bool isCurrentGeneration(uint64_t generation) const { return generation == _generation; }
  // `unreadableDisplayDepth`: see kMirroringErrorDisplayDepthKey (0: none).
  void postError(MirroringErrorCode code, uint32_t unreadableDisplayDepth = 0);
  // `endDeviceSession`: the device layer ends the TV's session, and so stops
  // (or, while the TV cannot be reached, owes) what it launched there, not
  // only the media.
  void stopMirroring(bool endDeviceSession);
  // The device layer's alert of the latest loss of the current TV during this
  // mirroring, when it came, and when the TV answered again after it (clock
  // times in ns, 0 for none).
  struct LostTV {
    std::string title;
    std::string message;
    CRVNAlertSubject subject;
    int64_t lostAt = 0;
    int64_t backAt = 0;
  };
  // That loss, when the TV has asked for no data since it answered again
  // (or at all, while it has not): the silence the watchdog found is that
  // TV's being out of reach.
  std::optional<LostTV> lostTVAskedForNothingSince() const;
  // The alert's device is the current one (CRVNAlertSubject::isAbout): at
  // its host, by its uuid, or by its name without one.
  bool namesCurrentDevice(const CRVNAlertSubject& subject) const;
  void switchFrameDeliveryOn();
  // Observed changes of the facade (main queue).
  void trackPositionChanged(double position);
  void transportStateChanged(CRVNDeviceTransportState state);
  void qualityTierChanged(int32_t tier);

  std::shared_ptr<MirroringSessionMaker> sessionMaker;

  // State and control, changed on the main queue under the engine's lock.
  mutable std::recursive_mutex stateLock;
  Observable<int32_t> _currentState{int32_t(MirroringEngineState::idle)};
  // What the latest stop request asked to run after the teardown.
  std::function<void()> stopDLNAPlaybackCompletionBlock;
  std::unique_ptr<RepeatingTimer> activityCheckTimer;
  std::atomic<bool> _hasActivityCheckTimer{false};
  std::atomic<uint64_t> _generation{0};
  // The latest stop asked the TV, whose Stopped has not come yet; and, for
  // the start under way, the TV had not confirmed the earlier stop when it
  // began: the next Stopped during the start is that stop's.
  std::atomic<bool> _stopAwaitsTVConfirmation{false};
  std::atomic<bool> _earlierStopUnconfirmed{false};
  // During the start under way, the device layer said that the current TV
  // did not take it (it refused it, or did not start it): the Stopped that
  // follows is that start's own, which the earlier stop's never comes with.
  std::atomic<bool> _startFailureTold{false};

  // Read by the pulls and the pipeline on their own queues.
  std::atomic<int64_t> startMirroringClickTime{0};
  std::atomic<int64_t> _lastTrackPositionUpdateTime{0};
  std::atomic<int64_t> _lastTvDataRequestTime{0};
  std::atomic<uint64_t> _trackPositionUpdatesCount{0};
  std::atomic<bool> _didTVStartPlaying{false};
  std::atomic<bool> _isDisabledKVO{true};
  Observable<uint32_t> _capturedDisplayID{0};
  Observable<int64_t> _capturedWindowNumber{-1};
  // The source's window number and the picked window of that number (or
  // none), changed together; _capturedWindowNumber follows for its observers.
  mutable std::mutex capturedWindowLock;
  WindowSource _capturedWindowSource;
  Observable<double> _mirroringDuration{0.0};
  // Why this mirroring goes on without the sound asked for (MissingSound).
  Observable<int32_t> _missingSound{int32_t(MissingSound::none)};

  mutable std::mutex lostTVLock;
  std::optional<LostTV> _lostTV;

  // The objects of one mirroring; a CMAF pull waits on sessionChanged for the muxer.
  mutable std::mutex sessionMutex;
  std::condition_variable sessionChanged;
  std::shared_ptr<SampleProcessor> _sampleProcessor;
  std::shared_ptr<CaptureEngine> _captureEngine;
  std::shared_ptr<FFmpegMuxer> _ffmpegMuxer;
  std::shared_ptr<MPEG2TSDataProvider> _tsDataProvider;
  std::atomic<bool> stateIsIdleForPulls{true};
};

}  // namespace crvn
