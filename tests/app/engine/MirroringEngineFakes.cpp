#include "tests/app/engine/MirroringEngineFakes.h"

#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn::enginetest {

TestDevice::TestDevice(std::string uuid, CRVNRendererType type, std::optional<std::string> alias,
                       std::string host, std::string name)
    : type_(type) {
  setUuid(std::move(uuid));
  setAlias(std::move(alias));
  setHost(std::move(host));
  setFriendlyName(std::move(name));
}

bool TestDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  if (member == M::getDeviceOSVersion) return osVersion.has_value();
  if (member == M::doesNativePlayerHandleStreamOrientation) return rotatesStream.has_value();
  if (member == M::sendAppInformationUpdate) return answersAppInformationUpdate;
  return CRVNRendererDevice::respondsTo(member);
}

void TestDevice::sendAppInformationUpdate(Dict appInformation) {
  appInformationUpdates.push_back(std::move(appInformation));
}

FakeRegistry::FakeRegistry() {
  NotificationCenter::defaultCenter().addObserver(this, CRVN_SET_RENDERER_PLAYLIST, nullptr,
                                                  [this](const Notification&) { ++playlists_; });
}

FakeRegistry::~FakeRegistry() { NotificationCenter::defaultCenter().removeObserver(this); }

CRVNRendererRegistry::DeviceList FakeRegistry::rendererDevices() const {
  std::scoped_lock lock(mutex_);
  return devices_;
}

std::shared_ptr<CRVNRendererDevice> FakeRegistry::currentDevice() const {
  std::scoped_lock lock(mutex_);
  return current_;
}

bool FakeRegistry::setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool) {
  std::scoped_lock lock(mutex_);
  auto listed = TargetDeviceChoice::of(device).findIn(devices_);
  if (!listed) {
    ++alerts_;
    return false;
  }
  current_ = std::move(listed);
  return true;
}

void FakeRegistry::setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  std::scoped_lock lock(mutex_);
  current_ = TargetDeviceChoice::of(device).findIn(devices_);
}

void FakeRegistry::stop() {
  ++stops_;
  if (!reportsStoppedOnStop) return;
  mainQueue().async([] {
    CorvaneTV_DevicesAndMedia::sharedInstance().transportStateObservable().set(
        CRVNDeviceTransportState::Stopped);
  });
}

void FakeRegistry::setDevices(DeviceList devices) {
  std::scoped_lock lock(mutex_);
  devices_ = std::move(devices);
}

void ForwardingRegistry::install(std::shared_ptr<CRVNRendererRegistry> registry) {
  static auto* forwarder = new std::shared_ptr<ForwardingRegistry>(std::make_shared<ForwardingRegistry>());
  {
    std::scoped_lock lock((*forwarder)->mutex_);
    (*forwarder)->target_ = std::move(registry);
  }
  CRVNNeighbours::setRendererRegistryMaker(
      [forwarder = *forwarder](std::shared_ptr<CRVNUPnPControlPoint>) { return forwarder; });
}

std::shared_ptr<CRVNRendererRegistry> ForwardingRegistry::target() const {
  std::scoped_lock lock(mutex_);
  return target_;
}

std::shared_ptr<SampleProcessor> ScriptedSessionMaker::makeSampleProcessor(
    std::weak_ptr<SampleProcessorHost> host) {
  ++sampleProcessorsMade;
  // Queues that nobody drains: no frame is ever paced.
  return SampleProcessor::create(std::move(host), [](const std::string&) { return ManualQueue::create(); });
}

CaptureStartResult ScriptedSessionMaker::startCapture(CaptureEngine& captureEngine) {
  ++captureStarts;
  return startsRealCapture ? captureEngine.startCapture() : captureStartResult.load();
}

}  // namespace crvn::enginetest
