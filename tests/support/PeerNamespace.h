#pragma once

#include <memory>
#include <string>

namespace crvn::test {

// A network namespace for a peer, joined to the test's namespace by a veth
// pair: the test's end has kLocalAddress, the peer's kPeerAddress (both /24),
// with a multicast route on the peer's end. The test thread must have
// isolated its network first. Removed with the object.
class PeerNamespace {
 public:
  static constexpr const char* kLocalAddress = "10.77.0.1";
  static constexpr const char* kPeerAddress = "10.77.0.2";

  // None, with the reason, when a step fails. `tag` names the links (a few letters).
  static std::unique_ptr<PeerNamespace> create(const std::string& tag, std::string* why);
  ~PeerNamespace();
  PeerNamespace(const PeerNamespace&) = delete;
  PeerNamespace& operator=(const PeerNamespace&) = delete;

  const std::string& name() const { return namespace_; }
  const std::string& localLink() const { return localLink_; }
  const std::string& peerLink() const { return peerLink_; }

 private:
  PeerNamespace() = default;
  std::string namespace_;
  std::string localLink_;
  std::string peerLink_;
};

}  // namespace crvn::test
