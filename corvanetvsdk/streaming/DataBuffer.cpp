#include "corvanetvsdk/streaming/DataBuffer.h"

#include <algorithm>

namespace crvn {

void DataBuffer::appendData(const Data& data) {
  std::lock_guard lock(mutex_);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
}

void DataBuffer::clear() {
  std::lock_guard lock(mutex_);
  Data().swap(buffer_);
}

void DataBuffer::clearUntil(uint64_t position) {
  std::lock_guard lock(mutex_);
  if (position >= buffer_.size()) {
    Data().swap(buffer_);
    return;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(position));
}

Data DataBuffer::subdataWithRange(uint64_t location, uint64_t length) const {
  std::lock_guard lock(mutex_);
  if (location >= buffer_.size()) return {};
  const uint64_t end = location + std::min<uint64_t>(length, buffer_.size() - location);
  return Data(buffer_.begin() + ptrdiff_t(location), buffer_.begin() + ptrdiff_t(end));
}

uint64_t DataBuffer::length() const {
  std::lock_guard lock(mutex_);
  return buffer_.size();
}

}  // namespace crvn
