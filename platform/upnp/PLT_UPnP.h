#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/upnp/PLT_CtrlPoint.h"

namespace crvn {

// The engine that starts and stops the control points added to it.
class PLT_UPnP {
 public:
  NPT_Result AddCtrlPoint(std::shared_ptr<PLT_CtrlPoint> ctrlPoint);
  NPT_Result Start();
  NPT_Result Stop();
  bool IsRunning() const;

 private:
  mutable std::mutex m_Mutex;
  std::vector<std::shared_ptr<PLT_CtrlPoint>> m_CtrlPoints;
  bool m_Started = false;
};

}  // namespace crvn
