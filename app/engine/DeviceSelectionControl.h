#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNObservedValue.h"

namespace crvn {

// What the windows use of the device selection: the device lists, the
// current device and the receiver-application questions. Answers of the
// asynchronous questions may come on any thread.
class DeviceSelectionControl {
 public:
  using Device = std::shared_ptr<CRVNRendererDevice>;
  using DeviceList = std::vector<Device>;
  using BoolCompletion = std::function<void(bool)>;

  virtual ~DeviceSelectionControl() = default;
  virtual DeviceList supportedDevices() const = 0;
  virtual DeviceList otherSupportedAliasDevices() const = 0;
  virtual Device currentDevice() const = 0;
  // The user's pick: the device is current and the chosen TV from now on
  // (none: no TV is chosen).
  virtual void setCurrentDevice(Device device) = 0;
  // The user's pick while something plays on the current device, which is
  // stopped first: the device is the chosen TV from now on, and is made
  // current by setCurrentDevice once that play has stopped. Until then the
  // device played to stays current while it is listed; gone, the chosen TV
  // takes its place.
  virtual void chooseDevice(Device device) = 0;
  // A TV is chosen; it stays chosen while it is away, with no TV current.
  virtual bool hasChosenDevice() const = 0;
  virtual std::string currentDeviceAlias() const = 0;
  virtual CRVNObservedValue<DeviceList>& supportedDevicesObservable() = 0;
  virtual CRVNObservedValue<Device>& currentDeviceObservable() = 0;
  // Counts the searches for TVs that have settled: what they found was
  // listed before each count is announced, and the list at that moment is
  // the one a TV may be chosen from by itself.
  virtual CRVNObservedValue<int32_t>& settledSearchesObservable() = 0;
  virtual bool doesCurrentDeviceSupport4KResolution() const = 0;
  virtual bool isConnectionRequiredForDevice(const Device& device) = 0;
  virtual bool doesNativePlayerExistForDevice(const Device& device) = 0;
  virtual bool isNativePlayerRequiredForDevice(const Device& device) = 0;
  virtual void isNativePlayerInstalledOnDevice(const Device& device, BoolCompletion completionBlock) = 0;
  virtual bool isNativePlayerReadyOnDevice(const Device& device) = 0;
  virtual void requestNativePlayerInstallationOnDevice(const Device& device) = 0;
  virtual void launchNativePlayerIfRequiredOnDevice(const Device& device, BoolCompletion completionBlock) = 0;
  virtual void sendPinToDevice(const Device& device, const std::string& pin, BoolCompletion completionBlock) = 0;
  virtual void disableNativePlayerOnDevice(const Device& device) = 0;
};

}  // namespace crvn
