#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaType.h"
#include "platform/values/Value.h"

namespace crvn {

// What one renderer can do per media type, from a "RendererCapabilities"
// section of a capabilities document. Immutable; safe on any thread.
class CRVNRendererCapabilityList {
 public:
  static constexpr const char* kClassName = "CRVNRendererCapabilityList";

  // Media word ("Video", "Audio", "Photo", "VideoStream", "AudioStream") →
  // comma-separated capability words. Other keys ("MaxVolume" ...) and other
  // words add nothing.
  explicit CRVNRendererCapabilityList(const Dict& actionsList);

  // The bits of the media type; 0 when it has no entry.
  int64_t getCapabilitiesForMediaType(int32_t mediaType) const;
  int64_t getCapabilitiesForMediaType(CRVNMediaType mediaType) const {
    return getCapabilitiesForMediaType(int32_t(mediaType));
  }
  const std::map<int32_t, uint32_t>& actionsList() const { return _actionsList; }

  // The bits of one comma-separated word list. Words are taken exactly as
  // they stand: " MUTE" (after ", ") is no word and adds nothing.
  static uint32_t capabilitiesForWords(std::string_view words);

 private:
  std::map<int32_t, uint32_t> _actionsList;
};

}  // namespace crvn
