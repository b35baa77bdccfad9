#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/engine/AudioManagerHost.h"
#include "platform/audio/AudioSampleBuffer.h"

namespace crvn {

class DispatchQueue;

// Working modes. This program selects AMMODE_AAC (captured sound) or
// AMMODE_SILENT; the two PCM modes are not built (the capture session
// already delivers AAC).
enum AudioManagerMode : int32_t {
  AMMODE_AAC = 1,
  AMMODE_PCM_DIRECT = 2,
  AMMODE_PCM_BUFFERED = 3,
  AMMODE_SILENT = 4,
};

// Produces the AAC audio of one mirroring: captured AAC packets framed with a
// 7-byte ADTS header, or a silent ADTS frame every 1024/44100 s, handed with
// capture and presentation times to the session's packager.
//
// The packagers hold the picture back until audio comes (the CMAF header
// needs the audio configuration, and both packagers interleave by time), so
// in AMMODE_AAC the silent frame also stands in for captured sound that does
// not come: a sound server that stops answering, an output that could not be
// switched, a monitor that delivers nothing.
class AudioManager : public std::enable_shared_from_this<AudioManager> {
 public:
  static constexpr const char* kClassName = "AudioManager";
  static constexpr const char* kQueueLabel = "CorvaneTVAudioManagerSerialQueue";
  // 1024/44100 s cut to whole nanoseconds.
  static constexpr uint64_t kAACFrameDurationNSec = 23219954;
  static constexpr size_t kADTSHeaderLength = 7;
  // AMMODE_AAC: captured sound that has not come for this long is missing,
  // and silence takes its place until it comes again. Captured packets come
  // every frame, a few at once at worst, however far their times lag behind.
  static constexpr uint64_t kMissingSoundBoundNSec = 250'000'000;
  // AMMODE_AAC: how often the manager looks for missing sound.
  static constexpr uint64_t kMissingSoundCheckPeriodNSec = 100'000'000;

  // initWithSilentAudio:
  static std::shared_ptr<AudioManager> create(bool silentAudio, std::weak_ptr<AudioManagerHost> host);
  ~AudioManager();
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  // Asynchronously on the queue: log, then start silence in AMMODE_SILENT,
  // or the look for missing sound in AMMODE_AAC.
  void startAudioAtTime(uint64_t mediaTimeNSec);
  // Takes one captured buffer; called on the capture engine's audio queue.
  void deliverAudioSample(const AudioSampleBuffer& sampleBuffer);
  void skipAudioFromTime(uint64_t startTime, uint64_t tillTime);
  // Irreversible: nothing reaches a packager afterwards.
  void stopOperation();

  int32_t mode() const { return _mode; }
  uint32_t numberChannels() const { return _numberChannels; }

  // Whether the frame went to a packager.
  bool deliverAudioAACData(const uint8_t* data, size_t length, uint64_t captureTime, bool addADTSHeader,
                           const AudioFormatDescription& formatDescription);
  void generateSilentAudioSinceCaptureTime(uint64_t startTime);
  // AMMODE_AAC, on the queue: when no captured packet has come for
  // kMissingSoundBoundNSec, delivers silent frames for the time since the
  // stream's audio ends (or since `startTime`, before any), up to now; then
  // looks again after kMissingSoundCheckPeriodNSec.
  void fillMissingSoundSince(uint64_t startTime);

  // The 7-byte ADTS header (no CRC, AAC LC, 44.1 kHz) of a frame holding
  // `packetLength` bytes of raw AAC.
  static void writeADTSHeader(uint8_t* header, size_t packetLength, uint32_t numberChannels);
  // The fixed silent ADTS frame (AAC LC, stereo, 44.1 kHz, 1024 samples).
  static const std::vector<uint8_t>& silentADTSFrame();
  // The description of the silent frame's stream.
  static AudioFormatDescription silentAudioFormatDescription(uint32_t numberChannels);

 private:
  AudioManager(bool silentAudio, std::weak_ptr<AudioManagerHost> host);

  const int32_t _mode;
  const uint32_t _numberChannels = 2;
  std::weak_ptr<AudioManagerHost> host;
  std::atomic<uint64_t> startSkipTime{0};
  std::atomic<uint64_t> endSkipTime{0};
  std::atomic<bool> terminateOperation{false};
  std::shared_ptr<DispatchQueue> audioManagerSerialQueue;

  // AMMODE_AAC: captured packets come on the capture queue, silence on the
  // manager's queue. One decides and pushes at a time, so that the packager
  // receives the audio in the order of its times.
  std::mutex coverageLock;
  // The capture time up to which the stream has audio (captured or silent);
  // a captured packet before it (by more than half a frame) would go back in
  // time, and is dropped.
  uint64_t coveredUntil = 0;
  // Host time at which the last captured packet came.
  uint64_t lastCapturedArrival = 0;
  // Silence stands in for the captured sound now.
  bool fillingMissingSound = false;
};

}  // namespace crvn
