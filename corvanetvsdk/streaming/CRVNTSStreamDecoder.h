#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvanetvsdk/streaming/TSStreamDecoder.h"

namespace crvn {

// Owns one transport-stream decoder for the life of a stream handler.
class CRVNTSStreamDecoder {
 public:
  CRVNTSStreamDecoder() : decoder_(std::make_unique<TSStreamDecoder>()) {}

  // Changes the packet (188 bytes, or 192 with a zero timestamp) in place.
  void decodePacket(uint8_t* packet, size_t length) { (void)decoder_->decodePacket(packet, length); }
  const TSStreamDecoder& decoder() const { return *decoder_; }

 private:
  std::unique_ptr<TSStreamDecoder> decoder_;
};

}  // namespace crvn
