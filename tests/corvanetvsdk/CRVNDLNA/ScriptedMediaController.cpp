#include "ScriptedMediaController.h"

namespace crvn::test {

void ScriptedMediaController::script(const std::string& name, CRVNDLNAActionResult outcome) {
  std::lock_guard lock(mutex_);
  scripted_[name].push_back(std::move(outcome));
}

void ScriptedMediaController::always(const std::string& name, CRVNDLNAActionResult outcome) {
  std::lock_guard lock(mutex_);
  always_[name] = std::move(outcome);
}

std::vector<ScriptedMediaController::Action> ScriptedMediaController::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

std::vector<std::string> ScriptedMediaController::actionNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& action : actions_) names.push_back(action.name);
  return names;
}

void ScriptedMediaController::clearActions() {
  std::lock_guard lock(mutex_);
  actions_.clear();
}

size_t ScriptedMediaController::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

bool ScriptedMediaController::complete(CRVNDLNAActionResult outcome, const std::string& name) {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!name.empty() && it->first != name) continue;
      completion = std::move(it->second);
      pending_.erase(it);
      break;
    }
  }
  if (!completion) return false;
  completion(std::move(outcome));
  return true;
}

void ScriptedMediaController::send(Action action, Completion completion) {
  std::optional<CRVNDLNAActionResult> outcome;
  {
    std::lock_guard lock(mutex_);
    actions_.push_back(action);
    if (auto queued = scripted_.find(action.name); queued != scripted_.end() && !queued->second.empty()) {
      outcome = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto fixed = always_.find(action.name); fixed != always_.end()) {
      outcome = fixed->second;
    } else {
      pending_.emplace_back(action.name, std::move(completion));
      return;
    }
  }
  if (answersTwice_) completion(*outcome);
  completion(std::move(*outcome));
}

void ScriptedMediaController::SetAVTransportURI(const PLT_DeviceDataReference& device, const std::string& uri,
                                                const std::string& metadata, Completion completion) {
  send({.name = "SetAVTransportURI", .uri = uri, .metadata = metadata, .device = device},
       std::move(completion));
}
void ScriptedMediaController::Play(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "Play", .device = device}, std::move(completion));
}
void ScriptedMediaController::Pause(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "Pause", .device = device}, std::move(completion));
}
void ScriptedMediaController::Stop(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "Stop", .device = device}, std::move(completion));
}
void ScriptedMediaController::Seek(const PLT_DeviceDataReference& device, float seconds,
                                   Completion completion) {
  send({.name = "Seek", .number = seconds, .device = device}, std::move(completion));
}
void ScriptedMediaController::GetTransportInfo(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "GetTransportInfo", .device = device}, std::move(completion));
}
void ScriptedMediaController::GetPositionInfo(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "GetPositionInfo", .device = device}, std::move(completion));
}
void ScriptedMediaController::GetMediaInfo(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "GetMediaInfo", .device = device}, std::move(completion));
}
void ScriptedMediaController::GetProtocolInfo(const PLT_DeviceDataReference& device, Completion completion) {
  send({.name = "GetProtocolInfo", .device = device}, std::move(completion));
}
bool ScriptedMediaController::SetVolume(const PLT_DeviceDataReference& device, float volume,
                                        Completion completion) {
  if (lacksRenderingControl_) return false;
  send({.name = "SetVolume", .number = volume, .device = device}, std::move(completion));
  return true;
}
bool ScriptedMediaController::SetMute(const PLT_DeviceDataReference& device, bool mute,
                                      Completion completion) {
  if (lacksRenderingControl_) return false;
  send({.name = "SetMute", .number = mute ? 1.0f : 0.0f, .device = device}, std::move(completion));
  return true;
}
bool ScriptedMediaController::GetVolume(const PLT_DeviceDataReference& device, Completion completion) {
  if (lacksRenderingControl_) return false;
  send({.name = "GetVolume", .device = device}, std::move(completion));
  return true;
}
bool ScriptedMediaController::GetMute(const PLT_DeviceDataReference& device, Completion completion) {
  if (lacksRenderingControl_) return false;
  send({.name = "GetMute", .device = device}, std::move(completion));
  return true;
}

CRVNDLNAActionResult ScriptedMediaController::transportInfo(const std::string& state,
                                                            const std::string& status) {
  auto result = CRVNDLNAActionResult::answer();
  result.transportInfo = CRVNDLNAActionResult::TransportInfo{.state = state, .status = status, .speed = 1};
  return result;
}

CRVNDLNAActionResult ScriptedMediaController::positionInfo(double position, double duration,
                                                           const std::string& uri) {
  auto result = CRVNDLNAActionResult::answer();
  result.positionInfo = CRVNDLNAActionResult::PositionInfo{
      .track = 1, .trackURI = uri, .trackMetadata = {}, .trackDuration = duration, .trackPosition = position};
  return result;
}

}  // namespace crvn::test
