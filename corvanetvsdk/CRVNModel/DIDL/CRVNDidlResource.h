#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/DIDL/CRVNProtocolInfo.h"

namespace crvn {

// One "res" of a DIDL-Lite object. Absent attributes are empty optionals.
struct CRVNDidlResource {
  std::string uri;
  CRVNProtocolInfo protocolInfo;
  std::optional<uint32_t> duration;  // whole seconds
  std::optional<uint64_t> size;
  std::optional<std::string> protection;
  std::optional<uint32_t> bitrate;
  std::optional<uint32_t> bitsPerSample;
  std::optional<uint32_t> sampleFrequency;
  std::optional<uint32_t> nbAudioChannels;
  std::optional<std::string> resolution;
  std::optional<uint32_t> colorDepth;
};

}  // namespace crvn
