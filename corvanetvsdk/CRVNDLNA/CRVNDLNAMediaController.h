#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"
#include "corvanetvsdk/CRVNDLNA/CRVNUPnPDeviceRouting.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/upnp/PLT_MediaController.h"

namespace crvn {

// The system's UPnP media controller: turns every media renderer, Roku
// player and DIAL device the control point reports into a device record
// and routes it (renderers to the registry on the main queue, players and
// DIAL devices to their finders), routes removals back, and carries out the
// renderer engine's actions with InstanceID 0, each ending exactly once
// with its answer, the renderer's fault or the time-out.
class CRVNDLNAMediaController final : public PLT_MediaController,
                                      public PLT_MediaControllerDelegate,
                                      public CRVNMediaController {
 public:
  static constexpr const char* kClassName = "CRVNMediaController";

  // Made, attached to the control point and with its own queue.
  static std::shared_ptr<CRVNDLNAMediaController> create(std::shared_ptr<PLT_CtrlPoint> ctrlPoint);
  ~CRVNDLNAMediaController() override;

  void setRouting(CRVNUPnPDeviceRouting routing);
  // The queue the registry's purge runs on.
  std::shared_ptr<SerialQueue> mediaControllerQueue() const { return _queue; }
  std::shared_ptr<PLT_CtrlPoint> ctrlPoint() const { return GetCtrlPoint(); }

  // The Seek target of a position: hours (not wrapped at a day), minutes,
  // whole seconds, each at least two digits.
  static std::string seekTarget(float seconds);
  // The DesiredVolume of a fraction on a range ending at `maximum`.
  static int desiredVolume(float fraction, int64_t maximum, bool volumeZeroFail);

  // CRVNMediaController
  void SetAVTransportURI(const PLT_DeviceDataReference& device, const std::string& uri,
                         const std::string& metadata, Completion completion) override;
  void Play(const PLT_DeviceDataReference& device, Completion completion) override;
  void Pause(const PLT_DeviceDataReference& device, Completion completion) override;
  void Stop(const PLT_DeviceDataReference& device, Completion completion) override;
  void Seek(const PLT_DeviceDataReference& device, float seconds, Completion completion) override;
  void GetTransportInfo(const PLT_DeviceDataReference& device, Completion completion) override;
  void GetPositionInfo(const PLT_DeviceDataReference& device, Completion completion) override;
  void GetMediaInfo(const PLT_DeviceDataReference& device, Completion completion) override;
  void GetProtocolInfo(const PLT_DeviceDataReference& device, Completion completion) override;
  bool SetVolume(const PLT_DeviceDataReference& device, float volume, Completion completion) override;
  bool SetMute(const PLT_DeviceDataReference& device, bool mute, Completion completion) override;
  bool GetVolume(const PLT_DeviceDataReference& device, Completion completion) override;
  bool GetMute(const PLT_DeviceDataReference& device, Completion completion) override;

  // PLT_CtrlPointListener
  NPT_Result OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                              const PLT_UserData& userData) override;

  // PLT_MediaControllerDelegate
  bool OnMRAdded(PLT_DeviceDataReference device) override;
  void OnMRRemoved(PLT_DeviceDataReference device) override;
  void OnSetAVTransportURIResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnPlayResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnGetPositionInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_PositionInfo*,
                               const PLT_UserData&) override;
  void OnPauseResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnStopResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnSeekResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnGetTransportInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_TransportInfo*,
                                const PLT_UserData&) override;
  void OnGetMediaInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_MediaInfo*,
                            const PLT_UserData&) override;
  void OnGetProtocolInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_StringList*,
                               const PLT_StringList*, const PLT_UserData&) override;
  void OnSetMuteResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnGetMuteResult(NPT_Result, PLT_DeviceDataReference, const std::string&, bool,
                       const PLT_UserData&) override;
  void OnSetVolumeResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) override;
  void OnGetVolumeResult(NPT_Result, PLT_DeviceDataReference, const std::string&, uint32_t,
                         const PLT_UserData&) override;

 private:
  // One sent action: its completion runs at most once.
  struct Pending {
    Completion completion;
    std::atomic<bool> done{false};
    void complete(CRVNDLNAActionResult result);
  };
  using PendingReference = std::shared_ptr<Pending>;

  explicit CRVNDLNAMediaController(std::shared_ptr<PLT_CtrlPoint> ctrlPoint);
  static PendingReference pendingOf(const PLT_UserData& userData);
  static PendingReference makePending(Completion completion);
  void logOperation(const char* action, const PLT_DeviceDataReference& device) const;
  void completeSimple(NPT_Result result, const PLT_UserData& userData);
  std::shared_ptr<CRVNRendererDevice> recordFor(const PLT_DeviceDataReference& device) const;
  bool workaroundEnabled(const std::shared_ptr<CRVNRendererDevice>& device, const char* name) const;
  CRVNUPnPDeviceRouting routing() const;

  std::shared_ptr<SerialQueue> _queue;
  mutable std::mutex _mutex;  // routing and records
  CRVNUPnPDeviceRouting _routing;
  std::map<std::string, std::weak_ptr<CRVNRendererDevice>> _records;  // by uuid
};

}  // namespace crvn
