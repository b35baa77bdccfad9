#include "corvanetvsdk/CRVNDLNA/CRVNDLNAMediaController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererWorkarounds.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr uint32_t kInstanceID = 0;
constexpr const char* kMaster = "Master";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:*";
constexpr const char* kRokuPrefix = "urn:roku-com:device:player";
constexpr const char* kDialPrefix = "urn:dial-multiscreen-org:device:dial";
// Without a usable range the volume scale is 0 to 100.
constexpr int64_t kDefaultVolumeMaximum = 100;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A number as atoi reads it: leading blanks, a sign, the digits up to the
// first other character; 0 without digits.
int64_t leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::optional<int64_t> volumeMaximum(const PLT_DeviceDataReference& device) {
  auto service = device ? device->FindServiceByType(kRenderingControl) : nullptr;
  if (!service) return std::nullopt;
  auto volume = service->FindStateVariable("Volume");
  if (!volume) return std::nullopt;
  return volume->rangeMaximum && *volume->rangeMaximum > 0 ? *volume->rangeMaximum : kDefaultVolumeMaximum;
}

std::string describe(const PLT_DeviceDataReference& device) {
  return device ? device->GetFriendlyName() + " " + device->GetUUID() : std::string("no device");
}

}  // namespace

void CRVNDLNAMediaController::Pending::complete(CRVNDLNAActionResult result) {
  if (done.exchange(true)) return;
  Completion call = std::move(completion);
  completion = nullptr;
  if (call) call(std::move(result));
}

std::shared_ptr<CRVNDLNAMediaController> CRVNDLNAMediaController::create(
    std::shared_ptr<PLT_CtrlPoint> ctrlPoint) {
  std::shared_ptr<CRVNDLNAMediaController> controller(new CRVNDLNAMediaController(std::move(ctrlPoint)));
  Attach(controller);
  return controller;
}

CRVNDLNAMediaController::CRVNDLNAMediaController(std::shared_ptr<PLT_CtrlPoint> ctrlPoint)
    : PLT_MediaController(std::move(ctrlPoint), nullptr),
      _queue(SerialQueue::create("MediaControllerQueue")) {
  SetDelegate(this);
}

CRVNDLNAMediaController::~CRVNDLNAMediaController() { _queue->shutdown(); }

void CRVNDLNAMediaController::setRouting(CRVNUPnPDeviceRouting routing) {
  std::lock_guard lock(_mutex);
  _routing = std::move(routing);
}

CRVNUPnPDeviceRouting CRVNDLNAMediaController::routing() const {
  std::lock_guard lock(_mutex);
  return _routing;
}

std::string CRVNDLNAMediaController::seekTarget(float seconds) {
  const int64_t whole = seconds > 0 ? static_cast<int64_t>(seconds) : 0;
  return format("%.2lld:%.2lld:%.2lld", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
}

int CRVNDLNAMediaController::desiredVolume(float fraction, int64_t maximum, bool volumeZeroFail) {
  if (maximum <= 0) maximum = kDefaultVolumeMaximum;
  const float clamped = std::isnan(fraction) ? 0.f : std::clamp(fraction, 0.f, 1.f);
  int volume = static_cast<int>(std::lround(clamped * static_cast<double>(maximum)));
  if (volume == 0 && volumeZeroFail) volume = 1;
  return volume;
}

CRVNDLNAMediaController::PendingReference CRVNDLNAMediaController::makePending(Completion completion) {
  auto pending = std::make_shared<Pending>();
  pending->completion = std::move(completion);
  return pending;
}

CRVNDLNAMediaController::PendingReference CRVNDLNAMediaController::pendingOf(const PLT_UserData& userData) {
  const auto* pending = std::any_cast<PendingReference>(&userData);
  return pending ? *pending : nullptr;
}

void CRVNDLNAMediaController::logOperation(const char* action, const PLT_DeviceDataReference& device) const {
  CRVNLog(this, format("DLNA operation: %s (%s)", action, describe(device).c_str()));
}

std::shared_ptr<CRVNRendererDevice> CRVNDLNAMediaController::recordFor(
    const PLT_DeviceDataReference& device) const {
  if (!device) return nullptr;
  std::lock_guard lock(_mutex);
  auto found = _records.find(device->GetUUID());
  return found == _records.end() ? nullptr : found->second.lock();
}

bool CRVNDLNAMediaController::workaroundEnabled(const std::shared_ptr<CRVNRendererDevice>& device,
                                                const char* name) const {
  if (!device) return false;
  auto workarounds = CRVNRendererCapabilitiesManager::defaultManager().getWorkaroundsForDevice(*device);
  return workarounds && workarounds->isWorkaroundEnabled(name);
}

// Actions.

void CRVNDLNAMediaController::SetAVTransportURI(const PLT_DeviceDataReference& device, const std::string& uri,
                                                const std::string& metadata, Completion completion) {
  logOperation("SetAVTransportURI", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::SetAVTransportURI(device, kInstanceID, uri, metadata, pending);
}

void CRVNDLNAMediaController::Play(const PLT_DeviceDataReference& device, Completion completion) {
  logOperation("Play", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::Play(device, kInstanceID, "1", pending);
}

void CRVNDLNAMediaController::Pause(const PLT_DeviceDataReference& device, Completion completion) {
  logOperation("Pause", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::Pause(device, kInstanceID, pending);
}

void CRVNDLNAMediaController::Stop(const PLT_DeviceDataReference& device, Completion completion) {
  logOperation("Stop", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::Stop(device, kInstanceID, pending);
}

void CRVNDLNAMediaController::Seek(const PLT_DeviceDataReference& device, float seconds,
                                   Completion completion) {
  logOperation("Seek", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::Seek(device, kInstanceID, "REL_TIME", seekTarget(seconds), pending);
}

void CRVNDLNAMediaController::GetTransportInfo(const PLT_DeviceDataReference& device, Completion completion) {
  auto pending = makePending(std::move(completion));
  PLT_MediaController::GetTransportInfo(device, kInstanceID, pending);
}

void CRVNDLNAMediaController::GetPositionInfo(const PLT_DeviceDataReference& device, Completion completion) {
  auto pending = makePending(std::move(completion));
  PLT_MediaController::GetPositionInfo(device, kInstanceID, pending);
}

void CRVNDLNAMediaController::GetMediaInfo(const PLT_DeviceDataReference& device, Completion completion) {
  auto pending = makePending(std::move(completion));
  PLT_MediaController::GetMediaInfo(device, kInstanceID, pending);
}

void CRVNDLNAMediaController::GetProtocolInfo(const PLT_DeviceDataReference& device, Completion completion) {
  logOperation("GetProtocolInfo", device);
  auto pending = makePending(std::move(completion));
  PLT_MediaController::GetProtocolInfo(device, pending);
}

bool CRVNDLNAMediaController::SetVolume(const PLT_DeviceDataReference& device, float volume,
                                        Completion completion) {
  const auto maximum = volumeMaximum(device);
  if (!maximum) return false;
  const int desired = desiredVolume(volume, *maximum, workaroundEnabled(recordFor(device), "VolumeZeroFail"));
  auto pending = makePending(std::move(completion));
  return !NPT_FAILED(PLT_MediaController::SetVolume(device, kInstanceID, kMaster, desired, pending));
}

bool CRVNDLNAMediaController::SetMute(const PLT_DeviceDataReference& device, bool mute,
                                      Completion completion) {
  if (!device || !device->FindServiceByType(kRenderingControl)) return false;
  auto pending = makePending(std::move(completion));
  return !NPT_FAILED(PLT_MediaController::SetMute(device, kInstanceID, kMaster, mute, pending));
}

bool CRVNDLNAMediaController::GetVolume(const PLT_DeviceDataReference& device, Completion completion) {
  if (!volumeMaximum(device)) return false;
  auto pending = makePending(std::move(completion));
  return !NPT_FAILED(PLT_MediaController::GetVolume(device, kInstanceID, kMaster, pending));
}

bool CRVNDLNAMediaController::GetMute(const PLT_DeviceDataReference& device, Completion completion) {
  if (!device || !device->FindServiceByType(kRenderingControl)) return false;
  auto pending = makePending(std::move(completion));
  return !NPT_FAILED(PLT_MediaController::GetMute(device, kInstanceID, kMaster, pending));
}

// Answers.

NPT_Result CRVNDLNAMediaController::OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                                                     const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending || !action || pending->done) return NPT_SUCCESS;
  const std::string& name = action->GetName();
  const bool polling = name == "GetTransportInfo" || name == "GetPositionInfo";
  if (!polling)
    CRVNLog(this, format("%s %s, (%s)", name.c_str(), NPT_ResultText(result),
                         describe(action->GetDevice()).c_str()));
  if (NPT_FAILED(result)) {
    if (result == NPT_ERROR_TIMEOUT) {
      pending->complete(CRVNDLNAActionResult::timeout());
    } else {
      const int code = action->GetErrorCode();
      const std::string text =
          code != 0 ? action->GetErrorDescription() : format("Action %s failed.", name.c_str());
      pending->complete(CRVNDLNAActionResult::fault(code, text));
    }
    return NPT_SUCCESS;
  }
  if (name == "GetPositionInfo") {
    std::string relCount;
    if (!NPT_FAILED(action->GetArgumentValue("RelCount", relCount)) &&
        relCount.find_first_not_of("+-0123456789") != std::string::npos &&
        workaroundEnabled(CRVNRendererDevice::currentDevice(), "BrokenRelCountPhilipsTV"))
      action->SetArgumentValue("RelCount", "0");
  }
  return HandleActionResponse(result, action, userData);
}

void CRVNDLNAMediaController::completeSimple(NPT_Result, const PLT_UserData& userData) {
  if (auto pending = pendingOf(userData)) pending->complete(CRVNDLNAActionResult::answer());
}

void CRVNDLNAMediaController::OnSetAVTransportURIResult(NPT_Result result, PLT_DeviceDataReference,
                                                        const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnPlayResult(NPT_Result result, PLT_DeviceDataReference,
                                           const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnPauseResult(NPT_Result result, PLT_DeviceDataReference,
                                            const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnStopResult(NPT_Result result, PLT_DeviceDataReference,
                                           const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnSeekResult(NPT_Result result, PLT_DeviceDataReference,
                                           const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnSetMuteResult(NPT_Result result, PLT_DeviceDataReference,
                                              const PLT_UserData& userData) {
  completeSimple(result, userData);
}
void CRVNDLNAMediaController::OnSetVolumeResult(NPT_Result result, PLT_DeviceDataReference,
                                                const PLT_UserData& userData) {
  completeSimple(result, userData);
}

void CRVNDLNAMediaController::OnGetTransportInfoResult(NPT_Result result, PLT_DeviceDataReference,
                                                       const PLT_TransportInfo* info,
                                                       const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  if (NPT_FAILED(result) || !info) return pending->complete(CRVNDLNAActionResult::unreadable());
  auto answer = CRVNDLNAActionResult::answer();
  answer.transportInfo = CRVNDLNAActionResult::TransportInfo{
      info->cur_transport_state, info->cur_transport_status, leadingInteger(info->cur_speed)};
  pending->complete(std::move(answer));
}

void CRVNDLNAMediaController::OnGetPositionInfoResult(NPT_Result result, PLT_DeviceDataReference,
                                                      const PLT_PositionInfo* info,
                                                      const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  if (NPT_FAILED(result) || !info) return pending->complete(CRVNDLNAActionResult::unreadable());
  auto answer = CRVNDLNAActionResult::answer();
  // The URI was unescaped once by the XML reader; it is not unescaped again.
  answer.positionInfo = CRVNDLNAActionResult::PositionInfo{info->track, info->track_uri, info->track_metadata,
                                                           info->track_duration, info->rel_time};
  pending->complete(std::move(answer));
}

void CRVNDLNAMediaController::OnGetMediaInfoResult(NPT_Result result, PLT_DeviceDataReference,
                                                   const PLT_MediaInfo* info, const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  if (NPT_FAILED(result) || !info) return pending->complete(CRVNDLNAActionResult::unreadable());
  auto answer = CRVNDLNAActionResult::answer();
  answer.mediaInfo = CRVNDLNAActionResult::MediaInfo{info->cur_uri, info->cur_metadata};
  pending->complete(std::move(answer));
}

void CRVNDLNAMediaController::OnGetProtocolInfoResult(NPT_Result result, PLT_DeviceDataReference device,
                                                      const PLT_StringList* sources,
                                                      const PLT_StringList* sinks,
                                                      const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  CRVNLog(this, format("GetProtocolInfoResult:  %s", NPT_ResultText(result)));
  if (NPT_FAILED(result) || !sinks || !device) return pending->complete(CRVNDLNAActionResult::unreadable());
  CRVNRendererDeviceDescription::DeviceData data{device->GetUUID(),
                                                 device->GetType(),
                                                 device->GetModelNumber(),
                                                 device->GetModelDescription(),
                                                 device->GetModelName(),
                                                 device->GetModelURL(),
                                                 device->GetManufacturer(),
                                                 device->GetFriendlyName(),
                                                 {}};
  for (const auto& service : device->GetServices()) data.services.push_back(service->GetServiceType());
  auto description = std::make_shared<CRVNRendererDeviceDescription>(std::move(data));
  std::vector<std::string> formats;
  for (const auto& entry : sinks->entries)
    if (!entry.empty()) formats.push_back(entry);
  description->setSupportedFormats(formats);
  if (auto send = routing().sendDeviceDescription)
    mainQueue().async([send, description] { send(description); });

  auto answer = CRVNDLNAActionResult::answer();
  std::string sourceText, sinkText;
  for (const auto& entry : sources->entries) sourceText += (sourceText.empty() ? "" : ",") + entry;
  for (const auto& entry : sinks->entries) sinkText += (sinkText.empty() ? "" : ",") + entry;
  answer.protocolInfo = CRVNDLNAActionResult::ProtocolInfo{sourceText, sinkText};
  pending->complete(std::move(answer));
}

void CRVNDLNAMediaController::OnGetMuteResult(NPT_Result, PLT_DeviceDataReference, const std::string&,
                                              bool mute, const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  auto answer = CRVNDLNAActionResult::answer();
  answer.mute = mute;
  pending->complete(std::move(answer));
}

void CRVNDLNAMediaController::OnGetVolumeResult(NPT_Result, PLT_DeviceDataReference device,
                                                const std::string&, uint32_t volume,
                                                const PLT_UserData& userData) {
  auto pending = pendingOf(userData);
  if (!pending) return;
  auto answer = CRVNDLNAActionResult::answer();
  const auto maximum = volumeMaximum(device);
  answer.volume =
      maximum ? static_cast<float>(static_cast<double>(volume) / static_cast<double>(*maximum)) : 0.f;
  pending->complete(std::move(answer));
}

// Devices.

bool CRVNDLNAMediaController::OnMRAdded(PLT_DeviceDataReference device) {
  const std::string& type = device->GetType();
  CRVNLog(this,
          format("OnMRAdded Device [%s] DeviceTyoe [%s]", device->GetFriendlyName().c_str(), type.c_str()));
  const bool roku = startsWith(type, kRokuPrefix);
  const bool dial = startsWith(type, kDialPrefix);
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setMrType(CRVNRendererType::DLNA);
  if (!roku && !dial) {
    if (!device->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*")) {
      CRVNLog(this,
              format("Ignoring device: %s (no AVTransport service)", device->GetFriendlyName().c_str()));
      return false;
    }
    if (auto renderingControl = device->FindServiceByType(kRenderingControl)) {
      record->setCanControlVolume(bool(renderingControl->FindStateVariable("Volume")));
      record->setCanMute(bool(renderingControl->FindStateVariable("Mute")));
    }
  }
  record->setUuid(device->GetUUID());
  record->setFriendlyName(device->GetFriendlyName());
  record->setModelName(device->GetModelName());
  record->setModelNumber(device->GetModelNumber());
  record->setIconURL(device->GetIconUrl());
  record->setLocation(device->GetDescriptionUrl().text);
  record->setManufacturer(device->GetManufacturer());
  record->setManufacturerURL(device->GetManufacturerURL());
  record->setModelURL(device->GetModelURL());
  record->setModelDescription(device->GetModelDescription());
  record->setResolution(device->GetScreenResolution());
  record->setProductCap(device->GetProductCap());
  if (dial) record->setApplicationURL(device->GetApplicationUrl());
  {
    std::lock_guard lock(_mutex);
    _records[device->GetUUID()] = record;
  }

  const CRVNUPnPDeviceRouting route = routing();
  if (!roku && !dial) {
    if (route.addMediaRenderer)
      mainQueue().async([add = route.addMediaRenderer, record] { add(record); });
    else
      CRVNLog(this, "WARNING: no renderer registry takes the UPnP renderer");
  } else if (roku) {
    if (route.rokuSupport && route.rokuSupport() && route.addRokuDevice) route.addRokuDevice(record);
  } else if (route.fireTVSupport && route.fireTVSupport() && device->GetManufacturer() == "Amazon" &&
             device->GetModelName().find("AFT") != std::string::npos) {
    if (route.addFireTVDialDevice) route.addFireTVDialDevice(record);
  } else if (route.addDialDevice) {
    route.addDialDevice(record);
  }

  // Its answer has no task to go to: the renderer's formats come from the engine's own request.
  if (!roku && !dial) PLT_MediaController::GetProtocolInfo(device, PLT_UserData{});
  CRVNLog(this, format("Device description url: %s", device->GetDescriptionUrl().text.c_str()));
  return false;
}

void CRVNDLNAMediaController::OnMRRemoved(PLT_DeviceDataReference device) {
  const std::string uuid = device->GetUUID();
  const std::string host = device->GetDescriptionUrl().host;
  CRVNLog(this, format("OnMRRemoved %s %s", device->GetFriendlyName().c_str(), uuid.c_str()));
  const CRVNUPnPDeviceRouting route = routing();
  if (route.fireTVSupport && route.fireTVSupport() && route.isFireTVDialDeviceUUID &&
      route.isFireTVDialDeviceUUID(uuid)) {
    CRVNLog(this, "FireTV Dial Device remove requested, Should Ignore");
    return;
  }
  {
    std::lock_guard lock(_mutex);
    _records.erase(uuid);
  }
  if (route.removeDeviceWithUUID)
    mainQueue().async([remove = route.removeDeviceWithUUID, uuid, host] { remove(uuid, host); });
}

}  // namespace crvn
