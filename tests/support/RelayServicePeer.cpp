#include "tests/support/RelayServicePeer.h"

#include "platform/values/Json.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

std::string RelayServicePeer::unavailableReason() { return NodePeerProcess::unavailableReason("ws"); }

RelayServicePeer::RelayServicePeer(const Dict& playerProperties) {
  const auto key = (dir_.path() / "key.pem").string();
  const auto cert = caFile();
  // A self-signed certificate for the address, which serves as its own CA.
  if (runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Relay stand-in", "-days",
                  "2", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}) != 0)
    return;
  const std::vector<std::string> args = {"--cert",   cert,
                                         "--key",    key,
                                         "--props",  writeJson(playerProperties).value_or("{}"),
                                         "--stream", streamFile().string()};
  if (!process_.start("relay/relay.js", args)) return;
  if (auto ready = waitFor(relayEvent("ready"))) port_ = int((*ready)["port"].intOr(0));
}

RelayServicePeer::~RelayServicePeer() = default;

void RelayServicePeer::command(const std::string& cmd, const Dict& extra) {
  Dict command = extra;
  command.set("cmd", cmd);
  process_.send(Value(command));
}

std::optional<Value> RelayServicePeer::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
  return process_.waitFor(match, timeout);
}

std::vector<Value> RelayServicePeer::events(const std::string& kind) const { return process_.events(kind); }

std::function<bool(const Value&)> relayEvent(const std::string& kind) {
  return [kind](const Value& event) { return event["event"].stringOr("") == kind; };
}

}  // namespace crvn::test
