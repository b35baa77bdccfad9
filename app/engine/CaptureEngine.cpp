#include "app/engine/CaptureEngine.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/MirroringErrorCode.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/audio/AudioCaptureSession.h"
#include "platform/capture/DisplayStream.h"
#include "platform/capture/PixelTransfer.h"
#include "platform/capture/WindowCapture.h"
#include "platform/capture/WindowIdentity.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// Lines of the class operations.
void logClass(const std::string& message) { detail::logEntry(message, CaptureEngine::kClassName, nullptr, false); }

std::string currentThreadDescription() {
  char name[32] = "";
  pthread_getname_np(pthread_self(), name, sizeof name);
  return format("<thread %ld, name = %s>", long(syscall(SYS_gettid)), name);
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }
const char* installed(bool value) { return value ? "installed" : "NOT installed"; }

// Waits at most this long for a stopped display stream's last status.
constexpr auto kStreamStopTimeout = std::chrono::seconds(3);

}  // namespace

std::shared_ptr<CaptureEngine> CaptureEngine::create(std::weak_ptr<CaptureEngineHost> host) {
  return std::shared_ptr<CaptureEngine>(new CaptureEngine(std::move(host)));
}

CaptureEngine::CaptureEngine(std::weak_ptr<CaptureEngineHost> h)
    : host(std::move(h)),
      displayStreamSerialQueue(SerialQueue::create(kDisplayStreamQueueLabel)),
      audioCaptureSerialQueue(SerialQueue::create(kAudioCaptureQueueLabel)) {}

CaptureEngine::~CaptureEngine() { stopCapture(); }

std::shared_ptr<CaptureSampleProcessor> CaptureEngine::sampleProcessor() const {
  auto engine = host.lock();
  return engine ? engine->sampleProcessor() : nullptr;
}

// ---- start and stop ----

CaptureStartResult CaptureEngine::startCapture() {
  auto engine = host.lock();
  const uint32_t displayID = engine ? engine->capturedDisplayID() : 0;
  const int64_t windowNumber = engine ? engine->capturedWindowNumber() : -1;
  // The driver as the check on the sound server's queue found it before the
  // start: the start asks the sound server nothing here.
  const AudioDriverState checked = AudioDriverManager::sharedInstance().checkedDriverState();
  const bool soundAsked = UserDefaults::standard().boolForKey("enableAudio");
  const bool systemAudio = soundAsked && checked.validDriverInstalled;
  auto version = [&checked](int major, int minor) {
    return installed(AudioDriverManager::isInstalledAudioDriverVersion(major, minor, checked.driverDevices));
  };
  CRVNLog(
      this,
      format(
          "CaptureEngine starts capturing with the following settings: { displayID = %u, windowNumber = %ld, "
          "enableAudio = %s, generateSilentAudio = %s }. The latest audio driver \"%s\" (ID \"%s\") is %s. "
          "All audio driver versions: 2.3 is %s, 2.2 is %s, 2.1 is %s, 2.0 is %s, 1.0 is %s.",
          displayID, long(windowNumber), yesNo(soundAsked), yesNo(!systemAudio),
          AudioDriverManager::kDriverName, AudioDriverManager::kDriverID_v2_3, version(0, 0), version(2, 3),
          version(2, 2), version(2, 1), version(2, 0), version(1, 0)));
  terminateOperation = false;
  if (windowNumber == -1 && !startScreenCapture()) return CaptureStartResult::ScreenCaptureFailed;
  if (!systemAudio) {
    if (soundAsked) soundIsMissing(MissingSound::outputUnusable);
    _isCapturing = true;
    return CaptureStartResult::CaptureRunning;
  }
  if (!startAudioCapture()) return CaptureStartResult::AudioCaptureFailed;
  _isCapturing = true;
  return CaptureStartResult::CaptureRunning;
}

void CaptureEngine::stopCapture() {
  const std::string thread = currentThreadDescription();
  CRVNLog(this, format("%s called on thread %s", "-[CaptureEngine stopCapture]", thread.c_str()));
  terminateOperation = true;
  stopScreenCapture();
  stopAudioCapture();
  _isCapturing = false;
  CRVNLog(this, format("%s finished on thread %s", "-[CaptureEngine stopCapture]", thread.c_str()));
}

bool CaptureEngine::isCapturing() const {
  std::lock_guard guard(activityLock);
  return _isCapturing;
}

// ---- display stream ----

bool CaptureEngine::startScreenCapture() {
  std::lock_guard guard(activityLock);
  CRVNLog(this, "Start screen capture configuration");
  // A stream still running is replaced, never left behind.
  stopScreenCaptureLocked();
  auto processor = sampleProcessor();
  const VideoSettings settings = processor ? processor->videoSettings() : VideoSettings{};
  const uint32_t framesPerSecond = processor ? settings.framesPerSecond : 0;
  auto engine = host.lock();
  const uint32_t displayID = engine ? engine->capturedDisplayID() : 0;
  const FrameSize size = rawFrameResolutionForDisplay(displayID, processor && processor->isUsingX264Encoder());
  const auto width = uint32_t(size.first), height = uint32_t(size.second);

  DisplayStreamProperties properties;
  properties.preserveAspectRatio = !UserDefaults::standard().boolForKey("fillTvScreen");
  properties.showCursor = true;
  properties.queueDepth = 1;
  properties.minimumFrameTime = framesPerSecond > 0 ? seconds(1.0 / framesPerSecond) : Duration::zero();

  std::weak_ptr<CaptureEngine> weak = weak_from_this();
  std::weak_ptr<CaptureSampleProcessor> weakProcessor = processor;
  auto running = isDisplayStreamSerialQueueRunning;
  // The stream converts each frame to NV12 where it takes it (straight from
  // the X server's shared memory, without a copy of the BGRA picture); the
  // handler hands it on.
  displayStream = DisplayStream::createNV12(
      displayID, width, height, properties, displayStreamSerialQueue,
      [weak, weakProcessor, running](DisplayStreamFrameStatus status, VideoFrameRef frame) {
        if (status == DisplayStreamFrameStatus::Stopped) {
          running->store(false);
          return;
        }
        auto self = weak.lock();
        if (self) self->handleDisplayStreamFrame(std::move(frame), weakProcessor.lock());
      });
  const bool success = displayStream && displayStream->start();
  const uint32_t unreadableDepth = !success && displayStream ? displayStream->unreadableDepth() : 0;
  _unreadableDisplayDepth = unreadableDepth;
  if (success) {
    running->store(true);
    CRVNLog(this, format("Screen capture configured successfully for display ID %d, resolution %zu x %zu",
                         int(displayID), size_t(width), size_t(height)));
  } else if (unreadableDepth != 0) {
    CRVNLog(this,
            format("WARNING: failed to start display grabbing! The X display has %u-bit colour, and only "
                   "a display of 24-bit or 32-bit colour can be read.",
                   unreadableDepth));
  } else {
    CRVNLog(this,
            "WARNING: failed to start display grabbing! Maybe the X display cannot be read (a Wayland "
            "session, or no access to the X server).");
  }
  return success;
}

void CaptureEngine::handleDisplayStreamFrame(VideoFrameRef frame,
                                             const std::shared_ptr<CaptureSampleProcessor>& processor) {
  if (terminateOperation) return;
  if (!frame) {
    CRVNLog(this, "ERROR: failed to read a frame of the display from the X server");
    return;
  }
  if (processor) processor->updateCurrentVideoFrame(std::move(frame), 1);
}

void CaptureEngine::stopScreenCapture() {
  std::lock_guard guard(activityLock);
  stopScreenCaptureLocked();
}

void CaptureEngine::stopScreenCaptureLocked() {
  if (!displayStream) return;
  CRVNLog(this, "Stop screen capture");
  displayStream->stop();
  // On the stream's own queue (the engine released by a frame handler) the
  // stopped status can only come after this returns: nothing to wait for.
  const auto deadline = std::chrono::steady_clock::now() + kStreamStopTimeout;
  while (!displayStreamSerialQueue->isCurrent() && isDisplayStreamSerialQueueRunning->load() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  displayStream.reset();
  CRVNLog(this, "Screen capture stopped");
}

VideoFrameRef CaptureEngine::createYUVPixelBufferFrom(const BGRAPixelBuffer& pixelBuffer) {
  return PixelTransfer::convertToNV12(pixelBuffer);
}

// ---- window images ----

VideoFrameRef CaptureEngine::currentWindowScreenshotInYUV(bool /*convert*/) {
  auto engine = host.lock();
  const auto source = engine ? engine->capturedWindowSource() : CaptureEngineHost::WindowSource{};
  // The source has just become a display: its stream takes over.
  if (source.windowNumber == -1) return nullptr;
  const int64_t windowNumber = source.windowNumber;
  // Only the window the user picked is imaged, never another that took its number.
  const std::shared_ptr<WindowIdentity>& picked = source.window;
  std::shared_ptr<BGRAPixelBuffer> image;
  if (picked && picked->windowNumber() == windowNumber) {
    {
      std::lock_guard guard(windowCaptureLock);
      if (!windowCapture) windowCapture = WindowCapture::create();
      if (windowCapture) image = windowCapture->createImage(windowNumber);
    }
    // Asked after the image was taken, so the answer covers the window imaged.
    if (image && !picked->isPickedWindow()) image.reset();
  }
  if (!image) {
    CRVNLog(this, format("Cannot capture the application window %ld. The window is no longer shown.",
                         long(windowNumber)));
    if (windowClosedReported.exchange(true)) return nullptr;
    // The source stays the window the user picked, so that nothing else is
    // mirrored until the user picks a source again.
    CRVNLog(this, format("Stop mirroring the window %ld; it stays the source until the user picks another",
                         long(windowNumber)));
    std::weak_ptr<CaptureEngineHost> weakHost = host;
    mainQueue().async([weakHost] {
      auto engine = weakHost.lock();
      if (!engine) return;
      engine->stopMirroringWithCompletionBlock([weakHost] {
        auto engine = weakHost.lock();
        if (!engine) return;
        // The user hears why the mirroring stopped.
        NotificationCenter::defaultCenter().post(Notification(
            MirroringEngineErrorNotification, engine,
            Dict{{kMirroringErrorCodeKey, Value(int32_t(MirroringErrorCode::capturedWindowClosed))}}));
      });
    });
    return nullptr;
  }
  image->captureTime = uint64_t(currentClock()->now().count());
  auto pixelBuffer = createPixelBufferWithImage(*image);
  return pixelBuffer ? createYUVPixelBufferFrom(*pixelBuffer) : nullptr;
}

std::shared_ptr<BGRAPixelBuffer> CaptureEngine::createPixelBufferWithImage(const BGRAPixelBuffer& image) {
  auto processor = sampleProcessor();
  if (terminateOperation || !processor || image.width == 0 || image.height == 0) return nullptr;
  const VideoSettings settings = processor->videoSettings();
  const uint32_t W = settings.width, H = settings.height;
  auto buffer = windowPictures.acquire(W, H);
  if (!buffer) return nullptr;
  const float scale = std::min(float(W) / float(image.width), float(H) / float(image.height));
  uint32_t drawWidth = image.width, drawHeight = image.height;
  if (scale <= 1.0f || UserDefaults::standard().boolForKey("fillTvScreen")) {
    drawWidth = uint32_t(std::floor(scale * float(image.width)));
    drawHeight = uint32_t(std::floor(scale * float(image.height)));
  }
  drawWidth = std::min(drawWidth, W);
  drawHeight = std::min(drawHeight, H);
  const auto x = int32_t((W - drawWidth) / 2), y = int32_t((H - drawHeight) / 2);
  buffer->fillBlackOutside(x, y, drawWidth, drawHeight);
  if (drawWidth > 0 && drawHeight > 0) PixelTransfer::drawScaled(image, *buffer, x, y, drawWidth, drawHeight);
  buffer->captureTime = image.captureTime;
  return buffer;
}

// ---- system sound ----

bool CaptureEngine::startAudioCapture() {
  std::lock_guard guard(activityLock);
  CRVNLog(this, "Start audio capture configuration");
  soundIsMissing(MissingSound::none);
  if (audioCaptureSession) audioCaptureSession->stopRunning();
  auto session = std::make_shared<AudioCaptureSession>();
  audioCaptureSession = session;
  std::weak_ptr<CaptureEngine> weak = weak_from_this();
  const bool outputAdded = session->setOutput(
      audioCaptureSerialQueue,
      [weak](const AudioSampleBuffer& sample) {
        if (auto self = weak.lock()) self->captureOutputDidOutputSampleBuffer(sample);
      },
      [weak] {
        if (auto self = weak.lock()) self->captureOutputDidDropSampleBuffer();
      });
  if (!outputAdded || !session->startRunning()) {
    CRVNLog(this, "WARNING: Audio capture failed. Proceeding without audio!");
    session->removeInput();
    return false;
  }
  isAudioCaptureSerialQueueRunning = true;
  CRVNLog(this, "Audio capture configured successfully");
  // The output goes to the driver on the sound server's queue, which may
  // wait long; the session records the driver once its device is known.
  auto& drivers = AudioDriverManager::sharedInstance();
  drivers.soundServerWork().post([weak, recording = std::weak_ptr<AudioCaptureSession>(session), &drivers] {
    std::optional<AudioSource> device;
    if (drivers.configureSystemAudioOutputDevice()) device = drivers.currentAVCaptureDevice();
    // Without it, the sound server says why: at once when it is silent or gone.
    const MissingSound why = device ? MissingSound::none : missingSoundFor(AudioSystem::serverState());
    if (auto self = weak.lock()) self->recordFrom(recording, device, why);
  });
  return true;
}

void CaptureEngine::recordFrom(const std::weak_ptr<AudioCaptureSession>& recording,
                               const std::optional<AudioSource>& device, MissingSound why) {
  std::lock_guard guard(activityLock);
  const auto session = recording.lock();
  // Stopped, or started again, meanwhile.
  if (!session || session != audioCaptureSession) return;
  if (!device) {
    CRVNLog(
        this,
        "WARNING: Audio is enabled but the device is not present or connected. Proceeding without audio!");
    soundIsMissing(why);
    return;
  }
  session->stopRunning();
  session->setInput(device->name);
  // The recording's own end is told from the audio queue, where no stop waits for it.
  std::weak_ptr<CaptureEngine> weak = weak_from_this();
  session->setFailureHandler([weak, recording, queue = audioCaptureSerialQueue](SoundServerState state) {
    queue->async([weak, recording, state] {
      if (auto self = weak.lock()) self->recordingFailed(recording, state);
    });
  });
  session->startRunning();
}

void CaptureEngine::recordingFailed(const std::weak_ptr<AudioCaptureSession>& recording,
                                    SoundServerState state) {
  std::lock_guard guard(activityLock);
  const auto session = recording.lock();
  if (!session || session != audioCaptureSession || terminateOperation) return;
  soundIsMissing(missingSoundFor(state));
}

void CaptureEngine::soundIsMissing(MissingSound why) {
  static const char* const reasons[] = {"", "the sound server does not answer",
                                        "the sound server is not running",
                                        "the sound output \"CorvaneTV Audio\" cannot be used"};
  if (why != MissingSound::none)
    CRVNLog(this,
            format("WARNING: The mirroring goes on without the computer's sound: %s", reasons[int(why)]));
  if (auto engine = host.lock()) engine->soundIsMissing(why);
}

void CaptureEngine::stopAudioCapture() {
  std::lock_guard guard(activityLock);
  if (!audioCaptureSession) return;
  CRVNLog(this, "Stop audio capture");
  if (audioCaptureSession->isRunning()) audioCaptureSession->stopRunning();
  audioCaptureSession->removeInput();
  audioCaptureSession->removeOutput();
  audioCaptureSession.reset();
  isAudioCaptureSerialQueueRunning = false;
  // After the switch that the start posted there.
  auto& drivers = AudioDriverManager::sharedInstance();
  drivers.soundServerWork().post([&drivers] { drivers.restoreSystemAudioOutputDevice(); });
  CRVNLog(this, "Audio capture stopped");
}

void CaptureEngine::soundIsNoLongerAsked() {
  std::lock_guard guard(activityLock);
  soundIsMissing(MissingSound::none);
}

void CaptureEngine::captureOutputDidOutputSampleBuffer(const AudioSampleBuffer& sampleBuffer) {
  if (terminateOperation || !_isCapturing) return;
  if (auto processor = sampleProcessor()) processor->deliverAudioSample(sampleBuffer);
}

void CaptureEngine::captureOutputDidDropSampleBuffer() {
  CRVNLog(this, "WARNING: Audio grabber dropped an audio sample buffer!");
}

// ---- class operations ----

std::optional<DisplayInfo> CaptureEngine::screenFromDisplayID(uint32_t display) {
  return DisplayList::displayWithID(display);
}

FrameSize CaptureEngine::logicalScreenResolutionForDisplay(uint32_t display) {
  auto screen = screenFromDisplayID(display);
  if (!screen) return {0.0, 0.0};
  return {double(screen->width), double(screen->height)};
}

FrameSize CaptureEngine::nativeDeviceResolutionForDisplay(uint32_t display) {
  auto screen = screenFromDisplayID(display);
  if (!screen) {
    logClass(format("WARNING: Failed to detect the device pixel resolution for the display %u !", display));
    return {0.0, 0.0};
  }
  // X11 coordinates are device pixels already.
  return {double(screen->width), double(screen->height)};
}

uint32_t CaptureEngine::maxCaptureResolutionForDisplay(uint32_t display) {
  auto screen = screenFromDisplayID(display);
  if (screen && screen->backingScaleFactor > 1.0) {
    logClass(format("High-density display %u with scale factor %.2f, suitable for 4K", display,
                    screen->backingScaleFactor));
    return 2160;
  }
  if (!screen)
    logClass(
        format("WARNING: cannot find the screen of display %d! Assuming it is not a high-density display.",
               int(display)));
  const FrameSize size = logicalScreenResolutionForDisplay(display);
  if (size.first > 0 && size.second > 0) {
    const bool sufficient = size.first > 1280 && size.second > 800;
    logClass(format("Display %u with resolution %.1f x %.1f, %s for 1080p stream", display, size.first,
                    size.second, sufficient ? "sufficient" : "NOT sufficient"));
    return sufficient ? 1080 : 720;
  }
  logClass(format("WARNING: Failed to detect the display %u resolution. Assuming it is sufficient for 1080p stream.",
                  display));
  return 1080;
}

bool CaptureEngine::isModelSuitableFor1080pStream(const std::optional<std::string>& model) {
  if (!model) {
    // Linux often hides the firmware's model name (containers, virtual
    // machines); the models that cannot stream 1080p are old Macs, which
    // report theirs, so an unknown model counts as suitable.
    logClass("The computer model is not known: taken as suitable for 1080p");
    return true;
  }
  static constexpr const char* kPrefixes[] = {
      "MacBookAir1,", "MacBookAir2,", "MacBookAir3,", "MacBook1,",    "MacBook2,",    "MacBook3,",    "MacBook4,",
      "MacBook5,",    "MacBook6,",    "MacBook7,",    "MacBook8,1",   "MacBookPro1,", "MacBookPro2,", "MacBookPro3,",
      "MacBookPro4,", "MacBookPro5,", "MacBookPro6,", "MacBookPro7,", "Macmini1,",    "Macmini2,",    "Macmini3,",
      "Macmini4,",    "iMac1,",       "iMac2,",       "iMac3,",       "iMac4,",       "iMac5,",       "iMac6,",
      "iMac7,",       "iMac8,",       "iMac9,",       "iMac10,"};
  auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
  };
  const std::string upperModel = upper(*model);
  for (const char* prefix : kPrefixes) {
    if (upperModel.starts_with(upper(prefix))) {
      logClass(format("Computer model: \"%s\" - NOT suitable for 1080p", model->c_str()));
      return false;
    }
  }
  logClass(format("Computer model: \"%s\" - suitable for 1080p", model->c_str()));
  return true;
}

bool CaptureEngine::isHardwareSuitableFor1080pStream() {
  // The machine's model name from the firmware tables (Mac hardware reports
  // names such as "MacBookPro8,1" here too).
  static const bool suitable = [] {
    std::ifstream in("/sys/class/dmi/id/product_name");
    std::string model;
    if (!in || !std::getline(in, model)) return isModelSuitableFor1080pStream(std::nullopt);
    while (!model.empty() && std::isspace(static_cast<unsigned char>(model.back()))) model.pop_back();
    return isModelSuitableFor1080pStream(model);
  }();
  return suitable;
}

FrameSize CaptureEngine::rawFrameResolutionForDisplay(uint32_t display, bool usingX264Encoder) {
  const int64_t streamHeight = UserDefaults::standard().integerForKey("videoStreamHeight");
  FrameSize target = streamHeight == 720 ? FrameSize{1280, 720} : streamHeight == 2160 ? FrameSize{3840, 2160}
                                                                                        : FrameSize{1920, 1080};
  logClass(format("Target video stream resolution: %.1f x %.1f", target.first, target.second));
  if (usingX264Encoder) {
    if (target.first > 1920 || target.second > 1080) {
      logClass("WARNING: 4K stream with the x264 encoder! Forcing 1080p.");
      return {1920, 1080};
    }
    return target;
  }
  if (UserDefaults::standard().boolForKey("fillTvScreen")) return target;
  const FrameSize screen = logicalScreenResolutionForDisplay(display);
  if (screen.first <= 0 || screen.second <= 0) return target;
  const double a = screen.first / screen.second;
  const double t = target.first / target.second;
  if (a == t) return target;
  FrameSize result = a < t ? FrameSize{target.second * a, target.second} : FrameSize{target.first, target.first / a};
  logClass(format("Raw frame resolution adapted to preserve the screen aspect ratio %.2f: %.1f x %.1f", a, result.first,
                  result.second));
  return result;
}

bool CaptureEngine::isScreenRecordingAllowed() {
  auto queue = SerialQueue::create("CorvaneTVTestDisplayStreamSerialQueue");
  auto running = std::make_shared<std::atomic<bool>>(false);
  DisplayStreamProperties properties;
  properties.preserveAspectRatio = true;
  properties.showCursor = true;
  properties.queueDepth = 1;
  properties.minimumFrameTime = seconds(1.0 / 30);
  auto stream = DisplayStream::create(DisplayList::mainDisplayID(), 1920, 1080, properties, queue,
                                      [running](DisplayStreamFrameStatus status, std::shared_ptr<const BGRAPixelBuffer>) {
                                        if (status == DisplayStreamFrameStatus::Stopped) running->store(false);
                                      });
  const bool allowed = stream && stream->start();
  if (allowed) {
    running->store(true);
    stream->stop();
    const auto deadline = std::chrono::steady_clock::now() + kStreamStopTimeout;
    while (running->load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return allowed;
}

}  // namespace crvn
