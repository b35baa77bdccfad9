#pragma once

#include <any>
#include <memory>

#include "platform/upnp/PLT_Action.h"
#include "platform/upnp/PLT_DeviceData.h"

namespace crvn {

// Opaque data a sender attaches to an action; handed back with its answer.
using PLT_UserData = std::any;

// Told of the control point's devices and of every action's outcome, on the
// control point's queue.
class PLT_CtrlPointListener {
 public:
  virtual ~PLT_CtrlPointListener() = default;
  virtual NPT_Result OnDeviceAdded(PLT_DeviceDataReference device) = 0;
  virtual NPT_Result OnDeviceRemoved(PLT_DeviceDataReference device) = 0;
  // Called exactly once per action: its answer, a failure or a time-out
  // (NPT_ERROR_TIMEOUT).
  virtual NPT_Result OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                                      const PLT_UserData& userData) = 0;
};

}  // namespace crvn
