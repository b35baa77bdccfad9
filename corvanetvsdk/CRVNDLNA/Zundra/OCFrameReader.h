#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"

namespace crvn {

// Splits the received byte stream into frame bodies. A frame that declares
// more than OCCastFrame::kMaxMessageLength bytes is read and discarded whole,
// so the stream stays in step; nothing is kept beyond one 4096-byte buffer.
class OCFrameReader {
 public:
  using BodyHandler = std::function<void(const uint8_t* body, size_t size)>;

  // Consumes the bytes and hands on every frame body they complete, in order.
  void append(const uint8_t* data, size_t size, const BodyHandler& onBody);
  size_t discardedFrames() const { return discarded_; }

 private:
  enum class Phase { Header, Body, Discard };
  Phase phase_ = Phase::Header;
  std::array<uint8_t, 4 + OCCastFrame::kMaxMessageLength> buffer_{};
  size_t held_ = 0;
  uint32_t declared_ = 0;
  uint64_t toDiscard_ = 0;
  size_t discarded_ = 0;
};

}  // namespace crvn
