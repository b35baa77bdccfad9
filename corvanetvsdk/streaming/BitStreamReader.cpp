#include "corvanetvsdk/streaming/BitStreamReader.h"

#include <cstring>

namespace crvn {

BitStreamReader::BitStreamReader(const uint8_t* data, size_t length, bool byteSwap)
    : start_(data), cursor_(data), end_(data + length), length_(length), byteSwap_(byteSwap) {}

uint32_t BitStreamReader::readValue(size_t width, bool* failed) {
  if (bytesLeft() < width) {
    if (failed) *failed = true;
    return 0;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    const uint32_t byte = cursor_[i];
    value |= byteSwap_ ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
  }
  cursor_ += width;
  if (failed) *failed = false;
  return value;
}

uint8_t BitStreamReader::readUInt8(bool* failed) { return static_cast<uint8_t>(readValue(1, failed)); }
uint16_t BitStreamReader::readUInt16(bool* failed) { return static_cast<uint16_t>(readValue(2, failed)); }
uint32_t BitStreamReader::readUInt32(bool* failed) { return readValue(4, failed); }

bool BitStreamReader::readBytes(uint8_t* into, size_t count) {
  if (bytesLeft() < count) return false;
  std::memcpy(into, cursor_, count);
  cursor_ += count;
  return true;
}

void BitStreamReader::skip(ptrdiff_t count) {
  const ptrdiff_t fromStart = cursor_ - start_;
  if (count < -fromStart) {
    cursor_ = start_;
  } else if (count > 0 && static_cast<size_t>(count) > bytesLeft()) {
    cursor_ = end_;  // past the end: later reads fail
  } else {
    cursor_ += count;
  }
}

void BitStreamReader::setLength(size_t length) {
  length_ = length;
  end_ = start_ + length;
}

void BitStreamReader::restore() {
  if (saved_.empty()) return;
  cursor_ = saved_.back();
  saved_.pop_back();
}

}  // namespace crvn
