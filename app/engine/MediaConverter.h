#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/notifications/Observable.h"

struct AVFormatContext;
struct AVStream;

namespace crvn {

class CurrentDeviceCodecSupport;

// Prepares a media file the user picked for playing on the current device:
// probes its streams, and remuxes the playable ones into an MP4 file by
// stream copy, adding a silent AAC track when no audio stream is copied.
// Operations run synchronously on the caller's thread; one at a time.
//
// The user's file is opened through the "file" protocol only: a path such as
// "concat:a|b" or "subfile,,...:/x" names a plain file. A remux that fails
// or is aborted (remux or transcode) removes the output file it was writing.
class MediaConverter {
 public:
  static constexpr const char* kClassName = "MediaConverter";

  static MediaConverter& sharedInstance();

  // The device-selection facade that answers the codec questions; without
  // one every stream counts as unsupported.
  void setCodecSupport(std::shared_ptr<CurrentDeviceCodecSupport> codecSupport);

  // checkFile:isVideoFile:isSupported:duration:is4KContent:hasAudioStream:.
  // The four booleans start false; `duration` (µs) is written only when a
  // supported video stream is found. `refusal`, when given, says for the
  // user why a file is not supported (the streams the device cannot play,
  // with their codecs); it is empty for a supported file.
  void checkFile(const std::string& path, bool& isVideoFile, bool& isSupported, int64_t& duration,
                 bool& is4KContent, bool& hasAudioStream, std::string* refusal = nullptr);

  // remuxFileAtPath:toMP4AtPath:. True on success.
  bool remuxFileAtPath(const std::string& path, const std::string& toMP4AtPath);

  // transcodeFileAtPath:toMP4AtPath: decodes every audio and video stream
  // and encodes it again (H.264 "high"/"ultrafast", AAC), copying any other
  // stream. True on success.
  bool transcodeFileAtPath(const std::string& path, const std::string& toMP4AtPath);

  // addSilentAudioStreamTo:atIndex: a 44.1 kHz stereo AAC stream, or none.
  // The index is not used.
  AVStream* addSilentAudioStreamTo(AVFormatContext* context, int atIndex);

  // Logs the stream's codec number (0 for anything outside the table) and
  // asks the device-selection facade.
  bool isStreamSupported(const AVStream* stream);

  bool isConvertingMedia() const { return isConvertingMedia_.load(); }
  // Set from any thread to stop a running conversion; read once per packet.
  std::atomic<bool> abortOperation{false};
  // 0 at the start, frames written / frames expected while running, 1.0 at
  // the end of a conversion that got as far as writing. Observers are called
  // on the converting thread.
  Observable<double> currentProgress{0.0};

 private:
  MediaConverter() = default;
  // Opens the user's file through the "file" protocol and reads its stream
  // information, logging the failures; none on failure.
  AVFormatContext* openInputFile(const std::string& path);
  // One conversion: marks it running, resets the abort flag and progress,
  // opens the input and hands it to the step, then closes it.
  bool convertFile(const std::string& path, const std::function<bool(AVFormatContext*)>& step);
  // The remux steps after the input is open; closes the output, and removes
  // it on failure.
  bool remuxOpenedInput(AVFormatContext* input, const std::string& outputPath);

  std::atomic<bool> isConvertingMedia_{false};
  std::mutex codecSupportMutex_;
  std::shared_ptr<CurrentDeviceCodecSupport> codecSupport_;
};

}  // namespace crvn
