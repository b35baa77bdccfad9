#pragma once

namespace crvn {

// The Cast channel layer's namespaces and default endpoint ids. The receiver
// application id and the application-status namespace are settings
// (CRVNSettings).
inline constexpr char kOCConnectionNamespace[] = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr char kOCHeartbeatNamespace[] = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr char kOCReceiverNamespace[] = "urn:x-cast:com.google.cast.receiver";
inline constexpr char kOCMediaNamespace[] = "urn:x-cast:com.google.cast.media";
inline constexpr char kOCDeviceAuthNamespace[] = "urn:x-cast:com.google.cast.tp.deviceauth";
inline constexpr char kOCDefaultSourceId[] = "sender-0";
inline constexpr char kOCDefaultDestinationId[] = "receiver-0";

}  // namespace crvn
