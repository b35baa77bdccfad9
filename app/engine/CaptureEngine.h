#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/engine/CaptureEngineHost.h"
#include "platform/audio/AudioSampleBuffer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/BGRAPixelBuffer.h"
#include "platform/capture/BGRAPixelBufferPool.h"
#include "platform/capture/DisplayList.h"
#include "platform/capture/VideoFrame.h"

namespace crvn {

class AudioCaptureSession;
class DisplayStream;
class DispatchQueue;
class WindowCapture;

// Result of CaptureEngine::startCapture. The mirroring engine reports
// 1 as error 106 and 2 as error 107.
enum class CaptureStartResult : int {
  CaptureRunning = 0,
  ScreenCaptureFailed = 1,
  AudioCaptureFailed = 2,
};

// Frame sizes in pixels, as pairs of doubles (width, height).
using FrameSize = std::pair<double, double>;

// The per-session source of raw media: frames of one display (X11, MIT-SHM)
// converted to NV12 and handed to the sample processor as they arrive, images
// of one window on demand, and the system sound captured from the virtual
// audio driver as AAC sample buffers.
class CaptureEngine : public std::enable_shared_from_this<CaptureEngine> {
 public:
  static constexpr const char* kClassName = "CaptureEngine";
  static constexpr const char* kDisplayStreamQueueLabel = "CorvaneTVDisplayStreamSerialQueue";
  static constexpr const char* kAudioCaptureQueueLabel = "CorvaneTVAudioCaptureSerialQueue";

  // Makes the two queues; nothing runs yet. The host outlives the engine.
  static std::shared_ptr<CaptureEngine> create(std::weak_ptr<CaptureEngineHost> host);
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  CaptureStartResult startCapture();
  // Stops everything; safe to call repeatedly.
  void stopCapture();
  bool startScreenCapture();
  void stopScreenCapture();
  // The X display's colour depth in bits when the last startScreenCapture()
  // failed because the display's pixels cannot be read at that depth (16 or
  // 8 bits, say: only 24- and 32-bit colour can be); 0 otherwise.
  uint32_t unreadableDisplayDepth() const { return _unreadableDisplayDepth; }
  // Starts the audio session at once; the switch of the output to the driver
  // and the recording of its device follow from the sound server's queue.
  bool startAudioCapture();
  // Stops the session; the output is put back on the sound server's queue.
  void stopAudioCapture();
  // The user switched the sound off during the mirroring: whatever kept the
  // sound away, none the user asks for is missing now.
  void soundIsNoLongerAsked();
  bool isCapturing() const;

  // One image of the captured window at the stream size, letterboxed on
  // black, or none (the window the user picked is no longer shown, or
  // another window has its number: the mirroring is stopped). The
  // encoders of this program take NV12 only, so the image is always
  // converted; `convert` is kept for the callers' sake.
  VideoFrameRef currentWindowScreenshotInYUV(bool convert);
  // The image scaled and centred on black at the stream size, or none. The
  // picture comes from a pool of the engine's and goes back to it when let go.
  std::shared_ptr<BGRAPixelBuffer> createPixelBufferWithImage(const BGRAPixelBuffer& image);
  // The same picture converted to NV12 (full range), or none.
  static VideoFrameRef createYUVPixelBufferFrom(const BGRAPixelBuffer& pixelBuffer);

  // Audio data output callbacks, on the audio capture queue.
  void captureOutputDidOutputSampleBuffer(const AudioSampleBuffer& sampleBuffer);
  void captureOutputDidDropSampleBuffer();

  // Class operations.
  static uint32_t maxCaptureResolutionForDisplay(uint32_t display);
  static bool isHardwareSuitableFor1080pStream();
  static FrameSize logicalScreenResolutionForDisplay(uint32_t display);
  static std::optional<DisplayInfo> screenFromDisplayID(uint32_t display);
  static FrameSize nativeDeviceResolutionForDisplay(uint32_t display);
  static FrameSize rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder);
  static bool isScreenRecordingAllowed();

  // The model check for a given model string (none: unreadable); the class
  // operation above computes it once per process from the machine's model.
  static bool isModelSuitableFor1080pStream(const std::optional<std::string>& model);

 private:
  explicit CaptureEngine(std::weak_ptr<CaptureEngineHost> host);
  // A frame of the display stream, already converted to NV12.
  void handleDisplayStreamFrame(VideoFrameRef frame, const std::shared_ptr<CaptureSampleProcessor>& sampleProcessor);
  void stopScreenCaptureLocked();
  // The output went to the driver: the session, unless stopped or replaced
  // since, records its device.
  void recordFrom(const std::weak_ptr<AudioCaptureSession>& recording,
                  const std::optional<AudioSource>& device, MissingSound why);
  // The session's recording ended without a stop, or never began.
  void recordingFailed(const std::weak_ptr<AudioCaptureSession>& recording, SoundServerState state);
  // Logs and tells the host that the mirroring goes on without the sound the
  // user asked for (none: with it, or none asked for).
  void soundIsMissing(MissingSound why);
  std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const;

  std::weak_ptr<CaptureEngineHost> host;
  std::shared_ptr<DisplayStream> displayStream;
  std::shared_ptr<AudioCaptureSession> audioCaptureSession;
  std::atomic<bool> _isCapturing{false};
  std::atomic<uint32_t> _unreadableDisplayDepth{0};
  std::atomic<bool> terminateOperation{false};
  std::shared_ptr<DispatchQueue> displayStreamSerialQueue;
  std::shared_ptr<DispatchQueue> audioCaptureSerialQueue;
  // Shared with the stream's handler, which may outlive a wait that timed out.
  std::shared_ptr<std::atomic<bool>> isDisplayStreamSerialQueueRunning = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> isAudioCaptureSerialQueueRunning{false};
  mutable std::mutex activityLock;

  // The window path's X connection, made on first use; window images are
  // taken on the sample processor's queue, one at a time.
  std::mutex windowCaptureLock;
  // The mirrored window went away: its mirroring is stopped once.
  std::atomic<bool> windowClosedReported{false};
  std::unique_ptr<WindowCapture> windowCapture;
  // The window's pictures at the stream size: one being converted, a spare.
  BGRAPixelBufferPool windowPictures{2};
};

}  // namespace crvn
