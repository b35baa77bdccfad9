#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/CaptureEngine.h"
#include "app/engine/CaptureEngineHost.h"
#include "app/engine/CurrentDeviceCodecSupport.h"
#include "app/engine/DeviceSelectionControl.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/engine/SampleProcessorControl.h"
#include "app/ui/MainViewController.h"
#include "platform/capture/WindowIdentity.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn::test {

// A device record of a family, as the families' own records answer.
class TestDevice final : public CRVNRendererDevice {
 public:
  TestDevice(const std::string& name, const std::string& uuid, CRVNRendererType type)
      : CRVNRendererDevice(name, "model", "1", "http://127.0.0.1/", uuid, std::nullopt), type_(type) {}
  CRVNRendererType mrType() const override { return type_; }

 private:
  CRVNRendererType type_;
};

inline std::shared_ptr<CRVNRendererDevice> makeDevice(const std::string& name, const std::string& uuid,
                                                      CRVNRendererType type = CRVNRendererType::Chromecast,
                                                      const std::string& alias = "CAST") {
  auto device = std::make_shared<TestDevice>(name, uuid, type);
  device->setAlias(alias);
  return device;
}

// A device of the Samsung family whose permission and receiver-app state the test sets.
class SamsungTestDevice final : public CRVNRendererDevice {
 public:
  SamsungTestDevice(const std::string& alias, const std::string& productCap)
      : CRVNRendererDevice("Lounge", "model", "1", "http://127.0.0.1/", "uuid-samsung", std::nullopt) {
    setAlias(alias);
    setProductCap(productCap);
  }
  CRVNRendererType mrType() const override { return CRVNRendererType::NativeApp; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override {
    return member == CRVNPlayerPresentationMember::isConnected ||
           member == CRVNPlayerPresentationMember::isNativeAppConnected ||
           CRVNRendererDevice::respondsTo(member);
  }
  bool isConnected() override { return connected; }
  bool isNativeAppConnected() override { return nativeAppConnected; }
  std::atomic<bool> connected{false};
  std::atomic<bool> nativeAppConnected{false};
};

// The engine's control surface, driven by the test: it records starts, stops
// and restarts and changes state only when the test says so. A test may give
// it a mirroring's objects: a sample processor, and a real capture engine
// that captures the source this engine holds.
class FakeEngine final : public MirroringEngineControl,
                         public CaptureEngineHost,
                         public std::enable_shared_from_this<FakeEngine> {
 public:
  bool isIdle() const override { return state_.get() == int(MirroringEngineState::idle); }
  void stopMirroringWithCompletionBlock(std::function<void()> completion) override {
    ++stopCalls;
    pendingStop = std::move(completion);
    state_.set(int(MirroringEngineState::stopping));
  }
  void startMirroring() override {
    ++startCalls;
    state_.set(int(MirroringEngineState::starting));
    if (capturesAtStart) captureAsTheEngineDoes();
  }
  int currentState() const override { return state_.get(); }
  Observable<int32_t>& currentStateObservable() override { return state_; }
  double mirroringDuration() const override { return duration_.get(); }
  Observable<double>& mirroringDurationObservable() override { return duration_; }
  uint32_t capturedDisplayID() const override { return display_.get(); }
  void setCapturedDisplayID(uint32_t display) override { display_.set(display); }
  int64_t capturedWindowNumber() const override { return window_.get(); }
  void setCapturedWindowNumber(int64_t window) override {
    {
      std::lock_guard lock(mutex_);
      if (picked_ && picked_->windowNumber() != window) picked_.reset();
    }
    window_.set(window);
  }
  void setCapturedWindow(const WindowInfo& window) override {
    auto picked = WindowIdentity::watch(window);
    {
      std::lock_guard lock(mutex_);
      picked_ = std::move(picked);
    }
    window_.set(window.windowNumber);
  }
  std::shared_ptr<WindowIdentity> capturedWindow() const override {
    std::lock_guard lock(mutex_);
    return picked_;
  }
  WindowSource capturedWindowSource() const override {
    std::lock_guard lock(mutex_);
    return {window_.get(), picked_};
  }
  Observable<uint32_t>& capturedDisplayIDObservable() override { return display_; }
  Observable<int64_t>& capturedWindowNumberObservable() override { return window_; }
  bool isMirroring() const override { return state_.get() == int(MirroringEngineState::mirroring); }
  void restartMirroringOrStartIfIdle(bool) override { ++restartCalls; }
  void defineTargetStreamResolution() override {
    UserDefaults::standard().set("videoStreamHeight", Value(int64_t(targetStreamHeight)));
  }
  std::shared_ptr<CaptureEngine> captureEngine() const override {
    std::lock_guard lock(mutex_);
    return capture_;
  }
  std::shared_ptr<SampleProcessorControl> sampleProcessorControl() const override {
    std::lock_guard lock(mutex_);
    return control_;
  }
  std::shared_ptr<CaptureSampleProcessor> sampleProcessor() const override {
    std::lock_guard lock(mutex_);
    return processor_;
  }

  Observable<int32_t>* missingSoundObservable() override { return &missingSound_; }
  void soundIsMissing(MissingSound why) override { missingSound_.set(int32_t(why)); }

  void setState(MirroringEngineState state) { state_.set(int(state)); }
  void setDuration(double seconds) { duration_.set(seconds); }
  // The engine's teardown: idle, then the stop's completion.
  void finishStop() {
    state_.set(int(MirroringEngineState::idle));
    if (auto completion = std::move(pendingStop)) completion();
  }
  // A mirroring of the source held here: its sample processor (as the capture
  // engine and the windows see it) and a capture engine, started as the
  // engine starts it. The result of the capture start.
  template <class P>
  CaptureStartResult startCapture(std::shared_ptr<P> processor) {
    auto capture = CaptureEngine::create(std::weak_ptr<CaptureEngineHost>(shared_from_this()));
    {
      std::lock_guard lock(mutex_);
      processor_ = processor;
      control_ = processor;
      capture_ = capture;
    }
    return capture->startCapture();
  }
  // The teardown of that mirroring.
  void stopCapture() {
    std::shared_ptr<CaptureEngine> capture;
    {
      std::lock_guard lock(mutex_);
      capture = std::move(capture_);
    }
    if (capture) capture->stopCapture();
    std::lock_guard lock(mutex_);
    processor_.reset();
    control_.reset();
  }

  // A start captures the source held here, as the engine's start does.
  bool capturesAtStart = false;
  int startCalls = 0;
  int stopCalls = 0;
  int restartCalls = 0;
  // What defineTargetStreamResolution() stores.
  uint32_t targetStreamHeight = 1080;
  std::function<void()> pendingStop;

 private:
  // A capture that cannot start ends the start at once, as the engine's
  // does: the failure is reported (with the X display's colour depth when
  // the capture cannot read it), and the state is idle again before the
  // start returns.
  void captureAsTheEngineDoes() {
    auto capture = CaptureEngine::create(std::weak_ptr<CaptureEngineHost>(shared_from_this()));
    {
      std::lock_guard lock(mutex_);
      capture_ = capture;
    }
    const CaptureStartResult result = capture->startCapture();
    if (result == CaptureStartResult::CaptureRunning) return;
    stopCapture();
    const bool screen = result == CaptureStartResult::ScreenCaptureFailed;
    const MirroringErrorCode code =
        screen ? MirroringErrorCode::screenCaptureFailed : MirroringErrorCode::audioCaptureFailed;
    Dict userInfo{{kMirroringErrorCodeKey, Value(int32_t(code))}};
    if (const uint32_t depth = screen ? capture->unreadableDisplayDepth() : 0)
      userInfo.append(kMirroringErrorDisplayDepthKey, Value(int32_t(depth)));
    NotificationCenter::defaultCenter().post(
        Notification(MirroringEngineErrorNotification, std::move(userInfo)));
    state_.set(int(MirroringEngineState::idle));
  }

  Observable<int32_t> state_{int(MirroringEngineState::idle)};
  Observable<double> duration_{0};
  Observable<uint32_t> display_{0};
  Observable<int64_t> window_{-1};
  Observable<int32_t> missingSound_{int32_t(MissingSound::none)};
  mutable std::mutex mutex_;
  std::shared_ptr<CaptureEngine> capture_;
  std::shared_ptr<CaptureSampleProcessor> processor_;
  std::shared_ptr<SampleProcessorControl> control_;
  std::shared_ptr<WindowIdentity> picked_;
};

// Device lists and the receiver-application answers, set by the test.
class FakeDevices final : public DeviceSelectionControl, public CurrentDeviceCodecSupport {
 public:
  DeviceList supportedDevices() const override { return supported; }
  DeviceList otherSupportedAliasDevices() const override { return others; }
  Device currentDevice() const override { return current_.get(); }
  void setCurrentDevice(Device device) override {
    ++setCurrentCalls;
    chosen_ = device;
    current_.set(device);
  }
  void chooseDevice(Device device) override { chosen_ = device; }
  bool hasChosenDevice() const override { return chosen_ != nullptr; }
  // The device selection has lost the chosen TV (none), or found it again:
  // the current device changes, the choice stays.
  void makeCurrent(Device device) { current_.set(device); }
  std::string currentDeviceAlias() const override {
    const Device device = current_.get();
    return device ? device->alias().value_or("") : "";
  }
  CRVNObservedValue<DeviceList>& supportedDevicesObservable() override { return supported_; }
  CRVNObservedValue<Device>& currentDeviceObservable() override { return current_; }
  CRVNObservedValue<int32_t>& settledSearchesObservable() override { return settled_; }
  bool doesCurrentDeviceSupport4KResolution() const override { return false; }
  bool isConnectionRequiredForDevice(const Device&) override { return false; }
  bool doesNativePlayerExistForDevice(const Device&) override { return nativePlayerExists; }
  bool isNativePlayerRequiredForDevice(const Device&) override { return nativePlayerRequired; }
  void isNativePlayerInstalledOnDevice(const Device&, BoolCompletion completion) override {
    installedQuestions.push_back(std::move(completion));
  }
  bool isNativePlayerReadyOnDevice(const Device&) override { return nativePlayerReady; }
  void requestNativePlayerInstallationOnDevice(const Device&) override { ++installationRequests; }
  void launchNativePlayerIfRequiredOnDevice(const Device&, BoolCompletion completion) override {
    ++launches;
    completion(nativePlayerLaunches);
  }
  void sendPinToDevice(const Device&, const std::string& pin, BoolCompletion completion) override {
    sentPins.push_back(pin);
    if (completion) completion(true);
  }
  void disableNativePlayerOnDevice(const Device&) override { nativePlayerExists = false; }
  // Every codec of the table; none outside it, as the device layer answers.
  bool doesCurrentDeviceSupportCodec(int32_t codec, float, int32_t) override { return codec != 0; }

  // New lists that a search found, announced as the device layer does once
  // the search has settled.
  void announce(DeviceList newSupported, DeviceList newOthers = {}) {
    fill(std::move(newSupported), std::move(newOthers));
    settled_.setAlways(settled_.get() + 1);
  }
  // The lists made again from what the device layer lists, as the device
  // selection makes them: the chosen TV is current while it is listed (by
  // its uuid); the TV that was current when the user picked another stays
  // current while it is listed, until the pick is made current.
  void relist(DeviceList newSupported) {
    auto listed = [&newSupported](const Device& device) {
      for (const Device& candidate : newSupported)
        if (device && candidate->uuid() == device->uuid()) return candidate;
      return Device{};
    };
    const Device current = current_.get();
    const bool picked = chosen_ && current && current->uuid() != chosen_->uuid();
    const Device kept = picked ? listed(current) : nullptr;
    current_.set(kept ? kept : listed(chosen_));
    fill(std::move(newSupported));
  }
  // New lists while a search is filling them: it has not settled.
  void fill(DeviceList newSupported, DeviceList newOthers = {}) {
    supported = std::move(newSupported);
    others = std::move(newOthers);
    supported_.setAlways(supported);
  }

  DeviceList supported;
  DeviceList others;
  bool nativePlayerExists = false;
  bool nativePlayerRequired = false;
  bool nativePlayerReady = true;
  bool nativePlayerLaunches = true;
  int launches = 0;
  int setCurrentCalls = 0;
  int installationRequests = 0;
  std::vector<BoolCompletion> installedQuestions;
  std::vector<std::string> sentPins;

 private:
  CRVNObservedValue<DeviceList> supported_{DeviceList{}};
  CRVNObservedValue<Device> current_{Device{}};
  CRVNObservedValue<int32_t> settled_{0};
  Device chosen_;
};

// The facade's media side: records the commands; the test plays the device's reports.
class FakeMedia final : public MediaPlaybackControl {
 public:
  struct Play {
    std::string url;
    std::string location;
    double duration;
  };
  void playMedia(const std::string& url, const Device&, const std::string& location, double duration) override {
    plays.push_back({url, location, duration});
    completed_.set(false);  // as the device layer's play does
  }
  void pauseMedia(const Device&) override { ++pauses; }
  void seekMedia(const std::string&, const Device&, double position) override { seeks.push_back(position); }
  void stopMedia(const Device&) override { ++stops; }
  void withdrawMedia(const std::string& url) override { withdrawn.push_back(url); }
  void reloadDevices() override { ++reloads; }
  CRVNDeviceTransportState transportState() const override { return state_.get(); }
  double trackPosition() const override { return position_.get(); }
  double duration() const override { return duration_.get(); }
  bool playbackCompleted() const override { return completed_.get(); }
  CRVNObservedValue<CRVNDeviceTransportState>& transportStateObservable() override { return state_; }
  CRVNObservedValue<double>& trackPositionObservable() override { return position_; }
  CRVNObservedValue<double>& durationObservable() override { return duration_; }
  CRVNObservedValue<bool>& playbackCompletedObservable() override { return completed_; }

  void report(CRVNDeviceTransportState state) { state_.set(state); }
  // A report announced even when the state is unchanged, as the Cast side's end of a session is.
  void reportAgain(CRVNDeviceTransportState state) { state_.setAlways(state); }
  void report(double position, double duration) {
    duration_.set(duration);
    position_.set(position);
  }
  // The TV played the media to its end, as the device layer folds it: Stopped, then completed.
  void reportPlayedToItsEnd() {
    state_.set(CRVNDeviceTransportState::Stopped);
    completed_.set(true);
  }

  std::vector<Play> plays;
  int pauses = 0;
  int stops = 0;
  std::vector<std::string> withdrawn;
  int reloads = 0;
  std::vector<double> seeks;

 private:
  CRVNObservedValue<CRVNDeviceTransportState> state_{CRVNDeviceTransportState::Stopped};
  CRVNObservedValue<double> position_{0};
  CRVNObservedValue<double> duration_{0};
  CRVNObservedValue<bool> completed_{false};
};

}  // namespace crvn::test
