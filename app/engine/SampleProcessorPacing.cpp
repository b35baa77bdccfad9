// The time-keeping half of SampleProcessor: the constant-rate pacing loop,
// frame delivery, muxer creation and playback acceleration.
#include <cmath>

#include "app/engine/AudioManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/H264Encoder.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr uint64_t kTenMilliseconds = 10000000;
constexpr uint64_t kOneSecond = 1000000000;

bool isSamsungNative(const std::string& alias) {
  return alias == "SamsungTVNative" || alias == "SamsungTVNative_Manual" || alias == "RAZSamsung";
}
}  // namespace

uint64_t SampleProcessor::now() const { return static_cast<uint64_t>(currentClock()->now().count()); }

uint64_t SampleProcessor::framePeriodNSec() const {
  const uint32_t fps = std::max<uint32_t>(videoSettings().framesPerSecond, 1);
  return kOneSecond / fps;
}

uint64_t SampleProcessor::pacedCaptureTime(uint64_t previous, uint64_t now, uint32_t framesPerSecond) {
  if (previous == 0) return now;
  const double period = 1.0 / std::max<uint32_t>(framesPerSecond, 1);
  const double elapsed = (double(now) - double(previous)) / 1e9;
  int64_t n = std::llround(elapsed / period);
  if (n <= 0) n = 1;
  return previous + static_cast<uint64_t>(double(n) * period * 1e9);
}

std::vector<uint64_t> SampleProcessor::gapFillingCaptureTimes(uint64_t expected, uint64_t c) {
  std::vector<uint64_t> times;
  if (expected == 0 || expected + kTenMilliseconds >= c) return times;
  const uint64_t gap = c - expected;
  if (gap <= 200000000) return times;
  const uint64_t k = gap / 200000000;
  for (uint64_t i = 0; i < k; ++i) times.push_back(expected + i * gap / k);
  return times;
}

void SampleProcessor::setIsDeliveringMediaData(bool value) {
  if (_isDeliveringMediaData.exchange(value) == value || !value) return;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::scoped_lock lock(settingsLock);
    if (videoEncodingSerialQueue) {
      CRVNLog(this, "WARNING: FPS manager was already running when isDeliveringMediaData is being set!");
      return;
    }
    CRVNLog(this, "Start FPS manager");
    queue = videoEncodingSerialQueue = queueFactory(kVideoCaptureQueueLabel);
  }
  queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->grabVideoFrame();
  });
}

void SampleProcessor::updateCurrentVideoFrame(VideoFrameRef frame, uint32_t orientation) {
  previousScreenUpdateTime = now();
  std::scoped_lock lock(latestVideoFrameUpdateLock);
  latestVideoFrame = std::move(frame);
  latestVideoFrameOrientation = orientation;
}

uint64_t SampleProcessor::timeSinceLastFrameUpdateNSec() const {
  const uint64_t previous = previousScreenUpdateTime;
  return previous ? now() - previous : 0;
}

void SampleProcessor::grabVideoFrame() {
  if (!_isDeliveringMediaData) return;
  const uint32_t fps = videoSettings().framesPerSecond;
  const uint64_t c = pacedCaptureTime(previousVideoFrameGenerationTime, now(), fps);
  if (isAcceleratingAtTime(c)) {
    scheduleNextGrabVideoFrameFromCaptureTime(c);
    return;
  }
  auto owner = host.lock();
  if (owner && owner->capturedWindowNumber() >= 0) {
    if (auto frame = owner->currentWindowScreenshotInYUV(isUsingX264Encoder())) deliverVideoFrame(frame, c);
    scheduleNextGrabVideoFrameFromCaptureTime(c);
    return;
  }
  VideoFrameRef frame;
  uint32_t orientation = 1;
  {
    std::scoped_lock lock(latestVideoFrameUpdateLock);
    frame = latestVideoFrame;
    orientation = latestVideoFrameOrientation;
  }
  if (!frame) {
    CRVNLog(this, format("WARNING: %s called when a video frame is not available, skipping a frame",
                         "-[SampleProcessor grabVideoFrame]"));
    scheduleNextGrabVideoFrameFromCaptureTime(c);
    return;
  }
  const uint64_t expected = previousVideoFrameGenerationTime ? previousVideoFrameGenerationTime + framePeriodNSec() : 0;
  // The default is written only when the shape changes.
  const std::string aspectRatio = format("%g", double(float(frame->height) / float(frame->width)));
  if (aspectRatio != lastAspectRatio) {
    lastAspectRatio = aspectRatio;
    UserDefaults::standard().set("aspectRatio", Value(aspectRatio));
  }
  if (!isRunningOnLowPerformanceiPad && !isAnalysingFrame && lastAnalyzedFrame != frame.get() &&
      c < expected + kTenMilliseconds && now() - previousFrameAnalysisEndTime > 2 * kOneSecond) {
    if (cropAspectRatioForFrame(*frame, orientation) > 0)
      startAnalysis(frame, orientation);
    else
      _shouldCropFrameTo16x9 = false;
  }
  if (_shouldCropFrameTo16x9) {
    if (auto processed = createProcessedVideoFrameFrom(frame, orientation, false)) frame = processed;
  }
  const auto copies = gapFillingCaptureTimes(expected, c);
  if (!copies.empty()) {
    CRVNLog(this, format("The delay since the last frame generation is %.2f sec, greater than %.2f sec. Inject %llu "
                         "extra frames.",
                         double(c - expected) / 1e9, 0.2, static_cast<unsigned long long>(copies.size())));
    for (uint64_t time : copies) deliverVideoFrame(frame, time);
  }
  deliverVideoFrame(frame, c);
  scheduleNextGrabVideoFrameFromCaptureTime(c);
}

void SampleProcessor::scheduleNextGrabVideoFrameFromCaptureTime(uint64_t c) {
  if (!_isDeliveringMediaData) return;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::scoped_lock lock(settingsLock);
    queue = videoEncodingSerialQueue;
  }
  if (!queue) return;
  previousVideoFrameGenerationTime = c;
  const uint64_t next = c + framePeriodNSec();
  const uint64_t time = now();
  auto tick = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->grabVideoFrame();
  };
  if (next > time + kTenMilliseconds) {
    queue->after(Duration(next - time), tick);
  } else {
    CRVNLog(this, format("WARNING: currentTime >= nextFrameCaptureTime in %s. We probably have HPC issues. Schedule "
                         "the next frame immediately.",
                         "-[SampleProcessor scheduleNextGrabVideoFrameFromCaptureTime:]"));
    queue->async(tick);
  }
}

void SampleProcessor::deliverVideoFrame(const VideoFrameRef& frame, uint64_t c) {
  if (!_isDeliveringMediaData || isAcceleratingAtTime(c) || !frame) return;
  auto owner = host.lock();
  if (!owner) return;
  if (_startPlaybackTime == 0) {
    setStartPlaybackTime(c);
    if (auto manager = audioManager()) manager->startAudioAtTime(c);
  }
  FrameSize size{double(frame->width), double(frame->height)};
  const std::string alias = currentDeviceAlias();
  if (isSamsungNative(alias)) {
    const VideoSettings s = videoSettings();
    size = {double(s.width), double(s.height)};
    auto encoder = h264Encoder();
    if (encoder && (encoder->streamWidth() != s.width || encoder->streamHeight() != s.height ||
                    encoder->maxKeyFrameInterval() != s.maxKeyFrameInterval)) {
      setH264Encoder(nullptr);
      CRVNLog(this, format("Change the stream resolution/keyframeInterval to %d x %d, %d", s.width, s.height,
                           s.maxKeyFrameInterval));
    }
  }
  if (!h264Encoder()) initializeH264EncoderForFrameSize(size);
  auto encoder = h264Encoder();
  if (!encoder) return;
  createMuxerIfNeeded(owner, encoder);

  if (_currentPlaybackAccelerationStartTime != 0) {
    if (isAcceleratingAtTime(c)) return;
    std::scoped_lock lock(accelerationLock);
    const uint64_t start = _currentPlaybackAccelerationStartTime;
    if (start != 0 && c >= start) {
      setPlaybackAccelerationAccumulatedTime(_playbackAccelerationAccumulatedTime + (c - start));
      _currentPlaybackAccelerationStartTime = 0;
      _currentPlaybackAccelerationEndTime = 0;
      _lastPlaybackAccelerationEndTime = c;
      CRVNLog(this, "Finished acceleration");
    }
  }
  routeFrame(owner, encoder, frame, c);
}

void SampleProcessor::createMuxerIfNeeded(const std::shared_ptr<SampleProcessorHost>& owner,
                                          const std::shared_ptr<H264Encoder>& encoder) {
  if (!isCurrentDeviceCMAF() || owner->currentFfmpegMuxer()) return;
  const std::string alias = currentDeviceAlias();
  const bool delayed = !encoder->isHWAccelerated();
  int32_t maximum = 200, minimum = 150;
  if (alias == "LGTVNative" || alias == "OONCMAFLG") {
    maximum = owner->capturedWindowNumber() >= 0 ? 2000 : 1000;
    minimum = 0;
  } else if (isSamsungNative(alias)) {
    maximum = 2000;
    minimum = 0;
    std::scoped_lock lock(settingsLock);
    _videoSettings.playbackAccelerationMargin = -1.0;
    _videoSettings.bufferDurationAccelerationMargin = -1.0;
    CRVNLog(this, format("Samsung CMAF Settings maxKeyFrameInterval[%d] dataRate[%zu] maxFragmentSize[%d]",
                         _videoSettings.maxKeyFrameInterval, size_t(_videoSettings.dataRateVT.maxBytesPerSecond),
                         2000));
  }
  owner->setFfmpegMuxer(FFmpegMuxer::create(videoSettings(), delayed, maximum, minimum), this);
}

void SampleProcessor::routeFrame(const std::shared_ptr<SampleProcessorHost>& owner,
                                 const std::shared_ptr<H264Encoder>& encoder, const VideoFrameRef& frame, uint64_t c) {
  if (isCurrentDeviceCMAF()) {
    encoder->encodeFrameWithPixelBuffer(frame, c, false);
    return;
  }
  if (MirroringDeviceProfile::isCurrentDeviceHLS()) {
    const uint64_t t = c - _playbackAccelerationAccumulatedTime;
    const bool newSegment = hlsSegmentStartTime == 0 || t - hlsSegmentStartTime > kOneSecond;
    if (newSegment) hlsSegmentStartTime = t;
    encoder->encodeFrameWithPixelBuffer(frame, c, newSegment);
    return;
  }
  const auto backlog = owner->mpeg2tsBacklog();
  if (!backlog) return;
  const uint64_t n = now();
  const uint64_t e = backlog->earliestBufferedCaptureTime;
  const double buffered = (e != 0 && n > e) ? double(n - e) / 1e9 : 0;
  const VideoSettings s = videoSettings();
  const uint64_t lastEnd = _lastPlaybackAccelerationEndTime;
  if (lastEnd < n && s.bufferDurationAccelerationMargin > 0 && buffered > s.bufferDurationAccelerationMargin &&
      n - lastEnd > 2 * kOneSecond && !encoder->isX264Encoder() && _currentPlaybackAccelerationStartTime == 0 &&
      owner->currentState() == 3) {
    const double a = std::min(double(s.maxPlaybackAccelerationSec), buffered - 0.1);
    const uint64_t bytes = backlog->bufferedMPEG2TSBytes;
    CRVNLog(this, format("%.2f sec of stream data is buffered on the sender, will try accelerating by %.2f sec. TS "
                         "buffer size: %zu bytes (%.2f MB)",
                         buffered, a, size_t(bytes), double(bytes) / 1e6));
    acceleratePlaybackBy(a);
    return;
  }
  adaptStreamSettingsForTSBufferSize(backlog->bufferedMPEG2TSBytes);
  encoder->encodeFrameWithPixelBuffer(frame, c, false);
}

bool SampleProcessor::isAcceleratingAtTime(uint64_t c) const {
  const uint64_t start = _currentPlaybackAccelerationStartTime;
  if (start == 0 || c <= start) return false;
  return double(_currentPlaybackAccelerationEndTime) - double(framePeriodNSec()) > double(c);
}

void SampleProcessor::updateCurrentTrackPosition(double p) {
  if (!_isDeliveringMediaData || _currentPlaybackAccelerationMargin < 0 || _currentPlaybackAccelerationStartTime != 0)
    return;
  const uint64_t live = now() - (_startPlaybackTime + _playbackAccelerationAccumulatedTime);
  const uint64_t position = static_cast<uint64_t>(p * 1e9);
  if (live < position) {
    CRVNLog(this, format("TV playback reported to be %f sec ahead!", double(position - live) / 1e9));
    return;
  }
  acceleratePlaybackForDelay(live - position);
}

void SampleProcessor::acceleratePlaybackForDelay(uint64_t d) {
  if (!_isDeliveringMediaData) return;
  const VideoSettings s = videoSettings();
  std::shared_ptr<AudioManager> manager = audioManager();
  auto owner = host.lock();
  const bool lgCMAF = currentDeviceAlias() == "LGTVNative" && isCurrentDeviceCMAF();
  std::scoped_lock lock(accelerationLock);
  const int64_t margin = _currentPlaybackAccelerationMargin;
  const uint64_t time = now();
  const uint64_t lastEnd = _lastPlaybackAccelerationEndTime;
  if (margin < 0 || _currentPlaybackAccelerationStartTime != 0 || (lastEnd < time && time - lastEnd < kOneSecond))
    return;
  const uint64_t m = static_cast<uint64_t>(margin);
  if ((m < d && d > _lastPlaybackDelay + kOneSecond) || d > m + kOneSecond || lgCMAF) {
    uint64_t duration = 0;
    if (lgCMAF) {
      duration = owner ? owner->durationToSkipFrameInNanoSec(_startPlaybackTime, _playbackAccelerationAccumulatedTime,
                                                             s.framesPerSecond, s.maxKeyFrameInterval)
                             .value_or(0)
                       : 0;
    } else {
      duration = std::min<uint64_t>(d > m ? d - m : 0, s.maxPlaybackAccelerationSec * kOneSecond);
    }
    if (duration > kOneSecond / std::max<uint32_t>(s.framesPerSecond, 1)) {
      _currentPlaybackAccelerationStartTime = time;
      _currentPlaybackAccelerationEndTime = time + duration;
      if (manager) manager->skipAudioFromTime(time, time + duration);
      _currentPlaybackAccelerationMargin = margin + 250000000;
      CRVNLog(this, format("TV playback is %.4f sec late, accelerating by %.4f sec. Increasing acceleration margin to "
                           "%.2f",
                           double(d) / 1e9, double(duration) / 1e9, double(_currentPlaybackAccelerationMargin) / 1e9));
    }
  }
  _lastPlaybackDelay = d;
}

void SampleProcessor::acceleratePlaybackBy(double seconds) {
  if (!_isDeliveringMediaData) return;
  std::shared_ptr<AudioManager> manager = audioManager();
  std::scoped_lock lock(accelerationLock);
  if (_currentPlaybackAccelerationStartTime != 0) return;
  const uint64_t time = now();
  const uint64_t end = time + static_cast<uint64_t>(seconds * 1e9);
  _currentPlaybackAccelerationStartTime = time;
  _currentPlaybackAccelerationEndTime = end;
  if (manager) manager->skipAudioFromTime(time, end);
  CRVNLog(this, format("Accelerating by %.2f sec", seconds));
}

}  // namespace crvn
