#include "tests/support/CastReceiverPeer.h"

#include <algorithm>

#include "platform/values/Json.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

std::string CastReceiverPeer::unavailableReason() { return NodePeerProcess::unavailableReason("castv2"); }

CastReceiverPeer::CastReceiverPeer(Options options) {
  const auto key = (dir_.path() / "key.pem").string();
  const auto cert = (dir_.path() / "cert.pem").string();
  if (runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=FakeCast",
                  "-days", "2", "-keyout", key, "-out", cert}) != 0)
    return;
  std::vector<std::string> args = {"--host",         options.host,
                                   "--cert",         cert,
                                   "--key",          key,
                                   "--app-id",       options.appId,
                                   "--name",         options.name,
                                   "--uuid",         options.uuid,
                                   "--load-state",   options.loadState,
                                   "--manufacturer", options.manufacturer};
  if (!options.autoLaunch) args.push_back("--no-auto-launch");
  if (options.everyAddress) args.insert(args.end(), {"--listen", "0.0.0.0"});
  if (!process_.start("cast/receiver.js", args, options.netns)) return;
  // Ready once its description answers (a node process starts slowly on a busy machine).
  ready_ = waitFor([](const Value& event) { return event["event"].stringOr("") == "ready"; },
                   std::chrono::seconds(30))
               .has_value();
}

CastReceiverPeer::~CastReceiverPeer() = default;

void CastReceiverPeer::command(const Value& command) { process_.send(command); }

bool CastReceiverPeer::doCommand(const Value& command) {
  const std::string name = command["cmd"].stringOr("");
  const auto named = [&](const Value& event) { return event["cmd"].stringOr("") == name; };
  const auto done = process_.events("done");
  const auto before = size_t(std::count_if(done.begin(), done.end(), named));
  process_.send(command);
  size_t seen = 0;
  return waitFor([&](const Value& event) {
           return event["event"].stringOr("") == "done" && named(event) && ++seen > before;
         }).has_value();
}

std::optional<Value> CastReceiverPeer::waitFor(const std::function<bool(const Value&)>& match,
                                               Duration timeout) {
  return process_.waitFor(match, timeout);
}

size_t CastReceiverPeer::eventCount(const std::string& event) const { return process_.events(event).size(); }

std::vector<Value> CastReceiverPeer::events(const std::string& event) const { return process_.events(event); }

std::vector<Value> CastReceiverPeer::messages() const { return process_.events("message"); }

std::vector<Value> CastReceiverPeer::messagesOfType(const std::string& ns, const std::string& type) const {
  std::vector<Value> result;
  auto match = castMessage(ns, type);
  for (const auto& event : messages())
    if (match(event)) result.push_back(event);
  return result;
}

std::function<bool(const Value&)> castMessage(const std::string& ns, const std::string& type) {
  return [ns, type](const Value& event) {
    if (event["event"].stringOr("") != "message" || event["namespace"].stringOr("") != ns) return false;
    auto payload = parseJson(event["data"].stringOr(""));
    return payload && (*payload)["type"].stringOr("") == type;
  };
}

}  // namespace crvn::test
