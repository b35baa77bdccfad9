#pragma once

#include <cstdint>

namespace crvn {

// Kind of a media item. Values are flags of the wire form; an archive or a
// caller may hold any other number, which reads as no known type.
enum class CRVNMediaType : int32_t {
  Unknown = 0,
  Video = 1,
  Audio = 2,
  Photo = 4,
  Container = 8,
  Channel = 16,
  Person = 32,
  VideoStream = 0x101,
  AudioStream = 0x102,
};

}  // namespace crvn
