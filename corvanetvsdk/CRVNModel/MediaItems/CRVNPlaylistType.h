#pragma once

#include <cstdint>

namespace crvn {

// Which items a playlist takes.
enum class CRVNPlaylistType : int32_t {
  All = 0,
  Audio = 1,
  Photo = 2,
  Video = 3,
};

}  // namespace crvn
