#include "tests/support/StandInPeer.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/net/HttpClient.h"
#include "platform/values/Json.h"

namespace crvn::test {

std::unique_ptr<StandInPeer> StandInPeer::start(const std::string& script, uint16_t httpPort,
                                                const std::vector<std::string>& arguments, std::string* why) {
  const char* source = getenv("CRVN_SOURCE_DIR");
  if (!source) {
    if (why) *why = "CRVN_SOURCE_DIR is not set";
    return nullptr;
  }
  std::unique_ptr<StandInPeer> peer(new StandInPeer());
  peer->eventsURL_ = std::string("http://") + kAddress + ":" + std::to_string(httpPort) + "/test/events";
  peer->namespace_ = PeerNamespace::create("sp", why);
  if (!peer->namespace_) return nullptr;
  std::vector<std::string> argv = {"/usr/sbin/ip",
                                   "netns",
                                   "exec",
                                   peer->namespace_->name(),
                                   "/usr/bin/python3",
                                   std::string(source) + "/" + script,
                                   kAddress};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess::Options options;
  options.outputFile = (peer->folder_.path() / "output.txt").string();
  peer->process_ = ChildProcess::start(argv, options);
  if (!peer->process_) {
    if (why) *why = script + " did not start";
    return nullptr;
  }
  for (int tries = 0; tries < 200; ++tries) {
    auto answer = HttpClient::perform({.url = peer->eventsURL_,
                                       .connectTimeout = std::chrono::milliseconds(200),
                                       .timeout = std::chrono::milliseconds(500)});
    if (answer.ok()) return peer;
    if (!peer->process_->isRunning()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (why) *why = script + " does not answer: " + peer->log();
  return nullptr;
}

StandInPeer::~StandInPeer() { stop(); }

void StandInPeer::stop() {
  if (process_) process_->stop();
}

Array StandInPeer::events() const {
  auto answer = HttpClient::perform({.url = eventsURL_, .timeout = std::chrono::seconds(5)});
  if (!answer.ok()) return {};
  auto json = parseJson(answer.body);
  return json && json->asArray() ? *json->asArray() : Array{};
}

Array StandInPeer::eventsOf(const std::string& kind) const {
  Array found;
  for (const Value& event : events())
    if (event["kind"].stringOr("") == kind) found.push_back(event);
  return found;
}

std::string StandInPeer::log() const {
  std::ifstream file(folder_.path() / "output.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace crvn::test
