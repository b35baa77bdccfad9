#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/upnp/PLT_CtrlPoint.h"
#include "platform/upnp/PLT_MediaControllerDelegate.h"

namespace crvn {

// Keeps the media renderers (and the Roku players and DIAL devices) the
// control point reports, sends them AVTransport, ConnectionManager and
// RenderingControl actions with InstanceID 0, and parses their answers for
// the delegate. It is a listener of its control point.
class PLT_MediaController : public PLT_CtrlPointListener {
 public:
  PLT_MediaController(std::shared_ptr<PLT_CtrlPoint> ctrlPoint,
                      PLT_MediaControllerDelegate* delegate = nullptr);
  ~PLT_MediaController() override = default;

  // Registers with the control point; call once the object is owned by a shared_ptr.
  static void Attach(const std::shared_ptr<PLT_MediaController>& controller);

  void SetDelegate(PLT_MediaControllerDelegate* delegate) { m_Delegate = delegate; }

  // PLT_CtrlPointListener
  NPT_Result OnDeviceAdded(PLT_DeviceDataReference device) override;
  NPT_Result OnDeviceRemoved(PLT_DeviceDataReference device) override;
  NPT_Result OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                              const PLT_UserData& userData) override;

  // A listed renderer by uuid, or none.
  PLT_DeviceDataReference FindRenderer(const std::string& uuid) const;
  std::vector<PLT_DeviceDataReference> GetMediaRenderers() const;

  // Each sends one action whose outcome reaches OnActionResponse once; without
  // the device or its service nothing is sent, the outcome is a failure and
  // NPT_FAILURE is returned.
  NPT_Result SetAVTransportURI(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& uri,
                               const std::string& metadata, PLT_UserData userData);
  NPT_Result Play(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& speed,
                  PLT_UserData userData);
  NPT_Result Pause(PLT_DeviceDataReference device, uint32_t instanceID, PLT_UserData userData);
  NPT_Result Stop(PLT_DeviceDataReference device, uint32_t instanceID, PLT_UserData userData);
  NPT_Result Seek(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& unit,
                  const std::string& target, PLT_UserData userData);
  NPT_Result GetTransportInfo(PLT_DeviceDataReference device, uint32_t instanceID, PLT_UserData userData);
  NPT_Result GetPositionInfo(PLT_DeviceDataReference device, uint32_t instanceID, PLT_UserData userData);
  NPT_Result GetMediaInfo(PLT_DeviceDataReference device, uint32_t instanceID, PLT_UserData userData);
  NPT_Result GetCurrentTransportActions(PLT_DeviceDataReference device, uint32_t instanceID,
                                        PLT_UserData userData);
  NPT_Result GetProtocolInfo(PLT_DeviceDataReference device, PLT_UserData userData);
  NPT_Result GetMute(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& channel,
                     PLT_UserData userData);
  NPT_Result SetMute(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& channel,
                     bool mute, PLT_UserData userData);
  NPT_Result GetVolume(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& channel,
                       PLT_UserData userData);
  NPT_Result SetVolume(PLT_DeviceDataReference device, uint32_t instanceID, const std::string& channel,
                       int volume, PLT_UserData userData);

  // "H+:MM:SS[.F]" as seconds; false when malformed.
  static bool ParseTimeStamp(const std::string& text, double& seconds);

 protected:
  const std::shared_ptr<PLT_CtrlPoint>& GetCtrlPoint() const { return m_CtrlPoint; }
  // Parses the answer and calls the delegate's result handler of the action.
  NPT_Result HandleActionResponse(NPT_Result result, const std::shared_ptr<PLT_Action>& action,
                                  const PLT_UserData& userData);

 private:
  NPT_Result Invoke(const PLT_DeviceDataReference& device, const char* serviceType, const char* actionName,
                    std::vector<std::pair<std::string, std::string>> arguments, PLT_UserData userData);

  std::shared_ptr<PLT_CtrlPoint> m_CtrlPoint;
  PLT_MediaControllerDelegate* m_Delegate;
  mutable std::mutex m_RenderersMutex;
  std::vector<PLT_DeviceDataReference> m_MediaRenderers;
};

}  // namespace crvn
