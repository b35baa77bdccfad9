#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyDataChunk.h"

#include "platform/text/Format.h"

namespace crvn {

std::string CRVNProxyDataChunk::description() const {
  const uint64_t last = data_.empty() ? position_ : position_ + data_.size() - 1;
  return format("[chunk %llu-%llu]", static_cast<unsigned long long>(position_),
                static_cast<unsigned long long>(last));
}

}  // namespace crvn
