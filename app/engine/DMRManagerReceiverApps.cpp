// DMRManager: the receiver-application operations of a device, with fixed
// answers where the device does not offer one.
#include "app/engine/DMRManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/Format.h"

namespace crvn {

using Member = CRVNPlayerPresentationMember;

namespace {

bool isRoku(const DMRManager::Device& device) {
  return device->alias() == "ROKU" || device->mrType() == CRVNRendererType::Roku;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

DMRManager::Device DMRManager::deviceOrCurrent(const Device& device, const char* operation) const {
  Device chosen = device ? device : currentDevice();
  if (!chosen) CRVNLog(this, format("WARNING: No device in %s", operation));
  return chosen;
}

bool DMRManager::isConnectionRequiredForDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return false;
  return device->respondsTo(Member::isConnectionRequired) && device->isConnectionRequired();
}

std::optional<std::string> DMRManager::getDLNAuuidForDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return std::nullopt;
  return device->respondsTo(Member::getDLNAUUID) ? device->getDLNAUUID() : device->uuid();
}

bool DMRManager::doesNativePlayerExistForDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return false;
  if (device->respondsTo(Member::doesSupportNativePlayerForDevice))
    return device->doesSupportNativePlayerForDevice();
  return isRoku(device);
}

bool DMRManager::isNativePlayerRequiredForDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return false;
  if (device->respondsTo(Member::isNativePlayerRequiredForDevice))
    return device->isNativePlayerRequiredForDevice();
  return isRoku(device);
}

void DMRManager::isNativePlayerInstalledOnDevice(const Device& given, BoolCompletion completionBlock) {
  if (!completionBlock) return;
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) {
    completionBlock(false);
  } else if (device->respondsTo(Member::isNativePlayerInstalled)) {
    device->isNativePlayerInstalled([this, completionBlock](bool installed) {
      CRVNLog(this, "isNativePlayerInstalled completionBlock");
      completionBlock(installed);
    });
  } else {
    completionBlock(device->mrType() == CRVNRendererType::Roku && device->isActive());
  }
}

bool DMRManager::isNativePlayerReadyOnDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return false;
  return device->respondsTo(Member::isNativePlayerReady) ? device->isNativePlayerReady() : true;
}

void DMRManager::requestNativePlayerInstallationOnDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return;
  if (device->respondsTo(Member::requestNativePlayerInstallation))
    device->requestNativePlayerInstallation();
  else if (device->mrType() == CRVNRendererType::Roku && !device->isActive())
    CorvaneTV_DevicesAndMedia::installRokuPlayerOnDevice(device);
}

void DMRManager::launchNativePlayerIfRequiredOnDevice(const Device& given, BoolCompletion completionBlock) {
  if (!completionBlock) return;
  const Device device = deviceOrCurrent(given, __func__);
  if (!device)
    completionBlock(false);
  else if (device->respondsTo(Member::launchNativePlayerIfRequired))
    device->launchNativePlayerIfRequired(std::move(completionBlock));
  else
    completionBlock(true);
}

void DMRManager::doesNativePlayerSupportAdsOnDevice(const Device& given, BoolCompletion completionBlock) {
  if (!completionBlock) return;
  const Device device = deviceOrCurrent(given, __func__);
  if (device && device->respondsTo(Member::doesNativePlayerSupportAds))
    device->doesNativePlayerSupportAds(std::move(completionBlock));
  else
    completionBlock(false);
}

void DMRManager::sendPinToDevice(const Device& given, const std::string& pin,
                                 BoolCompletion completionBlock) {
  if (!completionBlock) return;
  const Device device = deviceOrCurrent(given, __func__);
  if (device && device->respondsTo(Member::sendPin)) device->sendPin(pin, std::move(completionBlock));
}

void DMRManager::disableNativePlayerOnDevice(const Device& given) {
  if (const Device device = deviceOrCurrent(given, __func__)) device->setSupportsNativePlayer(false);
}

bool DMRManager::doesNativePlayerHandleStreamOrientationOnDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  return device && device->respondsTo(Member::doesNativePlayerHandleStreamOrientation) &&
         device->doesNativePlayerHandleStreamOrientation();
}

bool DMRManager::doesNativePlayerNeedOriginalResolutionOnDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device) return false;
  if (device->respondsTo(Member::doesNativePlayerNeedOriginalResolution))
    return device->doesNativePlayerNeedOriginalResolution();
  return device->alias().value_or("").find("CASTGoogle") != std::string::npos;
}

Dict DMRManager::appInformationUpdateForDevice(const Device& device) {
  const int64_t scenario = getUserDefaults().integerForKey("ABTestScenario");
  UserDefaults& standard = UserDefaults::standard();
  const std::string deviceType = standard.stringForKey("deviceType");
  std::string orientation = standard.stringForKey("orientation");
  const std::optional<std::string> aspectRatio = standard.stringValue("aspectRatio");
  const bool rotates = doesNativePlayerHandleStreamOrientationOnDevice(device);
  Dict record{{"deviceType", Value(deviceType)},
              {"rotateOnDevice", Value(rotates ? "true" : "false")},
              {"ABTestScenario", Value(scenario)}};
  if (aspectRatio) {
    record.set("aspectRatio", Value(*aspectRatio));
    if (!rotates && startsWith(*aspectRatio, "0"))
      orientation = startsWith(orientation, "landscape") ? "portrait" : "landscape_left";
  }
  record.set("orientation", Value(orientation));
  return record;
}

void DMRManager::sendAppInformationUpdateToDevice(const Device& given) {
  const Device device = deviceOrCurrent(given, __func__);
  if (!device || !device->respondsTo(Member::sendAppInformationUpdate)) return;
  device->sendAppInformationUpdate(appInformationUpdateForDevice(device));
}

}  // namespace crvn
