#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/CaptureEngine.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

class AudioManagerHost;
class FFmpegMuxer;
class SampleProcessor;

// What the sample processor uses of the mirroring engine, of its capture
// engine and MPEG-TS packetizer, and of the current device. The mirroring
// engine implements it and outlives the sample processors it creates.
class SampleProcessorHost {
 public:
  // The packetizer's backlog, read without a lock.
  struct MPEG2TSBacklog {
    uint64_t bufferedMPEG2TSBytes = 0;
    uint64_t earliestBufferedCaptureTime = 0;  // host ns; 0 when nothing is buffered
  };

  virtual ~SampleProcessorHost() = default;

  // The engine: stores the stream height in the user default "videoStreamHeight".
  virtual void defineTargetStreamResolution() = 0;
  virtual uint32_t capturedDisplayID() const = 0;
  // -1 when a display is captured.
  virtual int64_t capturedWindowNumber() const = 0;
  // Seconds since the mirroring started.
  virtual double mirroringDuration() const = 0;
  // The engine's state; 3 is mirroring.
  virtual int currentState() const = 0;
  // The engine's ffmpegMuxer (named apart from AudioManagerHost::ffmpegMuxer,
  // which the engine also implements).
  virtual std::shared_ptr<FFmpegMuxer> currentFfmpegMuxer() const = 0;
  // The muxer that `processor` made for its mirroring; the engine keeps it only
  // while that processor's mirroring is starting or running.
  virtual void setFfmpegMuxer(std::shared_ptr<FFmpegMuxer> muxer, const SampleProcessor* processor) = 0;
  // What the session's audio manager reports to.
  virtual std::weak_ptr<AudioManagerHost> audioManagerHost() const = 0;
  // The audio-driver manager: the system sound is captured.
  virtual bool isSystemAudioEnabled() const = 0;
  // The facade reports Playing.
  virtual bool isPlaying() const = 0;

  // The capture engine (class operation and window images).
  virtual FrameSize rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) const = 0;
  virtual VideoFrameRef currentWindowScreenshotInYUV(bool convert) = 0;

  // The MPEG-TS packetizer; none for a device that takes CMAF.
  virtual std::optional<MPEG2TSBacklog> mpeg2tsBacklog() const = 0;
  virtual void setMPEG2TSPlaybackTimes(uint64_t startPlaybackTime, uint64_t accumulatedAcceleration) = 0;
  // Queues an access unit with the packetizer and lets it write its packets;
  // false without a packetizer.
  virtual bool pushMPEG2TSVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                     bool isNewHLSSegment) = 0;

  // Operations only some devices answer: false or none when the current
  // device does not.
  virtual bool setPlaybackAccelerationMarginSec(double /*margin*/) { return false; }
  virtual bool setPlaybackURL(const std::string& /*url*/) { return false; }
  virtual std::optional<uint64_t> durationToSkipFrameInNanoSec(uint64_t /*startPlaybackTime*/,
                                                               uint64_t /*accumulatedSkippedFrameTime*/,
                                                               uint32_t /*fps*/, uint32_t /*maxKeyFrameInterval*/) {
    return std::nullopt;
  }
};

}  // namespace crvn
