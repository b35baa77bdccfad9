#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/facade/CorvaneTVDelegate.h"

namespace crvn {

// A renderer device as the streaming server sees the one that sent a request.
struct CRVNStreamDevice {
  std::string alias;
  std::string description;  // for log lines
  std::vector<std::string> workarounds;
  bool isWorkaroundEnabled(const std::string& name) const;
};

// What the streaming server uses of the layers around it: the SDK core (host
// delegate, document root, feature switches), the program's media folder,
// the renderer registry and the capability database. The SDK installs its
// own at start; until then every answer is the neutral one below.
class CRVNStreamHost {
 public:
  virtual ~CRVNStreamHost() = default;

  static std::shared_ptr<CRVNStreamHost> current();
  static void install(std::shared_ptr<CRVNStreamHost> host);

  // The SDK host delegate, whose lifetime the SDK guarantees; null before start.
  virtual CorvaneTVDelegate* delegate() { return nullptr; }
  // The document root given at SDK start; empty for the program's media folder.
  virtual std::string documentRoot() { return {}; }
  // The folder of media files the program prepares for playback.
  virtual std::filesystem::path mediaFolder() { return {}; }
  // The base URL of the streaming server ("http://<address>:<port>"); none while it is stopped.
  virtual std::optional<std::string> httpServerURL() { return std::nullopt; }
  virtual bool ROKU_SUPPORT() { return false; }
  virtual bool CHROMECAST_SUPPORT() { return false; }

  // The renderer registry: the device whose host is that address, and the
  // renderer type (mrType) of the current renderer's device.
  virtual std::optional<CRVNStreamDevice> rendererDeviceWithHost(const std::string& /*host*/) {
    return std::nullopt;
  }
  virtual std::optional<int> currentRendererType() { return std::nullopt; }
  // The alias of the current renderer's device; empty without one.
  virtual std::string currentRendererAlias() { return {}; }
  // The addresses discovery reported for the current device; empty when
  // there is no current device or its address is unknown.
  virtual std::vector<std::string> currentDeviceAddresses() { return {}; }
  // The same from one reading of the current device: none without a current
  // device, empty while its address is unknown.
  virtual std::optional<std::vector<std::string>> currentDeviceAddressesIfAny() { return std::nullopt; }

  // The capability database's mappings for a device (none: unchanged).
  virtual std::string mappedPath(const std::string& path, const CRVNStreamDevice* /*device*/) { return path; }
  virtual std::string mappedContentType(const std::string& type, const CRVNStreamDevice* /*device*/) {
    return type;
  }
  // Fills both only when the device's alias has its own pair; true then.
  virtual bool getContentType(std::string& /*contentType*/, std::string& /*contentFeatures*/,
                              const std::string& /*forContentType*/, const CRVNStreamDevice* /*device*/) {
    return false;
  }
  // The DLNA features text (contentFeatures.dlna.org) for a file and alias, or for a content type.
  virtual std::string dlnaExtensionsForFileAtPath(const std::string& /*path*/, const std::string& /*alias*/) {
    return {};
  }
  virtual std::string dlnaExtensionsForContentType(const std::string& /*contentType*/) { return {}; }
};

}  // namespace crvn
