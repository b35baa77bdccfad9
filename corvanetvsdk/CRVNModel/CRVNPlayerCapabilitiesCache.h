#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"
#include "platform/values/Value.h"

namespace crvn {

class CRVNRendererDevice;

// The codecs, containers and protocols last reported per kind of device, so
// that a device found again gets its lists at once. Kept in memory under one
// lock; writeCache() stores it in the Library as "CodecCache.plist". The
// stored list is read from the Library, else from the program's resources;
// when neither has one the cache starts empty and still takes updates.
class CRVNPlayerCapabilitiesCache {
 public:
  static constexpr const char* kClassName = "CRVNPlayerCapabilitiesCache";
  // The most device names kept; adding one more forgets the oldest.
  static constexpr size_t kMaxCachedPlayerDevices = 100;

  // Derives a renderer's alias; the capability database installs its own.
  // Until then the device's stored alias is used.
  using AliasResolver = std::function<std::optional<std::string>(const CRVNRendererDevice&)>;

  // The program's one cache, read from "CodecCache" on first use.
  static CRVNPlayerCapabilitiesCache& sharedPlayerCapabilitiesCache();
  // A cache of its own, read from "CodecCache" now (tests use this).
  CRVNPlayerCapabilitiesCache();
  CRVNPlayerCapabilitiesCache(const CRVNPlayerCapabilitiesCache&) = delete;
  CRVNPlayerCapabilitiesCache& operator=(const CRVNPlayerCapabilitiesCache&) = delete;

  static std::filesystem::path libraryCachePath();

  void setAliasResolver(AliasResolver resolver);

  // "iDevice", "Unknown", the renderer's alias, or "Unsupported".
  std::string playerDeviceName(const CRVNPlayerDevice& device) const;

  CRVNCodecArray codecsForPlayerDevice(const CRVNPlayerDevice& device) const;
  std::optional<std::vector<std::string>> containersForPlayerDevice(const CRVNPlayerDevice& device) const;
  std::optional<std::vector<std::string>> protocolsForPlayerDevice(const CRVNPlayerDevice& device) const;

  void updateCodecs(const std::vector<std::string>& codecs, const CRVNPlayerDevice& device);
  void updateContainers(const std::vector<std::string>& containers, const CRVNPlayerDevice& device);
  void updateProtocols(const std::vector<std::string>& protocols, const CRVNPlayerDevice& device);

  static std::string keyPathForPlayerDeviceWithName(const std::string& name, const std::string& capsType);
  // Null when nothing is cached.
  Value cachedValueForPlayerDeviceWithName(const std::string& name, const std::string& capsType) const;
  void setCacheValue(Value value, const std::string& name, const std::string& capsType);

  // Stores the whole cache in the Library; false when that fails.
  bool writeCache() const;

 private:
  std::optional<std::vector<std::string>> stringsForPlayerDevice(const CRVNPlayerDevice& device,
                                                                 const std::string& capsType) const;

  mutable std::mutex _cacheMutex;
  Dict cache;
  AliasResolver _aliasResolver;
};

}  // namespace crvn
