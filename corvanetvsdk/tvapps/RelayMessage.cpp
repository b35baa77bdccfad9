#include "corvanetvsdk/tvapps/RelayMessage.h"

#include "platform/values/Json.h"

namespace crvn {

namespace {

std::optional<std::string> stringMember(const Value& object, std::string_view key) {
  if (const auto* text = object[key].asString()) return *text;
  return std::nullopt;
}

bool hasRole(const Value& peer, std::string_view role) {
  const auto* roles = peer["roles"].asArray();
  if (!roles) return false;
  for (const auto& entry : *roles)
    if (const auto* text = entry.asString(); text && *text == role) return true;
  return false;
}

}  // namespace

std::optional<RelayPeer> RelayReport::parsePeer(const Value& value) {
  auto connection = stringMember(value, "connection");
  if (!connection) return std::nullopt;
  return RelayPeer{*connection, hasRole(value, "player"), hasRole(value, "playerproxy")};
}

std::optional<RelayReport> RelayReport::parse(std::string_view text) {
  auto json = parseJson(text);
  if (!json || !json->asDict()) return std::nullopt;
  RelayReport report;
  report.contentType = stringMember(*json, "contenttype");
  report.peer = stringMember(*json, "peer");
  report.content = (*json)["content"];
  report.sessionID = stringMember(*json, "SESSION_ID");
  report.lostConnection = stringMember(*json, "LOST_CONNECTION");
  if (const auto* peers = (*json)["PEERS"].asArray()) {
    report.peers.emplace();
    for (const auto& entry : *peers) {
      if (report.peers->size() == kMaxPeers) break;
      if (auto peer = parsePeer(entry)) report.peers->push_back(std::move(*peer));
    }
  }
  if (const auto& joined = (*json)["PEER"]; joined.asDict()) report.joined = parsePeer(joined);
  return report;
}

Dict RelayMessage::connect(const std::string& sessionID) {
  return Dict{{"action", "connect"},
              {"message", Dict{{"session", sessionID}, {"roles", Array{Value("observer"), Value("sender")}}}}};
}

Dict RelayMessage::send(const std::string& peer, std::string content, const char* contentType,
                        int32_t sequenceNumber) {
  return Dict{{"action", "send"},
              {"peer", peer},
              {"content", std::move(content)},
              {"contenttype", contentType},
              {"sequencenumber", sequenceNumber}};
}

Dict RelayMessage::scan() { return Dict{{"action", "scan"}}; }

}  // namespace crvn
