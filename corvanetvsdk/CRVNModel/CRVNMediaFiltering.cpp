#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "corvanetvsdk/CRVNCommon/CRVNArrayAdditions.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

std::string lowercased(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return result;
}

bool holds(const CRVNMediaFiltering::DeviceArray& devices, const CRVNMediaFiltering::DevicePtr& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

template <class Key>
void addUnder(std::map<Key, CRVNMediaFiltering::DeviceArray>& table, const Key& key,
              const CRVNMediaFiltering::DevicePtr& device) {
  auto& devices = table[key];
  if (!holds(devices, device)) devices.push_back(device);
}

template <class Key>
void removeEverywhere(std::map<Key, CRVNMediaFiltering::DeviceArray>& table,
                      const CRVNMediaFiltering::DevicePtr& device) {
  for (auto it = table.begin(); it != table.end();) {
    std::erase(it->second, device);
    it = it->second.empty() ? table.erase(it) : std::next(it);
  }
}

std::string nameOf(const CRVNPlayerDevice& device) { return device.name().value_or("(null)"); }

std::string namesOf(const CRVNMediaFiltering::DeviceArray& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(nameOf(*device));
  return descriptionsOfItemsInOneLine(names);
}

bool isOne(const CRVNCodec* codec, int64_t (CRVNCodec::*field)() const) {
  return codec && (codec->*field)() == 1;
}

// The resource order: a before b.
bool better(const CRVNMediaFiltering::ResourcePtr& a, const CRVNMediaFiltering::ResourcePtr& b) {
  if (a->width() != b->width()) return a->width() > b->width();
  if (a->height() != b->height()) return a->height() > b->height();
  if (a->bitrate() != b->bitrate()) return a->bitrate() < b->bitrate();
  bool containerA = isOne(a->codec(), &CRVNCodec::container),
       containerB = isOne(b->codec(), &CRVNCodec::container);
  if (containerA != containerB) return containerA;
  return isOne(a->codec(), &CRVNCodec::videoCodec) && !isOne(b->codec(), &CRVNCodec::videoCodec);
}

CRVNMediaFiltering::ResourceArray sorted(CRVNMediaFiltering::ResourceArray resources) {
  std::erase(resources, nullptr);
  std::stable_sort(resources.begin(), resources.end(), better);
  return resources;
}

// The size part of a DLNA profile name such as "JPEG_LRG".
bool profileHasSize(const std::optional<std::string>& profile, std::string_view size) {
  if (!profile) return false;
  size_t underscore = profile->find('_');
  return underscore != std::string::npos && profile->find('_', underscore + 1) == std::string::npos &&
         std::string_view(*profile).substr(underscore + 1) == size;
}

}  // namespace

// --- Creation ------------------------------------------------------------------

CRVNMediaFiltering& CRVNMediaFiltering::sharedCRVNMediaFiltering() {
  static CRVNMediaFiltering* shared = [] {
    auto* created = new CRVNMediaFiltering();
    CRVNMediaFilteringHooks::install(created);
    return created;
  }();
  return *shared;
}

CRVNMediaFiltering::CRVNMediaFiltering() {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.registerDefaults(Dict{{kKnownPlayerDevicesKey, Array{}}});
  Value known = defaults.object(kKnownPlayerDevicesKey);
  if (const Array* uuids = known.asArray())
    for (const Value& uuid : *uuids)
      if (const std::string* text = uuid.asString()) _knownUUIDs.push_back(*text);
}

void CRVNMediaFiltering::storeKnownUUIDs() const {
  Array uuids;
  for (const std::string& uuid : _knownUUIDs) uuids.emplace_back(uuid);
  UserDefaults::standard().set(kKnownPlayerDevicesKey, Value(std::move(uuids)));
}

// --- Registration ----------------------------------------------------------------

void CRVNMediaFiltering::addToTables(const DevicePtr& device) {
  for (const CRVNCodec* codec : device->supportedCodecs())
    if (codec) addUnder(_playableCodecs, codec, device);
  for (const std::string& container : device->supportedContainers().value_or(std::vector<std::string>{}))
    addUnder(_playableContainers, container, device);
  for (const std::string& protocol : device->supportedProtocols().value_or(std::vector<std::string>{}))
    addUnder(_playableProtocols, protocol, device);
}

void CRVNMediaFiltering::removeFromTables(const DevicePtr& device) {
  removeEverywhere(_playableCodecs, device);
  removeEverywhere(_playableContainers, device);
  removeEverywhere(_playableProtocols, device);
}

std::string CRVNMediaFiltering::registrationLog(const char* what, const DevicePtr& device) const {
  return format(
      "PlayOut device %s: %s\nsupported codecs:\n%s\nsupported containers:\n%s\nsupported "
      "protocols:\n%s\ncurrently "
      "registered devices:\n%s",
      what, nameOf(*device).c_str(),
      descriptionsOfItemsInOneLine(CRVNCodec::codecStringsArrayWithCodecArray(device->supportedCodecs()))
          .c_str(),
      descriptionsOfItemsInOneLine(device->supportedContainers().value_or(std::vector<std::string>{}))
          .c_str(),
      descriptionsOfItemsInOneLine(device->supportedProtocols().value_or(std::vector<std::string>{})).c_str(),
      namesOf(_registeredPlayerDevices).c_str());
}

void CRVNMediaFiltering::registerPlayerDevice(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(_lock);
  addToTables(device);
  std::optional<size_t> place;
  auto uuid = device->uuid();
  if (uuid) {
    if (std::find(_knownUUIDs.begin(), _knownUUIDs.end(), *uuid) == _knownUUIDs.end()) {
      _knownUUIDs.push_back(*uuid);
      storeKnownUUIDs();
    } else if (!_registeredPlayerDevices.empty()) {
      size_t j = 0;
      for (const std::string& known : _knownUUIDs) {
        if (known == *uuid) {
          place = j;
          break;
        }
        if (_registeredPlayerDevices[j]->uuid() == known && ++j == _registeredPlayerDevices.size()) break;
      }
    }
  }
  if (place) {
    _registeredPlayerDevices.insert(_registeredPlayerDevices.begin() + std::ptrdiff_t(*place), device);
  } else {
    _registeredPlayerDevices.push_back(device);
  }
  CRVNLog(this, registrationLog("registered", device));
}

void CRVNMediaFiltering::unregisterPlayerDevice(const DevicePtr& device) {
  std::lock_guard lock(_lock);
  removeFromTables(device);
  std::erase(_registeredPlayerDevices, device);
  CRVNLog(this, format("PlayOut device unregistered: %s", device ? nameOf(*device).c_str() : "(null)"));
}

void CRVNMediaFiltering::updatePlayerDevice(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(_lock);
  // Out of every entry first, so that a codec the device lost no longer lists it.
  removeFromTables(device);
  addToTables(device);
  CRVNLog(this, registrationLog("updated", device));
}

void CRVNMediaFiltering::setLastUsedPlayerDevice(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(_lock);
  if (std::erase(_registeredPlayerDevices, device))
    _registeredPlayerDevices.insert(_registeredPlayerDevices.begin(), device);
  if (auto uuid = device->uuid()) {
    std::erase(_knownUUIDs, *uuid);
    _knownUUIDs.insert(_knownUUIDs.begin(), *uuid);
    storeKnownUUIDs();
  }
  CRVNLog(this, namesOf(_registeredPlayerDevices));
}

std::map<const CRVNCodec*, CRVNMediaFiltering::DeviceArray> CRVNMediaFiltering::playableCodecs() const {
  std::lock_guard lock(_lock);
  std::map<const CRVNCodec*, DeviceArray> result;
  for (const auto& [codec, devices] : _playableCodecs) result[codec] = inRegisteredOrder({&devices});
  return result;
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevices() const {
  std::lock_guard lock(_lock);
  return _registeredPlayerDevices;
}

std::vector<std::string> CRVNMediaFiltering::knownUUIDs() const {
  std::lock_guard lock(_lock);
  return _knownUUIDs;
}

std::map<std::string, const CRVNCodec*> CRVNMediaFiltering::containersList() const {
  std::lock_guard lock(_lock);
  return _containersList;
}

void CRVNMediaFiltering::setContainersList(std::map<std::string, const CRVNCodec*> containersList) {
  std::lock_guard lock(_lock);
  _containersList = std::move(containersList);
}

// --- Devices -----------------------------------------------------------------------

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::inRegisteredOrder(
    const std::vector<const DeviceArray*>& sets) const {
  DeviceArray result;
  for (const DevicePtr& device : _registeredPlayerDevices)
    if (std::any_of(sets.begin(), sets.end(), [&](const DeviceArray* set) { return holds(*set, device); }))
      result.push_back(device);
  return result;
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevicesCapableOfPlayingCodec(
    const CRVNCodec* codec) const {
  std::lock_guard lock(_lock);
  auto found = _playableCodecs.find(codec);
  return found == _playableCodecs.end() ? DeviceArray() : inRegisteredOrder({&found->second});
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevicesCapableOfPlayingMediaItem(
    const CRVNMediaItem& item) const {
  std::lock_guard lock(_lock);
  std::vector<const DeviceArray*> sets;
  std::vector<std::string> codecs;
  for (const auto& resource : item.mediaItemResourceList()) {
    if (!resource || !resource->codec()) continue;
    codecs.push_back(resource->codec()->serverString());
    if (auto found = _playableCodecs.find(resource->codec()); found != _playableCodecs.end())
      sets.push_back(&found->second);
  }
  DeviceArray devices = inRegisteredOrder(sets);
  CRVNLog(this, format("Players capable of playing \"%s\" (required codecs: %s):\n%s",
                       item.title().value_or("(null)").c_str(), descriptionsOfItemsInOneLine(codecs).c_str(),
                       namesOf(devices).c_str()));
  return devices;
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevicesCapableOfPlayingMediaItemByExt(
    const CRVNMediaItem& item) const {
  std::lock_guard lock(_lock);
  std::vector<const DeviceArray*> sets;
  for (const auto& resource : item.mediaItemResourceList()) {
    if (!resource) continue;
    auto found = _playableContainers.find(lowercased(CRVNMediaItemDLNA::containerForResource(*resource)));
    if (found != _playableContainers.end()) sets.push_back(&found->second);
  }
  return inRegisteredOrder(sets);
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevicesCapableOfPlayingMediaItem(
    const CRVNMediaItem& item, int32_t filterBy) const {
  return filterBy == 1 ? playerDevicesCapableOfPlayingMediaItemByExt(item)
                       : playerDevicesCapableOfPlayingMediaItem(item);
}

CRVNMediaFiltering::DeviceArray CRVNMediaFiltering::playerDevicesOfType(int32_t /*type*/) const {
  std::lock_guard lock(_lock);
  DeviceArray result;
  for (const DevicePtr& device : _registeredPlayerDevices)
    if (device->deviceType() == CRVNPlayerDeviceType::Renderer) result.push_back(device);
  return result;
}

std::string CRVNMediaFiltering::titleOfPlayerDevice(const CRVNPlayerDevice& device,
                                                    const CRVNMediaItem& item) const {
  std::string name = nameOf(device);
  if (device.deviceType() == CRVNPlayerDeviceType::Local && (int32_t(item.mediaType()) & 0x103) != 0)
    return format("%s or AirPlay", name.c_str());
  return name;
}

bool CRVNMediaFiltering::canPlayMediaItem(const CRVNMediaItem& item, const CRVNPlayerDevice& device) const {
  CRVNCodecArray codecs = device.supportedCodecs();
  for (const auto& resource : item.mediaItemResourceList())
    if (resource && resource->codec() &&
        std::find(codecs.begin(), codecs.end(), resource->codec()) != codecs.end())
      return true;
  return false;
}

bool CRVNMediaFiltering::codecListContainsPlayableCodec(const CRVNCodecArray& codecs) const {
  std::lock_guard lock(_lock);
  return std::any_of(codecs.begin(), codecs.end(),
                     [&](const CRVNCodec* codec) { return _playableCodecs.count(codec); });
}

std::optional<std::vector<std::string>> CRVNMediaFiltering::ContainersListForPlayerDevice(
    const CRVNPlayerDevice& device) const {
  return device.supportedContainers();
}

bool CRVNMediaFiltering::CanPlayContainer(std::string_view container, const CRVNPlayerDevice& device) {
  auto containers = device.supportedContainers();
  return containers && std::any_of(containers->begin(), containers->end(), [&](const std::string& entry) {
           return caseInsensitiveEquals(entry, container);
         });
}

bool CRVNMediaFiltering::CanPlayMediaItemByExt(const CRVNMediaItem& item,
                                               const CRVNPlayerDevice& device) const {
  ResourcePtr best = bestResourceForPlayerDevice(item.mediaItemResourceList(), &device);
  return best && CanPlayContainer(CRVNMediaItemDLNA::containerForResource(*best), device);
}

// --- Resources ---------------------------------------------------------------------

CRVNMediaFiltering::ResourcePtr CRVNMediaFiltering::bestResource(const ResourceArray& resources) const {
  std::lock_guard lock(_lock);
  ResourceArray order = sorted(resources);
  if (order.empty()) return nullptr;
  if (_playableCodecs.empty()) return order.front();
  for (const ResourcePtr& resource : order)
    if (resource->codec() && _playableCodecs.count(resource->codec())) return resource;
  return nullptr;
}

CRVNMediaFiltering::ResourcePtr CRVNMediaFiltering::bestResourceForPlayerDevice(
    const ResourceArray& resources, const CRVNPlayerDevice* device) const {
  ResourceArray order = sorted(resources);
  if (order.empty() || !device) return nullptr;
  CRVNCodecArray codecs = device->supportedCodecs();
  if (codecs.empty()) return order.front();
  for (const ResourcePtr& resource : order)
    if (resource->codec() && std::find(codecs.begin(), codecs.end(), resource->codec()) != codecs.end())
      return resource;
  return nullptr;
}

std::string CRVNMediaFiltering::ContainerForMimeType(std::string_view mimeType) {
  if (caseInsensitiveEquals(mimeType, "audio/mpeg")) return "mp3";
  if (caseInsensitiveEquals(mimeType, "video/quicktime")) return "mov";
  size_t slash = mimeType.find('/');
  if (slash == std::string_view::npos) return "";
  std::string_view subtype = mimeType.substr(slash + 1);
  return std::string(subtype.substr(0, subtype.find(';')));
}

const CRVNCodec* CRVNMediaFiltering::CodecForExtension(std::string_view extension) const {
  std::lock_guard lock(_lock);
  for (const auto& [key, codec] : _containersList)
    if (caseInsensitiveEquals(key, extension)) return codec;
  return CRVNCodec::codecWithServerString("0/0/0");
}

int64_t CRVNMediaFiltering::findResourceIndexWithDLNASize(const ResourceArray& resources,
                                                          const std::string& size) const {
  auto finish = [this](int64_t index) {
    CRVNLog(this, format("Final index:%ld", long(index)));
    return index;
  };
  if (!size.empty()) {
    for (size_t i = 0; i < resources.size(); ++i)
      if (resources[i] && profileHasSize(resources[i]->DLNA_PN(), size)) return finish(int64_t(i));
    return finish(-1);
  }
  CRVNLog(this, format("Finding resource for DLNA tag: %s", size.c_str()));
  for (size_t i = 0; i < resources.size(); ++i) {
    if (!resources[i]) continue;
    CRVNLog(this, format("MediaResource:%ld, url:%s, DLNA tag:%s", long(i),
                         resources[i]->uri().value_or("(null)").c_str(),
                         resources[i]->DLNA_PN().value_or("(null)").c_str()));
  }
  for (const char* tag : {"LRG", "MED"}) {
    for (size_t i = 0; i < resources.size(); ++i) {
      if (resources[i] && resources[i]->DLNA_PN() && containsString(*resources[i]->DLNA_PN(), tag, false))
        return finish(int64_t(i));
    }
  }
  return finish(-1);
}

int64_t CRVNMediaFiltering::indexOfResource(const ResourceArray& resources,
                                            const std::string& expectedDLNASize) {
  if (expectedDLNASize.empty()) {
    int64_t index = findResourceIndexWithDLNASize(resources, "");
    return index == -1 ? 0 : index;
  }
  static const std::vector<std::string> kSizes = {"LRG", "MED", "SM", "TN"};
  auto start = std::find(kSizes.begin(), kSizes.end(), expectedDLNASize);
  if (start == kSizes.end()) return 0;
  for (auto size = start; size != kSizes.end(); ++size) {
    int64_t index = findResourceIndexWithDLNASize(resources, *size);
    if (index != -1) return index;
  }
  int64_t smallest = 0, smallestSize = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < resources.size(); ++i) {
    const ResourcePtr& resource = resources[i];
    if (!resource || (resource->DLNA_PN() && !resource->DLNA_PN()->empty())) continue;
    if (resource->resourceSize() > 0 && resource->resourceSize() < smallestSize) {
      smallestSize = resource->resourceSize();
      smallest = int64_t(i);
    }
  }
  return smallest;
}

CRVNMediaFiltering::ResourcePtr CRVNMediaFiltering::findResourceWithDLNASize(const ResourceArray& resources,
                                                                             const std::string& size) const {
  int64_t index = findResourceIndexWithDLNASize(resources, size);
  return index < 0 ? nullptr : resources[size_t(index)];
}

CRVNMediaFiltering::ResourcePtr CRVNMediaFiltering::findResource(const ResourceArray& resources,
                                                                 const std::string& expectedDLNASize) {
  if (resources.empty()) return nullptr;
  int64_t index = indexOfResource(resources, expectedDLNASize);
  return index >= 0 && size_t(index) < resources.size() ? resources[size_t(index)] : nullptr;
}

// --- Lists ---------------------------------------------------------------------------

void CRVNMediaFiltering::filterMediaList(const CRVNMediaItemList& list, const CRVNPlayerDevice& device,
                                         bool withContainers, const FilterBlock& block) const {
  const auto& items = list.mediaItemList();
  bool stop = false;
  for (size_t index = 0; index < items.size() && !stop; ++index) {
    const auto& item = items[index];
    if (!item) continue;
    if (canPlayMediaItem(*item, device) || (withContainers && item->mediaItemResourceList().empty()))
      block(item, index, &stop);
  }
}

void CRVNMediaFiltering::filterForCurrentDevices(CRVNMediaItemList& list, bool withContainers) const {
  std::lock_guard lock(_lock);
  if (_playableCodecs.empty()) {
    list.setDeviceMediaItemList(list.mediaItemList());
    return;
  }
  int32_t mode = list.filterBy();
  static const char* kModeLogs[] = {"Filtering mediaItemList by CODECS",
                                    "Filtering mediaItemList by EXTENSION",
                                    "Filtering mediaItemList by DLNA"};
  if (mode >= 0 && mode <= 2) CRVNLog(this, kModeLogs[mode]);
  CRVNMediaItemList::ItemArray kept;
  for (const auto& item : list.mediaItemList()) {
    if (!item) continue;
    if (withContainers && item->mediaType() == CRVNMediaType::Container) {
      kept.push_back(item);
      continue;
    }
    bool keep = false;
    if (mode == 0) {
      keep = std::any_of(item->mediaItemResourceList().begin(), item->mediaItemResourceList().end(),
                         [&](const auto& r) { return r && r->codec() && _playableCodecs.count(r->codec()); });
    } else if (mode == 1) {
      keep = std::any_of(
          item->mediaItemResourceList().begin(), item->mediaItemResourceList().end(), [&](const auto& r) {
            return r && _playableContainers.count(lowercased(CRVNMediaItemDLNA::containerForResource(*r)));
          });
      CRVNLog(this, keep ? "we can play item by extension" : "we can NOT play item by extension");
    } else if (mode == 2) {
      keep = true;
    }
    if (keep) kept.push_back(item);
  }
  list.setDeviceMediaItemList(std::move(kept));
}

void CRVNMediaFiltering::filterMatchingQuery(CRVNMediaItemList& list,
                                             const std::optional<std::string>& queryString,
                                             const MatchMethod& matchMethod) {
  std::lock_guard lock(_lock);
  const auto deviceItems = list.deviceMediaItemList().value_or(CRVNMediaItemList::ItemArray{});
  if (queryString && queryString->empty()) {
    list.setSearchMediaItemList(deviceItems);
    return;
  }
  CRVNMediaItemList::ItemArray found;
  if (queryString && matchMethod) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= queryString->size()) {
      size_t blank = queryString->find(' ', start);
      if (blank == std::string::npos) blank = queryString->size();
      if (blank > start) words.push_back(queryString->substr(start, blank - start));
      start = blank + 1;
    }
    for (const auto& item : deviceItems)
      if (std::any_of(words.begin(), words.end(),
                      [&](const std::string& word) { return matchMethod(word, item); }))
        found.push_back(item);
  }
  list.setSearchMediaItemList(std::move(found));
}

}  // namespace crvn
