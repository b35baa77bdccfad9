#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/values/Value.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// The Roku player stand-in of tests/peers/roku in a peer namespace: ECP on
// kPeerAddress port 8060, the command channel on port 54321, SSDP answers
// for "roku:ecp". Stopped by pid, namespace removed, with the object.
class RokuStandIn {
 public:
  static constexpr const char* kAddress = PeerNamespace::kPeerAddress;
  static constexpr const char* kUUID = "roku:ecp:P0CRVN000001";

  // Flags: "--not-installed", "--long-line", "--error-launch". None, with the reason, when a step fails.
  static std::unique_ptr<RokuStandIn> start(const std::string& storeID, const std::vector<std::string>& flags,
                                            std::string* why);
  ~RokuStandIn();
  RokuStandIn(const RokuStandIn&) = delete;
  RokuStandIn& operator=(const RokuStandIn&) = delete;

  // What it was sent so far, oldest first: {"kind": ..., fields}.
  Array events() const;
  // The events of that kind.
  Array eventsOf(const std::string& kind) const;
  std::string log() const;

 private:
  RokuStandIn() = default;
  std::unique_ptr<PeerNamespace> namespace_;
  TempDir folder_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace crvn::test
