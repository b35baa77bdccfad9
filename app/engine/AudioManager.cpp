#include "app/engine/AudioManager.h"

#include <algorithm>
#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// aac_frame_length has 13 bits.
constexpr size_t kMaxADTSFrameLength = 8191;

}  // namespace

std::shared_ptr<AudioManager> AudioManager::create(bool silentAudio, std::weak_ptr<AudioManagerHost> host) {
  return std::shared_ptr<AudioManager>(new AudioManager(silentAudio, std::move(host)));
}

AudioManager::AudioManager(bool silentAudio, std::weak_ptr<AudioManagerHost> h)
    : _mode(silentAudio ? AMMODE_SILENT : AMMODE_AAC),
      host(std::move(h)),
      audioManagerSerialQueue(SerialQueue::create(kQueueLabel)) {}

AudioManager::~AudioManager() { terminateOperation = true; }

void AudioManager::startAudioAtTime(uint64_t mediaTimeNSec) {
  std::weak_ptr<AudioManager> weak = weak_from_this();
  audioManagerSerialQueue->async([weak, mediaTimeNSec] {
    auto self = weak.lock();
    if (!self || self->terminateOperation) return;
    CRVNLog(self.get(), format("Start AudioManager in mode %d at time %lld", self->_mode, (long long)mediaTimeNSec));
    if (self->_mode == AMMODE_SILENT) self->generateSilentAudioSinceCaptureTime(mediaTimeNSec);
    if (self->_mode == AMMODE_AAC) self->fillMissingSoundSince(mediaTimeNSec);
  });
}

void AudioManager::deliverAudioSample(const AudioSampleBuffer& sampleBuffer) {
  if (terminateOperation || _mode == AMMODE_SILENT || !sampleBuffer.dataReady) return;
  if (sampleBuffer.data.empty()) {
    CRVNLog(this, "WARNING: failed to get the audio data. Dropping data.");
    return;
  }
  const uint64_t captureTime = sampleBuffer.presentationTime;
  if (sampleBuffer.format.formatID != AudioFormatID::MPEG4AAC) {
    CRVNLog(this, format("WARNING: unsupported audio data format ID %d. Dropping data.",
                         int(sampleBuffer.format.formatID)));
    return;
  }
  std::lock_guard guard(coverageLock);
  lastCapturedArrival = uint64_t(currentClock()->now().count());
  // Silence already covered this time: the stream's audio never goes back.
  if (captureTime + kAACFrameDurationNSec / 2 < coveredUntil) return;
  if (!deliverAudioAACData(sampleBuffer.data.data(), sampleBuffer.data.size(), captureTime, true,
                           sampleBuffer.format))
    return;
  coveredUntil = captureTime + kAACFrameDurationNSec;
  if (fillingMissingSound) {
    fillingMissingSound = false;
    CRVNLog(this, "The captured sound has come again: it takes the place of the silence");
  }
}

bool AudioManager::deliverAudioAACData(const uint8_t* data, size_t length, uint64_t captureTime,
                                       bool addADTSHeader, const AudioFormatDescription& formatDescription) {
  if (terminateOperation) return false;
  if (!(captureTime < startSkipTime || captureTime > endSkipTime)) return false;
  auto engine = host.lock();
  if (!engine) return false;
  auto receiver = engine->ffmpegMuxer();
  if (!receiver) receiver = engine->mpeg2tsEncoder();
  auto times = engine->sampleProcessorTimes();
  if (!receiver || !times || times->startPlaybackTime == 0) return false;
  const uint64_t streamStart = times->startPlaybackTime + times->playbackAccelerationAccumulatedTime;
  if (captureTime < streamStart) return false;

  const size_t frameLength = length + (addADTSHeader ? kADTSHeaderLength : 0);
  if (addADTSHeader && frameLength > kMaxADTSFrameLength) {
    CRVNLog(this, format("WARNING: audio packet of %zu bytes does not fit in an ADTS frame. Dropping data.", length));
    return false;
  }
  std::vector<uint8_t> frame(frameLength);
  size_t offset = 0;
  if (addADTSHeader) {
    writeADTSHeader(frame.data(), length, _numberChannels);
    offset = kADTSHeaderLength;
  }
  std::memcpy(frame.data() + offset, data, length);
  receiver->pushAudioDataChunk(std::move(frame), captureTime, captureTime - streamStart, formatDescription);
  return true;
}

void AudioManager::writeADTSHeader(uint8_t* header, size_t packetLength, uint32_t numberChannels) {
  const size_t frameLength = packetLength + kADTSHeaderLength;
  constexpr uint32_t kProfileLC = 1;      // profile field: object type - 1
  constexpr uint32_t kFrequencyIndex = 4;  // 44100 Hz
  header[0] = 0xFF;
  header[1] = 0xF9;  // syncword end, ID 1 (MPEG-2), layer 0, no CRC
  header[2] = uint8_t((kProfileLC << 6) | (kFrequencyIndex << 2) | ((numberChannels >> 2) & 0x1));
  header[3] = uint8_t(((numberChannels & 0x3) << 6) | ((frameLength >> 11) & 0x3));
  header[4] = uint8_t((frameLength >> 3) & 0xFF);
  header[5] = uint8_t(((frameLength & 0x7) << 5) | 0x1F);
  header[6] = 0xFC;
}

const std::vector<uint8_t>& AudioManager::silentADTSFrame() {
  // AAC LC, 2 channels, 44.1 kHz: one raw data block of 1024 silent samples
  // per channel behind the header written by writeADTSHeader.
  static const std::vector<uint8_t> frame = {0xFF, 0xF9, 0x50, 0x80, 0x01, 0xBF, 0xFC,
                                             0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
  return frame;
}

AudioFormatDescription AudioManager::silentAudioFormatDescription(uint32_t numberChannels) {
  AudioFormatDescription description;
  description.formatID = AudioFormatID::MPEG4AAC;
  description.sampleRate = 44100.0;
  description.channels = numberChannels;
  description.framesPerPacket = 1024;
  // AudioSpecificConfig: AAC LC, 44100 Hz, the channel count.
  description.audioSpecificConfig = {0x12, uint8_t(0x00 | (numberChannels << 3))};
  return description;
}

void AudioManager::generateSilentAudioSinceCaptureTime(uint64_t startTime) {
  if (terminateOperation) return;
  const auto& frame = silentADTSFrame();
  const AudioFormatDescription description = silentAudioFormatDescription(_numberChannels);
  const uint64_t now = uint64_t(currentClock()->now().count());
  const uint64_t count = now > startTime ? (now - startTime) / kAACFrameDurationNSec : 0;
  for (uint64_t i = 0; i < count; ++i)
    deliverAudioAACData(frame.data(), frame.size(), startTime + i * kAACFrameDurationNSec, false, description);
  const uint64_t next = startTime + count * kAACFrameDurationNSec;
  const auto delay = Duration(int64_t(next + kAACFrameDurationNSec) - int64_t(now));
  std::weak_ptr<AudioManager> weak = weak_from_this();
  audioManagerSerialQueue->after(delay, [weak, next] {
    if (auto self = weak.lock()) self->generateSilentAudioSinceCaptureTime(next);
  });
}

void AudioManager::fillMissingSoundSince(uint64_t startTime) {
  if (terminateOperation) return;
  const uint64_t now = uint64_t(currentClock()->now().count());
  {
    std::lock_guard guard(coverageLock);
    // Missing only once nothing has come for a while: captured packets come
    // late by their own times, and the stream is not to lose them.
    if (now >= std::max(lastCapturedArrival, startTime) + kMissingSoundBoundNSec) {
      const uint64_t from = std::max(coveredUntil, startTime);
      const uint64_t count = now > from ? (now - from) / kAACFrameDurationNSec : 0;
      if (count > 0) {
        if (!fillingMissingSound) {
          fillingMissingSound = true;
          CRVNLog(this,
                  format("WARNING: No sound was captured for %llu ms: silence takes its place until it comes",
                         (unsigned long long)((now - std::max(lastCapturedArrival, startTime)) / 1'000'000)));
        }
        const auto& frame = silentADTSFrame();
        const AudioFormatDescription description = silentAudioFormatDescription(_numberChannels);
        for (uint64_t i = 0; i < count; ++i)
          deliverAudioAACData(frame.data(), frame.size(), from + i * kAACFrameDurationNSec, false,
                              description);
        coveredUntil = from + count * kAACFrameDurationNSec;
      }
    }
  }
  std::weak_ptr<AudioManager> weak = weak_from_this();
  audioManagerSerialQueue->after(Duration(int64_t(kMissingSoundCheckPeriodNSec)), [weak, startTime] {
    if (auto self = weak.lock()) self->fillMissingSoundSince(startTime);
  });
}

void AudioManager::skipAudioFromTime(uint64_t startTime, uint64_t tillTime) {
  startSkipTime = startTime;
  endSkipTime = tillTime;
}

void AudioManager::stopOperation() { terminateOperation = true; }

}  // namespace crvn
