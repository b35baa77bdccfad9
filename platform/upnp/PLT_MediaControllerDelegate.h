#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/upnp/PLT_CtrlPointListener.h"

namespace crvn {

struct PLT_TransportInfo {
  std::string cur_transport_state;
  std::string cur_transport_status;
  std::string cur_speed;
};

struct PLT_PositionInfo {
  uint32_t track = 0;
  double track_duration = 0;  // seconds
  std::string track_metadata;
  std::string track_uri;
  double rel_time = 0;  // seconds
  double abs_time = 0;
  int32_t rel_count = 0;
  int32_t abs_count = 0;
};

struct PLT_MediaInfo {
  uint32_t num_tracks = 0;
  double media_duration = 0;
  std::string cur_uri;
  std::string cur_metadata;
  std::string next_uri;
  std::string next_metadata;
  std::string play_medium;
  std::string rec_medium;
  std::string write_status;
};

struct PLT_StringList {
  std::vector<std::string> entries;
};

// What the media controller tells its delegate: renderers that came and
// went, and the parsed result of each action (a failed result carries empty
// values). Every operation has an empty default.
class PLT_MediaControllerDelegate {
 public:
  virtual ~PLT_MediaControllerDelegate() = default;
  // Answering true subscribes to the renderer's events (no subscription is
  // made here in any case).
  virtual bool OnMRAdded(PLT_DeviceDataReference /*device*/) { return false; }
  virtual void OnMRRemoved(PLT_DeviceDataReference /*device*/) {}
  virtual void OnMRStateVariablesChanged(std::shared_ptr<PLT_Service> /*service*/) {}

  virtual void OnSetAVTransportURIResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnPlayResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnGetPositionInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_PositionInfo*,
                                       const PLT_UserData&) {}
  virtual void OnPauseResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnStopResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnSeekResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnGetTransportInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_TransportInfo*,
                                        const PLT_UserData&) {}
  virtual void OnGetCurrentTransportActionsResult(NPT_Result, PLT_DeviceDataReference, const PLT_StringList*,
                                                  const PLT_UserData&) {}
  virtual void OnGetMediaInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_MediaInfo*,
                                    const PLT_UserData&) {}
  virtual void OnGetProtocolInfoResult(NPT_Result, PLT_DeviceDataReference, const PLT_StringList* /*sources*/,
                                       const PLT_StringList* /*sinks*/, const PLT_UserData&) {}
  virtual void OnSetMuteResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnGetMuteResult(NPT_Result, PLT_DeviceDataReference, const std::string& /*channel*/,
                               bool /*mute*/, const PLT_UserData&) {}
  virtual void OnSetVolumeResult(NPT_Result, PLT_DeviceDataReference, const PLT_UserData&) {}
  virtual void OnGetVolumeResult(NPT_Result, PLT_DeviceDataReference, const std::string& /*channel*/,
                                 uint32_t /*volume*/, const PLT_UserData&) {}
};

}  // namespace crvn
