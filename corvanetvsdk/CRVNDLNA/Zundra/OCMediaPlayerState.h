#pragma once

#include <cstdint>

namespace crvn {

// The receiver's player state.
enum class OCMediaPlayerState : int64_t { Other = 0, IDLE = 1, PLAYING = 2, PAUSED = 3, BUFFERING = 4 };

// Why an IDLE player stopped, from the status's "idleReason": 0 when the
// receiver gave none; 1 the media finished (the facade reads it as completed).
inline constexpr int64_t kOCMediaIdleReasonNone = 0;
inline constexpr int64_t kOCMediaIdleReasonFinished = 1;
inline constexpr int64_t kOCMediaIdleReasonCancelled = 2;
inline constexpr int64_t kOCMediaIdleReasonInterrupted = 3;
inline constexpr int64_t kOCMediaIdleReasonError = 4;

}  // namespace crvn
