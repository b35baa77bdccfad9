#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/engine/MirroringSessionMaker.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNRendererRegistry.h"

namespace crvn::enginetest {

// A device of a chosen family, alias and host, with settable optional members.
class TestDevice final : public CRVNRendererDevice {
 public:
  TestDevice(std::string uuid, CRVNRendererType type, std::optional<std::string> alias, std::string host,
             std::string name);
  CRVNRendererType mrType() const override { return type_; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  double getDeviceOSVersion() override { return osVersion.value_or(0); }
  bool doesNativePlayerHandleStreamOrientation() override { return rotatesStream.value_or(false); }
  void sendAppInformationUpdate(Dict appInformation) override;

  std::optional<double> osVersion;    // none: does not answer getDeviceOSVersion
  std::optional<bool> rotatesStream;  // none: does not answer doesNativePlayerHandleStreamOrientation
  bool answersAppInformationUpdate = false;
  std::vector<Dict> appInformationUpdates;

 private:
  CRVNRendererType type_;
};

// The renderer registry: registered devices, the current one, and the
// television's answers to a stop, which reports Stopped through the facade
// (on the main queue) like a Cast receiver does.
class FakeRegistry final : public CRVNRendererRegistry {
 public:
  FakeRegistry();
  ~FakeRegistry() override;
  DeviceList rendererDevices() const override;
  std::shared_ptr<CRVNRendererDevice> currentDevice() const override;
  // By the record (uuid at host), as the registry does.
  bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool silentInit) override;
  void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void stop() override;

  void setDevices(DeviceList devices);
  int playlists() const { return playlists_; }
  int stops() const { return stops_; }
  int alerts() const { return alerts_; }
  std::atomic<bool> reportsStoppedOnStop{true};

 private:
  mutable std::mutex mutex_;
  DeviceList devices_;
  std::shared_ptr<CRVNRendererDevice> current_;
  std::atomic<int> playlists_{0};
  std::atomic<int> stops_{0};
  std::atomic<int> alerts_{0};
};

// The device layer starts once per process and keeps the renderer registry it
// made then. This one, process-wide, forwards to the registry of the test that
// runs now, so that the tests of one process do not share devices or counts.
class ForwardingRegistry final : public CRVNRendererRegistry {
 public:
  // Installs the process-wide forwarder as the registry maker's answer and
  // points it at the registry.
  static void install(std::shared_ptr<CRVNRendererRegistry> registry);

  DeviceList rendererDevices() const override { return target()->rendererDevices(); }
  std::shared_ptr<CRVNRendererDevice> currentDevice() const override { return target()->currentDevice(); }
  std::shared_ptr<CRVNRenderer> currentMediaRenderer() const override { return target()->currentMediaRenderer(); }
  bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool silentInit) override {
    return target()->setCurrentDevice(device, silentInit);
  }
  void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    target()->setChosenDevice(device);
  }
  void play(std::shared_ptr<CRVNMediaItem> item, bool force,
            std::shared_ptr<const CRVNPlaybackOptions> options) override {
    target()->play(std::move(item), force, std::move(options));
  }
  void togglePause() override { target()->togglePause(); }
  void stop() override { target()->stop(); }
  void seek(double seconds) override { target()->seek(seconds); }
  void resetRenderer() override { target()->resetRenderer(); }
  std::shared_ptr<CRVNMediaPlayList> currentMediaPlaylist() const override {
    return target()->currentMediaPlaylist();
  }
  void setAutoplay(int32_t mode) override { target()->setAutoplay(mode); }
  void removePlatinumRendererDevicesAndReload(bool reload) override {
    target()->removePlatinumRendererDevicesAndReload(reload);
  }
  void observeDevicesList(const void* owner, std::function<void(const DeviceList&)> callback) override {
    target()->observeDevicesList(owner, std::move(callback));
  }
  void observeCurrentMediaRendererMute(const void* owner, std::function<void()> callback) override {
    target()->observeCurrentMediaRendererMute(owner, std::move(callback));
  }

 private:
  std::shared_ptr<CRVNRendererRegistry> target() const;

  mutable std::mutex mutex_;
  std::shared_ptr<CRVNRendererRegistry> target_ = std::make_shared<CRVNRendererRegistry>();
};

// Makes the real objects of a mirroring, but scripts the capture's start
// (unless told to start the real capture) and never runs the sample
// processor's pacing queue.
class ScriptedSessionMaker final : public MirroringSessionMaker {
 public:
  std::shared_ptr<SampleProcessor> makeSampleProcessor(std::weak_ptr<SampleProcessorHost> host) override;
  CaptureStartResult startCapture(CaptureEngine&) override;
  void stopCapture(CaptureEngine&) override { ++captureStops; }

  std::atomic<CaptureStartResult> captureStartResult{CaptureStartResult::CaptureRunning};
  // The capture engine starts for real (its result, not the one above).
  std::atomic<bool> startsRealCapture{false};
  std::atomic<int> captureStarts{0};
  std::atomic<int> captureStops{0};
  std::atomic<int> sampleProcessorsMade{0};
};

}  // namespace crvn::enginetest
