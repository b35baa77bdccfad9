#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crvn {

// size / 188 MPEG-TS null packets (PID 0x1FFF) back to back: 47 1F FF 10 and
// 184 bytes 0xFF each; below 188 bytes, nothing.
inline std::vector<uint8_t> nullTSPacketsOfSize(size_t size) {
  constexpr size_t kPacketSize = 188;
  std::vector<uint8_t> data((size / kPacketSize) * kPacketSize, 0xFF);
  for (size_t at = 0; at < data.size(); at += kPacketSize) {
    data[at] = 0x47;
    data[at + 1] = 0x1F;
    data[at + 2] = 0xFF;
    data[at + 3] = 0x10;
  }
  return data;
}

}  // namespace crvn
