#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNDLNAMediaController.h"
#include "platform/upnp/PLT_CtrlPoint.h"
#include "platform/upnp/PLT_UPnP.h"

namespace crvn {

// The kit objects of the UPnP service: the engine, the control point (made
// without a search target of its own) and the media controller on it.
class CRVNUPnPManager {
 public:
  static constexpr const char* kClassName = "CRVNUPnPManager";
  static constexpr int kSearchMX = 5;

  // Without a LAN-address source in the environment the control point
  // searches on the network service's Wi-Fi address.
  explicit CRVNUPnPManager(PLT_CtrlPoint::Environment environment = {});
  ~CRVNUPnPManager();
  CRVNUPnPManager(const CRVNUPnPManager&) = delete;
  CRVNUPnPManager& operator=(const CRVNUPnPManager&) = delete;

  void Start();
  void Stop();
  bool IsRunning() const { return m_UPnP.IsRunning(); }
  // The four M-SEARCH requests, once each, in this order: media renderers,
  // root devices, Roku players, DIAL devices.
  void Search();
  void InspectDevice(const std::string& uuid, const std::string& url);

  const std::shared_ptr<CRVNDLNAMediaController>& GetMediaController() const { return m_MediaController; }
  const std::shared_ptr<PLT_CtrlPoint>& GetCtrlPoint() const { return m_CtrlPoint; }

 private:
  PLT_UPnP m_UPnP;
  std::shared_ptr<PLT_CtrlPoint> m_CtrlPoint;
  std::shared_ptr<CRVNDLNAMediaController> m_MediaController;
};

}  // namespace crvn
