#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCError.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaReceiverStatus.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaStatus.h"
#include "platform/values/Value.h"

namespace crvn {

class OCDefaultMediaReceiverController;

// What the receiver channel reports, synchronously on the device manager's work queue.
class OCDefaultMediaReceiverControllerDelegate {
 public:
  virtual ~OCDefaultMediaReceiverControllerDelegate() = default;
  // A "RECEIVER_STATUS" listed the configured application.
  virtual void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                      const OCMediaReceiverStatus& status) = 0;
  // A "LAUNCH_ERROR", with its "reason" (none when absent).
  virtual void applicationFailedToLaunchWithError(const std::optional<Value>& reason) = 0;
  // Once per controller: the application is up and the media channel attached.
  virtual void applicationDidLaunchSuccessfully() = 0;
  // A "MEDIA_STATUS" answered the latest LOAD, whose request id it carries.
  virtual void mediaDidLoadSuccessfully(int64_t mediaSessionID, int64_t requestId) = 0;
  // A refusal answered the latest LOAD (see OCMediaControlChannelDelegate).
  virtual void mediaDidFailToLoad(int64_t /*requestId*/, const OCError& /*error*/) {}
  // After every "MEDIA_STATUS".
  virtual void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                           std::shared_ptr<const OCMediaStatus> mediaStatus) = 0;
};

}  // namespace crvn
