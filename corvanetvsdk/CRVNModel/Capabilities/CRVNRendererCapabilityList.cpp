#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityList.h"

#include <array>
#include <optional>
#include <utility>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapability.h"

namespace crvn {

namespace {

constexpr std::array<std::pair<std::string_view, CRVNRendererCapability>, 8> kWords = {{
    {"VOLUME", CRVNRendererCapability::VOLUME},
    {"SEEK_TRANS", CRVNRendererCapability::SEEK_TRANS},
    {"SEEK_PAUSED", CRVNRendererCapability::SEEK_PAUSED},
    {"SEEK_PLAYING", CRVNRendererCapability::SEEK_PLAYING},
    {"SEEK", CRVNRendererCapability::SEEK},
    {"PAUSE", CRVNRendererCapability::PAUSE},
    {"SHOW_POSITION", CRVNRendererCapability::SHOW_POSITION},
    {"MUTE", CRVNRendererCapability::MUTE},
}};

constexpr std::array<std::pair<std::string_view, CRVNMediaType>, 5> kMediaWords = {{
    {"Video", CRVNMediaType::Video},
    {"Audio", CRVNMediaType::Audio},
    {"Photo", CRVNMediaType::Photo},
    {"VideoStream", CRVNMediaType::VideoStream},
    {"AudioStream", CRVNMediaType::AudioStream},
}};

std::optional<CRVNMediaType> mediaTypeForWord(std::string_view word) {
  for (const auto& [name, type] : kMediaWords)
    if (name == word) return type;
  return std::nullopt;
}

}  // namespace

uint32_t CRVNRendererCapabilityList::capabilitiesForWords(std::string_view words) {
  uint32_t bits = 0;
  while (!words.empty()) {
    size_t comma = words.find(',');
    std::string_view word = words.substr(0, comma);
    for (const auto& [name, capability] : kWords)
      if (name == word) bits |= uint32_t(capability);
    if (comma == std::string_view::npos) break;
    words.remove_prefix(comma + 1);
  }
  return bits;
}

CRVNRendererCapabilityList::CRVNRendererCapabilityList(const Dict& actionsList) {
  for (const auto& [key, value] : actionsList) {
    auto type = mediaTypeForWord(key);
    if (!type) continue;
    const std::string* words = value.asString();
    _actionsList[int32_t(*type)] = words ? capabilitiesForWords(*words) : 0;
  }
}

int64_t CRVNRendererCapabilityList::getCapabilitiesForMediaType(int32_t mediaType) const {
  auto found = _actionsList.find(mediaType);
  return found == _actionsList.end() ? 0 : int64_t(found->second);
}

}  // namespace crvn
