#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/CaptureEngineHost.h"
#include "app/engine/H264EncoderContext.h"
#include "app/engine/SampleProcessorControl.h"
#include "app/engine/SampleProcessorHost.h"
#include "app/engine/VideoSettings.h"

namespace crvn {

class AudioManager;
class DispatchQueue;
class H264Encoder;

// A rectangle in pixels of a frame.
struct PixelRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The core of one mirroring: stream settings for the current device, the
// H.264 encoder and audio manager, four adaptive quality tiers, the
// constant-rate pacing loop, frame-border analysis and playback acceleration.
class SampleProcessor final : public CaptureSampleProcessor,
                              public SampleProcessorControl,
                              public H264EncoderContext,
                              public std::enable_shared_from_this<SampleProcessor> {
 public:
  static constexpr const char* kClassName = "SampleProcessor";
  static constexpr const char* kVideoCaptureQueueLabel = "CorvaneTVVideoCaptureSerialQueue";
  static constexpr const char* kVideoAnalysisQueueLabel = "CorvaneTVVideoAnalysisQueue";
  static constexpr const char* kNoHWEncoderURL = "mirror://RizEvuzed?noHWEncoder=true";

  // Makes a serial queue with a label; tests hand in their own queue.
  using QueueFactory = std::function<std::shared_ptr<DispatchQueue>(const std::string& label)>;

  // init: settings, encoder and audio manager ready, delivery off.
  static std::shared_ptr<SampleProcessor> create(std::weak_ptr<SampleProcessorHost> host,
                                                 QueueFactory queueFactory = {});
  ~SampleProcessor() override;
  SampleProcessor(const SampleProcessor&) = delete;
  SampleProcessor& operator=(const SampleProcessor&) = delete;

  // Called by the mirroring engine.
  void stopOperation();
  bool isUsingX264Encoder() const override;
  bool isDeliveringMediaData() const { return _isDeliveringMediaData; }
  void setIsDeliveringMediaData(bool isDeliveringMediaData);
  void setSamsungNativeQualityTier(int32_t tier, bool forceUpdate);
  void updateCurrentTrackPosition(double positionSec);

  // Called by the capture engine.
  VideoSettings videoSettings() const override;
  void updateCurrentVideoFrame(VideoFrameRef frame, uint32_t orientation) override;
  void deliverAudioSample(const AudioSampleBuffer& sample) override;

  // Called by the screen-mirroring tab.
  void increaseAccelerationMarginBy(double seconds) override;
  void restartAudio() override;

  std::shared_ptr<H264Encoder> h264Encoder() const;
  void setH264Encoder(std::shared_ptr<H264Encoder> encoder);
  std::shared_ptr<AudioManager> audioManager() const;
  void setAudioManager(std::shared_ptr<AudioManager> manager);

  // H264EncoderContext (read by the encoders).
  uint64_t startPlaybackTime() const override { return _startPlaybackTime; }
  uint64_t playbackAccelerationAccumulatedTime() const override { return _playbackAccelerationAccumulatedTime; }
  std::shared_ptr<FFmpegMuxer> ffmpegMuxer() const override;
  bool isPlaying() const override;
  bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                             bool isNewHLSSegment) override;
  void setStartPlaybackTime(uint64_t time);
  void setPlaybackAccelerationAccumulatedTime(uint64_t time);

  static bool isDeviceGoodPerformer() { return true; }

  // Stream settings and quality tiers.
  void createAudioManager();
  FrameSize targetVideoResolutionForFrameSize(FrameSize size) const;
  void initializeVideoSettingsForFrameSize(FrameSize size);
  void initializeH264EncoderForFrameSize(FrameSize size);
  void updateAdaptiveSettingsTiers();
  void placeBufferSizeSample(uint64_t bytes);
  uint64_t averagebufferSampleSize() const;
  void resetStatistics();
  void adaptStreamSettingsForTSBufferSize(uint64_t bytes);
  void updateStreamSettingsForTier(uint32_t tier, bool forceUpdate);
  std::array<AdaptiveSettingsTier, 4> adaptiveSettingsTiers() const;
  uint32_t currentAdaptiveSettingsTier() const;
  int64_t currentPlaybackAccelerationMargin() const { return _currentPlaybackAccelerationMargin; }

  // Pacing and playback acceleration.
  void grabVideoFrame();
  void scheduleNextGrabVideoFrameFromCaptureTime(uint64_t captureTime);
  void deliverVideoFrame(const VideoFrameRef& frame, uint64_t captureTime);
  void acceleratePlaybackForDelay(uint64_t delay);
  void acceleratePlaybackBy(double seconds);
  bool isAcceleratingAtTime(uint64_t captureTime) const;
  uint64_t timeSinceLastFrameUpdateNSec() const;
  uint64_t currentPlaybackAccelerationStartTime() const { return _currentPlaybackAccelerationStartTime; }
  uint64_t currentPlaybackAccelerationEndTime() const { return _currentPlaybackAccelerationEndTime; }
  uint64_t lastPlaybackAccelerationEndTime() const { return _lastPlaybackAccelerationEndTime; }
  uint64_t lastPlaybackDelay() const { return _lastPlaybackDelay; }
  // The capture time of a tick that runs at `now`: the previous one plus the
  // whole number of periods nearest to the time that passed (at least one).
  static uint64_t pacedCaptureTime(uint64_t previous, uint64_t now, uint32_t framesPerSecond);
  // Capture times of the copies that fill a gap of more than 0.2 s between
  // the expected time and the tick's.
  static std::vector<uint64_t> gapFillingCaptureTimes(uint64_t expected, uint64_t captureTime);

  // Frame analysis and cropping.
  static double cropAspectRatioForFrame(const VideoFrame& frame, uint32_t orientation);
  static int32_t shouldCropFrameTo16x9(const VideoFrame& frame, uint32_t orientation);
  static int32_t isRectSolid(const PixelRect& rect, const VideoFrame* frame);
  static int32_t isRectDark(const PixelRect& rect, const VideoFrame* frame);
  VideoFrameRef createProcessedVideoFrameFrom(const VideoFrameRef& frame, uint32_t orientation, bool shouldRotate) const;
  void analyzeFrame(const VideoFrameRef& frame, uint32_t orientation);
  bool shouldCropFrame() const { return _shouldCropFrameTo16x9; }

 private:
  SampleProcessor(std::weak_ptr<SampleProcessorHost> host, QueueFactory queueFactory);
  void initialize();
  std::string currentDeviceAlias() const;
  bool isCurrentDeviceCMAF() const;
  uint64_t now() const;
  uint64_t framePeriodNSec() const;
  void createMuxerIfNeeded(const std::shared_ptr<SampleProcessorHost>& host, const std::shared_ptr<H264Encoder>& encoder);
  void routeFrame(const std::shared_ptr<SampleProcessorHost>& host, const std::shared_ptr<H264Encoder>& encoder,
                  const VideoFrameRef& frame, uint64_t captureTime);
  void startAnalysis(const VideoFrameRef& frame, uint32_t orientation);

  std::weak_ptr<SampleProcessorHost> host;
  QueueFactory queueFactory;

  // Settings, tiers, encoder and audio manager.
  mutable std::recursive_mutex settingsLock;
  VideoSettings _videoSettings;
  std::shared_ptr<H264Encoder> _h264Encoder;
  std::shared_ptr<AudioManager> _audioManager;
  std::array<AdaptiveSettingsTier, 4> _adaptiveSettingsTiers{};
  uint32_t _currentAdaptiveSettingsTier = UINT32_MAX;
  int32_t currentAdaptiveSettingsTierSamsungTizen = -1;
  int32_t adaptiveSettingsTierChangeIndication = 0;
  uint64_t adaptiveSettingsTierChangeIndictionUpdateTime = 0;
  std::deque<uint64_t> bufferSizeSamples;
  std::shared_ptr<DispatchQueue> videoEncodingSerialQueue;
  std::shared_ptr<DispatchQueue> analysisQueue;
  std::atomic<bool> softwareEncoderChosen{false};

  // Delivery and acceleration; the acceleration fields change under
  // accelerationLock and are read without it.
  std::atomic<bool> _isDeliveringMediaData{false};
  mutable std::mutex accelerationLock;
  std::atomic<int64_t> _currentPlaybackAccelerationMargin{-1};
  std::atomic<uint64_t> _startPlaybackTime{0};
  std::atomic<uint64_t> _playbackAccelerationAccumulatedTime{0};
  std::atomic<uint64_t> _currentPlaybackAccelerationStartTime{0};
  std::atomic<uint64_t> _currentPlaybackAccelerationEndTime{0};
  std::atomic<uint64_t> _lastPlaybackAccelerationEndTime{0};
  std::atomic<uint64_t> _lastPlaybackDelay{0};
  uint64_t hlsSegmentStartTime = 0;  // pacing queue

  // The newest captured frame.
  mutable std::mutex latestVideoFrameUpdateLock;
  VideoFrameRef latestVideoFrame;
  uint32_t latestVideoFrameOrientation = 1;
  std::atomic<uint64_t> previousScreenUpdateTime{0};
  uint64_t previousVideoFrameGenerationTime = 0;  // pacing queue
  std::string lastAspectRatio;                    // pacing queue

  // Analysis, shared between the tick and the analysis queue.
  std::atomic<uint64_t> previousFrameAnalysisEndTime{0};
  std::atomic<bool> isAnalysingFrame{false};
  std::atomic<bool> _shouldCropFrameTo16x9{false};
  std::atomic<const VideoFrame*> lastAnalyzedFrame{nullptr};
  const bool isRunningOnLowPerformanceiPad = false;
};

}  // namespace crvn
