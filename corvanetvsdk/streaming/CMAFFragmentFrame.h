#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/values/Value.h"

namespace crvn {

// One CMAF fragment framed for the receiver applications: "CORV", the
// fragment's length (32-bit), start composition time, duration, sequence
// number and flags (64-bit each), all little-endian, then the fragment.
struct CMAFFragmentFrame {
  static constexpr size_t kHeaderLength = 40;

  uint64_t startCTS = 0;
  uint64_t duration = 0;
  uint64_t sequenceNumber = 0;
  uint64_t flags = 0;  // bit 0 key frame, bit 2 initialization segment
  Data fragment;

  Data serialized() const;
  // The frame at the start of the bytes (unmasked), or none while they hold
  // no whole frame or do not begin with "CORV"; `consumed` gets its size.
  static std::optional<CMAFFragmentFrame> parse(const uint8_t* bytes, size_t length, size_t& consumed);
};

}  // namespace crvn
