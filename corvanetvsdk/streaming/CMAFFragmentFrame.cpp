#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"

#include <cstring>

namespace crvn {

namespace {

void putLittleEndian(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
  return value;
}

}  // namespace

Data CMAFFragmentFrame::serialized() const {
  Data frame(kHeaderLength + fragment.size());
  std::memcpy(frame.data(), "CORV", 4);
  putLittleEndian(frame.data() + 4, fragment.size(), 4);
  putLittleEndian(frame.data() + 8, startCTS, 8);
  putLittleEndian(frame.data() + 16, duration, 8);
  putLittleEndian(frame.data() + 24, sequenceNumber, 8);
  putLittleEndian(frame.data() + 32, flags, 8);
  if (!fragment.empty()) std::memcpy(frame.data() + kHeaderLength, fragment.data(), fragment.size());
  return frame;
}

std::optional<CMAFFragmentFrame> CMAFFragmentFrame::parse(const uint8_t* bytes, size_t length,
                                                          size_t& consumed) {
  consumed = 0;
  if (length < kHeaderLength || std::memcmp(bytes, "CORV", 4) != 0) return std::nullopt;
  const uint64_t fragmentLength = getLittleEndian(bytes + 4, 4);
  if (length - kHeaderLength < fragmentLength) return std::nullopt;
  CMAFFragmentFrame frame;
  frame.startCTS = getLittleEndian(bytes + 8, 8);
  frame.duration = getLittleEndian(bytes + 16, 8);
  frame.sequenceNumber = getLittleEndian(bytes + 24, 8);
  frame.flags = getLittleEndian(bytes + 32, 8);
  frame.fragment.assign(bytes + kHeaderLength, bytes + kHeaderLength + fragmentLength);
  consumed = kHeaderLength + size_t(fragmentLength);
  return frame;
}

}  // namespace crvn
