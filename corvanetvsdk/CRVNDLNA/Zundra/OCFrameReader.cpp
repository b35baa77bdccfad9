#include "corvanetvsdk/CRVNDLNA/Zundra/OCFrameReader.h"

#include <algorithm>
#include <cstring>

namespace crvn {

void OCFrameReader::append(const uint8_t* data, size_t size, const BodyHandler& onBody) {
  while (size > 0) {
    if (phase_ == Phase::Header) {
      const size_t take = std::min(size, 4 - held_);
      std::memcpy(buffer_.data() + held_, data, take);
      held_ += take;
      data += take;
      size -= take;
      if (held_ < 4) break;
      declared_ = (uint32_t(buffer_[0]) << 24) | (uint32_t(buffer_[1]) << 16) | (uint32_t(buffer_[2]) << 8) |
                  uint32_t(buffer_[3]);
      if (declared_ > OCCastFrame::kMaxMessageLength) {
        phase_ = Phase::Discard;
        toDiscard_ = declared_;
        held_ = 0;
        continue;
      }
      phase_ = Phase::Body;  // a body of length 0 completes below at once
    }
    if (phase_ == Phase::Discard) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, toDiscard_));
      toDiscard_ -= take;
      data += take;
      size -= take;
      if (toDiscard_ == 0) {
        ++discarded_;
        phase_ = Phase::Header;
      }
      continue;
    }
    const size_t take = std::min(size, declared_ + 4 - held_);
    std::memcpy(buffer_.data() + held_, data, take);
    held_ += take;
    data += take;
    size -= take;
    if (held_ == declared_ + 4) {
      phase_ = Phase::Header;
      held_ = 0;
      onBody(buffer_.data() + 4, declared_);
    }
  }
}

}  // namespace crvn
