#include "platform/upnp/PLT_MediaController.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace crvn {

namespace {

constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:*";
constexpr const char* kConnectionManager = "urn:schemas-upnp-org:service:ConnectionManager:*";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:*";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isRokuOrDial(const std::string& type) {
  return startsWith(type, "urn:roku-com:device:player") ||
         startsWith(type, "urn:dial-multiscreen-org:device:dial");
}

template <class T>
bool parseNumber(const std::string& text, T& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin != end && *begin == '+') ++begin;
  auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end && begin != end;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> entries;
  std::string entry;
  std::istringstream stream(text);
  while (std::getline(stream, entry, ',')) entries.push_back(entry);
  return entries;
}

// A time argument; "NOT_IMPLEMENTED" (allowed by the AVTransport service) reads as 0.
bool parseTime(const std::shared_ptr<PLT_Action>& action, const char* name, double& seconds) {
  std::string text;
  if (NPT_FAILED(action->GetArgumentValue(name, text))) return false;
  if (text == "NOT_IMPLEMENTED" || text.empty()) {
    seconds = 0;
    return true;
  }
  return PLT_MediaController::ParseTimeStamp(text, seconds);
}

}  // namespace

PLT_MediaController::PLT_MediaController(std::shared_ptr<PLT_CtrlPoint> ctrlPoint,
                                         PLT_MediaControllerDelegate* delegate)
    : m_CtrlPoint(std::move(ctrlPoint)), m_Delegate(delegate) {}

void PLT_MediaController::Attach(const std::shared_ptr<PLT_MediaController>& controller) {
  controller->m_CtrlPoint->AddListener(controller);
}

bool PLT_MediaController::ParseTimeStamp(const std::string& text, double& seconds) {
  const size_t first = text.find(':');
  const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  uint64_t hours = 0;
  unsigned minutes = 0;
  double secs = 0;
  std::string secondsText = text.substr(second + 1);
  const size_t dot = secondsText.find('.');
  unsigned wholeSeconds = 0;
  if (!parseNumber(text.substr(0, first), hours) || hours > 1000000 ||
      !parseNumber(text.substr(first + 1, second - first - 1), minutes) || minutes > 59 ||
      !parseNumber(secondsText.substr(0, dot), wholeSeconds) || wholeSeconds > 59)
    return false;
  secs = wholeSeconds;
  if (dot != std::string::npos) {
    const std::string fraction = secondsText.substr(dot + 1);
    // "F+" decimal digits, or "F0/F1"
    const size_t slash = fraction.find('/');
    if (slash != std::string::npos) {
      unsigned numerator = 0, denominator = 0;
      if (!parseNumber(fraction.substr(0, slash), numerator) ||
          !parseNumber(fraction.substr(slash + 1), denominator) || denominator == 0 ||
          numerator >= denominator)
        return false;
      secs += double(numerator) / denominator;
    } else if (!fraction.empty()) {
      double scale = 0.1;
      for (char c : fraction) {
        if (c < '0' || c > '9') return false;
        secs += (c - '0') * scale;
        scale /= 10;
      }
    }
  }
  seconds = double(hours) * 3600 + minutes * 60 + secs;
  return true;
}

NPT_Result PLT_MediaController::OnDeviceAdded(PLT_DeviceDataReference device) {
  const std::string& type = device->GetType();
  if (!isRokuOrDial(type)) {
    if (!startsWith(type, "urn:schemas-upnp-org:device:MediaRenderer")) return NPT_FAILURE;
    auto avTransport = device->FindServiceByType(kAVTransport);
    auto connectionManager = device->FindServiceByType(kConnectionManager);
    auto renderingControl = device->FindServiceByType(kRenderingControl);
    if (!connectionManager || !renderingControl) return NPT_FAILURE;
    for (const auto& service : {avTransport, connectionManager, renderingControl})
      if (service) service->ForceVersion1();
  }
  {
    std::lock_guard lock(m_RenderersMutex);
    for (const auto& known : m_MediaRenderers)
      if (known->GetUUID() == device->GetUUID()) return NPT_FAILURE;
    m_MediaRenderers.push_back(device);
  }
  // No event subscription is made, whatever the delegate answers: renderer
  // state comes from polling.
  if (m_Delegate) m_Delegate->OnMRAdded(device);
  return NPT_SUCCESS;
}

NPT_Result PLT_MediaController::OnDeviceRemoved(PLT_DeviceDataReference device) {
  const std::string& type = device->GetType();
  if (!isRokuOrDial(type) && !startsWith(type, "urn:schemas-upnp-org:device:MediaRenderer"))
    return NPT_FAILURE;
  {
    std::lock_guard lock(m_RenderersMutex);
    auto at = std::find_if(m_MediaRenderers.begin(), m_MediaRenderers.end(),
                           [&](const auto& known) { return known->GetUUID() == device->GetUUID(); });
    if (at == m_MediaRenderers.end()) return NPT_FAILURE;
    m_MediaRenderers.erase(at);
  }
  if (m_Delegate) m_Delegate->OnMRRemoved(device);
  return NPT_SUCCESS;
}

PLT_DeviceDataReference PLT_MediaController::FindRenderer(const std::string& uuid) const {
  std::lock_guard lock(m_RenderersMutex);
  for (const auto& known : m_MediaRenderers)
    if (known->GetUUID() == uuid) return known;
  return nullptr;
}

std::vector<PLT_DeviceDataReference> PLT_MediaController::GetMediaRenderers() const {
  std::lock_guard lock(m_RenderersMutex);
  return m_MediaRenderers;
}

NPT_Result PLT_MediaController::Invoke(const PLT_DeviceDataReference& device, const char* serviceType,
                                       const char* actionName,
                                       std::vector<std::pair<std::string, std::string>> arguments,
                                       PLT_UserData userData) {
  // Without the service the action still ends, as a failure, through the control point.
  auto service = device ? device->FindServiceByType(serviceType) : nullptr;
  auto action = std::make_shared<PLT_Action>(actionName, service, device);
  for (auto& [name, value] : arguments) action->SetArgumentValue(std::move(name), std::move(value));
  const NPT_Result sent = m_CtrlPoint->InvokeAction(std::move(action), std::move(userData));
  return service ? sent : NPT_FAILURE;
}

NPT_Result PLT_MediaController::SetAVTransportURI(PLT_DeviceDataReference device, uint32_t instanceID,
                                                  const std::string& uri, const std::string& metadata,
                                                  PLT_UserData userData) {
  return Invoke(
      device, kAVTransport, "SetAVTransportURI",
      {{"InstanceID", std::to_string(instanceID)}, {"CurrentURI", uri}, {"CurrentURIMetaData", metadata}},
      std::move(userData));
}

NPT_Result PLT_MediaController::Play(PLT_DeviceDataReference device, uint32_t instanceID,
                                     const std::string& speed, PLT_UserData userData) {
  return Invoke(device, kAVTransport, "Play", {{"InstanceID", std::to_string(instanceID)}, {"Speed", speed}},
                std::move(userData));
}

NPT_Result PLT_MediaController::Pause(PLT_DeviceDataReference device, uint32_t instanceID,
                                      PLT_UserData userData) {
  return Invoke(device, kAVTransport, "Pause", {{"InstanceID", std::to_string(instanceID)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::Stop(PLT_DeviceDataReference device, uint32_t instanceID,
                                     PLT_UserData userData) {
  return Invoke(device, kAVTransport, "Stop", {{"InstanceID", std::to_string(instanceID)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::Seek(PLT_DeviceDataReference device, uint32_t instanceID,
                                     const std::string& unit, const std::string& target,
                                     PLT_UserData userData) {
  return Invoke(device, kAVTransport, "Seek",
                {{"InstanceID", std::to_string(instanceID)}, {"Unit", unit}, {"Target", target}},
                std::move(userData));
}

NPT_Result PLT_MediaController::GetTransportInfo(PLT_DeviceDataReference device, uint32_t instanceID,
                                                 PLT_UserData userData) {
  return Invoke(device, kAVTransport, "GetTransportInfo", {{"InstanceID", std::to_string(instanceID)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::GetPositionInfo(PLT_DeviceDataReference device, uint32_t instanceID,
                                                PLT_UserData userData) {
  return Invoke(device, kAVTransport, "GetPositionInfo", {{"InstanceID", std::to_string(instanceID)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::GetMediaInfo(PLT_DeviceDataReference device, uint32_t instanceID,
                                             PLT_UserData userData) {
  return Invoke(device, kAVTransport, "GetMediaInfo", {{"InstanceID", std::to_string(instanceID)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::GetCurrentTransportActions(PLT_DeviceDataReference device,
                                                           uint32_t instanceID, PLT_UserData userData) {
  return Invoke(device, kAVTransport, "GetCurrentTransportActions",
                {{"InstanceID", std::to_string(instanceID)}}, std::move(userData));
}

NPT_Result PLT_MediaController::GetProtocolInfo(PLT_DeviceDataReference device, PLT_UserData userData) {
  return Invoke(device, kConnectionManager, "GetProtocolInfo", {}, std::move(userData));
}

NPT_Result PLT_MediaController::GetMute(PLT_DeviceDataReference device, uint32_t instanceID,
                                        const std::string& channel, PLT_UserData userData) {
  return Invoke(device, kRenderingControl, "GetMute",
                {{"InstanceID", std::to_string(instanceID)}, {"Channel", channel}}, std::move(userData));
}

NPT_Result PLT_MediaController::SetMute(PLT_DeviceDataReference device, uint32_t instanceID,
                                        const std::string& channel, bool mute, PLT_UserData userData) {
  return Invoke(
      device, kRenderingControl, "SetMute",
      {{"InstanceID", std::to_string(instanceID)}, {"Channel", channel}, {"DesiredMute", mute ? "1" : "0"}},
      std::move(userData));
}

NPT_Result PLT_MediaController::GetVolume(PLT_DeviceDataReference device, uint32_t instanceID,
                                          const std::string& channel, PLT_UserData userData) {
  return Invoke(device, kRenderingControl, "GetVolume",
                {{"InstanceID", std::to_string(instanceID)}, {"Channel", channel}}, std::move(userData));
}

NPT_Result PLT_MediaController::SetVolume(PLT_DeviceDataReference device, uint32_t instanceID,
                                          const std::string& channel, int volume, PLT_UserData userData) {
  return Invoke(device, kRenderingControl, "SetVolume",
                {{"InstanceID", std::to_string(instanceID)},
                 {"Channel", channel},
                 {"DesiredVolume", std::to_string(volume)}},
                std::move(userData));
}

NPT_Result PLT_MediaController::OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                                                 const PLT_UserData& userData) {
  return HandleActionResponse(result, action, userData);
}

NPT_Result PLT_MediaController::HandleActionResponse(NPT_Result result,
                                                     const std::shared_ptr<PLT_Action>& action,
                                                     const PLT_UserData& userData) {
  if (!m_Delegate || !action) return NPT_SUCCESS;
  const std::string& name = action->GetName();
  const PLT_DeviceDataReference& device = action->GetDevice();
  auto argument = [&](const char* key, std::string& value) { return action->GetArgumentValue(key, value); };

  if (name == "SetAVTransportURI") {
    m_Delegate->OnSetAVTransportURIResult(result, device, userData);
  } else if (name == "Play") {
    m_Delegate->OnPlayResult(result, device, userData);
  } else if (name == "Pause") {
    m_Delegate->OnPauseResult(result, device, userData);
  } else if (name == "Stop") {
    m_Delegate->OnStopResult(result, device, userData);
  } else if (name == "Seek") {
    m_Delegate->OnSeekResult(result, device, userData);
  } else if (name == "SetMute") {
    m_Delegate->OnSetMuteResult(result, device, userData);
  } else if (name == "SetVolume") {
    m_Delegate->OnSetVolumeResult(result, device, userData);
  } else if (name == "GetTransportInfo") {
    PLT_TransportInfo info;
    if (!NPT_FAILED(result) && (NPT_FAILED(argument("CurrentTransportState", info.cur_transport_state)) ||
                                NPT_FAILED(argument("CurrentTransportStatus", info.cur_transport_status)) ||
                                NPT_FAILED(argument("CurrentSpeed", info.cur_speed))))
      result = NPT_ERROR_INVALID_SYNTAX;
    m_Delegate->OnGetTransportInfoResult(result, device, NPT_FAILED(result) ? nullptr : &info, userData);
  } else if (name == "GetPositionInfo") {
    PLT_PositionInfo info;
    std::string text;
    if (!NPT_FAILED(result)) {
      const bool ok = !NPT_FAILED(argument("Track", text)) && parseNumber(text, info.track) &&
                      parseTime(action, "TrackDuration", info.track_duration) &&
                      !NPT_FAILED(argument("TrackMetaData", info.track_metadata)) &&
                      !NPT_FAILED(argument("TrackURI", info.track_uri)) &&
                      parseTime(action, "RelTime", info.rel_time) &&
                      parseTime(action, "AbsTime", info.abs_time) &&
                      !NPT_FAILED(argument("RelCount", text)) && parseNumber(text, info.rel_count) &&
                      !NPT_FAILED(argument("AbsCount", text)) && parseNumber(text, info.abs_count);
      if (!ok) result = NPT_ERROR_INVALID_SYNTAX;
    }
    m_Delegate->OnGetPositionInfoResult(result, device, NPT_FAILED(result) ? nullptr : &info, userData);
  } else if (name == "GetMediaInfo") {
    PLT_MediaInfo info;
    std::string text;
    if (!NPT_FAILED(result)) {
      if (NPT_FAILED(argument("CurrentURI", info.cur_uri)) ||
          NPT_FAILED(argument("CurrentURIMetaData", info.cur_metadata)))
        result = NPT_ERROR_INVALID_SYNTAX;
      if (!NPT_FAILED(argument("NrTracks", text))) parseNumber(text, info.num_tracks);
      parseTime(action, "MediaDuration", info.media_duration);
      argument("NextURI", info.next_uri);
      argument("NextURIMetaData", info.next_metadata);
      argument("PlayMedium", info.play_medium);
      argument("RecordMedium", info.rec_medium);
      argument("WriteStatus", info.write_status);
    }
    m_Delegate->OnGetMediaInfoResult(result, device, NPT_FAILED(result) ? nullptr : &info, userData);
  } else if (name == "GetCurrentTransportActions") {
    PLT_StringList actions;
    std::string text;
    if (!NPT_FAILED(result)) {
      if (NPT_FAILED(argument("Actions", text))) result = NPT_ERROR_INVALID_SYNTAX;
      actions.entries = splitList(text);
    }
    m_Delegate->OnGetCurrentTransportActionsResult(result, device, NPT_FAILED(result) ? nullptr : &actions,
                                                   userData);
  } else if (name == "GetProtocolInfo") {
    PLT_StringList sources, sinks;
    std::string source, sink;
    if (!NPT_FAILED(result)) {
      if (NPT_FAILED(argument("Source", source)) || NPT_FAILED(argument("Sink", sink)))
        result = NPT_ERROR_INVALID_SYNTAX;
      sources.entries = splitList(source);
      sinks.entries = splitList(sink);
    }
    const bool failed = NPT_FAILED(result);
    m_Delegate->OnGetProtocolInfoResult(result, device, failed ? nullptr : &sources,
                                        failed ? nullptr : &sinks, userData);
  } else if (name == "GetMute") {
    std::string channel, mute;
    argument("Channel", channel);
    if (!NPT_FAILED(result) && NPT_FAILED(argument("CurrentMute", mute))) result = NPT_ERROR_INVALID_SYNTAX;
    m_Delegate->OnGetMuteResult(result, device, channel, mute == "1" || mute == "true" || mute == "yes",
                                userData);
  } else if (name == "GetVolume") {
    std::string channel, text;
    uint32_t volume = 0;
    argument("Channel", channel);
    if (!NPT_FAILED(result) && (NPT_FAILED(argument("CurrentVolume", text)) || !parseNumber(text, volume)))
      result = NPT_ERROR_INVALID_SYNTAX;
    m_Delegate->OnGetVolumeResult(result, device, channel, volume, userData);
  }
  return NPT_SUCCESS;
}

}  // namespace crvn
