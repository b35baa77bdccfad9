#pragma once

#include <cstdint>
#include <memory>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaInformation.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaPlayerState.h"

namespace crvn {

class OCMediaControlChannel;

// Where playback stands on a receiver. The media channel fills it once, right
// after creating it; users only read it, and a new status replaces it.
class OCMediaStatus {
 public:
  OCMediaStatus(int64_t mediaSessionID, std::shared_ptr<const OCMediaInformation> mediaInformation);

  int64_t mediaSessionID() const { return mediaSessionID_; }
  const std::shared_ptr<const OCMediaInformation>& mediaInformation() const { return mediaInformation_; }
  OCMediaPlayerState playerState() const { return playerState_; }
  double streamPosition() const { return streamPosition_; }
  float playbackRate() const { return playbackRate_; }
  float volume() const { return volume_; }
  bool isMuted() const { return isMuted_; }
  // One of the kOCMediaIdleReason values.
  int64_t idleReason() const { return idleReason_; }
  // Every command is supported.
  bool isMediaCommandSupported(int64_t) const { return true; }

 private:
  friend class OCMediaControlChannel;
  int64_t mediaSessionID_;
  std::shared_ptr<const OCMediaInformation> mediaInformation_;
  OCMediaPlayerState playerState_ = OCMediaPlayerState::Other;
  double streamPosition_ = 0;
  float playbackRate_ = 0;
  float volume_ = 0;
  bool isMuted_ = false;
  int64_t idleReason_ = kOCMediaIdleReasonNone;
};

}  // namespace crvn
