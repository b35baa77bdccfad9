#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

// The frames of the relay service: one compact JSON object per text frame.
namespace RelayContentType {
inline constexpr char INFOREQUEST[] = "INFOREQUEST";
inline constexpr char SENDERINFO[] = "SENDERINFO";
inline constexpr char PLAYBACKCONTROL[] = "PLAYBACKCONTROL";
inline constexpr char CONNECTSOCKET[] = "CONNECTSOCKET";
inline constexpr char videofragment[] = "videofragment";
inline constexpr char lastvideofragment[] = "lastvideofragment";
inline constexpr char INFORESPONSE[] = "INFORESPONSE";
inline constexpr char PLAYBACKSTATE[] = "PLAYBACKSTATE";
}  // namespace RelayContentType

// A participant of a session as the relay reports it.
struct RelayPeer {
  std::string connection;
  bool player = false;
  bool playerProxy = false;
};

// What one report of the relay carries; several parts may be present at once.
struct RelayReport {
  static constexpr size_t kMaxPeers = 256;

  std::optional<std::string> contentType;
  std::optional<std::string> peer;      // the sender's connection id
  Value content;                         // a string (INFORESPONSE) or an object (PLAYBACKSTATE)
  std::optional<std::string> sessionID;
  std::optional<std::vector<RelayPeer>> peers;  // "PEERS"
  std::optional<RelayPeer> joined;              // "PEER"
  std::optional<std::string> lostConnection;    // "LOST_CONNECTION"

  // None when the text is not a JSON object (too large, malformed or another type).
  static std::optional<RelayReport> parse(std::string_view text);
  // A peer object, or none when it has no string "connection".
  static std::optional<RelayPeer> parsePeer(const Value& value);
};

// The frames the sender writes.
struct RelayMessage {
  static Dict connect(const std::string& sessionID);
  static Dict send(const std::string& peer, std::string content, const char* contentType, int32_t sequenceNumber);
  static Dict scan();
};

}  // namespace crvn
