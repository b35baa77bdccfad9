#pragma once

#include <cstdint>

namespace crvn {

// What the renderer does when an item of its playlist ends; any other value
// (a plain playlist starts with 0) ends playback.
enum class CRVNAutoplayMode : int32_t {
  SameItem = 1,
  NextItem = 2,
  RandomItem = 3,
};

}  // namespace crvn
