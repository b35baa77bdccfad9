#pragma once

#include <cstdint>
#include <mutex>

#include "platform/values/Value.h"

namespace crvn {

// A growable byte store whose front can be cut off; every operation holds the
// buffer's lock.
class DataBuffer {
 public:
  static constexpr const char* kClassName = "DataBuffer";

  void appendData(const Data& data);
  void clear();
  // Keeps the bytes from `position` on; a position beyond the end clears everything.
  void clearUntil(uint64_t position);
  // A copy of at most `length` bytes from `location`; empty beyond the end.
  Data subdataWithRange(uint64_t location, uint64_t length) const;
  uint64_t length() const;

 private:
  mutable std::mutex mutex_;
  Data buffer_;
};

}  // namespace crvn
