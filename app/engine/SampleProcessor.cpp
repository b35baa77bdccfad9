#include "app/engine/SampleProcessor.h"

#include <cmath>
#include <utility>

#include "app/engine/AudioManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/H264Encoder.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr double k16by9 = 1.7777777777777777;

bool isSamsungNative(const std::string& alias) {
  return alias == "SamsungTVNative" || alias == "SamsungTVNative_Manual" || alias == "RAZSamsung";
}
}  // namespace

std::shared_ptr<SampleProcessor> SampleProcessor::create(std::weak_ptr<SampleProcessorHost> host,
                                                         QueueFactory queueFactory) {
  std::shared_ptr<SampleProcessor> processor(new SampleProcessor(std::move(host), std::move(queueFactory)));
  processor->initialize();
  return processor;
}

SampleProcessor::SampleProcessor(std::weak_ptr<SampleProcessorHost> owner, QueueFactory factory)
    : host(std::move(owner)), queueFactory(std::move(factory)) {
  if (!queueFactory) queueFactory = [](const std::string& label) { return SerialQueue::create(label); };
}

void SampleProcessor::initialize() {
  updateAdaptiveSettingsTiers();
  analysisQueue = queueFactory(kVideoAnalysisQueueLabel);
  auto owner = host.lock();
  if (!owner) return;
  owner->defineTargetStreamResolution();
  initializeH264EncoderForFrameSize(owner->rawFrameResolutionForDisplay(owner->capturedDisplayID(), false));
  createAudioManager();
}

SampleProcessor::~SampleProcessor() {
  _isDeliveringMediaData = false;
  if (_h264Encoder) _h264Encoder->stopOperation();
  if (_audioManager) _audioManager->stopOperation();
}

std::string SampleProcessor::currentDeviceAlias() const { return MirroringDeviceProfile::currentDeviceAlias(); }
bool SampleProcessor::isCurrentDeviceCMAF() const { return MirroringDeviceProfile::isCurrentDeviceCMAF(); }

VideoSettings SampleProcessor::videoSettings() const {
  std::scoped_lock lock(settingsLock);
  return _videoSettings;
}

std::shared_ptr<H264Encoder> SampleProcessor::h264Encoder() const {
  std::scoped_lock lock(settingsLock);
  return _h264Encoder;
}

void SampleProcessor::setH264Encoder(std::shared_ptr<H264Encoder> encoder) {
  std::scoped_lock lock(settingsLock);
  _h264Encoder = std::move(encoder);
}

std::shared_ptr<AudioManager> SampleProcessor::audioManager() const {
  std::scoped_lock lock(settingsLock);
  return _audioManager;
}

void SampleProcessor::setAudioManager(std::shared_ptr<AudioManager> manager) {
  std::scoped_lock lock(settingsLock);
  _audioManager = std::move(manager);
}

bool SampleProcessor::isUsingX264Encoder() const {
  auto encoder = h264Encoder();
  return encoder && encoder->isX264Encoder();
}

std::shared_ptr<FFmpegMuxer> SampleProcessor::ffmpegMuxer() const {
  auto owner = host.lock();
  return owner ? owner->currentFfmpegMuxer() : nullptr;
}

bool SampleProcessor::isPlaying() const {
  auto owner = host.lock();
  return owner && owner->isPlaying();
}

bool SampleProcessor::pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                            bool isNewHLSSegment) {
  auto owner = host.lock();
  return owner && owner->pushMPEG2TSVideoFrame(std::move(bytes), captureTime, pts, isNewHLSSegment);
}

void SampleProcessor::setStartPlaybackTime(uint64_t time) {
  _startPlaybackTime = time;
  if (auto owner = host.lock()) owner->setMPEG2TSPlaybackTimes(time, _playbackAccelerationAccumulatedTime);
}

void SampleProcessor::setPlaybackAccelerationAccumulatedTime(uint64_t time) {
  _playbackAccelerationAccumulatedTime = time;
  if (auto owner = host.lock()) owner->setMPEG2TSPlaybackTimes(_startPlaybackTime, time);
}

void SampleProcessor::stopOperation() {
  setIsDeliveringMediaData(false);
  if (auto encoder = h264Encoder()) encoder->stopOperation();
  std::shared_ptr<DispatchQueue> pacing;
  {
    std::scoped_lock lock(settingsLock);
    pacing = std::exchange(videoEncodingSerialQueue, nullptr);
  }
  // Released outside the lock: the release waits for a frame under way on
  // the queue, and that frame may still read the settings.
  pacing.reset();
  if (auto manager = audioManager()) manager->stopOperation();
}

void SampleProcessor::deliverAudioSample(const AudioSampleBuffer& sample) {
  if (!_isDeliveringMediaData) return;
  if (auto manager = audioManager()) manager->deliverAudioSample(sample);
}

void SampleProcessor::createAudioManager() {
  auto owner = host.lock();
  if (!owner) return;
  setAudioManager(AudioManager::create(!owner->isSystemAudioEnabled(), owner->audioManagerHost()));
}

void SampleProcessor::restartAudio() {
  if (auto manager = audioManager()) manager->stopOperation();
  createAudioManager();
  if (auto manager = audioManager()) manager->startAudioAtTime(now());
}

FrameSize SampleProcessor::targetVideoResolutionForFrameSize(FrameSize size) const {
  const bool software = softwareEncoderChosen || isUsingX264Encoder();
  const double maxWidth = software ? 1920 : 3840, maxHeight = software ? 1080 : 2160;
  CRVNLog(this, format("Original raw video frame size: %.1f x %.1f", size.first, size.second));
  double large = std::max(size.first, size.second), small = std::min(size.first, size.second);
  if (large / small < k16by9)
    large = small * k16by9;
  else if (large / small > k16by9)
    small = large / k16by9;
  const FrameSize target = (maxHeight < small || maxWidth < large) ? FrameSize{maxWidth, maxHeight} : FrameSize{large, small};
  CRVNLog(this, format("Adapted target video resolution: %.1f x %.1f", target.first, target.second));
  return target;
}

void SampleProcessor::initializeVideoSettingsForFrameSize(FrameSize size) {
  const FrameSize target = targetVideoResolutionForFrameSize(size);
  const std::string alias = currentDeviceAlias();
  const bool cmaf = isCurrentDeviceCMAF();
  auto owner = host.lock();
  const int64_t windowNumber = owner ? owner->capturedWindowNumber() : -1;
  double margin = 0;
  {
    std::scoped_lock lock(settingsLock);
    VideoSettings& s = _videoSettings;
    s.width = static_cast<uint32_t>(target.first);
    s.height = static_cast<uint32_t>(target.second);
    s.framesPerSecond = 30;
    s.maxKeyFrameInterval = 0;
    auto& rate = s.dataRateVT;
    auto& x264 = s.dataRateX264;
    rate.maxBytesPerSecond = s.height == 2160 ? 3000000 : s.height == 720 ? 500000 : 1500000;
    rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 0;
    x264.intraRefresh = true;
    x264.useCRF = false;
    x264.vbvBufferSize = s.height >= 721 ? 300 : 200;
    x264.bitrateFactor = 1;
    s.playbackAccelerationMargin = 1.5;
    s.bufferDurationAccelerationMargin = -1.0;
    double& m = s.playbackAccelerationMargin;
    if (alias == "SamsungTV") {
      rate.minBytesPerSecondWhenNotPlaying = 500000;
      x264.useCRF = true;
      m += 1.5;
    }
    if (isSamsungNative(alias)) {
      m = -1.0;
      s.bufferDurationAccelerationMargin = 0.5;
      setSamsungNativeQualityTier(currentAdaptiveSettingsTierSamsungTizen < 0 ? 2 : currentAdaptiveSettingsTierSamsungTizen,
                                  true);
    }
    if (alias.rfind("RAZ", 0) == 0) rate.maxBytesPerSecond = 500000;
    if (alias == "LGDLNATV") {
      rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 1000000;
      m += 2.5;
    }
    if (alias == "LGTVNative" || alias == "OONCMAFLG") {
      m += 1.0;
      if (!isDeviceGoodPerformer()) m += 1.5;
      if (cmaf)
        s.maxKeyFrameInterval = windowNumber >= 0 ? 10 : 15;
      else
        rate.minBytesPerSecondWhenNotPlaying = 1000000;
    }
    if (alias == "SonyTV") {
      rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 500000;
      m = -1.0;
      if (s.framesPerSecond >= 26) s.framesPerSecond = 25;
    }
    if (alias == "PhilipsTV") {
      m = -1.0;
      x264.bitrateFactor = 2;
      rate.maxBytesPerSecond += rate.maxBytesPerSecond / 3;
      rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 1500000;
    }
    if (alias == "ROKU" || alias == "ROKU_Manual") {
      rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 1200000;
      x264.intraRefresh = false;
      x264.useCRF = true;
      m += 0.7;
    }
    if (alias == "CAST" || alias == "CASTGoogle") {
      if (cmaf)
        m = -1.0;
      else
        m += 1.0;
      x264.intraRefresh = false;
      x264.useCRF = true;
      s.maxPlaybackAccelerationSec = 15;
    }
    if (alias == "PanasonicTV") {
      rate.minBytesPerSecondWhenNotPlaying = 2000000;
      m -= 0.5;
    }
    if (alias == "ANDROIDTV") {
      x264.useCRF = true;
      s.maxPlaybackAccelerationSec = 15;
    }
    if (alias == "FireTV" || alias == "FireTVOON") x264.useCRF = true;
    if (alias == "HisenseTV") {
      m += 1.0;
      rate.minBytesPerSecond = rate.minBytesPerSecondWhenNotPlaying = 500000;
    }
    if (alias == "TCLTV") {
      rate.maxBytesPerSecond /= 2;
      m += 2.0;
    }
    margin = m;
    _currentPlaybackAccelerationMargin = static_cast<int64_t>(margin * 1e9);
    if (rate.maxBytesPerSecond < rate.minBytesPerSecond) rate.maxBytesPerSecond = rate.minBytesPerSecond;
    CRVNLog(this, format("Video settings: width = %d, height = %d, FPS = %d, base accelerationMargin = %.1f sec, "
                         "maxBytesPerSecond = %zu, minBytesPerSecond = %zu, minBytesPerSecondWhenNotPlaying = %zu, "
                         "intraRefresh = %s, CRF = %s, vbvBufferSize = %u, bitrateFactor = %u",
                         s.width, s.height, s.framesPerSecond, m, size_t(rate.maxBytesPerSecond),
                         size_t(rate.minBytesPerSecond), size_t(rate.minBytesPerSecondWhenNotPlaying),
                         x264.intraRefresh ? "YES" : "NO", x264.useCRF ? "YES" : "NO", x264.vbvBufferSize,
                         x264.bitrateFactor));
  }
  if (owner) owner->setPlaybackAccelerationMarginSec(margin);
  if (windowNumber >= 0) {
    CRVNLog(this, "Mirroring an app window, increase the acceleration margin");
    increaseAccelerationMarginBy(3.0);
  }
}

void SampleProcessor::increaseAccelerationMarginBy(double d) {
  std::scoped_lock lock(settingsLock);
  if (!(_videoSettings.playbackAccelerationMargin >= 0)) {
    CRVNLog(this, format("Acceleration is disabled, keep the margin of %.2f sec",
                         double(_currentPlaybackAccelerationMargin) / 1e9));
    return;
  }
  CRVNLog(this, format("%s acceleration margin by %.2f sec", d > 0 ? "Increase" : "Decrease", std::fabs(d)));
  _videoSettings.playbackAccelerationMargin += d;
  std::scoped_lock accelerating(accelerationLock);
  _currentPlaybackAccelerationMargin += static_cast<int64_t>(d * 1e9);
}

void SampleProcessor::initializeH264EncoderForFrameSize(FrameSize size) {
  initializeVideoSettingsForFrameSize(size);
  std::weak_ptr<H264EncoderContext> context = std::static_pointer_cast<H264EncoderContext>(shared_from_this());
  auto encoder = H264Encoder::createEncoderWithVideoToolbox(true, true, videoSettings(), context);
  setH264Encoder(encoder);
  if (!encoder || !encoder->isHWAccelerated()) {
    CRVNLog(this, "Failed to create a HW H264 encoder, creating a SW encoder instead");
    // The software maximum applies from here on.
    softwareEncoderChosen = true;
    if (videoSettings().height > 1080) {
      CRVNLog(this, "Using a SW H264 encoder with 4K, reduce video stream resolution to 1080p");
      UserDefaults::standard().set("videoStreamHeight", Value(int64_t(1080)));
    }
    auto owner = host.lock();
    const FrameSize softwareSize = owner ? owner->rawFrameResolutionForDisplay(owner->capturedDisplayID(), true) : size;
    if (owner) owner->setPlaybackURL(kNoHWEncoderURL);
    initializeVideoSettingsForFrameSize(softwareSize);
    CRVNLog(this, "Using a SW H264 encoder, increase the acceleration margin");
    increaseAccelerationMarginBy(3.0);
    setH264Encoder(H264Encoder::createEncoderWithVideoToolbox(false, false, videoSettings(), context));
  }
  updateAdaptiveSettingsTiers();
  const std::string alias = currentDeviceAlias();
  const bool bestFirst = alias == "SonyTV" || alias == "PhilipsTV" || alias == "CAST" || alias == "CASTGoogle" ||
                         alias == "SamsungTVNative" || alias == "SamsungTVNative_Manual";
  updateStreamSettingsForTier(bestFirst ? 0 : 2, true);
}

void SampleProcessor::updateAdaptiveSettingsTiers() {
  std::scoped_lock lock(settingsLock);
  CRVNLog(this, "Adaptive stream settings tiers:");
  const auto& rate = _videoSettings.dataRateVT;
  const uint64_t stepMax = (rate.maxBytesPerSecond - rate.maxBytesPerSecond / 30) / 3;
  const uint64_t stepMin = rate.minBytesPerSecond / 3;
  const uint64_t stepMinNP = rate.minBytesPerSecondWhenNotPlaying / 3;
  const double marginStep = _videoSettings.playbackAccelerationMargin > 0 ? 5.0 / 3 : 0;
  for (uint32_t i = 0; i < 4; ++i) {
    auto& tier = _adaptiveSettingsTiers[i];
    tier.dataRate.maxBytesPerSecond = rate.maxBytesPerSecond - i * stepMax;
    tier.dataRate.minBytesPerSecond = rate.minBytesPerSecond - i * stepMin;
    tier.dataRate.minBytesPerSecondWhenNotPlaying = rate.minBytesPerSecondWhenNotPlaying - i * stepMinNP;
    tier.playbackAccelerationMargin = _videoSettings.playbackAccelerationMargin + i * marginStep;
    CRVNLog(this, format("  Tier %d: max %zu, min %zu, minWhenNotPlaying %zu, acceleration margin %.2f", int(i),
                         size_t(tier.dataRate.maxBytesPerSecond), size_t(tier.dataRate.minBytesPerSecond),
                         size_t(tier.dataRate.minBytesPerSecondWhenNotPlaying), tier.playbackAccelerationMargin));
  }
}

std::array<AdaptiveSettingsTier, 4> SampleProcessor::adaptiveSettingsTiers() const {
  std::scoped_lock lock(settingsLock);
  return _adaptiveSettingsTiers;
}

uint32_t SampleProcessor::currentAdaptiveSettingsTier() const {
  std::scoped_lock lock(settingsLock);
  return _currentAdaptiveSettingsTier;
}

void SampleProcessor::updateStreamSettingsForTier(uint32_t t, bool force) {
  std::scoped_lock lock(settingsLock);
  if (t > 3 || (t == _currentAdaptiveSettingsTier && !force)) return;
  _currentAdaptiveSettingsTier = t;
  auto owner = host.lock();
  const double d = owner ? owner->mirroringDuration() : 0;
  const auto& tier = _adaptiveSettingsTiers[t];
  const std::string part =
      d < 60.0 ? format("Change acceleration margin from %.2f to %.2f sec", double(_currentPlaybackAccelerationMargin) / 1e9,
                        tier.playbackAccelerationMargin)
               : format("Keep acceleration margin at %.2f sec", double(_currentPlaybackAccelerationMargin) / 1e9);
  CRVNLog(this, format("Change the stream quality settings to tier %d: max %zu bytes per sec, min %zu, "
                       "minWhenNotPlaying %zu. %s",
                       int(t), size_t(tier.dataRate.maxBytesPerSecond), size_t(tier.dataRate.minBytesPerSecond),
                       size_t(tier.dataRate.minBytesPerSecondWhenNotPlaying), part.c_str()));
  if (_h264Encoder) _h264Encoder->setDataRateSettings(tier.dataRate);
  if (d < 60.0) {
    std::scoped_lock accelerating(accelerationLock);
    _currentPlaybackAccelerationMargin = static_cast<int64_t>(tier.playbackAccelerationMargin * 1e9);
  }
  adaptiveSettingsTierChangeIndication = 0;
  adaptiveSettingsTierChangeIndictionUpdateTime = now();
}

void SampleProcessor::placeBufferSizeSample(uint64_t bytes) {
  std::scoped_lock lock(settingsLock);
  bufferSizeSamples.push_back(bytes);
  if (bufferSizeSamples.size() > 60) bufferSizeSamples.pop_front();
}

uint64_t SampleProcessor::averagebufferSampleSize() const {
  std::scoped_lock lock(settingsLock);
  if (bufferSizeSamples.empty()) return 0;
  uint64_t sum = 0;
  for (uint64_t sample : bufferSizeSamples) sum += sample;
  return sum / bufferSizeSamples.size();
}

void SampleProcessor::resetStatistics() {
  std::scoped_lock lock(settingsLock);
  bufferSizeSamples.clear();
}

void SampleProcessor::adaptStreamSettingsForTSBufferSize(uint64_t b) {
  if (currentDeviceAlias() == "PhilipsTV") return;
  std::scoped_lock lock(settingsLock);
  const uint32_t current = _currentAdaptiveSettingsTier;
  const uint64_t cap = _adaptiveSettingsTiers[std::min<uint32_t>(current, 3)].dataRate.maxBytesPerSecond;
  placeBufferSizeSample(b);
  const uint64_t avg = averagebufferSampleSize();
  const int32_t indication = avg > cap ? 1 : avg < static_cast<uint64_t>(double(cap) / 1.5) ? -1 : 0;
  const uint64_t time = now();
  if (indication != adaptiveSettingsTierChangeIndication) {
    adaptiveSettingsTierChangeIndication = indication;
    adaptiveSettingsTierChangeIndictionUpdateTime = time;
    return;
  }
  const uint64_t wait = indication > 0 ? 2000000000ull : 3000000000ull;
  if (indication == 0 || time - adaptiveSettingsTierChangeIndictionUpdateTime <= wait) return;
  const uint32_t next = current + static_cast<uint32_t>(indication);
  if (next >= 1 && next <= 3) resetStatistics();
  updateStreamSettingsForTier(next, false);
}

void SampleProcessor::setSamsungNativeQualityTier(int32_t t, bool force) {
  const std::string alias = currentDeviceAlias();
  if (!isSamsungNative(alias)) {
    CRVNLog(this, format("ERROR: Setting the Samsung native app quality tier (to %d) for a wrong device type \"%s\"",
                         t, alias.c_str()));
    return;
  }
  std::scoped_lock lock(settingsLock);
  if (!force && t == currentAdaptiveSettingsTierSamsungTizen) return;
  CRVNLog(this, format("Update video settings for the Samsung native app quality tier %d", t));
  struct Row {
    uint32_t width, height;
    uint64_t maxBytes;
    uint32_t fps;
  };
  static constexpr Row rows[] = {{1920, 1080, 1500000, 30}, {1920, 1080, 1000000, 25}, {1280, 720, 750000, 25},
                                 {1280, 720, 500000, 25}};
  if (t < 1 || t > 4) {
    CRVNLog(this, format("ERROR: Unexpected Samsung native app quality tier %d", t));
    return;
  }
  VideoSettings& s = _videoSettings;
  const Row& row = rows[t - 1];
  s.width = row.width;
  s.height = row.height;
  s.dataRateVT.maxBytesPerSecond = row.maxBytes;
  s.framesPerSecond = row.fps;
  if (isCurrentDeviceCMAF()) {
    CRVNLog(this, "Samsung CMAF Device Found");
    s.dataRateVT.maxBytesPerSecond = 1000000;
    s.width = 1920;
    s.height = 1080;
    s.framesPerSecond = 30;
    s.maxKeyFrameInterval = 15;
  }
  updateAdaptiveSettingsTiers();
  updateStreamSettingsForTier(0, true);
  currentAdaptiveSettingsTierSamsungTizen = t;
}

}  // namespace crvn
