#pragma once

#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

namespace crvn {

// One poll of a DLNA renderer: GetTransportInfo, then GetPositionInfo, both
// committed at once into the renderer's state, which then draws its
// conclusions. The task manager reuses one polling task per renderer.
class CRVNPollingTask final : public CRVNMediaRendererTask {
 public:
  static constexpr const char* kClassName = "CRVNPollingTask";
  using CRVNMediaRendererTask::CRVNMediaRendererTask;
  TaskType taskType() const override { return TaskType::TaskTypeUpdate; }
  const char* className() const override { return kClassName; }

  void start() override;
  void onGetTransportInfoResult(const std::string& state, const std::string& status, int64_t speed) override;
  void onGetPositionInfoResult(int64_t track, const std::string& trackURI, const std::string& trackMetadata,
                               double trackDuration, double trackPosition) override;
  void onGetMediaInfoResult(const std::string& currentURI, const std::string& currentMetadata) override;
  void onGetVolumeResult(float volume) override;
  void onGetMuteResult(bool mute) override;
  // A poll's own timer has no effect: the kit's time-out ends an unanswered poll.
  void actionResponseTimeout() override {}
  void notifyUpdateEnd();

  const std::optional<std::string>& mediaInfoURI() const { return mediaInfoURI_; }
  const std::optional<std::string>& mediaInfoMetadata() const { return mediaInfoMetadata_; }

 private:
  // Drops the open update and ends the poll.
  void abortAndFinish();
  void commit();

  std::optional<std::string> mediaInfoURI_;
  std::optional<std::string> mediaInfoMetadata_;
};

}  // namespace crvn
