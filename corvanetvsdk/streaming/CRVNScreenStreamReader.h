#pragma once

#include <cstdint>
#include <memory>

#include "corvanetvsdk/facade/CorvaneTVDelegate.h"

namespace crvn {

class CRVNHLSClientContext;

// Pulls the live transport stream of a mirror context from the SDK host
// delegate (the mirroring engine). A delegate that does not answer a pull
// never calls the completion.
class CRVNScreenStreamReader {
 public:
  static constexpr const char* kClassName = "CRVNScreenStreamReader";

  explicit CRVNScreenStreamReader(std::weak_ptr<CRVNHLSClientContext> clientContext);

  // The completion runs before the call returns, with whole 188-byte packets
  // and whether 192-byte packets are wanted.
  void readDataOfLength(uint64_t length, const CorvaneTVDelegate::DataCompletion& completion);
  void resetStream();
  // False when the delegate does not answer.
  bool isIdle();
  const std::weak_ptr<CRVNHLSClientContext>& clientContext() const { return clientContext_; }

 private:
  std::weak_ptr<CRVNHLSClientContext> clientContext_;
};

}  // namespace crvn
