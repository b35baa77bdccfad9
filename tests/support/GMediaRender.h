#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// gmediarender, a real DLNA renderer, in a network namespace of its own
// joined to the test's namespace by a veth pair: the test's end has
// kLocalAddress, the renderer's kPeerAddress (both /24). The test thread
// must have isolated its network first. Stopped by pid, namespace removed,
// with the object.
class GMediaRender {
 public:
  static constexpr const char* kLocalAddress = "10.77.0.1";
  static constexpr const char* kPeerAddress = "10.77.0.2";

  // How long start() waits for the renderer to say it is ready.
  static constexpr std::chrono::seconds kReadyLimit{60};

  // None, with the reason, when a step fails, the program is missing or it
  // never gets ready.
  static std::unique_ptr<GMediaRender> start(const std::string& friendlyName, const std::string& uuid,
                                             std::string* why);
  ~GMediaRender();
  GMediaRender(const GMediaRender&) = delete;
  GMediaRender& operator=(const GMediaRender&) = delete;

  // Ends the renderer (SIGTERM, so that it says goodbye); the namespace stays.
  void stop();
  bool isRunning() { return process_ && process_->isRunning(); }
  std::string log() const;
  // The renderer's network namespace, for other peers on its side.
  const std::string& namespaceName() const { return namespace_; }
  // The renderer's end of the veth pair, in its namespace.
  const std::string& peerLink() const { return peerLink_; }

 private:
  GMediaRender() = default;
  std::string namespace_;
  std::string localLink_;
  std::string peerLink_;
  TempDir folder_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace crvn::test
