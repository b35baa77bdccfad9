#include "tests/support/RokuStandIn.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/net/HttpClient.h"
#include "platform/values/Json.h"

namespace crvn::test {

std::unique_ptr<RokuStandIn> RokuStandIn::start(const std::string& storeID,
                                                const std::vector<std::string>& flags, std::string* why) {
  const char* source = getenv("CRVN_SOURCE_DIR");
  if (!source) {
    if (why) *why = "CRVN_SOURCE_DIR is not set";
    return nullptr;
  }
  std::unique_ptr<RokuStandIn> peer(new RokuStandIn());
  peer->namespace_ = PeerNamespace::create("rk", why);
  if (!peer->namespace_) return nullptr;
  std::vector<std::string> argv = {"/usr/sbin/ip",
                                   "netns",
                                   "exec",
                                   peer->namespace_->name(),
                                   "/usr/bin/python3",
                                   std::string(source) + "/tests/peers/roku/roku_standin.py",
                                   kAddress,
                                   storeID};
  argv.insert(argv.end(), flags.begin(), flags.end());
  ChildProcess::Options options;
  options.outputFile = (peer->folder_.path() / "output.txt").string();
  peer->process_ = ChildProcess::start(argv, options);
  if (!peer->process_) {
    if (why) *why = "the Roku stand-in did not start";
    return nullptr;
  }
  for (int tries = 0; tries < 200; ++tries) {
    auto answer = HttpClient::perform({.url = std::string("http://") + kAddress + ":8060/test/events",
                                       .connectTimeout = std::chrono::milliseconds(200),
                                       .timeout = std::chrono::milliseconds(500)});
    if (answer.ok()) return peer;
    if (!peer->process_->isRunning()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (why) *why = "the Roku stand-in does not answer: " + peer->log();
  return nullptr;
}

RokuStandIn::~RokuStandIn() {
  if (process_) process_->stop();
}

Array RokuStandIn::events() const {
  auto answer = HttpClient::perform(
      {.url = std::string("http://") + kAddress + ":8060/test/events", .timeout = std::chrono::seconds(5)});
  if (!answer.ok()) return {};
  auto json = parseJson(answer.body);
  return json && json->asArray() ? *json->asArray() : Array{};
}

Array RokuStandIn::eventsOf(const std::string& kind) const {
  Array found;
  for (const Value& event : events())
    if (event.asDict() && event.asDict()->find("kind") && event.asDict()->find("kind")->stringOr("") == kind)
      found.push_back(event);
  return found;
}

std::string RokuStandIn::log() const {
  std::ifstream file(folder_.path() / "output.txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace crvn::test
