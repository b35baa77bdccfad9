#pragma once

#include <filesystem>
#include <mutex>

#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn {

class CRVNRendererDevice;

// What the streaming server asks of the SDK: the core's host delegate,
// document root and feature switches, the devices of the service manager's
// renderer registry, and the capability database's per-alias answers.
//
// The media folder, the one folder whose files the server serves, is the
// core's document root when that is set, else the application's media
// folder, else a private folder made once in the first folder of
// paths::PrivateFolder's order that no other user can change. The root
// folder, the home folder, the Documents folder and any folder above them are
// never taken.
class CorvaneTVStreamHost final : public CRVNStreamHost {
 public:
  static constexpr const char* kClassName = "CorvaneTVStreamHost";
  static constexpr const char* kMediaFolderPrefix = "MediaFiles.";

  // An empty path: the application has no media folder of its own.
  explicit CorvaneTVStreamHost(std::filesystem::path applicationMediaFolder);

  CorvaneTVDelegate* delegate() override;
  std::string documentRoot() override;
  std::filesystem::path mediaFolder() override;
  std::optional<std::string> httpServerURL() override;
  bool ROKU_SUPPORT() override;
  bool CHROMECAST_SUPPORT() override;

  std::optional<CRVNStreamDevice> rendererDeviceWithHost(const std::string& host) override;
  std::optional<int> currentRendererType() override;
  std::string currentRendererAlias() override;
  std::vector<std::string> currentDeviceAddresses() override;
  std::optional<std::vector<std::string>> currentDeviceAddressesIfAny() override;

  std::string mappedPath(const std::string& path, const CRVNStreamDevice* device) override;
  std::string mappedContentType(const std::string& type, const CRVNStreamDevice* device) override;
  bool getContentType(std::string& contentType, std::string& contentFeatures,
                      const std::string& forContentType, const CRVNStreamDevice* device) override;
  std::string dlnaExtensionsForFileAtPath(const std::string& path, const std::string& alias) override;
  std::string dlnaExtensionsForContentType(const std::string& contentType) override;

  // An existing folder that is not the root, the home or the Documents
  // folder, nor a folder that holds one of them.
  static bool isServableFolder(const std::filesystem::path& folder);

 private:
  std::filesystem::path privateMediaFolder();

  const std::filesystem::path applicationMediaFolder_;
  std::mutex privateFolderMutex_;
  std::filesystem::path privateFolder_;  // made on first need
};

}  // namespace crvn
