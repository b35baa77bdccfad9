#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/values/Value.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A device stand-in of tests/peers (a Python script) in a peer namespace at
// kAddress, which lists what it was sent at GET /test/events on its HTTP
// port. Stopped by pid, namespace removed, with the object.
class StandInPeer {
 public:
  static constexpr const char* kAddress = PeerNamespace::kPeerAddress;

  // The script (relative to the source tree) gets kAddress, then the
  // arguments. None, with the reason, when a step fails.
  static std::unique_ptr<StandInPeer> start(const std::string& script, uint16_t httpPort,
                                            const std::vector<std::string>& arguments, std::string* why);
  ~StandInPeer();
  StandInPeer(const StandInPeer&) = delete;
  StandInPeer& operator=(const StandInPeer&) = delete;

  // What it was sent so far, oldest first: {"kind": ..., fields}.
  Array events() const;
  // The events of that kind.
  Array eventsOf(const std::string& kind) const;
  std::string log() const;
  // Ends the stand-in; the namespace stays.
  void stop();

 private:
  StandInPeer() = default;
  std::string eventsURL_;
  std::unique_ptr<PeerNamespace> namespace_;
  TempDir folder_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace crvn::test
