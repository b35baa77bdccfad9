#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererType.h"
#include "corvanetvsdk/CRVNModel/PermissionState.h"
#include "platform/values/Value.h"

namespace crvn {

// The optional members of CRVNPlayerPresentation. A caller asks respondsTo()
// before it uses one and otherwise takes its own default, so "does not
// answer" never reads as "answers NO".
enum class CRVNPlayerPresentationMember {
  doesSupportNativePlayerForDevice,
  isNativePlayerRequiredForDevice,
  setContinueWithoutReceiverApp,
  isIOSDevice,
  durationToSkipFrameInNanoSec,
  setPlaybackURL,
  isConnecting,
  isConnected,
  isNativeAppConnected,
  isNativePlayerInstalled,
  requestNativePlayerInstallation,
  launchNativePlayerIfRequired,
  isNativePlayerReady,
  isConnectionRequired,
  getDLNAUUID,
  sendAppInformationUpdate,
  startWSServer,
  doesNativePlayerHandleStreamOrientation,
  doesNativePlayerNeedOriginalResolution,
  doesNativePlayerSupportAds,
  getDeviceOSVersion,
  matchesUUID,
  getIsNativeAppInstallOnDeviceCheckedFlag,
  sendPin,
  setTVConnectionState,
  setTVInstallationState,
  setTVLaunchState,
  setMediaPlayUrl,
  getPlaybackWebServerInstanceIpAddress,
  getPlaybackWebServerInstancePort,
  iconURL,
  setIconURL,
  applicationURL,
  setApplicationURL,
};

// How the application, the renderer control engine and the device-family
// drivers use a device. The optional members have neutral bodies that only
// run when a device claims them through respondsTo() and overrides them.
class CRVNPlayerPresentation {
 public:
  using BoolCompletion = std::function<void(bool)>;

  virtual ~CRVNPlayerPresentation() = default;

  // Required members.
  virtual std::optional<std::string> friendlyName() const = 0;
  virtual void setFriendlyName(std::optional<std::string> friendlyName) = 0;
  virtual std::optional<std::string> modelName() const = 0;
  virtual void setModelName(std::optional<std::string> modelName) = 0;
  virtual std::optional<std::string> modelDescription() const = 0;
  virtual void setModelDescription(std::optional<std::string> modelDescription) = 0;
  virtual std::optional<std::string> uuid() const = 0;
  virtual void setUuid(std::optional<std::string> uuid) = 0;
  virtual std::optional<std::string> manufacturer() const = 0;
  virtual void setManufacturer(std::optional<std::string> manufacturer) = 0;
  virtual bool canControlVolume() const = 0;
  virtual void setCanControlVolume(bool canControlVolume) = 0;
  virtual bool canMute() const = 0;
  virtual void setCanMute(bool canMute) = 0;
  virtual std::optional<std::string> alias() const = 0;
  virtual void setAlias(std::optional<std::string> alias) = 0;
  virtual std::optional<std::string> host() const = 0;
  virtual void setHost(std::optional<std::string> host) = 0;
  virtual CRVNRendererType mrType() const = 0;
  virtual void setMrType(CRVNRendererType mrType) = 0;
  virtual bool isActive() const = 0;
  virtual void setIsActive(bool isActive) = 0;
  virtual std::optional<std::string> resolution() const = 0;
  virtual void setResolution(std::optional<std::string> resolution) = 0;
  virtual std::optional<std::string> productCap() const = 0;
  virtual void setProductCap(std::optional<std::string> productCap) = 0;
  virtual bool supportsNativePlayer() const = 0;
  virtual void setSupportsNativePlayer(bool supportsNativePlayer) = 0;
  virtual bool isCurrentDevice() const = 0;
  virtual void setIsCurrentDevice(bool isCurrentDevice) = 0;
  virtual bool supportsNativeHLS() const = 0;
  virtual void setSupportsNativeHLS(bool supportsNativeHLS) = 0;
  virtual std::optional<std::string> location() const = 0;
  virtual void setLocation(std::optional<std::string> location) = 0;
  virtual double playbackAccelerationMarginSec() const = 0;
  virtual void setPlaybackAccelerationMarginSec(double margin) = 0;
  virtual PermissionState connectionPermissionState() const = 0;
  virtual void setConnectionPermissionState(PermissionState state) = 0;

  // Whether the device answers an optional member.
  virtual bool respondsTo(CRVNPlayerPresentationMember member) const = 0;

  // Optional members.
  virtual bool doesSupportNativePlayerForDevice() { return false; }
  virtual bool isNativePlayerRequiredForDevice() { return false; }
  virtual void setContinueWithoutReceiverApp(bool /*continueWithout*/) {}
  virtual bool isIOSDevice() const { return false; }
  // How much stream time, in ns, the pipeline may skip to catch up.
  virtual uint64_t durationToSkipFrameInNanoSec(uint64_t /*delayNanoSec*/, uint64_t /*accumulatedSkippedFrameTime*/,
                                                int32_t /*fps*/, int32_t /*maxKeyFrameInterval*/) {
    return 0;
  }
  // The media URL about to be played; none when playback stopped.
  virtual void setPlaybackURL(std::optional<std::string> /*url*/) {}
  virtual bool isConnecting() { return false; }
  virtual bool isConnected() { return false; }
  virtual bool isNativeAppConnected() { return false; }
  // May answer later, on the device's own thread.
  virtual void isNativePlayerInstalled(BoolCompletion /*completion*/) {}
  virtual void requestNativePlayerInstallation() {}
  virtual void launchNativePlayerIfRequired(BoolCompletion /*completion*/) {}
  virtual bool isNativePlayerReady() { return false; }
  virtual bool isConnectionRequired() { return false; }
  virtual std::optional<std::string> getDLNAUUID() { return std::nullopt; }
  virtual void sendAppInformationUpdate(Dict /*appInformation*/) {}
  virtual void startWSServer() {}
  virtual bool doesNativePlayerHandleStreamOrientation() { return false; }
  virtual bool doesNativePlayerNeedOriginalResolution() { return false; }
  virtual void doesNativePlayerSupportAds(BoolCompletion /*completion*/) {}
  virtual double getDeviceOSVersion() { return 0; }
  virtual bool matchesUUID(const std::string& /*uuid*/) const { return false; }
  virtual bool getIsNativeAppInstallOnDeviceCheckedFlag() { return false; }
  virtual void sendPin(const std::string& /*pin*/, BoolCompletion /*completion*/) {}
  virtual void setTVConnectionState(bool /*state*/) {}
  virtual void setTVInstallationState(bool /*state*/) {}
  virtual void setTVLaunchState(bool /*state*/) {}
  virtual void setMediaPlayUrl(const std::string& /*url*/) {}
  virtual std::optional<std::string> getPlaybackWebServerInstanceIpAddress() { return std::nullopt; }
  virtual std::optional<std::string> getPlaybackWebServerInstancePort() { return std::nullopt; }
  virtual std::optional<std::string> iconURL() const { return std::nullopt; }
  virtual void setIconURL(std::optional<std::string> /*iconURL*/) {}
  virtual std::optional<std::string> applicationURL() const { return std::nullopt; }
  virtual void setApplicationURL(std::optional<std::string> /*applicationURL*/) {}
};

}  // namespace crvn
