#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crvn {

// The NAL units of an Annex B byte stream, each without its start code.
std::vector<std::span<const uint8_t>> annexBNalUnits(std::span<const uint8_t> stream);

// The nal_unit_type of a NAL unit (its first byte's low five bits).
inline int nalUnitType(std::span<const uint8_t> nal) { return nal.empty() ? -1 : (nal[0] & 0x1F); }

}  // namespace crvn
