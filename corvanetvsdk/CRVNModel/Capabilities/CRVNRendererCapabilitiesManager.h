#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityTables.h"
#include "platform/values/Value.h"

namespace crvn {

class CRVNRendererDevice;
struct HttpResponse;

// The process-wide database of per-model renderer behaviour, built from the
// capabilities document "capabilities.plist" (cached in the application-
// support folder, shipped among the program's resources, built in as text,
// refreshed by download when a host is set). It derives each device's alias
// and answers the per-alias records. Every operation may be called from any
// thread: an apply replaces one immutable snapshot of the tables.
class CRVNRendererCapabilitiesManager {
 public:
  static constexpr const char* kClassName = "CRVNRendererCapabilitiesManager";
  // Larger downloads are refused.
  static constexpr size_t kMaxDownloadBytes = 4 * 1024 * 1024;
  // Seconds between the Unix epoch and the reference date 2001-01-01.
  static constexpr int64_t kReferenceDateOffset = 978307200;

  // The one manager; its creation applies the stored "RendererCapabilities"
  // and installs the alias derivation in the codec cache.
  static CRVNRendererCapabilitiesManager& defaultManager();
  // A manager of its own (tests): applies the stored "RendererCapabilities" when there is one.
  CRVNRendererCapabilitiesManager();
  CRVNRendererCapabilitiesManager(const CRVNRendererCapabilitiesManager&) = delete;
  CRVNRendererCapabilitiesManager& operator=(const CRVNRendererCapabilitiesManager&) = delete;

  // --- Loading and applying -------------------------------------------------
  // The service-start load: cache, else the program's copy, else the built-in
  // text; starts the download; applies what it loaded.
  bool setDefaultDevicesList();
  // Parses and applies a property list; NO (logged) for bytes that do not
  // parse, whose root is no dictionary or whose patterns do not compile.
  bool setDevicesListFromData(std::string_view bytes);
  // Applies a document: always YES.
  bool setDevicesListFromPropertyList(const Dict& document);
  // A Base64 document handed over by a web service; ignored when the
  // environment switch "CRVNLocalUPnPSettings" is on. Afterwards the renderer
  // registry re-checks its unsupported devices.
  void loadDeviceCapabilities(std::string_view base64);
  void setSupportedAliases(std::vector<std::string> supportedAliases);
  std::vector<std::string> supportedAliases() const;

  void loadCapabilitiesPList();
  // Replaces the cache by the program's copy and loads it; false when there is no copy or it cannot be
  // copied.
  bool copyInternalCapabilitiesPList();
  // Loads a file into plistDict; false (logged) when it does not parse.
  bool loadCapabilitiesPListFromPath(const std::filesystem::path& path);
  // The document of property-list bytes, or none with the reason.
  static std::optional<Dict> parsePlistWithData(std::string_view bytes, std::string* error);
  // One GET of "capabilities.plist" on the capabilities host; the completion
  // runs after the answer was handled (at once when no host is set).
  void downloadCapabilitiesPList(std::function<void()> completion = {});
  void updateCapabilitiesPList(std::function<void()> completion = {}) {
    downloadCapabilitiesPList(std::move(completion));
  }
  bool isDownloadedCapPlistNew(const Dict& downloaded);
  bool writeToCachePList(const Dict& document);
  // Numeric comparison of two version texts (digit runs compare as numbers):
  // <0, 0 or >0.
  static int compareVersions(std::string_view a, std::string_view b);

  static std::string standardCapabilities();
  static std::filesystem::path libraryPath();
  static std::filesystem::path libAppSupportPath();
  static std::filesystem::path capListPath();
  static std::filesystem::path tmpCapListPath();

  std::optional<Dict> plistDict() const;
  void setPlistDict(std::optional<Dict> document);
  // The tables in force.
  std::shared_ptr<const CRVNRendererCapabilityTables> tables() const;

  // Installed by the renderer registry: re-offers its unsupported devices. Run on the main queue
  // after a handed-over document and after a newer downloaded one has been applied.
  void setRecheckUnsupportedDevicesHandler(std::function<void()> handler);

  // --- Aliases and per-alias lookups ------------------------------------------
  // Derives the alias; a description rule's alias is written into the device.
  std::optional<std::string> _aliasForRendererDevice(CRVNRendererDevice& device) const;
  std::optional<std::string> aliasForRendererDevice(CRVNRendererDevice& device) const;
  // Stores the derived alias in the device (also none) and answers whether the device is supported.
  bool isMediaRendererSupported(CRVNRendererDevice& device) const;
  static std::vector<std::string> validAliasses();
  static std::optional<std::string> modelNameForRendererDevice(const CRVNRendererDevice& device);

  // The record kept under the device's exact model name, else under its alias; nullptr when neither exists.
  std::shared_ptr<const CRVNRendererCapabilityList> getCapabilitiesForDevice(
      CRVNRendererDevice& device) const;
  std::shared_ptr<const CRVNRendererSequences> getSequencesForDevice(CRVNRendererDevice& device) const;
  std::shared_ptr<const CRVNRendererWorkarounds> getWorkaroundsForDevice(CRVNRendererDevice& device) const;
  std::shared_ptr<const CRVNRendererResponseTimeouts> getResponseTimeoutsForDevice(
      CRVNRendererDevice& device) const;
  std::optional<Dict> keyValueSettingsForDevice(CRVNRendererDevice& device) const;
  // "x.mov" → "x.mov.mp4" when the alias maps the lower-cased extension to another one.
  std::string mappedPath(const std::string& path, CRVNRendererDevice& device) const;
  std::string mappedContentType(const std::string& contentType, CRVNRendererDevice& device) const;
  bool isContentTypeMapped(const std::string& contentType, CRVNRendererDevice& device) const;
  // For a "SharpTV" only, writes both out values (the features none for a type without them).
  void getContentType(std::optional<std::string>* outContentType, std::optional<std::string>* contentFeatures,
                      const std::string& contentType, CRVNRendererDevice& device) const;

 private:
  void applyTables(std::shared_ptr<const CRVNRendererCapabilityTables> tables);
  void handleDownloadResponse(const HttpResponse& response);
  // Has the installed handler run on the main queue, without waiting.
  void askForRecheckOfUnsupportedDevices();
  std::optional<Dict> bundleDocument() const;
  std::optional<std::string> mappingFor(const std::optional<Dict>& mappings, CRVNRendererDevice& device,
                                        const std::string& key) const;
  template <class Record>
  std::shared_ptr<const Record> recordFor(
      const CRVNRendererCapabilityTables::RecordTable<Record> CRVNRendererCapabilityTables::*table,
      CRVNRendererDevice& device) const;

  mutable std::mutex _mutex;  // the fields below
  std::shared_ptr<const CRVNRendererCapabilityTables> _tables;
  std::optional<Dict> _plistDict;
  std::vector<std::string> _supportedAliases;
  std::function<void()> _recheckUnsupportedDevices;
  // Serialises the loading steps (service start, download completion).
  std::recursive_mutex _loadMutex;
};

}  // namespace crvn
