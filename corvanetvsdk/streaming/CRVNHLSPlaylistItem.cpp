#include "corvanetvsdk/streaming/CRVNHLSPlaylistItem.h"

#include "platform/text/Format.h"

namespace crvn {

CRVNHLSPlaylistItem::CRVNHLSPlaylistItem(std::string url, const Attributes& attributes)
    : itemType_(attributes.itemType.value_or(kMediaSegment)),
      duration_(attributes.duration.value_or(0.0f)),
      bandwidth_(attributes.bandwidth.value_or(0)),
      url_(std::move(url)) {}

std::string CRVNHLSPlaylistItem::description() const {
  return format("<%s: %p> {path=%s, duration=%.1f, bandwidth=%ld, type=%s}", kClassName,
                static_cast<const void*>(this), url_.c_str(), duration_, static_cast<long>(bandwidth_),
                itemType_ == kVariantPlaylist ? "playlist" : "segment");
}

}  // namespace crvn
