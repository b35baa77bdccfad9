#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/paths/Paths.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"
#include "platform/values/PropertyList.h"

namespace fs = std::filesystem;

namespace crvn {
namespace {

constexpr char kCacheFileName[] = "CodecCache.plist";
constexpr char kCodecsKey[] = "codecs";
constexpr char kContainersKey[] = "containers";
constexpr char kProtocolsKey[] = "protocols";

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Library copy when there is one, else the program's resource.
Dict loadCache() {
  std::optional<std::string> bytes;
  std::error_code error;
  if (fs::exists(CRVNPlayerCapabilitiesCache::libraryCachePath(), error)) {
    bytes = readFile(CRVNPlayerCapabilitiesCache::libraryCachePath());
  } else if (auto resource = paths::resourcePath(kCacheFileName)) {
    bytes = readFile(*resource);
  }
  if (!bytes) return {};
  auto list = parsePropertyList(*bytes);
  if (!list || !list->asDict()) return {};
  Dict loaded = std::move(*list->asDict());
  // Keep the newest entries when a stored list is over the cap.
  if (loaded.size() <= CRVNPlayerCapabilitiesCache::kMaxCachedPlayerDevices) return loaded;
  Dict trimmed;
  size_t skip = loaded.size() - CRVNPlayerCapabilitiesCache::kMaxCachedPlayerDevices;
  for (const auto& [name, value] : loaded) {
    if (skip > 0) {
      --skip;
      continue;
    }
    trimmed.append(name, value);
  }
  return trimmed;
}

Array toArray(const std::vector<std::string>& strings) { return Array(strings.begin(), strings.end()); }

}  // namespace

CRVNPlayerCapabilitiesCache& CRVNPlayerCapabilitiesCache::sharedPlayerCapabilitiesCache() {
  static auto* shared = new CRVNPlayerCapabilitiesCache;
  return *shared;
}

CRVNPlayerCapabilitiesCache::CRVNPlayerCapabilitiesCache() : cache(loadCache()) {}

fs::path CRVNPlayerCapabilitiesCache::libraryCachePath() {
  return paths::libraryDirectory() / "CorvaneTV" / kCacheFileName;
}

void CRVNPlayerCapabilitiesCache::setAliasResolver(AliasResolver resolver) {
  std::lock_guard lock(_cacheMutex);
  _aliasResolver = std::move(resolver);
}

std::string CRVNPlayerCapabilitiesCache::playerDeviceName(const CRVNPlayerDevice& device) const {
  const CRVNPlayerDeviceType type = device.deviceType();
  if (type == CRVNPlayerDeviceType::Local) return "iDevice";
  const auto* renderer = dynamic_cast<const CRVNRendererDevice*>(&device);
  if (type != CRVNPlayerDeviceType::Renderer || !renderer) return "Unknown";
  AliasResolver resolver;
  {
    std::lock_guard lock(_cacheMutex);
    resolver = _aliasResolver;
  }
  auto alias = resolver ? resolver(*renderer) : renderer->alias();
  return alias ? *alias : "Unsupported";
}

std::optional<std::vector<std::string>> CRVNPlayerCapabilitiesCache::stringsForPlayerDevice(
    const CRVNPlayerDevice& device, const std::string& capsType) const {
  Value cached = cachedValueForPlayerDeviceWithName(playerDeviceName(device), capsType);
  const Array* array = cached.asArray();
  if (!array) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *array) {
    if (const std::string* text = element.asString()) strings.push_back(*text);
  }
  return strings;
}

CRVNCodecArray CRVNPlayerCapabilitiesCache::codecsForPlayerDevice(const CRVNPlayerDevice& device) const {
  return CRVNCodec::codecsArrayWithArray(stringsForPlayerDevice(device, kCodecsKey).value_or(std::vector<std::string>{}));
}

std::optional<std::vector<std::string>> CRVNPlayerCapabilitiesCache::containersForPlayerDevice(
    const CRVNPlayerDevice& device) const {
  return stringsForPlayerDevice(device, kContainersKey);
}

std::optional<std::vector<std::string>> CRVNPlayerCapabilitiesCache::protocolsForPlayerDevice(
    const CRVNPlayerDevice& device) const {
  return stringsForPlayerDevice(device, kProtocolsKey);
}

void CRVNPlayerCapabilitiesCache::updateCodecs(const std::vector<std::string>& codecs,
                                               const CRVNPlayerDevice& device) {
  std::string name = playerDeviceName(device);
  CRVNLog(this, format("PLAYER DEVICE NAME: %s", name.c_str()));
  setCacheValue(toArray(codecs), name, kCodecsKey);
}

void CRVNPlayerCapabilitiesCache::updateContainers(const std::vector<std::string>& containers,
                                                   const CRVNPlayerDevice& device) {
  setCacheValue(toArray(containers), playerDeviceName(device), kContainersKey);
}

void CRVNPlayerCapabilitiesCache::updateProtocols(const std::vector<std::string>& protocols,
                                                  const CRVNPlayerDevice& device) {
  setCacheValue(toArray(protocols), playerDeviceName(device), kProtocolsKey);
}

std::string CRVNPlayerCapabilitiesCache::keyPathForPlayerDeviceWithName(const std::string& name,
                                                                        const std::string& capsType) {
  return name + "." + capsType;
}

// Names are looked up as whole keys, so a name holding "." stays one entry.
Value CRVNPlayerCapabilitiesCache::cachedValueForPlayerDeviceWithName(const std::string& name,
                                                                     const std::string& capsType) const {
  std::lock_guard lock(_cacheMutex);
  const Value* entry = cache.find(name);
  return entry ? (*entry)[capsType] : Value();
}

void CRVNPlayerCapabilitiesCache::setCacheValue(Value value, const std::string& name, const std::string& capsType) {
  std::lock_guard lock(_cacheMutex);
  if (Value* entry = cache.find(name); entry && entry->asDict()) {
    entry->asDict()->set(capsType, std::move(value));
    return;
  }
  cache.erase(name);
  if (cache.size() >= kMaxCachedPlayerDevices) cache.erase(cache.begin()->first);
  cache.append(name, Dict{{capsType, std::move(value)}});
}

bool CRVNPlayerCapabilitiesCache::writeCache() const {
  Data bytes;
  {
    std::lock_guard lock(_cacheMutex);
    bytes = writeBinaryPropertyList(Value(cache));
  }
  const fs::path path = libraryCachePath();
  if (bytes.empty() || !paths::createDirectories(path.parent_path())) {
    CRVNLog(this, format("Cannot write %s", path.c_str()));
    return false;
  }
  // Written beside the target and renamed over it, so a reader never sees half a file.
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      CRVNLog(this, format("Cannot write %s", temporary.c_str()));
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    CRVNLog(this, format("Cannot write %s: %s", path.c_str(), error.message().c_str()));
    return false;
  }
  return true;
}

}  // namespace crvn
