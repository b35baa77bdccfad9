#include "platform/http/HTTPDataResponse.h"

#include <algorithm>

namespace crvn {

std::optional<Data> HTTPDataResponse::readDataOfLength(uint64_t length) {
  const uint64_t count = std::min<uint64_t>(length, data_.size() - offset_);
  Data chunk(data_.begin() + static_cast<ptrdiff_t>(offset_),
             data_.begin() + static_cast<ptrdiff_t>(offset_ + count));
  offset_ += count;
  return chunk;
}

}  // namespace crvn
