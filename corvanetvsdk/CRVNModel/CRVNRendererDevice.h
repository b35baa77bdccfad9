#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerPresentation.h"
#include "platform/notifications/Observable.h"
#include "platform/values/Value.h"

namespace crvn {

// The record of one playback device of any family; each family derives its
// own class from it. Devices are identified by uuid (matchesUUID); records
// themselves compare by identity. Every field may be read and written from
// any thread: texts and lists are guarded by the record's lock, flags and
// numbers are atomic.
class CRVNRendererDevice : public CRVNPlayerDevice, public CRVNPlayerPresentation {
 public:
  static constexpr const char* kClassName = "CRVNRendererDevice";
  static constexpr int32_t kDefaultMaxDLNAURLLength = 5000;
  static constexpr int32_t kTizenMaxDLNAURLLength = 255;

  // Answers the renderer registry's current device; installed by the registry.
  using CurrentDeviceSource = std::function<std::shared_ptr<CRVNRendererDevice>()>;

  CRVNRendererDevice();
  CRVNRendererDevice(std::optional<std::string> friendlyName, std::optional<std::string> modelName,
                     std::optional<std::string> modelNumber, std::optional<std::string> location,
                     std::optional<std::string> uuid, std::optional<std::string> iconURL);
  ~CRVNRendererDevice() override = default;
  CRVNRendererDevice(const CRVNRendererDevice&) = delete;
  CRVNRendererDevice& operator=(const CRVNRendererDevice&) = delete;

  // A family that restores a device from stored properties overrides this and calls it first.
  virtual void initWithProperties(const Dict& /*properties*/) {}
  // The class name reported under "class" in descriptionDict.
  virtual const char* className() const { return kClassName; }

  static std::shared_ptr<CRVNRendererDevice> currentDevice();
  static void setCurrentDeviceSource(CurrentDeviceSource source);

  // CRVNPlayerDevice
  std::optional<std::string> name() const override;
  std::optional<std::string> uuid() const override;
  CRVNCodecArray supportedCodecs() const override;
  std::optional<std::vector<std::string>> supportedContainers() const override;
  std::optional<std::vector<std::string>> supportedProtocols() const override;
  CRVNPlayerDeviceType deviceType() const override { return CRVNPlayerDeviceType::Renderer; }
  Value protocolInfo() const override;

  // A name that a device gives itself is kept to this many bytes, cut at a
  // character, so that what the windows show and every line that names the
  // device stay short.
  static constexpr size_t kMaxFriendlyNameBytes = 256;

  // CRVNPlayerPresentation, required members
  std::optional<std::string> friendlyName() const override;
  void setFriendlyName(std::optional<std::string> friendlyName) override;
  std::optional<std::string> modelName() const override;
  void setModelName(std::optional<std::string> modelName) override;
  std::optional<std::string> modelDescription() const override;
  void setModelDescription(std::optional<std::string> modelDescription) override;
  void setUuid(std::optional<std::string> uuid) override;
  std::optional<std::string> manufacturer() const override;
  void setManufacturer(std::optional<std::string> manufacturer) override;
  bool canControlVolume() const override { return _canControlVolume; }
  void setCanControlVolume(bool canControlVolume) override { _canControlVolume = canControlVolume; }
  bool canMute() const override { return _canMute; }
  void setCanMute(bool canMute) override { _canMute = canMute; }
  std::optional<std::string> alias() const override;
  void setAlias(std::optional<std::string> alias) override;
  std::optional<std::string> host() const override;
  void setHost(std::optional<std::string> host) override;
  // Every address the device answers at; the host alone unless a family
  // finds its devices at several.
  virtual std::vector<std::string> addresses() const;
  // Local for the uuid "iOS", else DLNA; the stored value is kept for the families.
  CRVNRendererType mrType() const override;
  void setMrType(CRVNRendererType mrType) override { _mrType = mrType; }
  bool isActive() const override { return true; }
  void setIsActive(bool isActive) override { _isActive = isActive; }
  std::optional<std::string> resolution() const override;
  void setResolution(std::optional<std::string> resolution) override;
  std::optional<std::string> productCap() const override;
  void setProductCap(std::optional<std::string> productCap) override;
  bool supportsNativePlayer() const override { return false; }
  void setSupportsNativePlayer(bool /*supportsNativePlayer*/) override {}
  bool isCurrentDevice() const override { return _isCurrentDevice; }
  void setIsCurrentDevice(bool isCurrentDevice) override { _isCurrentDevice = isCurrentDevice; }
  bool supportsNativeHLS() const override;
  void setSupportsNativeHLS(bool supportsNativeHLS) override { _supportsNativeHLS = supportsNativeHLS; }
  std::optional<std::string> location() const override;
  void setLocation(std::optional<std::string> location) override;
  double playbackAccelerationMarginSec() const override { return _playbackAccelerationMarginSec; }
  void setPlaybackAccelerationMarginSec(double margin) override { _playbackAccelerationMarginSec = margin; }
  PermissionState connectionPermissionState() const override { return _connectionPermissionState.get(); }
  void setConnectionPermissionState(PermissionState state) override { _connectionPermissionState.set(state); }
  // Observers hear of each real change, on the writer's thread.
  Observable<PermissionState>& connectionPermissionStateObservable() { return _connectionPermissionState; }

  // CRVNPlayerPresentation, optional members the base answers
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  bool isIOSDevice() const override;
  bool matchesUUID(const std::string& uuid) const override;
  std::optional<std::string> iconURL() const override;
  void setIconURL(std::optional<std::string> iconURL) override;
  std::optional<std::string> applicationURL() const override;
  void setApplicationURL(std::optional<std::string> applicationURL) override;

  // Further fields
  std::optional<std::string> modelNumber() const;
  void setModelNumber(std::optional<std::string> modelNumber);
  std::optional<std::string> manufacturerURL() const;
  void setManufacturerURL(std::optional<std::string> manufacturerURL);
  std::optional<std::string> modelURL() const;
  void setModelURL(std::optional<std::string> modelURL);
  // First whitespace-separated word of the friendly name; follows setFriendlyName.
  std::optional<std::string> shortName() const;
  uint64_t priority() const { return _priority; }
  void setPriority(uint64_t priority) { _priority = priority; }
  virtual bool needsProxy() const;
  void setNeedsProxy(bool needsProxy) { _needsProxy = needsProxy; }
  void setSupportedCodecs(CRVNCodecArray codecs);
  void setSupportedContainers(std::optional<std::vector<std::string>> containers);
  void setSupportedProtocols(std::optional<std::vector<std::string>> protocols);
  bool useRenderingControlService() const { return _useRenderingControlService; }
  void setUseRenderingControlService(bool use) { _useRenderingControlService = use; }
  bool hasReceivedServicesData() const { return _hasReceivedServicesData; }
  void setHasReceivedServicesData(bool received) { _hasReceivedServicesData = received; }
  void setProtocolInfo(Value protocolInfo);
  virtual int32_t maxDLNAURLLength() const;
  void setMaxDLNAURLLength(int32_t length) { _maxDLNAURLLength = length; }

  virtual Dict descriptionDict() const;
  virtual std::string description() const;

  // "nil" for no value, and back.
  static std::string nullToString(const std::optional<std::string>& text);
  static std::optional<std::string> nilOrString(const std::optional<std::string>& text);

 protected:
  // The stored values behind the computed answers, for the family classes.
  bool storedIsActive() const { return _isActive; }
  CRVNRendererType storedMrType() const { return _mrType; }
  bool storedNeedsProxy() const { return _needsProxy; }
  bool storedSupportsNativeHLS() const { return _supportsNativeHLS; }

 private:
  template <class T>
  T read(const T& field) const {
    std::lock_guard lock(_mutex);
    return field;
  }
  template <class T>
  void write(T& field, T value) {
    std::lock_guard lock(_mutex);
    field = std::move(value);
  }
  bool productCapContainsTizen() const;

  mutable std::mutex _mutex;
  std::optional<std::string> _iconURL, _location, _friendlyName, _modelName, _modelNumber, _alias, _uuid,
      _manufacturer, _manufacturerURL, _modelURL, _modelDescription, _productCap, _applicationURL, _shortName, _host;
  std::optional<std::string> _resolution{std::string()};
  CRVNCodecArray _supportedCodecs;
  std::optional<std::vector<std::string>> _supportedContainers, _supportedProtocols;
  Value _protocolInfo;

  std::atomic<uint64_t> _priority{0};
  std::atomic<bool> _needsProxy{false};
  std::atomic<bool> _useRenderingControlService{false};
  std::atomic<bool> _canMute{false};
  std::atomic<bool> _canControlVolume{false};
  std::atomic<bool> _hasReceivedServicesData{false};
  std::atomic<bool> _supportsNativeHLS{false};
  std::atomic<bool> _isCurrentDevice{false};
  std::atomic<bool> _isActive{false};
  std::atomic<CRVNRendererType> _mrType{CRVNRendererType::Local};
  std::atomic<int32_t> _maxDLNAURLLength{kDefaultMaxDLNAURLLength};
  std::atomic<double> _playbackAccelerationMarginSec{0};
  Observable<PermissionState> _connectionPermissionState{PermissionState::Initial};
};

}  // namespace crvn
