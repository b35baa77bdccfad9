#pragma once

#include <cstdint>

namespace crvn {

// The engine's failure report: posted on the default notification centre
// with the engine as object and {"ErrorCode": the code (32-bit integer)}.
// A screen capture that failed because the X display's colour depth cannot
// be read (CaptureEngine::unreadableDisplayDepth) adds {"DisplayDepth": that
// depth in bits (32-bit integer)}.
inline constexpr char MirroringEngineErrorNotification[] = "MirroringEngineErrorNotification";
inline constexpr char kMirroringErrorCodeKey[] = "ErrorCode";
inline constexpr char kMirroringErrorDisplayDepthKey[] = "DisplayDepth";

enum class MirroringErrorCode : int32_t {
  trackPositionUpdatesTimeout = 101,  // the television's position reports stopped for 30 s
  tvDataRequestsStopped = 102,        // the television's data requests stopped for 30 s
  noTvDataRequests = 103,             // no data request of the television within 40 s
  tvPlaybackStartTimeout = 104,       // no Playing within 40 s (60 s for some televisions)
  rendererPlaybackFailed = 105,       // the device layer's renderer reported a failure
  screenCaptureFailed = 106,          // screen capture failed to start
  audioCaptureFailed = 107,           // audio capture failed to start
  noTargetDevice = 108,               // a start without a current device
  capturedWindowClosed = 109,         // the mirrored window went away; the mirroring stopped
  tvOutOfReach = 110,                 // 101 or 102 while the television was lost: it asked for nothing since
  startEndedByDevice = 111,           // the device layer reported Stopped during a start, without a failure
};

}  // namespace crvn
