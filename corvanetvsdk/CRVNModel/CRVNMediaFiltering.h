#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"

namespace crvn {

class CRVNMediaItemResource;

// The registry of player devices that can play media, and the media model's
// choice of which device plays which item and which resource suits a device
// best. Remembers across launches, under "KnownPlayerDevices", the order in
// which devices were first seen and last used. Devices are held as objects:
// two objects with one uuid are two registrations.
class CRVNMediaFiltering : public CRVNMediaFilteringHooks {
 public:
  static constexpr const char* kClassName = "CRVNMediaFiltering";
  static constexpr const char* kKnownPlayerDevicesKey = "KnownPlayerDevices";

  using DevicePtr = std::shared_ptr<CRVNPlayerDevice>;
  using DeviceArray = std::vector<DevicePtr>;
  using ResourcePtr = std::shared_ptr<CRVNMediaItemResource>;
  using ResourceArray = std::vector<ResourcePtr>;
  using FilterBlock =
      std::function<void(const std::shared_ptr<CRVNMediaItem>& item, size_t index, bool* stop)>;

  // The one registry; it installs itself as the media model's filtering.
  static CRVNMediaFiltering& sharedCRVNMediaFiltering();
  // A registry of its own (tests); reads "KnownPlayerDevices" now.
  CRVNMediaFiltering();
  CRVNMediaFiltering(const CRVNMediaFiltering&) = delete;
  CRVNMediaFiltering& operator=(const CRVNMediaFiltering&) = delete;

  // --- Registration -----------------------------------------------------------
  void registerPlayerDevice(const DevicePtr& device);
  void unregisterPlayerDevice(const DevicePtr& device);
  // Files the device again under its present codecs, containers and protocols.
  void updatePlayerDevice(const DevicePtr& device);
  void setLastUsedPlayerDevice(const DevicePtr& device);
  // Codec → the registered devices that have it, in registered order.
  std::map<const CRVNCodec*, DeviceArray> playableCodecs() const;
  DeviceArray playerDevices() const;
  std::vector<std::string> knownUUIDs() const;
  std::map<std::string, const CRVNCodec*> containersList() const;
  void setContainersList(std::map<std::string, const CRVNCodec*> containersList);

  // --- Devices ------------------------------------------------------------------
  DeviceArray playerDevicesCapableOfPlayingCodec(const CRVNCodec* codec) const;
  DeviceArray playerDevicesCapableOfPlayingMediaItem(const CRVNMediaItem& item) const;
  DeviceArray playerDevicesCapableOfPlayingMediaItemByExt(const CRVNMediaItem& item) const;
  // Mode 1 by extension, any other mode by codec.
  DeviceArray playerDevicesCapableOfPlayingMediaItem(const CRVNMediaItem& item, int32_t filterBy) const;
  // The registered renderers (device type 2), whatever the argument.
  DeviceArray playerDevicesOfType(int32_t type) const;
  std::string titleOfPlayerDevice(const CRVNPlayerDevice& device, const CRVNMediaItem& item) const;
  bool canPlayMediaItem(const CRVNMediaItem& item, const CRVNPlayerDevice& device) const;
  bool codecListContainsPlayableCodec(const CRVNCodecArray& codecs) const;
  std::optional<std::vector<std::string>> ContainersListForPlayerDevice(const CRVNPlayerDevice& device) const;
  static bool CanPlayContainer(std::string_view container, const CRVNPlayerDevice& device);
  bool CanPlayMediaItemByExt(const CRVNMediaItem& item, const CRVNPlayerDevice& device) const;

  // --- Resources ----------------------------------------------------------------
  // Widest, then highest, then lowest bitrate first; among equals, container
  // 1 and then video codec 1 first. Nullptr for none.
  ResourcePtr bestResource(const ResourceArray& resources) const;
  ResourcePtr bestResourceForPlayerDevice(const ResourceArray& resources,
                                          const CRVNPlayerDevice* device) const;
  // "mp3", "mov", or the part after "/" up to ";" ("" without "/").
  static std::string ContainerForMimeType(std::string_view mimeType);
  // The containers-list entry of the extension (any case), else the wildcard "0/0/0".
  const CRVNCodec* CodecForExtension(std::string_view extension) const;
  // The photo resource of a DLNA size ("LRG", "MED", "SM", "TN"; "" for the largest).
  int64_t indexOfResource(const ResourceArray& resources, const std::string& expectedDLNASize) override;
  int64_t findResourceIndexWithDLNASize(const ResourceArray& resources, const std::string& size) const;
  ResourcePtr findResourceWithDLNASize(const ResourceArray& resources, const std::string& size) const;
  ResourcePtr findResource(const ResourceArray& resources, const std::string& expectedDLNASize);
  ResourcePtr findResource(const ResourceArray& resources) { return findResource(resources, "LRG"); }

  // --- Lists --------------------------------------------------------------------
  // Calls the block for every item the device can play and, with containers,
  // for every item without resources.
  void filterMediaList(const CRVNMediaItemList& list, const CRVNPlayerDevice& device, bool withContainers,
                       const FilterBlock& block) const;
  // Sets the list's device items to what the registered devices can play.
  void filterForCurrentDevices(CRVNMediaItemList& list, bool withContainers = false) const;
  void filterMatchingQuery(CRVNMediaItemList& list, const std::optional<std::string>& queryString,
                           const MatchMethod& matchMethod) override;

 private:
  using Table = std::map<std::string, DeviceArray>;
  DeviceArray inRegisteredOrder(const std::vector<const DeviceArray*>& sets) const;
  void storeKnownUUIDs() const;
  void removeFromTables(const DevicePtr& device);
  void addToTables(const DevicePtr& device);
  std::string registrationLog(const char* what, const DevicePtr& device) const;

  mutable std::recursive_mutex _lock;
  std::map<const CRVNCodec*, DeviceArray> _playableCodecs;
  Table _playableContainers;
  Table _playableProtocols;
  DeviceArray _registeredPlayerDevices;
  std::vector<std::string> _knownUUIDs;
  std::map<std::string, const CRVNCodec*> _containersList;
};

}  // namespace crvn
