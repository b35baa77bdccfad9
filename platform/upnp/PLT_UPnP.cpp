#include "platform/upnp/PLT_UPnP.h"

namespace crvn {

NPT_Result PLT_UPnP::AddCtrlPoint(std::shared_ptr<PLT_CtrlPoint> ctrlPoint) {
  if (!ctrlPoint) return NPT_FAILURE;
  std::lock_guard lock(m_Mutex);
  m_CtrlPoints.push_back(ctrlPoint);
  if (m_Started) ctrlPoint->Start();
  return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::Start() {
  std::lock_guard lock(m_Mutex);
  if (m_Started) return NPT_FAILURE;
  m_Started = true;
  for (const auto& ctrlPoint : m_CtrlPoints) ctrlPoint->Start();
  return NPT_SUCCESS;
}

NPT_Result PLT_UPnP::Stop() {
  std::lock_guard lock(m_Mutex);
  if (!m_Started) return NPT_FAILURE;
  m_Started = false;
  for (const auto& ctrlPoint : m_CtrlPoints) ctrlPoint->Stop();
  return NPT_SUCCESS;
}

bool PLT_UPnP::IsRunning() const {
  std::lock_guard lock(m_Mutex);
  return m_Started;
}

}  // namespace crvn
