#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crvn {

// The outcome of one UPnP AV action sent to a renderer. Exactly one of
// three: an answer (kitResult 0, the values of the action that has some),
// a failure (kitResult not 0: the UPnP error code of the fault, 0 when the
// renderer gave none, and its text), or the kit's time-out (kitResult
// kKitTimeout).
struct CRVNDLNAActionResult {
  static constexpr int64_t kKitTimeout = -20014;
  static constexpr int64_t kKitFailure = -1;
  // An answer that arrived but could not be read (missing or malformed
  // values of GetTransportInfo, GetPositionInfo or GetMediaInfo).
  static constexpr int64_t kKitUnreadableAnswer = -2;

  int64_t kitResult = 0;
  int64_t upnpErrorCode = 0;
  std::string errorText;

  struct TransportInfo {
    std::string state;   // CurrentTransportState
    std::string status;  // CurrentTransportStatus
    int64_t speed = 1;   // CurrentSpeed
  };
  struct PositionInfo {
    int64_t track = 0;
    std::string trackURI;
    std::string trackMetadata;
    double trackDuration = 0;  // seconds
    double trackPosition = 0;  // seconds (RelTime)
  };
  struct MediaInfo {
    std::string currentURI;
    std::string currentMetadata;
  };
  struct ProtocolInfo {
    std::string sources;
    std::string sinks;
  };
  std::optional<TransportInfo> transportInfo;
  std::optional<PositionInfo> positionInfo;
  std::optional<MediaInfo> mediaInfo;
  std::optional<ProtocolInfo> protocolInfo;
  std::optional<float> volume;  // 0..1
  std::optional<bool> mute;

  bool succeeded() const { return kitResult == 0; }

  static CRVNDLNAActionResult answer() { return {}; }
  static CRVNDLNAActionResult fault(int64_t upnpErrorCode, std::string text) {
    CRVNDLNAActionResult result;
    result.kitResult = kKitFailure;
    result.upnpErrorCode = upnpErrorCode;
    result.errorText = std::move(text);
    return result;
  }
  static CRVNDLNAActionResult timeout() {
    CRVNDLNAActionResult result;
    result.kitResult = kKitTimeout;
    return result;
  }
  static CRVNDLNAActionResult unreadable() {
    CRVNDLNAActionResult result;
    result.kitResult = kKitUnreadableAnswer;
    return result;
  }
};

}  // namespace crvn
