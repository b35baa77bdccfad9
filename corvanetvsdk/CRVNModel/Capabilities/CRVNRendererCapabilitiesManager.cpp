#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <system_error>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNResourceManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererAliasRules.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNStandardCapabilities.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/paths/Paths.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"
#include "platform/values/PropertyList.h"

namespace crvn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppliedCopyName = "RendererCapabilities";
constexpr const char* kCapabilitiesFileName = "capabilities.plist";

std::optional<std::string> readFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(CRVNResourceManager::kMaxResourceBytes + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  if (bytes.size() > CRVNResourceManager::kMaxResourceBytes) return std::nullopt;
  return bytes;
}

std::string versionText(const std::optional<std::string>& version) { return version.value_or("(null)"); }

std::optional<std::string> versionOf(const Dict& document) {
  const Value* version = document.find("version");
  return version && version->asString() ? std::optional<std::string>(*version->asString()) : std::nullopt;
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

}  // namespace

// --- Creation --------------------------------------------------------------

CRVNRendererCapabilitiesManager& CRVNRendererCapabilitiesManager::defaultManager() {
  static CRVNRendererCapabilitiesManager* manager = [] {
    auto* created = new CRVNRendererCapabilitiesManager();
    CRVNPlayerCapabilitiesCache::sharedPlayerCapabilitiesCache().setAliasResolver(
        [created](const CRVNRendererDevice& device) {
          return CRVNRendererAliasRules::derive(device, *created->tables()).alias;
        });
    return created;
  }();
  return *manager;
}

CRVNRendererCapabilitiesManager::CRVNRendererCapabilitiesManager()
    : _tables(std::make_shared<const CRVNRendererCapabilityTables>()) {
  auto stored =
      CRVNResourceManager::sharedResourceManager().propertyListWithContentsOfResource(kAppliedCopyName);
  if (stored && stored->asDict()) setDevicesListFromPropertyList(*stored->asDict());
}

// --- Paths -----------------------------------------------------------------

fs::path CRVNRendererCapabilitiesManager::libraryPath() { return paths::libraryDirectory(); }

fs::path CRVNRendererCapabilitiesManager::libAppSupportPath() {
  fs::path folder = paths::applicationSupportDirectory() / "CorvaneTV" / "CRVNDLNA";
  std::error_code error;
  if (!fs::is_directory(folder, error) && !paths::createDirectories(folder)) {
    CRVNLog<CRVNRendererCapabilitiesManager>(
        nullptr,
        format("Capabilities Manager: Failed to create library app support directory at: %s with error: %s",
               folder.c_str(), "could not create the folder"));
  }
  return folder;
}

fs::path CRVNRendererCapabilitiesManager::capListPath() {
  return libAppSupportPath() / kCapabilitiesFileName;
}
fs::path CRVNRendererCapabilitiesManager::tmpCapListPath() {
  return libAppSupportPath() / "tmp_capabilities.plist";
}

std::string CRVNRendererCapabilitiesManager::standardCapabilities() {
  return std::string(CRVNStandardCapabilities::standardCapabilities());
}

// --- State -----------------------------------------------------------------

std::optional<Dict> CRVNRendererCapabilitiesManager::plistDict() const {
  std::lock_guard lock(_mutex);
  return _plistDict;
}

void CRVNRendererCapabilitiesManager::setPlistDict(std::optional<Dict> document) {
  std::lock_guard lock(_mutex);
  _plistDict = std::move(document);
}

std::shared_ptr<const CRVNRendererCapabilityTables> CRVNRendererCapabilitiesManager::tables() const {
  std::lock_guard lock(_mutex);
  return _tables;
}

void CRVNRendererCapabilitiesManager::applyTables(
    std::shared_ptr<const CRVNRendererCapabilityTables> tables) {
  std::lock_guard lock(_mutex);
  _tables = std::move(tables);
}

void CRVNRendererCapabilitiesManager::setSupportedAliases(std::vector<std::string> supportedAliases) {
  std::lock_guard lock(_mutex);
  _supportedAliases = std::move(supportedAliases);
}

std::vector<std::string> CRVNRendererCapabilitiesManager::supportedAliases() const {
  std::lock_guard lock(_mutex);
  return _supportedAliases;
}

void CRVNRendererCapabilitiesManager::setRecheckUnsupportedDevicesHandler(std::function<void()> handler) {
  std::lock_guard lock(_mutex);
  _recheckUnsupportedDevices = std::move(handler);
}

// --- Applying --------------------------------------------------------------

bool CRVNRendererCapabilitiesManager::setDevicesListFromPropertyList(const Dict& document) {
  CRVNLog(this, format("Capabilities Manager: Current Capabilities plist version %s",
                       versionText(versionOf(document)).c_str()));
  applyTables(std::make_shared<const CRVNRendererCapabilityTables>(document, supportedAliases()));
  CRVNResourceManager::sharedResourceManager().updateResource(kAppliedCopyName, Value(document));
  return true;
}

std::optional<Dict> CRVNRendererCapabilitiesManager::parsePlistWithData(std::string_view bytes,
                                                                        std::string* error) {
  auto parsed = parsePropertyList(bytes);
  if (!parsed) {
    if (error) *error = "the data is not a property list";
    return std::nullopt;
  }
  if (!parsed->asDict()) {
    if (error) *error = "the property list's root is no dictionary";
    return std::nullopt;
  }
  if (auto pattern = CRVNRendererCapabilityTables::firstInvalidPattern(*parsed->asDict())) {
    if (error) *error = "invalid alias pattern \"" + *pattern + "\"";
    return std::nullopt;
  }
  return std::move(*parsed->asDict());
}

bool CRVNRendererCapabilitiesManager::setDevicesListFromData(std::string_view bytes) {
  std::string error;
  auto document = parsePlistWithData(bytes, &error);
  if (!document) {
    CRVNLog(this, format("PROPERTY LIST PARSE ERROR: %s", error.c_str()));
    return false;
  }
  return setDevicesListFromPropertyList(*document);
}

void CRVNRendererCapabilitiesManager::loadDeviceCapabilities(std::string_view base64) {
  if (!CRVNCommon::EnvironmentVariableEnabled("CRVNLocalUPnPSettings")) {
    auto decoded = CRVNBase64::decode(base64);
    std::string text = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
    CRVNLog(this, text);
    if (setDevicesListFromData(text)) CRVNLog(this, "Loaded renderer capabilities.");
  }
  askForRecheckOfUnsupportedDevices();
}

void CRVNRendererCapabilitiesManager::askForRecheckOfUnsupportedDevices() {
  std::function<void()> recheck;
  {
    std::lock_guard lock(_mutex);
    recheck = _recheckUnsupportedDevices;
  }
  if (recheck) mainQueue().async(std::move(recheck));
}

// --- Loading ---------------------------------------------------------------

bool CRVNRendererCapabilitiesManager::loadCapabilitiesPListFromPath(const fs::path& path) {
  std::string error = "the file cannot be read";
  auto bytes = readFile(path);
  auto document = bytes ? parsePlistWithData(*bytes, &error) : std::nullopt;
  if (!document) {
    CRVNLog(this, format("Capabilities Manager: PROPERTY LIST PARSE ERROR: %s", error.c_str()));
    return false;
  }
  setPlistDict(std::move(document));
  CRVNLog(this, format("Capabilities Manager: CapabilitiesPList loaded from cache at: %s", path.c_str()));
  return true;
}

bool CRVNRendererCapabilitiesManager::copyInternalCapabilitiesPList() {
  std::lock_guard load(_loadMutex);
  auto internal = paths::resourcePath(kCapabilitiesFileName);
  CRVNLog(this,
          format("Capabilities Manager: internalCapPlist: %s", internal ? internal->c_str() : "(null)"));
  if (!internal) return false;
  fs::path cache = capListPath();
  std::error_code error;
  fs::remove(cache, error);
  if (!fs::copy_file(*internal, cache, fs::copy_options::overwrite_existing, error)) return false;
  CRVNLog(this, "Capabilities Manager: Cache updated with internal capabilities.plist");
  loadCapabilitiesPListFromPath(cache);
  return true;
}

void CRVNRendererCapabilitiesManager::loadCapabilitiesPList() {
  std::lock_guard load(_loadMutex);
  std::error_code error;
  if (fs::exists(capListPath(), error) && loadCapabilitiesPListFromPath(capListPath())) return;
  if (copyInternalCapabilitiesPList()) return;
  std::string parseError;
  if (auto document = parsePlistWithData(CRVNStandardCapabilities::standardCapabilities(), &parseError)) {
    setPlistDict(std::move(document));
    CRVNLog(this, "Capabilities Manager: hard coded CapabilitiesPList loaded (default)");
  } else {
    CRVNLog(this, format("Capabilities Manager: PROPERTY LIST PARSE ERROR: %s", parseError.c_str()));
  }
}

bool CRVNRendererCapabilitiesManager::setDefaultDevicesList() {
  // The download's completion waits for this lock, so it never applies
  // before the document loaded here.
  std::lock_guard load(_loadMutex);
  loadCapabilitiesPList();
  updateCapabilitiesPList();
  if (auto document = plistDict()) return setDevicesListFromPropertyList(*document);
  CRVNLog(this, "Capabilities Manager: ERROR: NO PROPERTY LIST LOADED ERROR");
  return false;
}

// --- Download --------------------------------------------------------------

int CRVNRendererCapabilitiesManager::compareVersions(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
      ++i;
      ++j;
    }
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::optional<Dict> CRVNRendererCapabilitiesManager::bundleDocument() const {
  auto internal = paths::resourcePath(kCapabilitiesFileName);
  auto bytes = internal ? readFile(*internal) : std::nullopt;
  return bytes ? parsePlistWithData(*bytes, nullptr) : std::nullopt;
}

bool CRVNRendererCapabilitiesManager::isDownloadedCapPlistNew(const Dict& downloaded) {
  std::lock_guard load(_loadMutex);
  if (!copyInternalCapabilitiesPList()) return true;
  auto internal = bundleDocument();
  if (!internal) return true;
  auto internalVersion = versionOf(*internal), downloadedVersion = versionOf(downloaded);
  CRVNLog(this, format("Capabilities Manager: Internal plist version: [%s] Downloaded plist version: [%s]",
                       versionText(internalVersion).c_str(), versionText(downloadedVersion).c_str()));
  // A version missing on either side leaves the program's copy in force.
  if (!internalVersion || !downloadedVersion || compareVersions(*internalVersion, *downloadedVersion) >= 0) {
    CRVNLog(
        this,
        "Capabilities Manager: Internal plist version is greater than or equal to Downloaded plist version");
    setDevicesListFromPropertyList(*internal);
    return false;
  }
  CRVNLog(this, "Capabilities Manager: Downloaded plist version is greater than Internal plist version");
  return true;
}

bool CRVNRendererCapabilitiesManager::writeToCachePList(const Dict& document) {
  std::lock_guard load(_loadMutex);
  fs::path temporary = tmpCapListPath(), cache = capListPath();
  std::error_code error;
  fs::remove(temporary, error);
  std::string text = writeXmlPropertyList(Value(document));
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    written = out && out.write(text.data(), std::streamsize(text.size())) && out.flush();
  }
  if (!written) {
    CRVNLog(this, format("Capabilities Manager: Failed to write Capabilities plist to cache at: %s",
                         temporary.c_str()));
    fs::remove(temporary, error);
    return false;
  }
  fs::remove(cache, error);
  fs::rename(temporary, cache, error);
  if (error) {
    CRVNLog(this, format("Capabilities Manager: Failed to write Capabilities plist to cache Error: %s",
                         error.message().c_str()));
    return false;
  }
  CRVNLog(this, format("Capabilities Manager: Capabilities plist written to cache at: %s", cache.c_str()));
  return true;
}

void CRVNRendererCapabilitiesManager::downloadCapabilitiesPList(std::function<void()> completion) {
  std::string host = CRVNSettings::capabilitiesHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) {
    if (completion) completion();
    return;
  }
  auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  HttpRequest request{
      .url = format("%s/%s?nocache=%lld", host.c_str(), kCapabilitiesFileName,
                    static_cast<long long>(now.count() - kReferenceDateOffset)),
      .maxResponseBytes = kMaxDownloadBytes,
      .caFile = CRVNSettings::trustedCAFile(),
  };
  HttpClient::performAsync(std::move(request),
                           [this, completion = std::move(completion)](HttpResponse response) {
                             handleDownloadResponse(response);
                             if (completion) completion();
                           });
}

void CRVNRendererCapabilitiesManager::handleDownloadResponse(const HttpResponse& response) {
  std::lock_guard load(_loadMutex);
  if (!response.transportOk()) {
    CRVNLog(this, format("Capabilities Manager: Failed to download Capabilities plist with error: %s",
                         response.error.c_str()));
    return;
  }
  if (!response.ok()) {
    CRVNLog(this,
            format("Capabilities Manager: Failed to download Capabilities plist with error: HTTP status %d",
                   response.status));
    return;
  }
  if (response.body.empty()) {
    CRVNLog(this, "Capabilities Manager: Capabilities plist downloaded data = nil");
    return;
  }
  CRVNLog(this, format("Capabilities Manager: Capabilities plist downloaded %lu bytes",
                       static_cast<unsigned long>(response.body.size())));
  std::string error;
  auto downloaded = parsePlistWithData(response.body, &error);
  if (!downloaded) {
    CRVNLog(this, format("Capabilities Manager: DOWNLOADED PROPERTY LIST PARSE ERROR: %s", error.c_str()));
    return;
  }
  CRVNLog(this, format("Capabilities Manager: Downloaded Capabilities plist version %s",
                       versionText(versionOf(*downloaded)).c_str()));
  if (!isDownloadedCapPlistNew(*downloaded) || !writeToCachePList(*downloaded)) return;
  CRVNLog(this, "Capabilities Manager: Cache updated with download Capabilities plist");
  loadCapabilitiesPList();
  if (auto document = plistDict()) setDevicesListFromPropertyList(*document);
  // A device refused before may have an alias in the newer document.
  askForRecheckOfUnsupportedDevices();
}

// --- Aliases and lookups ---------------------------------------------------

std::optional<std::string> CRVNRendererCapabilitiesManager::_aliasForRendererDevice(
    CRVNRendererDevice& device) const {
  auto derivation = CRVNRendererAliasRules::derive(device, *tables());
  if (derivation.aliasToStore) device.setAlias(derivation.aliasToStore);
  return derivation.alias;
}

std::optional<std::string> CRVNRendererCapabilitiesManager::aliasForRendererDevice(
    CRVNRendererDevice& device) const {
  return _aliasForRendererDevice(device);
}

bool CRVNRendererCapabilitiesManager::isMediaRendererSupported(CRVNRendererDevice& device) const {
  auto alias = _aliasForRendererDevice(device);
  device.setAlias(alias);
  CRVNLog(this,
          format("isMediaRendererSupported alias returned : \"%s\" ", alias ? alias->c_str() : "(null)"));
  if (!alias) return false;
  auto supported = supportedAliases();
  return supported.empty() || std::find(supported.begin(), supported.end(), *alias) != supported.end();
}

std::vector<std::string> CRVNRendererCapabilitiesManager::validAliasses() {
  return {CRVNRendererAliasRules::validAliasses.begin(), CRVNRendererAliasRules::validAliasses.end()};
}

std::optional<std::string> CRVNRendererCapabilitiesManager::modelNameForRendererDevice(
    const CRVNRendererDevice& device) {
  return CRVNRendererAliasRules::modelNameForRendererDevice(device);
}

template <class Record>
std::shared_ptr<const Record> CRVNRendererCapabilitiesManager::recordFor(
    const CRVNRendererCapabilityTables::RecordTable<Record> CRVNRendererCapabilityTables::*table,
    CRVNRendererDevice& device) const {
  auto snapshot = tables();
  const auto& records = (*snapshot).*table;
  if (auto model = device.modelName()) {
    if (auto found = records.find(*model); found != records.end()) return found->second;
  }
  if (auto alias = _aliasForRendererDevice(device)) {
    if (auto found = records.find(*alias); found != records.end()) return found->second;
  }
  return nullptr;
}

std::shared_ptr<const CRVNRendererCapabilityList> CRVNRendererCapabilitiesManager::getCapabilitiesForDevice(
    CRVNRendererDevice& device) const {
  return recordFor(&CRVNRendererCapabilityTables::rendererCapabilityLists, device);
}

std::shared_ptr<const CRVNRendererSequences> CRVNRendererCapabilitiesManager::getSequencesForDevice(
    CRVNRendererDevice& device) const {
  return recordFor(&CRVNRendererCapabilityTables::rendererSequenceLists, device);
}

std::shared_ptr<const CRVNRendererWorkarounds> CRVNRendererCapabilitiesManager::getWorkaroundsForDevice(
    CRVNRendererDevice& device) const {
  return recordFor(&CRVNRendererCapabilityTables::rendererWorkaroundsLists, device);
}

std::shared_ptr<const CRVNRendererResponseTimeouts>
CRVNRendererCapabilitiesManager::getResponseTimeoutsForDevice(CRVNRendererDevice& device) const {
  return recordFor(&CRVNRendererCapabilityTables::actionResponseTimeouts, device);
}

std::optional<Dict> CRVNRendererCapabilitiesManager::keyValueSettingsForDevice(
    CRVNRendererDevice& device) const {
  auto snapshot = tables();
  auto alias = _aliasForRendererDevice(device);
  if (!alias || !snapshot->keyValueSettings) return std::nullopt;
  const Value* settings = snapshot->keyValueSettings->find(*alias);
  return settings && settings->asDict() ? std::optional<Dict>(*settings->asDict()) : std::nullopt;
}

std::optional<std::string> CRVNRendererCapabilitiesManager::mappingFor(const std::optional<Dict>& mappings,
                                                                       CRVNRendererDevice& device,
                                                                       const std::string& key) const {
  auto alias = _aliasForRendererDevice(device);
  if (!alias || !mappings) return std::nullopt;
  const Value* table = mappings->find(*alias);
  const Value* entry = table && table->asDict() ? table->asDict()->find(key) : nullptr;
  return entry && entry->asString() ? std::optional<std::string>(*entry->asString()) : std::nullopt;
}

std::string CRVNRendererCapabilitiesManager::mappedPath(const std::string& path,
                                                        CRVNRendererDevice& device) const {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  std::string extension = lowercased(path.substr(dot + 1));
  auto mapped = mappingFor(tables()->extensionMappings, device, extension);
  return mapped && *mapped != extension ? path + "." + *mapped : path;
}

std::string CRVNRendererCapabilitiesManager::mappedContentType(const std::string& contentType,
                                                               CRVNRendererDevice& device) const {
  auto mapped = mappingFor(tables()->contentTypeMappings, device, contentType);
  return mapped && *mapped != contentType ? *mapped : contentType;
}

bool CRVNRendererCapabilitiesManager::isContentTypeMapped(const std::string& contentType,
                                                          CRVNRendererDevice& device) const {
  return mappingFor(tables()->contentTypeMappings, device, contentType).has_value();
}

void CRVNRendererCapabilitiesManager::getContentType(std::optional<std::string>* outContentType,
                                                     std::optional<std::string>* contentFeatures,
                                                     const std::string& contentType,
                                                     CRVNRendererDevice& device) const {
  if (_aliasForRendererDevice(device) != "SharpTV") return;
  std::string type = mappedContentType(contentType, device);
  if (type == "video/x-msvideo") type = "video/avi";
  std::optional<std::string> features;
  if (type == "video/mp4") {
    features =
        "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000";
  } else if (type == "audio/mp4") {
    features = "";
  } else if (type == "audio/mpeg") {
    features = "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";
  } else if (type == "image/jpeg") {
    features = "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00f00000000000000000000000000000";
  } else if (type == "video/avi") {
    features = "DLNA.ORG_OP=01";
  }
  if (outContentType) *outContentType = type;
  if (contentFeatures) *contentFeatures = features;
}

}  // namespace crvn
