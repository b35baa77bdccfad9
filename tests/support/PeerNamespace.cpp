#include "tests/support/PeerNamespace.h"

#include <unistd.h>

#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

std::unique_ptr<PeerNamespace> PeerNamespace::create(const std::string& tag, std::string* why) {
  std::unique_ptr<PeerNamespace> peer(new PeerNamespace());
  const std::string id = std::to_string(getpid());
  if (runCommand({"ip", "netns", "add", "crvn-" + tag + "-" + id}) != 0) {
    if (why) *why = "ip netns add failed";
    return nullptr;
  }
  peer->namespace_ = "crvn-" + tag + "-" + id;
  peer->localLink_ = tag + "a" + id;
  peer->peerLink_ = tag + "b" + id;
  const std::string& ns = peer->namespace_;
  const bool ok =
      runCommand({"ip", "link", "add", "name", peer->localLink_, "type", "veth", "peer", "name",
                  peer->peerLink_}) == 0 &&
      runCommand({"ip", "link", "set", peer->peerLink_, "netns", ns}) == 0 &&
      runCommand({"ip", "addr", "add", std::string(kLocalAddress) + "/24", "dev", peer->localLink_}) == 0 &&
      runCommand({"ip", "link", "set", peer->localLink_, "up"}) == 0 &&
      runCommand(
          {"ip", "-n", ns, "addr", "add", std::string(kPeerAddress) + "/24", "dev", peer->peerLink_}) == 0 &&
      runCommand({"ip", "-n", ns, "link", "set", "lo", "up"}) == 0 &&
      runCommand({"ip", "-n", ns, "link", "set", peer->peerLink_, "up"}) == 0 &&
      runCommand({"ip", "-n", ns, "route", "add", "239.0.0.0/8", "dev", peer->peerLink_}) == 0;
  if (!ok) {
    if (why) *why = "the veth pair could not be set up";
    return nullptr;
  }
  return peer;
}

PeerNamespace::~PeerNamespace() {
  if (!localLink_.empty()) runCommand({"ip", "link", "del", localLink_});
  if (!namespace_.empty()) runCommand({"ip", "netns", "del", namespace_});
}

}  // namespace crvn::test
