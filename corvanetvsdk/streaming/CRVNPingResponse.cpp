#include "corvanetvsdk/streaming/CRVNPingResponse.h"

namespace crvn {

std::optional<Data> CRVNPingResponse::readDataOfLength(uint64_t) {
  // "pong" whatever the length asked.
  doneFlag_ = true;
  return Data{'p', 'o', 'n', 'g'};
}

}  // namespace crvn
