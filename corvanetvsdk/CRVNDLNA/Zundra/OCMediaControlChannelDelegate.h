#pragma once

#include <cstdint>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCError.h"

namespace crvn {

class OCMediaControlChannel;

// What the media channel reports, on the device manager's work queue. Every
// callback is optional: the default does nothing.
class OCMediaControlChannelDelegate {
 public:
  virtual ~OCMediaControlChannelDelegate() = default;
  // A "MEDIA_STATUS" answered the latest LOAD: its media session id, and the LOAD's request id.
  virtual void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel&, int64_t, int64_t) {}
  // A "LOAD_FAILED", "LOAD_CANCELLED" or "INVALID_REQUEST" answered the
  // latest LOAD (the error's description: "Failed to load media", or the
  // answer's type); the LOAD's request id.
  virtual void mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel&, const OCError&,
                                                              int64_t) {}
  // After every "MEDIA_STATUS" taken: the receiver's own, or an answer to a waiting request.
  virtual void mediaControlChannelDidUpdateStatus(OCMediaControlChannel&) {}
  // After every "MEDIA_STATUS" taken, with its "requestId" (0 when absent).
  virtual void mediaControlChannelRequestDidCompleteWithID(OCMediaControlChannel&, int64_t) {}
};

}  // namespace crvn
