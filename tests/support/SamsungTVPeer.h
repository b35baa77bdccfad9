#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/values/Value.h"
#include "tests/support/NodePeerProcess.h"
#include "tests/support/PeerNamespace.h"

namespace crvn::test {

// The Samsung television stand-in (tests/peers/samsung/tv.js) in a peer
// namespace at kAddress: the application interface, the native-connect
// "/write" and the support list on port 8001, and, when asked, the
// television's DLNA renderer. Stopped by pid, namespace removed, with the
// object. The test thread must have isolated its network first.
class SamsungTVPeer {
 public:
  static constexpr const char* kAddress = PeerNamespace::kPeerAddress;
  static constexpr const char* kLocalAddress = PeerNamespace::kLocalAddress;
  static constexpr const char* kAppId = "AbCdE12345.CorvaneTV";
  static constexpr const char* kStoreId = "3201907018807";
  static constexpr const char* kRendererUUID = "5ab0c0de-0000-4000-8000-00000000a001";

  struct Options {
    bool installed = true;  // the receiver application is installed
    bool refuse = false;    // every application-interface request gets 401
    bool renderer = false;  // it answers the UPnP search as a DLNA renderer
    bool cmaf = false;      // its receiver application takes the framed CMAF stream ("isCMAF")
  };

  // Why it cannot run here, or empty.
  static std::string unavailableReason() { return NodePeerProcess::unavailableReason("ws"); }
  // None, with the reason, when a step fails.
  static std::unique_ptr<SamsungTVPeer> start(const Options& options, std::string* why);

  // Its events of that kind ("request", "instruction", "fetched" ...), oldest first.
  std::vector<Value> events(const std::string& kind) const { return process_.events(kind); }
  // Whether the application interface or "/write" got that request.
  bool requested(const std::string& method, const std::string& path) const;
  // The instructions the receiver application got, in order.
  std::vector<std::string> instructions() const;

 private:
  SamsungTVPeer() = default;
  std::unique_ptr<PeerNamespace> namespace_;
  NodePeerProcess process_;
};

}  // namespace crvn::test
