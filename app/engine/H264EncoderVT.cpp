#include "app/engine/H264EncoderVT.h"

#include <algorithm>

#include "app/engine/MirroringDeviceProfile.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/Clock.h"
#include "platform/text/Format.h"
#include "platform/video/AnnexB.h"

namespace crvn {

namespace {
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr uint8_t kAccessUnitDelimiter[] = {0, 0, 1, 0x69, 0xFF, 0x80};
constexpr uint64_t kOneSecond = 1000000000ull;
}  // namespace

std::shared_ptr<H264EncoderVT> H264EncoderVT::create(const VideoSettings& settings, bool hwAccelerated,
                                                     std::weak_ptr<H264EncoderContext> context) {
  std::shared_ptr<H264EncoderVT> encoder(new H264EncoderVT(settings, hwAccelerated, std::move(context)));
  VaapiH264Session::Failure failure;
  if (!encoder->openSession(&failure)) {
    // Most computers have no VA-API encoder: the software encoder takes over.
    if (failure.noHardware)
      CRVNLog(encoder.get(),
              format("No hardware H.264 encoder on this computer (VA-API: %s)", failure.reason.c_str()));
    else
      CRVNLog(encoder.get(),
              format("H264EncoderVT ERROR: Unable to create a compression session (VA-API: %s)",
                     failure.reason.c_str()));
    logSupportedEncoders();
    return nullptr;
  }
  // A VA-API session always runs on the hardware encoder.
  encoder->_isHWAccelerated = true;
  CRVNLog(encoder.get(),
          format("Created a %s VA-API H264 encoder for width = %d, height = %d maxKeyFrameInterval = %d",
                 "HW", settings.width, settings.height, settings.maxKeyFrameInterval));
  encoder->updateEncodingSessionDataRate();
  return encoder;
}

std::shared_ptr<H264EncoderVT> H264EncoderVT::createWithoutSessionForTesting(const VideoSettings& settings,
                                                                             std::weak_ptr<H264EncoderContext> context) {
  return std::shared_ptr<H264EncoderVT>(new H264EncoderVT(settings, false, std::move(context)));
}

H264EncoderVT::H264EncoderVT(const VideoSettings& settings, bool hwAccelerated,
                             std::weak_ptr<H264EncoderContext> owner)
    : H264Encoder(std::move(owner)),
      videoSettings(settings),
      currentDataRateSettings(settings.dataRateVT),
      _isHWAccelerated(hwAccelerated) {}

H264EncoderVT::~H264EncoderVT() { stop(); }

bool H264EncoderVT::isHWAcceleratedEncoderAvailable() {
  VaapiH264Session::Config config;
  config.width = 1920;
  config.height = 1080;
  config.averageBitRate = 6000000;
  config.maxBitRate = 12000000;
  const bool available = VaapiH264Session::create(config, nullptr) != nullptr;
  CRVNLog(static_cast<const H264EncoderVT*>(nullptr), format("isHWAcceleratedEncoderAvailable = %d", available));
  return available;
}

void H264EncoderVT::logSupportedEncoders() {
  std::string list;
  for (const auto& name : VaapiH264Session::supportedEncoders()) list += (list.empty() ? "" : ", ") + name;
  CRVNLog(static_cast<const H264EncoderVT*>(nullptr), format("Supported H.264 encoders: %s", list.c_str()));
}

uint64_t H264EncoderVT::averageBytesPerSecond(const DataRateSettings& r) {
  if (r.maxBytesPerSecond == 0) return 750000;
  if (r.minBytesPerSecond != 0 && r.minBytesPerSecond < r.maxBytesPerSecond)
    return r.minBytesPerSecond + (r.maxBytesPerSecond - r.minBytesPerSecond) / 2;
  return r.maxBytesPerSecond / 2;
}

uint64_t H264EncoderVT::limitBytesPerSecond(const DataRateSettings& r) {
  return r.maxBytesPerSecond == 0 ? 1500000 : r.maxBytesPerSecond;
}

bool H264EncoderVT::openSession(VaapiH264Session::Failure* failure) {
  std::scoped_lock lock(sessionMutex);
  VaapiH264Session::Config config;
  config.width = videoSettings.width;
  config.height = videoSettings.height;
  config.framesPerSecond = videoSettings.framesPerSecond;
  config.maxKeyFrameInterval = videoSettings.maxKeyFrameInterval;
  config.averageBitRate = static_cast<int64_t>(averageBytesPerSecond(currentDataRateSettings) * 8);
  config.maxBitRate = static_cast<int64_t>(limitBytesPerSecond(currentDataRateSettings) * 8);
  encodingSession = VaapiH264Session::create(config, failure);
  pendingFrames.clear();
  return encodingSession != nullptr;
}

void H264EncoderVT::updateEncodingSessionDataRate() {
  const DataRateSettings rates = currentDataRateSettings;
  const uint64_t limit = limitBytesPerSecond(rates);
  const uint64_t averageBits = averageBytesPerSecond(rates) * 8;
  CRVNLog(this, format("Update the H264 encoder data rate: MAX %s Byte/sec (%.2f MB/sec), AVERAGE = %s Bit/sec "
                       "(%.2f MB/sec), MIN = %zu Byte/sec (%.2f MB/sec), MIN WhenNotPlaying = %zu Byte/sec (%.2f "
                       "MB/sec)",
                       std::to_string(limit).c_str(), limit / 1e6, std::to_string(averageBits).c_str(),
                       averageBits / 8 / 1e6, static_cast<size_t>(rates.minBytesPerSecond),
                       rates.minBytesPerSecond / 1e6, static_cast<size_t>(rates.minBytesPerSecondWhenNotPlaying),
                       rates.minBytesPerSecondWhenNotPlaying / 1e6));
}

void H264EncoderVT::setDataRateSettings(const DataRateSettings& settings) {
  std::scoped_lock lock(sessionMutex);
  currentDataRateSettings = settings;
  updateEncodingSessionDataRate();
  // A VA-API session takes its rates when it opens: reopen it (the next
  // frame starts with a key frame).
  if (encodingSession) {
    std::vector<VaapiH264Session::Packet> rest;
    encodingSession->complete(rest);
    for (auto& packet : rest) didEncode(std::move(packet));
    VaapiH264Session::Failure failure;
    if (!openSession(&failure))
      CRVNLog(this,
              format("H264EncoderVT ERROR: cannot reopen the VA-API session: %s", failure.reason.c_str()));
  }
}

void H264EncoderVT::stop() {
  std::scoped_lock lock(sessionMutex);
  if (!encodingSession) return;
  std::vector<VaapiH264Session::Packet> rest;
  encodingSession->complete(rest);
  for (auto& packet : rest) didEncode(std::move(packet));
  encodingSession.reset();
}

void H264EncoderVT::encodeFrameWithPixelBuffer(const VideoFrameRef& pixelBuffer, uint64_t captureTime,
                                               bool isNewHLSSegment) {
  auto owner = context.lock();
  if (terminateOperation() || !owner || !pixelBuffer) return;
  std::scoped_lock lock(sessionMutex);
  if (!encodingSession) return;
  const uint64_t p = captureTime - owner->startPlaybackTime() - owner->playbackAccelerationAccumulatedTime();
  const uint64_t sessionTime = MirroringDeviceProfile::isCurrentDeviceCMAF() ? p : p + 400000000ull;
  const bool forceKeyFrame = takeMuxerKeyFrameRequest() || isNewHLSSegment;
  pendingFrames.push_back(FrameInfo{captureTime, isNewHLSSegment});
  if (pendingFrames.size() >= 3) CRVNLog(this, format("Multiple frames pending with the HW H264 encoder: %d",
                                                      static_cast<int>(pendingFrames.size())));
  std::vector<VaapiH264Session::Packet> packets;
  if (!encodingSession->encode(*pixelBuffer, static_cast<int64_t>(sessionTime), forceKeyFrame, packets)) {
    pendingFrames.pop_back();
    CRVNLog(this, format("H264EncoderVT ERROR: Frame encoding failed with code %d, skip a frame", -1));
    if (++nFailedFramesInRow >= 11) {
      CRVNLog(this, format("H264 frame encoding failed %d times in a row, stop the encoder", nFailedFramesInRow));
      stop();
    }
    return;
  }
  nFailedFramesInRow = 0;
  for (auto& packet : packets) didEncode(std::move(packet));
}

void H264EncoderVT::didEncode(VaapiH264Session::Packet packet) {
  if (pendingFrames.empty()) return;
  const FrameInfo info = pendingFrames.front();
  pendingFrames.pop_front();
  std::span<const uint8_t> sps, pps;
  std::vector<std::span<const uint8_t>> nals;
  for (auto nal : annexBNalUnits(packet.data)) {
    switch (nalUnitType(nal)) {
      case 7: sps = nal; break;
      case 8: pps = nal; break;
      case 9: break;  // the delimiter is written anew
      default: nals.push_back(nal);
    }
  }
  if (MirroringDeviceProfile::isCurrentDeviceCMAF()) {
    std::vector<uint8_t> extradata;
    for (auto set : {sps, pps}) {
      if (set.empty()) continue;
      extradata.insert(extradata.end(), std::begin(kStartCode), std::end(kStartCode));
      extradata.insert(extradata.end(), set.begin(), set.end());
    }
    const uint64_t pts = static_cast<uint64_t>(packet.pts);
    didCompressFrame(std::move(packet.data), info.captureTimeNSec, pts, std::move(extradata), packet.isKeyframe);
    return;
  }
  const uint64_t p = static_cast<uint64_t>(packet.pts) - 400000000ull;
  uint64_t size = sps.size() + pps.size();
  for (auto nal : nals) size += nal.size();
  const uint64_t filler = fillerBytesForFrameOfSize(size, p);
  didCompressFrame(accessUnit(sps, pps, nals, packet.isKeyframe, filler), info.captureTimeNSec, p,
                   info.isNewHLSSegment);
}

std::vector<uint8_t> H264EncoderVT::accessUnit(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                               const std::vector<std::span<const uint8_t>>& nals, bool isKeyframe,
                                               uint64_t filler) const {
  std::vector<uint8_t> unit;
  uint64_t size = sps.size() + pps.size() + filler + 410;
  for (auto nal : nals) size += nal.size();
  unit.reserve(size);
  unit.insert(unit.end(), std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
  if (isKeyframe && !sps.empty() && !pps.empty()) {
    for (auto set : {sps, pps}) {
      unit.insert(unit.end(), std::begin(kStartCode), std::end(kStartCode));
      unit.insert(unit.end(), set.begin(), set.end());
    }
  }
  for (auto nal : nals) {
    unit.insert(unit.end(), std::begin(kStartCode), std::end(kStartCode));
    unit.insert(unit.end(), nal.begin(), nal.end());
  }
  if (filler > 0) writeH264FillerDataBytes(filler, unit);
  return unit;
}

void H264EncoderVT::resetDataRateControlForPTS(uint64_t pts) {
  currentPeriod.startTime = pts;
  currentPeriod.deliveredBytes = 0;
}

uint64_t H264EncoderVT::fillerBytesForFrameOfSize(uint64_t size, uint64_t pts) {
  if (currentPeriod.startTime == 0 || pts - currentPeriod.startTime >= kOneSecond) resetDataRateControlForPTS(pts);
  auto owner = context.lock();
  const bool playing = owner && owner->isPlaying();
  const uint64_t target =
      playing ? currentDataRateSettings.minBytesPerSecond : currentDataRateSettings.minBytesPerSecondWhenNotPlaying;
  uint64_t filler = 0;
  if (currentPeriod.deliveredBytes + size < target) {
    const uint64_t share = std::min<uint64_t>(target / std::max<uint32_t>(videoSettings.framesPerSecond, 1),
                                              target - currentPeriod.deliveredBytes);
    filler = share > size ? share - size : 0;
  }
  currentPeriod.deliveredBytes += size + filler;
  return filler;
}

uint64_t H264EncoderVT::writeH264FillerDataBytes(uint64_t n, std::vector<uint8_t>& to) const {
  if (context.expired()) return 0;
  const uint8_t header[] = {0, 0, 1, 0x0C};
  to.insert(to.end(), std::begin(header), std::end(header));
  to.insert(to.end(), n, 0xFF);
  return n + 4;
}

void H264EncoderVT::deliverH264FillerDataBytes(uint64_t n) {
  auto owner = context.lock();
  if (!owner) return;
  std::vector<uint8_t> unit;
  writeH264FillerDataBytes(n, unit);
  const uint64_t now = static_cast<uint64_t>(currentClock()->now().count());
  didCompressFrame(std::move(unit), now, now - owner->startPlaybackTime() - owner->playbackAccelerationAccumulatedTime(),
                   false);
}

}  // namespace crvn
