#include "corvanetvsdk/facade/CorvaneTVStreamHost.h"

#include <stdlib.h>

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "platform/paths/Paths.h"
#include "platform/paths/PrivateFolder.h"
#include "platform/text/Format.h"

namespace crvn {

namespace fs = std::filesystem;

namespace {

CorvaneTVPrivate& core() { return CorvaneTVPrivate::sharedInstance(); }
CRVNRendererCapabilitiesManager& capabilities() { return CRVNRendererCapabilitiesManager::defaultManager(); }

bool featureOn(bool (FeatureProtocol::*feature)() const) {
  const FeatureProtocol* record = core().features();
  return record && (record->*feature)();
}

// Whether the canonical path lies at or below the canonical folder.
bool isWithin(const fs::path& path, const fs::path& folder) {
  auto it = path.begin();
  for (const auto& component : folder) {
    if (component.empty()) continue;
    if (it == path.end() || *it != component) return false;
    ++it;
  }
  return true;
}

// The capability database answers by the device's alias.
CRVNRendererDevice& deviceWithAlias(CRVNRendererDevice& scratch, const CRVNStreamDevice& device) {
  scratch.setAlias(device.alias.empty() ? std::nullopt : std::optional<std::string>(device.alias));
  return scratch;
}

}  // namespace

CorvaneTVStreamHost::CorvaneTVStreamHost(fs::path applicationMediaFolder)
    : applicationMediaFolder_(std::move(applicationMediaFolder)) {}

CorvaneTVDelegate* CorvaneTVStreamHost::delegate() { return core().delegate(); }

std::string CorvaneTVStreamHost::documentRoot() { return core().documentRoot(); }

fs::path CorvaneTVStreamHost::mediaFolder() {
  const fs::path root = core().documentRoot();
  if (!root.empty() && isServableFolder(root)) return root;
  if (!applicationMediaFolder_.empty() && isServableFolder(applicationMediaFolder_))
    return applicationMediaFolder_;
  return privateMediaFolder();
}

std::optional<std::string> CorvaneTVStreamHost::httpServerURL() { return CorvaneTV::HttpServerURL(); }

bool CorvaneTVStreamHost::ROKU_SUPPORT() { return featureOn(&FeatureProtocol::ROKU_SUPPORT); }

bool CorvaneTVStreamHost::CHROMECAST_SUPPORT() { return featureOn(&FeatureProtocol::CHROMECAST_SUPPORT); }

std::optional<CRVNStreamDevice> CorvaneTVStreamHost::rendererDeviceWithHost(const std::string& host) {
  std::shared_ptr<CRVNRendererDevice> found;
  for (const auto& device :
       CRVNServiceManager::defaultManager().mediaControllerWrapper()->rendererDevices()) {
    const auto addresses = device->addresses();
    if (std::find(addresses.begin(), addresses.end(), host) != addresses.end())
      found = device;  // the last one listed
  }
  if (!found) return std::nullopt;
  CRVNStreamDevice device{
      .alias = found->alias().value_or(""), .description = found->description(), .workarounds = {}};
  if (auto workarounds = capabilities().getWorkaroundsForDevice(*found))
    device.workarounds = workarounds->workarounds();
  return device;
}

std::vector<std::string> CorvaneTVStreamHost::currentDeviceAddresses() {
  auto device = CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentDevice();
  return device ? device->addresses() : std::vector<std::string>{};
}

std::optional<std::vector<std::string>> CorvaneTVStreamHost::currentDeviceAddressesIfAny() {
  auto device = CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentDevice();
  if (!device) return std::nullopt;
  return device->addresses();
}

std::optional<int> CorvaneTVStreamHost::currentRendererType() {
  auto device = CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentDevice();
  if (!device) return std::nullopt;
  return int(device->mrType());
}

std::string CorvaneTVStreamHost::currentRendererAlias() {
  auto device = CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentDevice();
  return device ? device->alias().value_or("") : std::string();
}

std::string CorvaneTVStreamHost::mappedPath(const std::string& path, const CRVNStreamDevice* device) {
  if (!device) return path;
  CRVNRendererDevice scratch;
  return capabilities().mappedPath(path, deviceWithAlias(scratch, *device));
}

std::string CorvaneTVStreamHost::mappedContentType(const std::string& type, const CRVNStreamDevice* device) {
  if (!device) return type;
  CRVNRendererDevice scratch;
  return capabilities().mappedContentType(type, deviceWithAlias(scratch, *device));
}

bool CorvaneTVStreamHost::getContentType(std::string& contentType, std::string& contentFeatures,
                                         const std::string& forContentType, const CRVNStreamDevice* device) {
  if (!device) return false;
  CRVNRendererDevice scratch;
  std::optional<std::string> type, features;
  capabilities().getContentType(&type, &features, forContentType, deviceWithAlias(scratch, *device));
  if (!type || !features) return false;
  contentType = *type;
  contentFeatures = *features;
  return true;
}

std::string CorvaneTVStreamHost::dlnaExtensionsForFileAtPath(const std::string& path,
                                                             const std::string& alias) {
  return CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(
             path, alias.empty() ? std::nullopt : std::optional<std::string>(alias))
      .value_or("");
}

std::string CorvaneTVStreamHost::dlnaExtensionsForContentType(const std::string& contentType) {
  return CRVNMediaItemDLNA::dlnaExtensionsForContentType(contentType).value_or("");
}

bool CorvaneTVStreamHost::isServableFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return false;
  for (const fs::path& kept : {fs::path("/"), paths::homeDirectory(), paths::documentsDirectory()}) {
    std::error_code keptError;
    const fs::path keptCanonical = fs::weakly_canonical(kept, keptError);
    if (!keptError && isWithin(keptCanonical, canonical)) return false;
  }
  return true;
}

fs::path CorvaneTVStreamHost::privateMediaFolder() {
  std::lock_guard lock(privateFolderMutex_);
  if (!privateFolder_.empty()) return privateFolder_;
  // In a folder that no other user can change, so that none can rename the
  // media folder and serve files of its own in its place; mkdtemp makes a
  // folder of the user's own, mode 0700, that did not exist before.
  const auto parent = paths::PrivateFolder::find();
  if (!parent) {
    CRVNLog(this, "ERROR: no folder of this user's own for a media folder", true);
    return privateFolder_;
  }
  std::string pattern =
      (*parent / (std::string(CRVNSettings::kBundleIdentifier) + "." + kMediaFolderPrefix + "XXXXXX"))
          .string();
  if (mkdtemp(pattern.data())) {
    privateFolder_ = pattern;
    CRVNLog(this, format("Media folder: %s", pattern.c_str()));
  } else {
    CRVNLog(this, format("ERROR: failed to create a media folder in %s", parent->c_str()), true);
  }
  return privateFolder_;
}

}  // namespace crvn
