#include "tests/support/GMediaRender.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

std::unique_ptr<GMediaRender> GMediaRender::start(const std::string& friendlyName, const std::string& uuid,
                                                  std::string* why) {
  auto fail = [why](const std::string& reason) -> std::unique_ptr<GMediaRender> {
    if (why) *why = reason;
    return nullptr;
  };
  if (access("/usr/bin/gmediarender", X_OK) != 0) return fail("gmediarender is not installed");
  std::unique_ptr<GMediaRender> peer(new GMediaRender());
  const std::string id = std::to_string(getpid());
  peer->namespace_ = "crvn-gmr-" + id;
  peer->localLink_ = "gma" + id;
  peer->peerLink_ = "gmb" + id;
  const std::string& peerLink = peer->peerLink_;
  if (runCommand({"ip", "netns", "add", peer->namespace_}) != 0) {
    peer->namespace_.clear();
    return fail("ip netns add failed");
  }
  const bool ok =
      runCommand({"ip", "link", "add", "name", peer->localLink_, "type", "veth", "peer", "name", peerLink}) ==
          0 &&
      runCommand({"ip", "link", "set", peerLink, "netns", peer->namespace_}) == 0 &&
      runCommand({"ip", "addr", "add", std::string(kLocalAddress) + "/24", "dev", peer->localLink_}) == 0 &&
      runCommand({"ip", "link", "set", peer->localLink_, "up"}) == 0 &&
      runCommand({"ip", "-n", peer->namespace_, "addr", "add", std::string(kPeerAddress) + "/24", "dev",
                  peerLink}) == 0 &&
      runCommand({"ip", "-n", peer->namespace_, "link", "set", "lo", "up"}) == 0 &&
      runCommand({"ip", "-n", peer->namespace_, "link", "set", peerLink, "up"}) == 0 &&
      runCommand({"ip", "-n", peer->namespace_, "route", "add", "239.0.0.0/8", "dev", peerLink}) == 0;
  if (!ok) return fail("the veth pair could not be set up");
  ChildProcess::Options options;
  options.outputFile = (peer->folder_.path() / "output.txt").string();
  // GStreamer scans its plugins into a registry on the first start in a
  // HOME: one registry for the whole run spares every later renderer the scan.
  options.environment["GST_REGISTRY"] = (std::filesystem::temp_directory_path() / "crvn-gst-registry.bin").string();
  peer->process_ = ChildProcess::start(
      {"/usr/sbin/ip", "netns", "exec", peer->namespace_, "/usr/bin/gmediarender", "-I", peerLink, "-f",
       friendlyName, "-u", uuid, "--gstout-audiopipe", "fakesink sync=true", "--gstout-videopipe",
       "fakesink sync=true", "--logfile", (peer->folder_.path() / "gmediarender.log").string()},
      options);
  if (!peer->process_) return fail("gmediarender did not start");
  // It answers searches only once it says it is ready; a loaded machine may
  // take many seconds to get there.
  for (auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    if (peer->log().find("Ready for rendering.") != std::string::npos) return peer;
    if (!peer->process_->isRunning()) return fail("gmediarender ended at its start:\n" + peer->log());
  }
  return fail("gmediarender was not ready in time:\n" + peer->log());
}

void GMediaRender::stop() {
  if (process_) process_->stop();
}

GMediaRender::~GMediaRender() {
  stop();
  if (!localLink_.empty()) runCommand({"ip", "link", "del", localLink_});
  if (!namespace_.empty()) runCommand({"ip", "netns", "del", namespace_});
}

std::string GMediaRender::log() const {
  std::ostringstream text;
  for (const char* name : {"output.txt", "gmediarender.log"}) {
    std::ifstream file(folder_.path() / name);
    text << file.rdbuf() << "\n";
  }
  return text.str();
}

}  // namespace crvn::test
