#include "corvanetvsdk/CRVNDLNA/CRVNUPnPManager.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"

namespace crvn {

CRVNUPnPManager::CRVNUPnPManager(PLT_CtrlPoint::Environment environment) {
  if (!environment.lanAddress)
    environment.lanAddress = [] { return CRVNNetworking::instance().wifiIPAddress(); };
  m_CtrlPoint = PLT_CtrlPoint::Create(std::move(environment));
  m_CtrlPoint->SetLogger([this](const std::string& line) { CRVNLog(this, line); });
  m_MediaController = CRVNDLNAMediaController::create(m_CtrlPoint);
  m_UPnP.AddCtrlPoint(m_CtrlPoint);
}

CRVNUPnPManager::~CRVNUPnPManager() {
  m_UPnP.Stop();
  m_CtrlPoint->SetLogger(nullptr);
}

void CRVNUPnPManager::Start() {
  PLT_CtrlPoint::SetUserAgent("CorvaneTV");
  CRVNLog(this, "Custom User Agent [" + PLT_CtrlPoint::GetUserAgent() + "]");
  m_UPnP.Start();
}

void CRVNUPnPManager::Stop() { m_UPnP.Stop(); }

void CRVNUPnPManager::Search() {
  for (const char* target : {"urn:schemas-upnp-org:device:MediaRenderer:1", "upnp:rootdevice", "roku:ecp",
                             "urn:dial-multiscreen-org:device:dial:1"})
    m_CtrlPoint->Search(target, kSearchMX);
}

void CRVNUPnPManager::InspectDevice(const std::string& uuid, const std::string& url) {
  if (uuid.empty() || url.empty()) return;
  m_CtrlPoint->InspectDevice(url, uuid, PLT_Constants::kDefaultDeviceLease);
}

}  // namespace crvn
