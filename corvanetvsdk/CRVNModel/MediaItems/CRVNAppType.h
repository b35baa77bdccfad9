#pragma once

#include <cstdint>

namespace crvn {

// Where a media item comes from.
enum class CRVNAppType : int32_t {
  Generic = 0,
  VideoPodcasts = 1,
  Facebook = 2,
  Shoutcast = 3,
  Flickr = 4,
  YouTube = 5,
  Picasa = 6,
  iDevice = 7,
  LocalMediaServer = 8,
};

}  // namespace crvn
