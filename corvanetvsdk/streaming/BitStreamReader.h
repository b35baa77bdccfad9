#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crvn {

// Reads fields from a caller's buffer. Every read is bounds-checked: a read
// past the end fails, answers 0 and leaves the cursor where it was, so a
// damaged header never reads outside the buffer.
class BitStreamReader {
 public:
  BitStreamReader(const uint8_t* data, size_t length, bool byteSwap);
  virtual ~BitStreamReader() = default;

  uint8_t readUInt8(bool* failed = nullptr);
  uint16_t readUInt16(bool* failed = nullptr);
  uint32_t readUInt32(bool* failed = nullptr);
  bool readBytes(uint8_t* into, size_t count);

  // Moves the cursor; never before the start. A move past the end is allowed
  // and makes later reads fail.
  void skip(ptrdiff_t count);
  size_t position() const { return static_cast<size_t>(cursor_ - start_); }
  size_t bytesLeft() const { return cursor_ < end_ ? static_cast<size_t>(end_ - cursor_) : 0; }
  bool atEnd() const { return bytesLeft() == 0; }
  const uint8_t* current() const { return cursor_; }
  void setLength(size_t length);
  size_t size() const { return length_; }
  void save() { saved_.push_back(cursor_); }
  void restore();

 private:
  // Reads `width` bytes into a value, in the reader's byte order.
  uint32_t readValue(size_t width, bool* failed);

  const uint8_t* start_;
  const uint8_t* cursor_;
  const uint8_t* end_;
  size_t length_;
  std::vector<const uint8_t*> saved_;
  bool byteSwap_;
};

}  // namespace crvn
