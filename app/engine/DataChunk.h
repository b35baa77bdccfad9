#pragma once

#include <cstdint>
#include <vector>

namespace crvn {

// One H.264 access unit or ADTS audio frame on its way to the MPEG-TS
// packetizer. The chunk owns its bytes.
struct DataChunk {
  std::vector<uint8_t> data;
  uint64_t captureTime = 0;  // host clock ns
  uint64_t pts = 0;          // ns: capture time - stream start - accumulated acceleration
  bool isNewHLSSegment = false;

  uint64_t size() const { return data.size(); }
};

}  // namespace crvn
