#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNDLNAActionResult.h"

namespace crvn {

// The UPnP kit's record of one device (the control point's description of a
// renderer and its services); defined by the UPnP control point.
class PLT_DeviceData;
// Reference-counted handle on that record. A renderer keeps its own copy for
// as long as it lives.
using PLT_DeviceDataReference = std::shared_ptr<PLT_DeviceData>;

// The UPnP media controller through which renderers send their AVTransport
// and RenderingControl actions. Every action goes to one device with
// InstanceID 0; its completion is the issuing task's and is called exactly
// once, on any thread, with the answer, the renderer's fault, or the kit's
// time-out. The channel of the RenderingControl actions is "Master".
// Nothing here blocks the caller.
class CRVNMediaController {
 public:
  using Completion = std::function<void(CRVNDLNAActionResult)>;

  virtual ~CRVNMediaController() = default;

  // AVTransport.
  virtual void SetAVTransportURI(const PLT_DeviceDataReference& device, const std::string& uri,
                                 const std::string& metadata, Completion completion) = 0;
  // Speed "1".
  virtual void Play(const PLT_DeviceDataReference& device, Completion completion) = 0;
  virtual void Pause(const PLT_DeviceDataReference& device, Completion completion) = 0;
  virtual void Stop(const PLT_DeviceDataReference& device, Completion completion) = 0;
  // Unit "REL_TIME", target "HH:MM:SS" (two digits at least for each).
  virtual void Seek(const PLT_DeviceDataReference& device, float seconds, Completion completion) = 0;
  // Answers with transportInfo.
  virtual void GetTransportInfo(const PLT_DeviceDataReference& device, Completion completion) = 0;
  // Answers with positionInfo.
  virtual void GetPositionInfo(const PLT_DeviceDataReference& device, Completion completion) = 0;
  // Answers with mediaInfo.
  virtual void GetMediaInfo(const PLT_DeviceDataReference& device, Completion completion) = 0;
  // ConnectionManager; answers with protocolInfo.
  virtual void GetProtocolInfo(const PLT_DeviceDataReference& device, Completion completion) = 0;

  // RenderingControl. Each answers false, sending nothing and never calling
  // the completion, when the device lacks the service or the state variable.
  virtual bool SetVolume(const PLT_DeviceDataReference& device, float volume, Completion completion) = 0;
  virtual bool SetMute(const PLT_DeviceDataReference& device, bool mute, Completion completion) = 0;
  // Answers with volume.
  virtual bool GetVolume(const PLT_DeviceDataReference& device, Completion completion) = 0;
  // Answers with mute.
  virtual bool GetMute(const PLT_DeviceDataReference& device, Completion completion) = 0;
};

}  // namespace crvn
