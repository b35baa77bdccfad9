#include "tests/support/SamsungTVPeer.h"

#include <chrono>

namespace crvn::test {

std::unique_ptr<SamsungTVPeer> SamsungTVPeer::start(const Options& options, std::string* why) {
  if (auto reason = unavailableReason(); !reason.empty()) {
    if (why) *why = reason;
    return nullptr;
  }
  std::unique_ptr<SamsungTVPeer> peer(new SamsungTVPeer());
  peer->namespace_ = PeerNamespace::create("sam", why);
  if (!peer->namespace_) return nullptr;
  const auto yes = [](bool flag) { return std::string(flag ? "yes" : "no"); };
  const std::vector<std::string> args = {"--address",   kAddress,
                                         "--app",       kAppId,
                                         "--store",     kStoreId,
                                         "--installed", yes(options.installed),
                                         "--refuse",    yes(options.refuse),
                                         "--renderer",  yes(options.renderer),
                                         "--cmaf",      yes(options.cmaf)};
  if (!peer->process_.start("samsung/tv.js", args, peer->namespace_->name())) {
    if (why) *why = "samsung/tv.js did not start";
    return nullptr;
  }
  const auto ready = peer->process_.waitFor(
      [](const Value& event) { return event["event"].stringOr("") == "ready"; }, std::chrono::seconds(10));
  if (!ready) {
    if (why) *why = "samsung/tv.js did not get ready";
    return nullptr;
  }
  return peer;
}

bool SamsungTVPeer::requested(const std::string& method, const std::string& path) const {
  for (const Value& event : events("request"))
    if (event["method"].stringOr("") == method && event["path"].stringOr("") == path) return true;
  return false;
}

std::vector<std::string> SamsungTVPeer::instructions() const {
  std::vector<std::string> names;
  for (const Value& event : events("instruction")) names.push_back(event["message"]["instruction"].stringOr(""));
  return names;
}

}  // namespace crvn::test
