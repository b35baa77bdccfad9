#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/CurrentDeviceCodecSupport.h"
#include "app/engine/DeviceSelectionControl.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "corvanetvsdk/facade/CRVNObservedValue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/values/Value.h"

namespace crvn {

class CoalescingTrigger;
class MirroringEngine;
class UserDefaults;

// Posted on the default notification centre with the new current device (or
// none) as object.
inline constexpr char CRVNCurrentDeviceChangedNotification[] = "CRVNCurrentDeviceChangedNotification";

// The application's facade over the device layer. Its first use starts the
// device layer, off the main queue, with the mirroring engine as host
// delegate and the application's feature record. It keeps the supported device list, the list
// of devices of other brands, the TV the user chose and the current device,
// and answers the per-device questions of the windows and the media pipeline
// by alias. The chosen TV is current while it is listed; while it is away no
// TV is current.
class DMRManager final : public CurrentDeviceCodecSupport, public DeviceSelectionControl {
 public:
  static constexpr const char* kClassName = "DMRManager";
  // The lists are made again at most this many times at once, then once in each interval.
  static constexpr int kListRefreshBurst = 4;
  static constexpr Duration kListRefreshInterval = std::chrono::milliseconds(250);
  // The name of the settings suite shared with companion programs.
  static constexpr const char* kSettingsGroupID = "group.com.corvanetv.CorvaneTV";

  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;
  using BoolCompletion = DeviceSelectionControl::BoolCompletion;

  static std::shared_ptr<DMRManager> sharedInstance();

  // Alias lists.
  static const std::vector<std::string>& validAliasses();
  std::vector<std::string> otherSupportedAliasValidAliasses() const;
  static const std::vector<std::string>& validAliasesForFastSearch();

  // Lists and current device.
  DeviceList supportedDevices() const override;
  DeviceList otherSupportedAliasDevices() const override;
  Device currentDevice() const override;
  void setCurrentDevice(Device device) override;
  void chooseDevice(Device device) override;
  bool hasChosenDevice() const override;
  void refreshSupportedDeviceList();
  void refreshOtherSupportedAliasDeviceList();
  Device getSupportedDeviceWithFriendlyName(const std::optional<std::string>& friendlyName) const;
  int64_t getSupportedDeviceIndexWithFriendlyName(const std::optional<std::string>& friendlyName) const;
  std::string currentDeviceAlias() const override;
  bool supportNativePlayers() const { return _supportNativePlayers; }
  // The device layer has started and the lists follow its devices (main queue).
  bool isDeviceLayerStarted() const { return deviceLayerStarted_; }

  // Observation: "supportedDevices" (once per refresh), "currentDevice" and the settled searches.
  CRVNObservedValue<DeviceList>& supportedDevicesObservable() override { return _supportedDevicesObservable; }
  CRVNObservedValue<Device>& currentDeviceObservable() override { return _currentDeviceObservable; }
  CRVNObservedValue<int32_t>& settledSearchesObservable() override { return _settledSearchesObservable; }

  // Capabilities of the current device.
  bool isCurrentDeviceCMAF() const;
  bool isCurrentDeviceHLS() const { return false; }
  bool doesCurrentDeviceSupport4KResolution() const override;
  bool doesCurrentDeviceSupportCodec(int32_t codec, float andFPS, int32_t andHeight) override;
  bool doesCurrentDeviceSupportFastSearch() const;

  // Receiver-application operations; a null device means the current one.
  bool isConnectionRequiredForDevice(const Device& device) override;
  std::optional<std::string> getDLNAuuidForDevice(const Device& device);
  bool doesNativePlayerExistForDevice(const Device& device) override;
  bool isNativePlayerRequiredForDevice(const Device& device) override;
  void isNativePlayerInstalledOnDevice(const Device& device, BoolCompletion completionBlock) override;
  bool isNativePlayerReadyOnDevice(const Device& device) override;
  void requestNativePlayerInstallationOnDevice(const Device& device) override;
  void launchNativePlayerIfRequiredOnDevice(const Device& device, BoolCompletion completionBlock) override;
  void doesNativePlayerSupportAdsOnDevice(const Device& device, BoolCompletion completionBlock);
  void sendPinToDevice(const Device& device, const std::string& pin, BoolCompletion completionBlock) override;
  void disableNativePlayerOnDevice(const Device& device) override;
  bool doesNativePlayerHandleStreamOrientationOnDevice(const Device& device);
  bool doesNativePlayerNeedOriginalResolutionOnDevice(const Device& device);
  void sendAppInformationUpdateToDevice(const Device& device);
  // The application-information record sent to receiver applications.
  Dict appInformationUpdateForDevice(const Device& device);
  void resumeAmazonFlingController() {}
  void suspendAmazonFlingController() {}

  // Settings.
  UserDefaults& getUserDefaults();
  std::shared_ptr<UserDefaults> sharedSettings();

 private:
  explicit DMRManager(std::shared_ptr<MirroringEngine> engine);
  void start();
  void deviceLayerDidStart();
  // A search of the device layer has settled: the lists are made from what
  // it found, then the settling is announced.
  void searchDidSettle(int32_t settledSearches);
  // The given device, else the current one; logs the operation's name when neither exists.
  Device deviceOrCurrent(const Device& device, const char* operation) const;
  // Makes the device current, without changing the choice.
  void makeCurrent(Device device);
  // Tells the media pipeline what the current device takes.
  void updateMirroringDeviceProfile(const Device& device);

  std::shared_ptr<MirroringEngine> engine;
  const std::shared_ptr<DispatchQueue> startQueue_;
  std::shared_ptr<CoalescingTrigger> listRefresh_;  // set once the device layer has started
  // Whether a change that the program itself made asked for the next list
  // refresh; else only peers on the network did, and it is done for them.
  std::atomic<bool> ownListChange_{false};
  std::atomic<bool> deviceLayerStarted_{false};
  bool _supportNativePlayers = true;
  mutable std::mutex mutex;  // guards the lists, the choice and the current device
  DeviceList _supportedDevices;
  DeviceList _otherSupportedAliasDevices;
  TargetDeviceChoice choice_;
  Device _currentDevice;
  CRVNObservedValue<DeviceList> _supportedDevicesObservable{DeviceList{}};
  CRVNObservedValue<Device> _currentDeviceObservable{Device{}};
  CRVNObservedValue<int32_t> _settledSearchesObservable{0};
};

}  // namespace crvn
