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
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) override;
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

// Makes the real objects of a mirroring, but scripts the capture's start and
// never runs the sample processor's pacing queue.
class ScriptedSessionMaker final : public MirroringSessionMaker {
 public:
  std::shared_ptr<SampleProcessor> makeSampleProcessor(std::weak_ptr<SampleProcessorHost> host) override;
  CaptureStartResult startCapture(CaptureEngine&) override;
  void stopCapture(CaptureEngine&) override { ++captureStops; }

  std::atomic<CaptureStartResult> captureStartResult{CaptureStartResult::CaptureRunning};
  std::atomic<int> captureStarts{0};
  std::atomic<int> captureStops{0};
  std::atomic<int> sampleProcessorsMade{0};
};

}  // namespace crvn::enginetest
