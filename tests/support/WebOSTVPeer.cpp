#include "tests/support/WebOSTVPeer.h"

#include "platform/values/Json.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

std::string WebOSTVPeer::unavailableReason() { return NodePeerProcess::unavailableReason("ws"); }

bool WebOSTVPeer::makeCertificate(const std::string& cert, const std::string& key) {
  return runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=FakeWebOS", "-days",
                     "2", "-keyout", key, "-out", cert}) == 0;
}

WebOSTVPeer::WebOSTVPeer(Options options) {
  std::string cert = options.cert, key = options.key;
  if (cert.empty()) {
    cert = (dir_.path() / "cert.pem").string();
    key = (dir_.path() / "key.pem").string();
    if (!makeCertificate(cert, key)) return;
  }
  Array apps;
  for (const auto& app : options.apps) apps.push_back(Value(app));
  std::string keys;
  for (const auto& known : options.keys) keys += (keys.empty() ? "" : ",") + known;
  std::vector<std::string> args = {"--host", options.host,
                                         "--port", std::to_string(options.port),
                                         "--cert", cert,
                                         "--key",  key,
                                         "--pin",  options.pin,
                                         "--os-version", std::to_string(options.osVersion),
                                         "--apps", writeJson(Value(apps)).value_or("[]")};
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  if (!options.uuid.empty())
    args.insert(args.end(), {"--uuid", options.uuid, "--desc-port", std::to_string(options.descPort)});
  if (!process_.start("webos/tv.js", args, options.netns)) return;
  ready_ = waitFor([](const Value& event) { return event["event"].stringOr("") == "ready"; }).has_value();
}

WebOSTVPeer::~WebOSTVPeer() = default;

void WebOSTVPeer::command(const Value& command) { process_.send(command); }

std::optional<Value> WebOSTVPeer::waitFor(const std::function<bool(const Value&)>& match, Duration timeout) {
  return process_.waitFor(match, timeout);
}

size_t WebOSTVPeer::eventCount(const std::string& event) const { return process_.events(event).size(); }

std::vector<Value> WebOSTVPeer::events(const std::string& event) const { return process_.events(event); }

}  // namespace crvn::test
