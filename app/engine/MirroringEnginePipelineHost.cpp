// MirroringEngine as the host of one mirroring's capture engine, sample
// processor and audio manager.
#include "app/engine/AudioDriverManager.h"
#include "app/engine/CaptureEngine.h"
#include "app/engine/DMRManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/MPEG2TSDataProvider.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"

namespace crvn {

std::shared_ptr<CaptureSampleProcessor> MirroringEngine::sampleProcessor() const {
  return currentSampleProcessor();
}

std::shared_ptr<AudioDataChunkReceiver> MirroringEngine::ffmpegMuxer() const { return currentFfmpegMuxer(); }

std::shared_ptr<AudioDataChunkReceiver> MirroringEngine::mpeg2tsEncoder() const {
  const auto provider = tsDataProvider();
  return provider ? provider->mpeg2tsEncoder() : nullptr;
}

std::optional<SampleProcessorHost::MPEG2TSBacklog> MirroringEngine::mpeg2tsBacklog() const {
  const auto provider = tsDataProvider();
  const auto encoder = provider ? provider->mpeg2tsEncoder() : nullptr;
  if (!encoder) return std::nullopt;
  return MPEG2TSBacklog{encoder->bufferedMPEG2TSBytes(), encoder->earliestBufferedCaptureTime()};
}

void MirroringEngine::setMPEG2TSPlaybackTimes(uint64_t startPlaybackTime, uint64_t accumulatedAcceleration) {
  const auto provider = tsDataProvider();
  const auto encoder = provider ? provider->mpeg2tsEncoder() : nullptr;
  if (!encoder) return;
  encoder->setPlaybackAccelerationAccumulatedTime(accumulatedAcceleration);
  encoder->setStartPlaybackTime(startPlaybackTime);
}

bool MirroringEngine::pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                            bool isNewHLSSegment) {
  const auto provider = tsDataProvider();
  const auto encoder = provider ? provider->mpeg2tsEncoder() : nullptr;
  if (!encoder) return false;
  encoder->pushVideoFrame(std::move(bytes), captureTime, pts, isNewHLSSegment);
  if (!DMRManager::sharedInstance()->isCurrentDeviceHLS()) encoder->deliverMPEG2TSPackets();
  return true;
}

std::optional<AudioPlaybackTimes> MirroringEngine::sampleProcessorTimes() const {
  const auto processor = currentSampleProcessor();
  if (!processor) return std::nullopt;
  return AudioPlaybackTimes{processor->startPlaybackTime(), processor->playbackAccelerationAccumulatedTime()};
}

std::weak_ptr<AudioManagerHost> MirroringEngine::audioManagerHost() const {
  return std::const_pointer_cast<MirroringEngine>(shared_from_this());
}

bool MirroringEngine::isSystemAudioEnabled() const {
  // As the check before the start found it: the sound server is not asked here.
  return AudioDriverManager::sharedInstance().isCheckedSystemAudioEnabled();
}

void MirroringEngine::soundIsMissing(MissingSound why) {
  // Only a mirroring under way has a sound to miss.
  if (why != MissingSound::none && stateIsIdleForPulls) return;
  _missingSound.set(int32_t(why));
}

bool MirroringEngine::isPlaying() const {
  return CorvaneTV_DevicesAndMedia::sharedInstance().transportState() == CRVNDeviceTransportState::Playing;
}

FrameSize MirroringEngine::rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) const {
  return CaptureEngine::rawFrameResolutionForDisplay(display, usingX264Encoder);
}

VideoFrameRef MirroringEngine::currentWindowScreenshotInYUV(bool convert) {
  const auto capture = captureEngine();
  return capture ? capture->currentWindowScreenshotInYUV(convert) : nullptr;
}

bool MirroringEngine::setPlaybackAccelerationMarginSec(double margin) {
  const auto device = currentDevice();
  if (!device) return false;
  device->setPlaybackAccelerationMarginSec(margin);
  return true;
}

bool MirroringEngine::setPlaybackURL(const std::string& url) {
  const auto device = currentDevice();
  if (!device || !device->respondsTo(CRVNPlayerPresentationMember::setPlaybackURL)) return false;
  device->setPlaybackURL(url);
  return true;
}

std::optional<uint64_t> MirroringEngine::durationToSkipFrameInNanoSec(uint64_t startPlaybackTime,
                                                                      uint64_t accumulatedSkippedFrameTime,
                                                                      uint32_t fps,
                                                                      uint32_t maxKeyFrameInterval) {
  const auto device = currentDevice();
  if (!device || !device->respondsTo(CRVNPlayerPresentationMember::durationToSkipFrameInNanoSec))
    return std::nullopt;
  return device->durationToSkipFrameInNanoSec(startPlaybackTime, accumulatedSkippedFrameTime, int32_t(fps),
                                              int32_t(maxKeyFrameInterval));
}

}  // namespace crvn
