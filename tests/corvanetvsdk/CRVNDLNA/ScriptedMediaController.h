#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"

namespace crvn::test {

// A media controller whose renderer is a script: each action is recorded in
// order; the next scripted outcome for its name answers it at once, or,
// without one, it stays pending until the test answers, fails or times it
// out. A RenderingControl action answers false (nothing sent) for a device
// the test marked as lacking the service.
class ScriptedMediaController final : public CRVNMediaController {
 public:
  struct Action {
    std::string name{};  // "SetAVTransportURI", "Play", ..., "GetMute"
    std::string uri{};
    std::string metadata{};
    float number = 0;  // Seek seconds, SetVolume volume, SetMute 0/1
    PLT_DeviceDataReference device{};
  };

  // The next action of that name gets this outcome at once.
  void script(const std::string& name, CRVNDLNAActionResult outcome);
  // Every action of that name gets this outcome at once (after the scripted queue).
  void always(const std::string& name, CRVNDLNAActionResult outcome);
  void setLacksRenderingControl(bool lacks) { lacksRenderingControl_ = lacks; }
  // A misbehaving kit: every scripted outcome is delivered twice.
  void setAnswersTwice(bool twice) { answersTwice_ = twice; }

  std::vector<Action> actions() const;
  std::vector<std::string> actionNames() const;
  void clearActions();
  size_t pendingCount() const;
  // Completes the oldest pending action (of that name, when given); false when none waits.
  bool complete(CRVNDLNAActionResult outcome, const std::string& name = {});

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

  // Answers for the information actions.
  static CRVNDLNAActionResult transportInfo(const std::string& state, const std::string& status = "OK");
  static CRVNDLNAActionResult positionInfo(double position, double duration = 0, const std::string& uri = {});

 private:
  void send(Action action, Completion completion);

  mutable std::mutex mutex_;
  std::vector<Action> actions_;
  std::map<std::string, std::deque<CRVNDLNAActionResult>> scripted_;
  std::map<std::string, CRVNDLNAActionResult> always_;
  std::deque<std::pair<std::string, Completion>> pending_;
  bool lacksRenderingControl_ = false;
  bool answersTwice_ = false;
};

}  // namespace crvn::test
